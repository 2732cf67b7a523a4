#pragma once

#include "midi/events/midi_constants.h"
#include "midi/model/meta_events.h"
#include "midi/model/meta_values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zov {

// The meta nodes whose payload has a structure (set tempo, SMPTE offset,
// time and key signature), and the two that keep any payload unread
// (sequencer-specific and unknown). Setters store their bytes in argument
// order without range checks; the value getters decode the first bytes into
// a snapshot (defaults and a log line when too few), the text getters give
// the decoded fields as text ("" when too few).

class MetaSetTempoEvent : public MetaEvent {
public:
    MetaSetTempoEvent() : MetaEvent(META_SETTEMPO, 3) {}
    MetaSetTempoEvent(double position, std::uint8_t value1, std::uint8_t value2, std::uint8_t value3);

    Tempo getTempo() const;
    // "7, 161, 32".
    std::string getTempoV() const;
    void setTempo(std::uint8_t value1, std::uint8_t value2, std::uint8_t value3) {
        replacePayload({value1, value2, value3});
    }

private:
    // The payload decoded; none, after the log line, when too short.
    std::optional<Tempo> decode() const;
};

class MetaSMTPOffsetEvent : public MetaEvent {
public:
    MetaSMTPOffsetEvent() : MetaEvent(META_SMTPOFFSET, 5) {}
    MetaSMTPOffsetEvent(double position, std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                        std::uint8_t frames, std::uint8_t fract);

    SMTPOffset getOffset() const;
    // "1:2:3:4:5".
    std::string getOffsetV() const;
    void setOffset(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames,
                   std::uint8_t fract) {
        replacePayload({hours, minutes, seconds, frames, fract});
    }

private:
    // The payload decoded; none, after the log line, when too short.
    std::optional<SMTPOffset> decode() const;
};

class MetaTimeSignatureEvent : public MetaEvent {
public:
    MetaTimeSignatureEvent() : MetaEvent(META_TIMESIGNATURE, 4) {}
    MetaTimeSignatureEvent(double position, std::uint8_t numerator, std::uint8_t denumerator, std::uint8_t _8th,
                           std::uint8_t _32nd);

    // `denumerator` decoded to the denominator itself (payload 3 gives 8).
    TimeSignature getSignature() const;
    // "6/8, 36, 8".
    std::string getSignatureV() const;
    // `denumerator` is stored as given: the power of two (2 for quarters).
    void setSignature(std::uint8_t numerator, std::uint8_t denumerator, std::uint8_t _8th, std::uint8_t _32nd) {
        replacePayload({numerator, denumerator, _8th, _32nd});
    }

private:
    // The payload decoded; none, after the log line, when too short.
    std::optional<TimeSignature> decode() const;
};

class MetaKeySignatureEvent : public MetaEvent {
public:
    MetaKeySignatureEvent() : MetaEvent(META_KEYSIGNATURE, 2) {}
    MetaKeySignatureEvent(double position, std::uint8_t sf, std::uint8_t mi);

    KeySignature getSignature() const;
    // The mode first: "1, 253".
    std::string getSignatureV() const;
    void setSignature(std::uint8_t sf, std::uint8_t mi) { replacePayload({sf, mi}); }

private:
    // The payload decoded; none, after the log line, when too short.
    std::optional<KeySignature> decode() const;
};

// Sequencer-specific data, kept unread.
class MetaSequencerSpecificEvent : public MetaEvent {
public:
    MetaSequencerSpecificEvent() = default;
    // The payload becomes `data` and `length` its size; the `length`
    // argument is not used.
    MetaSequencerSpecificEvent(double position, std::uint32_t length, const std::vector<std::uint8_t>& data);
};

// A meta event of a type without a class of its own, kept unread.
class MetaUnknownEvent : public MetaEvent {
public:
    MetaUnknownEvent() : MetaEvent(META_UNKNOWN, 0) {}
    // As MetaSequencerSpecificEvent's.
    MetaUnknownEvent(double position, std::uint32_t length, const std::vector<std::uint8_t>& data);

    // The type byte the event had where it was read, which `type` does not
    // keep; it is written back with it. META_UNKNOWN for one made here.
    std::uint8_t fileType() const { return fileType_; }
    void setFileType(std::uint8_t type) { fileType_ = type; }

private:
    std::uint8_t fileType_ = META_UNKNOWN;
};

}  // namespace zov
