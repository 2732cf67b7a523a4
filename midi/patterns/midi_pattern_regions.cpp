// Ranges of beats of a pattern's track: cleared, cut, moved, and copied or
// merged between two patterns.
#include "common/text_extensions.h"
#include "midi/patterns/midi_pattern.h"
#include "platform/line_sink.h"

#include <string>
#include <utility>

namespace zov {

using platform::printLine;
using namespace platform::musicsequence;

namespace {

const char* const kNoOther = "Fehler: Die Quell Spur ist undefiniert.";
const char* const kNotMerged = "Fehler: Die Spuren konnten nicht zusammengeführt werden.";

}  // namespace

// Both arguments are corrected in place: each is clamped on its own, then the pair is ordered,
// then tested for emptiness. With a length of 16.0, from 20.0 and to -1.0 become 16.0 and 0.0, and
// the swap makes them 0.0 and 16.0.
bool MIDIPattern::check(double& from, double& to) {
    // A failed length query yields 0.0, which clamps both positions to 0.0, so the range is
    // refused below, just as for a track of no length.
    const double length = getLength();
    if (from < 0.0) {
        from = 0.0;
        printLine("Warnung: Die Anfangsposition ist kleiner als 0.0.");
    } else if (from > length) {
        from = length;
        printLine("Warnung: Die Anfangsposition ist größer als die Länge " + describe(length) + ".");
    }
    if (to < 0.0) {
        to = 0.0;
        printLine("Warnung: Die Endposition ist kleiner als 0.0.");
    } else if (to > length) {
        to = length;
        printLine("Warnung: Die Endposition ist größer als die Länge " + describe(length) + ".");
    }
    if (to < from) {
        std::swap(from, to);
        printLine("Warnung: Die Anfangsposition ist größer als die Endposition.");
    }
    // Tested after the clamping, so a range wholly past the end is caught too: 18.0 to 20.0 in a
    // length of 16.0 becomes 16.0 to 16.0.
    if (from == to) {
        printLine("Fehler: Die Anfangsposition ist gleich der Endposition.");
        return false;
    }
    return true;
}

// The length itself is a valid target, so events can be placed right at the end of the track.
bool MIDIPattern::check(double& to) {
    const double length = getLength();
    if (to < 0.0) {
        to = 0.0;
        printLine("Warnung: Die Zielposition ist 0.0.");
    } else if (to > length) {
        to = length;
        printLine("Warnung: Die Zielposition ist kleiner die Länge " + describe(length) + ".");
    }
    return true;
}

// The positions are this method's own copies, corrected by the checks and then handed to `call`,
// so a callable has to use its parameters and not the values its caller was given. `call` runs
// before the return, which lets the lambdas capture by reference.
template <typename Call>
void MIDIPattern::edit(MIDIPattern& source, double begin, double end, MIDIPattern* destination, double to, Call call,
                       const char* failure) {
    if (!source.check(begin, end)) {
        return;
    }
    // Without a destination, `to` reaches `call` unchecked; the edits that pass null ignore it.
    if (destination != nullptr) {
        destination->check(to);
    }
    if (call(begin, end, to) != noErr) {
        printLine(failure);
    }
}

void MIDIPattern::clearRange(double from, double to) {
    edit(
        *this, from, to, nullptr, 0.0,
        [&](double begin, double end, double) { return MusicTrackClear(musicTrack_, begin, end); },
        "Fehler: Die Spur konnte nicht geleert werden.");
}

void MIDIPattern::cut(double from, double to) {
    edit(
        *this, from, to, nullptr, 0.0,
        [&](double begin, double end, double) { return MusicTrackCut(musicTrack_, begin, end); },
        "Fehler: Die Events konnten nicht ausgeschnitten werden.");
}

void MIDIPattern::move(double begin, double end, double to) {
    // Source and destination are both this pattern. The last argument of the platform call is a
    // distance, not a position: an event at 4.0 moved by 2.0 lands at 6.0.
    edit(
        *this, begin, end, this, to,
        [&](double from, double until, double by) { return MusicTrackMoveEvents(musicTrack_, from, until, by); },
        "Fehler: Die Events konnten nicht verschoben werden.");
}

void MIDIPattern::copyFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    if (!other) {
        printLine(kNoOther);
        return;
    }
    // The range is checked against `other` and the target against this pattern, as their lengths
    // may differ.
    edit(
        *other, begin, end, this, to,
        [&](double from, double until, double at) {
            return MusicTrackCopyInsert(other->getTrack(0), from, until, musicTrack_, at);
        },
        "Fehler: Die Events konnten nicht in diese Spur eingefügt werden.");
}

void MIDIPattern::copyTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    // The range is held against this pattern before the other is needed.
    if (!check(begin, end)) {
        return;
    }
    // With an empty range and no other pattern, only the range's line has been printed by now.
    if (!other) {
        printLine(kNoOther);
        return;
    }
    other->check(to);
    if (MusicTrackCopyInsert(musicTrack_, begin, end, other->getTrack(0), to) != noErr) {
        printLine("Fehler: Die Events konnten nicht in die andere Spur eingefügt werden.");
    }
}

void MIDIPattern::mergeFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    if (!other) {
        printLine(kNoOther);
        return;
    }
    edit(
        *other, begin, end, this, to,
        [&](double from, double until, double at) {
            return MusicTrackMerge(other->getTrack(0), from, until, musicTrack_, at);
        },
        kNotMerged);
}

void MIDIPattern::mergeTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    if (!other) {
        printLine(kNoOther);
        return;
    }
    // The roles are reversed from mergeFrom: the range is held against this pattern, the target
    // against `other`.
    edit(
        *this, begin, end, other.get(), to,
        [&](double from, double until, double at) {
            return MusicTrackMerge(musicTrack_, from, until, other->getTrack(0), at);
        },
        kNotMerged);
}

void MIDIPattern::mergeFrom(const std::shared_ptr<MIDIPattern>& other) {
    if (!other) {
        printLine(kNoOther);
        return;
    }
    // The end is the other's own length, so the range needs no clamping; an `other` of length 0.0
    // is refused as an empty range.
    mergeFrom(other, 0.0, other->getLength(), 0.0);
}

void MIDIPattern::mergeTo(const std::shared_ptr<MIDIPattern>& other) {
    if (!other) {
        printLine(kNoOther);
        return;
    }
    // The length of `other` limits what is taken from here: if it is 8.0 and this pattern has
    // 16.0, beats 0.0 to 8.0 are merged; if this pattern has only 4.0, the end is clamped to 4.0
    // with a warning.
    mergeTo(other, 0.0, other->getLength(), 0.0);
}

}  // namespace zov
