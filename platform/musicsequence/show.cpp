// CAShow: a plain-text description of a sequence for people reading a log.
#include "platform/c_locale.h"
#include "platform/line_sink.h"
#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/sequence_model.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace platform::musicsequence {

namespace {

// Builds the text in a fixed buffer, so a result longer than 159 characters is cut there. The
// arguments go through C varargs and must match the pattern's specifiers exactly.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    const CLocaleScope numbersInC;  // times and tempos with a decimal point
    char text[160];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Copies the bytes into a struct, as the vector holds no object of that type. Reading the full
// struct relies on each record being zero-padded to at least its declared size.
template <typename Record>
Record recordOf(const EventRecord& record) {
    Record value;
    std::memcpy(&value, record.bytes.data(), sizeof value);
    return value;
}

// Up to 16 payload bytes in hexadecimal; never the bytes themselves, which
// could hold anything.
std::string hexBytes(const EventRecord& record, std::size_t headerSize) {
    std::string text;
    // Counts from `size`, not `bytes.size()`, so padding is not printed. `size` must be at least
    // `headerSize`, or the unsigned difference wraps. With a header of 8 and a size of 28, 16 of
    // the 20 payload bytes are printed, then the dots.
    const std::size_t length = record.size - headerSize;
    for (std::size_t i = 0; i < length && i < 16; ++i) {
        text += format(" %02X", record.bytes[headerSize + i]);
    }
    if (length > 16) {
        text += " ...";
    }
    return text;
}

std::string describe(const EventRecord& record) {
    switch (record.type) {
    case kMusicEventType_MIDINoteMessage: {
        const auto note = recordOf<MIDINoteMessage>(record);
        return format("note channel %u key %u velocity %u release %u duration %g", note.channel,
                      note.note, note.velocity, note.releaseVelocity, note.duration);
    }
    case kMusicEventType_MIDIChannelMessage: {
        const auto message = recordOf<MIDIChannelMessage>(record);
        return format("message %02X %02X %02X", message.status, message.data1, message.data2);
    }
    case kMusicEventType_ExtendedTempo:
        return format("tempo %g bpm", recordOf<platform::midi::ExtendedTempoEvent>(record).bpm);
    case kMusicEventType_Meta:
        // The braces make the offset an unsigned int, so that the difference matches %u rather
        // than being a size_t. The hex text is joined outside format, beyond the reach of its
        // length limit.
        return format("meta type %02X, %u bytes:", record.bytes[0],
                      record.size - unsigned{offsetof(MIDIMetaEvent, data)}) +
               hexBytes(record, offsetof(MIDIMetaEvent, data));
    case kMusicEventType_MIDIRawData:
        return format("raw data, %u bytes:", record.size - unsigned{offsetof(MIDIRawData, data)}) +
               hexBytes(record, offsetof(MIDIRawData, data));
    case kMusicEventType_User:
        // Gives the length alone; the caller's own data stays out of the log.
        return format("user data, %u bytes",
                      record.size - unsigned{offsetof(MusicEventUserData, data)});
    default:
        return format("event of type %u, %u bytes", record.type, record.size);
    }
}

void show(const char* name, const OpaqueMusicTrack& track) {
    printLine(format("%s: %zu events, length %g, loop %g x %d, offset %g%s%s", name,
                     track.events.size(), track.lengthInBeats(), track.loopInfo.loopDuration,
                     track.loopInfo.numberOfLoops, track.offsetTime, track.mute ? ", muted" : "",
                     track.solo ? ", solo" : ""));
    for (const StoredEvent& event : track.events) {
        // Six significant digits: a time of 1234.5678 prints as 1234.57.
        printLine(format("  %.6g: ", event.key.time) + describe(event.record));
    }
}

}  // namespace

// Holds the lock while printing, so all lines describe one state. The lock does not nest, so
// printLine must not call back into this interface.
void CAShow(const MusicSequence& sequence) {
    const auto lock = detail::lockInterface();
    if (detail::checkSequence(sequence) != noErr) {
        printLine("MusicSequence: none");
        return;
    }
    printLine(format("MusicSequence: %zu tracks, %d ticks per beat", sequence->tracks.size(),
                     int{sequence->timeResolution}));
    show("tempo track", *sequence->tempoTrack);
    for (std::size_t i = 0; i < sequence->tracks.size(); ++i) {
        // The temporary name lives until the end of the full expression, so the pointer stays
        // valid throughout show.
        show(format("track %zu", i).c_str(), *sequence->tracks[i]);
    }
}

}  // namespace platform::musicsequence
