/*
 * Maps between key numbers and names through one replaceable list, so a changed list changes the
 * answers of both lookups.
 */
#include "midi/names/note_names.h"

#include "midi/names/midi_notes.h"

#include <algorithm>

namespace zov {

NoteNames::NoteNames() {
    for (int key = 0; key < 128; ++key) {
        values.push_back(keyName(key));
    }
}

std::int64_t NoteNames::getKeyNumber(std::string_view key) const {
    const auto found = std::find(values.begin(), values.end(), key);
    // The position is the key number, so a longer replacement list can yield results above 127.
    return found == values.end() ? -1 : found - values.begin();
}

bool NoteNames::isBlackKey(std::int64_t key) const {
    // Negative keys are ruled out before the cast, which would turn them into huge indexes.
    if (key < 0 || key > 127 || static_cast<std::size_t>(key) >= values.size()) {
        return false;
    }
    return EnumMIDINotes::isBlackKey(values[static_cast<std::size_t>(key)]);
}

NoteNames& noteNames() {
    static NoteNames names;
    return names;
}

}  // namespace zov
