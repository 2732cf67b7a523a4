/*
 * Reads the sixteen tracks back as typed event records and drives a music player over the same
 * sequence. A walk takes one track from its first event to its last: recordOf() picks the layout
 * for the event's type, copyOf() copies the bytes, and the outcome decides whether the event is
 * stored or passed over with a line. Playing needs no walk; it hands musicSequence_ to a player
 * that is kept in player_ until stop() disposes of it. Platform failures are printed and end in an
 * early return, an empty result or a shortened list, not in an exception thrown here.
 */
#include "midi/phrases/midi_sequence16.h"

#include "midi/sequence/iterated_event.h"
#include "platform/line_sink.h"
#include "platform/musicsequence/music_event_iterator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace zov {

using namespace platform::musicsequence;
using platform::midi::ExtendedTempoEvent;

namespace {

using Record = MIDISequence16::TimedMIDIEvent::Record;

// "<number><word><status><tail>": the failure lines of the walk and of play().
void printFailure(int number, const char* word, OSStatus status, const char* tail) {
    // The word and the tail bring their own spaces and punctuation: 108, " Fehler: " and -10 give
    // "108 Fehler: -10" followed directly by the tail.
    platform::printLine(std::to_string(number) + word + std::to_string(status) + tail);
}

// A copy of a record of which at least the first `needed` bytes are there;
// what a short record of variable length lacks stays zero. Nothing when
// not even those bytes are there.
template <typename Layout>
Record copyOf(std::span<const std::uint8_t> bytes, std::size_t needed = sizeof(Layout)) {
    if (bytes.size() < needed) {
        return std::monostate{};
    }
    // With a 12-byte layout and needed = 8, an 8-byte record fills the first 8 bytes and a 20-byte
    // record is cut to 12. Copying by memcpy also means the platform's bytes need no particular
    // alignment.
    Layout layout{};
    std::memcpy(&layout, bytes.data(), std::min(sizeof layout, bytes.size()));
    return layout;
}

// The copy of a record of a handled type (none for an unreadable one), or
// nothing for a type without a record here.
std::optional<Record> recordOf(MusicEventType type, std::span<const std::uint8_t> bytes) {
    // The three types of variable length require only the bytes before their data field, so an
    // event with an empty payload still yields a record. The fixed ones require their full size.
    switch (type) {
        case kMusicEventType_ExtendedNote:
            return copyOf<ExtendedNoteOnEvent>(bytes);
        case kMusicEventType_ExtendedTempo:
            return copyOf<ExtendedTempoEvent>(bytes);
        case kMusicEventType_User:
            return copyOf<MusicEventUserData>(bytes, offsetof(MusicEventUserData, data));
        case kMusicEventType_Meta:
            return copyOf<MIDIMetaEvent>(bytes, offsetof(MIDIMetaEvent, data));
        case kMusicEventType_MIDINoteMessage:
            return copyOf<MIDINoteMessage>(bytes);
        case kMusicEventType_MIDIChannelMessage:
            return copyOf<MIDIChannelMessage>(bytes);
        case kMusicEventType_MIDIRawData:
            return copyOf<MIDIRawData>(bytes, offsetof(MIDIRawData, data));
        case kMusicEventType_Parameter:
            return copyOf<ParameterEvent>(bytes);
        default:
            return std::nullopt;
    }
}

}  // namespace

// Runs before the base class part is destroyed, so the player goes while the sequence it was given
// is still held.
MIDISequence16::~MIDISequence16() { stop(); }

void MIDISequence16::initialise() {
    // The base set-up has to come first: the sixteen-track sequence made afterwards takes the
    // place of the one it leaves.
    MIDISequence::initialise();
    setMaxTracks(trackCount);
    create(trackCount);
}

bool MIDISequence16::checkTracks() {
    if (!musicSequence_) {
        platform::printLine("Fehler: Die Sequenz ist undefiniert.");
        return false;
    }
    // Stops at the first index without a track. A loaded file with five tracks passes indexes 0 to
    // 4 and fails at 5, so one warning is printed rather than eleven.
    for (std::uint32_t index = 0; index < trackCount; ++index) {
        MusicTrack track;
        const OSStatus status = MusicSequenceGetIndTrack(musicSequence_, index, &track);
        if (status != noErr) {
            platform::printLine(
                "Warnung: Die Sequenz ist nicht kompatibel. Es müssen 16 Spuren für 16 MIDI Kanäle vorhanden sein. : " +
                std::to_string(status));
            checkStatus(status);
            return false;
        }
    }
    return true;
}

std::vector<MIDISequence16::TimedMIDIEvent> MIDISequence16::getTrackEvents(std::int64_t trackIndex) {
    const MusicTrack track = getTrack(trackIndex);
    if (!track) {
        return {};  // getTrack() said why
    }
    return getTrackEvents(track);
}

std::vector<MIDISequence16::TimedMIDIEvent> MIDISequence16::getTrackEvents(const MusicTrack& track) {
    MusicEventIterator iterator;
    const OSStatus made = NewMusicEventIterator(track, &iterator);
    if (made != noErr) {
        printFailure(108, " Fehler: ", made, ". \nEs konnte kein Iterator erzeugt werden.");
        checkStatus(made);
        return {};
    }
    const IteratorScope scope(iterator);

    std::vector<TimedMIDIEvent> events;
    // Starts at 0 so that, if the question below fails without giving an answer, the loop is not
    // entered and the list comes back empty.
    std::uint8_t hasCurrent = 0;
    const OSStatus asked = MusicEventIteratorHasCurrentEvent(iterator, &hasCurrent);
    if (asked != noErr) {
        printFailure(116, " Fehler: ", asked, ". \nEs konnte kein Event gefunden werden.");
        checkStatus(asked);
    }
    while (hasCurrent != 0) {
        MusicTimeStamp time = 0.0;
        MusicEventType type = 0;
        const void* data = nullptr;
        std::uint32_t size = 0;
        const OSStatus read = MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size);
        if (read != noErr) {
            // Nothing was read: the event is passed over rather than taken
            // from what the previous read left.
            printFailure(132, " Fehler: ", read, ". \nEs konnten keine Event Information abgerufen werden.");
        } else {
            // Null data becomes an empty span, which is too short for every layout, so such an
            // event ends up as unreadable instead of being dereferenced.
            const auto bytes =
                data ? std::span(static_cast<const std::uint8_t*>(data), size) : std::span<const std::uint8_t>();
            // There are three outcomes: no value for a type without a layout, monostate for a
            // record that is too short, and otherwise a copy that stays valid after the iterator
            // has moved on.
            const std::optional<Record> record = recordOf(type, bytes);
            if (!record) {
                platform::printLine("Something or other " + std::to_string(type));
            } else if (std::holds_alternative<std::monostate>(*record)) {
                printFailure(132, " Fehler: ", kAudio_ParamError,
                             ". \nEs konnten keine Event Information abgerufen werden.");
            } else {
                events.push_back({.eventType = type, .eventTimeStamp = time, .event = *record});
            }
        }
        // Asked before the move, because the answer concerns the event after the current one, and
        // it overwrites the loop condition. On a track of three events it gives 1, 1 and 0, so the
        // third event is still stored before the loop ends.
        const OSStatus hasNext = MusicEventIteratorHasNextEvent(iterator, &hasCurrent);
        if (hasNext != noErr) {
            printFailure(235, " Warnung: ", hasNext, ". \nEs konnte keine Folge Event ermittelt weren..");
            checkStatus(hasNext);
        }
        const OSStatus moved = MusicEventIteratorNextEvent(iterator);
        if (moved != noErr) {
            printFailure(242, " Warnung: ", moved,
                         ". \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).");
            checkStatus(moved);
            // An iterator that cannot move would hand out this event again,
            // for as long as the platform refuses: the walk ends here.
            break;
        }
    }
    return events;
}

void MIDISequence16::play() {
    if (!musicSequence_) {
        platform::printLine("Fehler: Die Sequenz ist undefiniert.");
        return;
    }
    // The earlier player is disposed of before a new one is made, so this object holds at most
    // one.
    stop();
    MusicPlayer player;
    const OSStatus made = NewMusicPlayer(&player);
    if (made != noErr) {
        printFailure(269, " Fehler: ", made, ". \nDer Player konnte nicht erzeugt werden.");
        checkStatus(made);
        return;
    }
    // Until the start succeeds the player belongs to this call alone, so each failing step has to
    // dispose of it here; stop() would not find it.
    const auto fail = [&](int number, OSStatus status, const char* tail) {
        printFailure(number, " Fehler: ", status, tail);
        checkStatus(status);
        DisposeMusicPlayer(player);
    };
    if (const OSStatus status = MusicPlayerSetSequence(player, musicSequence_); status != noErr) {
        fail(277, status, ". \nDie Sequenz konnte nicht dem Player zugeordnet werden.");
        return;
    }
    if (const OSStatus status = MusicPlayerPreroll(player); status != noErr) {
        fail(285, status, ". \nDie Sequenz konnte nicht vorbereitet werden.");
        return;
    }
    if (const OSStatus status = MusicPlayerStart(player); status != noErr) {
        fail(293, status, ". \nDie Sequenz konnte nicht gestartet werden.");
        return;
    }
    // Stored only once started, so a failed play() leaves player_ empty.
    player_ = std::move(player);
}

void MIDISequence16::stop() {
    // Called from play() and the destructor whether or not something plays; after the reset a
    // second call finds player_ empty and does nothing.
    if (player_) {
        DisposeMusicPlayer(player_);  // stops it first
        player_.reset();
    }
}

}  // namespace zov
