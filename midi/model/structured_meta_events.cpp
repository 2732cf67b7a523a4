/*
 * Turns the payload bytes of tempo, SMTP offset, time signature and key signature events into
 * structs and text, and constructs events from single values or raw data. Each of the four decoded
 * classes has one decode(), which asks payloadHolds() about the byte count before indexing. Both
 * getters build on it: without a result, the struct getter gives a default-constructed struct and
 * the text getter an empty string. Sequencer-specific and unknown events only pass their bytes on
 * here.
 */
#include "midi/model/structured_meta_events.h"

#include <string>
#include <utility>

namespace zov {

namespace {

// The fields of a decoded payload, each followed by its separator.
std::string joined(std::initializer_list<std::pair<unsigned, const char*>> fields) {
    // Callers give the last field an empty separator, so 7, 161 and 32 read "7, 161, 32" with
    // nothing trailing.
    std::string text;
    for (const auto& [value, separator] : fields) {
        text += std::to_string(value) + separator;
    }
    return text;
}

}  // namespace

MetaSetTempoEvent::MetaSetTempoEvent(double position, std::uint8_t value1, std::uint8_t value2,
                                     std::uint8_t value3)
    : MetaSetTempoEvent() {
    setPosition(position);
    setTempo(value1, value2, value3);
}

std::optional<Tempo> MetaSetTempoEvent::decode() const {
    // Must precede the indexing below, which reads up to data()[2].
    if (!payloadHolds(3, "Tempo")) {
        return std::nullopt;
    }
    return Tempo{.b1 = data()[0], .b2 = data()[1], .b3 = data()[2]};
}

// The result alone does not show whether decoding failed; an empty getTempoV() does.
Tempo MetaSetTempoEvent::getTempo() const { return decode().value_or(Tempo{}); }

std::string MetaSetTempoEvent::getTempoV() const {
    const auto t = decode();
    return t ? joined({{t->b1, ", "}, {t->b2, ", "}, {t->b3, ""}}) : "";
}

MetaSMTPOffsetEvent::MetaSMTPOffsetEvent(double position, std::uint8_t hours, std::uint8_t minutes,
                                         std::uint8_t seconds, std::uint8_t frames, std::uint8_t fract)
    : MetaSMTPOffsetEvent() {
    setPosition(position);
    setOffset(hours, minutes, seconds, frames, fract);
}

std::optional<SMTPOffset> MetaSMTPOffsetEvent::decode() const {
    if (!payloadHolds(5, "SMTP")) {
        return std::nullopt;
    }
    const auto& d = data();
    return SMTPOffset{.hours = d[0], .minutes = d[1], .seconds = d[2], .frames = d[3], .fract = d[4]};
}

SMTPOffset MetaSMTPOffsetEvent::getOffset() const { return decode().value_or(SMTPOffset{}); }

std::string MetaSMTPOffsetEvent::getOffsetV() const {
    const auto o = decode();
    // Numbers are not padded: the bytes 1, 2, 3, 4, 0 read "1:2:3:4:0".
    return o ? joined({{o->hours, ":"}, {o->minutes, ":"}, {o->seconds, ":"}, {o->frames, ":"}, {o->fract, ""}})
             : "";
}

MetaTimeSignatureEvent::MetaTimeSignatureEvent(double position, std::uint8_t numerator, std::uint8_t denumerator,
                                               std::uint8_t _8th, std::uint8_t _32nd)
    : MetaTimeSignatureEvent() {
    setPosition(position);
    setSignature(numerator, denumerator, _8th, _32nd);
}

std::optional<TimeSignature> MetaTimeSignatureEvent::decode() const {
    if (!payloadHolds(4, "Signatur")) {
        return std::nullopt;
    }
    // The second byte is an exponent of two: 3 gives 1 << 3 = 8, and 7 gives 128, the largest
    // result a byte holds.
    const auto& d = data();
    // A denominator of 2^8 or more does not fit its byte: 0 marks it.
    const std::uint8_t denominator = d[1] < 8 ? static_cast<std::uint8_t>(1u << d[1]) : 0;
    return TimeSignature{.numerator = d[0], .denumerator = denominator, ._8th = d[2], ._32nd = d[3]};
}

TimeSignature MetaTimeSignatureEvent::getSignature() const { return decode().value_or(TimeSignature{}); }

std::string MetaTimeSignatureEvent::getSignatureV() const {
    const auto s = decode();
    // The payload 6, 3, 24, 8 reads "6/8, 24, 8", with the denominator already expanded by
    // decode().
    return s ? joined({{s->numerator, "/"}, {s->denumerator, ", "}, {s->_8th, ", "}, {s->_32nd, ""}}) : "";
}

// Standard MIDI files store sf as a signed count, negative for flats; in this unsigned byte three
// flats are 253.
MetaKeySignatureEvent::MetaKeySignatureEvent(double position, std::uint8_t sf, std::uint8_t mi)
    : MetaKeySignatureEvent() {
    setPosition(position);
    setSignature(sf, mi);
}

std::optional<KeySignature> MetaKeySignatureEvent::decode() const {
    if (!payloadHolds(2, "Signatur")) {
        return std::nullopt;
    }
    return KeySignature{.sf = data()[0], .mi = data()[1]};
}

KeySignature MetaKeySignatureEvent::getSignature() const { return decode().value_or(KeySignature{}); }

std::string MetaKeySignatureEvent::getSignatureV() const {
    const auto k = decode();
    // Prints mi before sf, the reverse of the payload order: the bytes 2, 0 read "0, 2".
    return k ? joined({{k->mi, ", "}, {k->sf, ""}}) : "";
}

MetaSequencerSpecificEvent::MetaSequencerSpecificEvent(double position, std::uint32_t length,
                                                       const std::vector<std::uint8_t>& data) {
    setPosition(position);
    setData(length, data);
}

MetaUnknownEvent::MetaUnknownEvent(double position, std::uint32_t length, const std::vector<std::uint8_t>& data)
    : MetaUnknownEvent() {
    setPosition(position);
    // The length and the bytes are handed on as given; this constructor does not compare them.
    setData(length, data);
}

}  // namespace zov
