// Writing meta events: the generic one, the texts and the data-bearing kinds.
#include "common/text_extensions.h"
#include "midi/sequence/message_writing.h"
#include "midi/sequence/sequence_log.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zov {

using namespace platform::musicsequence;
using D = SequenceFoundDelegate;

namespace {

// Builds meta events, files them as nodes and writes them to the platform's sequence. For the
// specific kinds a create...Event method fills a node, files it with fileBuiltNode and passes it
// to the matching create...Message method, which calls writeMetaMessage with a failure text and
// the delegate's callback for that kind. The node is filled before it is filed, and filed before
// it is written. createMetaEvent takes raw bytes instead and makes the platform call itself. The
// two operations at the end create no event and only lengthen the song.
const char* const kNoPayload = "MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.";

// The header of the audio-unit form of a meta event (0xFD, the type, 0),
// which a music track's meta event does not carry.
constexpr std::size_t kAudioUnitMetaHeader = 3;

// Works for a node type that is default-constructible and has setPosition. No type byte is set
// here, whereas createMetaEvent sets it by hand on its generic node.
template <typename Node>
std::shared_ptr<Node> metaNode(double position) {
    auto node = std::make_shared<Node>();
    node->setPosition(position);
    return node;
}

// Sets position and text before returning, so the text methods never file a half-filled node.
template <typename Node>
std::shared_ptr<Node> textNode(double position, std::string_view text) {
    auto node = metaNode<Node>(position);
    node->setText(text);
    return node;
}

// What the two position-only operations do: no event, only a longer song,
// and only when the sequence has a first track.
void growSongOnFirstTrack(MIDISequence& sequence, double position) {
    // The track is only tested for existence; nothing is written to it.
    if (sequence.getTrack(0)) {
        sequence.ensureSongLength(position);
    } else {
        safeprint("MIDISequence::Fehler: Die Spur ist undefiniert.");
    }
}

}  // namespace

// Expects `data` in the audio-unit form, with three header bytes in front, and `length` counting
// those bytes too. The type written to the track comes from the `type` parameter; the header
// inside `data` is skipped unread.
void MIDISequence::createMetaEvent(double position, std::int64_t length, const std::vector<std::uint8_t>& data,
                                   std::uint8_t type) {
    const MusicTrack track = getTrack(0);
    if (!track) {
        safeprint("Fehler: Die Spur ist undefiniert.");
        return;
    }
    // Lengths up to 3, zero and negative ones included, leave no room for a payload and end here
    // before a node exists; 4 is the first that passes. This also keeps negative values away from
    // the unsigned casts below.
    if (length <= static_cast<std::int64_t>(kAudioUnitMetaHeader)) {
        return;
    }
    auto node = std::make_shared<MetaEvent>();
    node->setType(type);
    node->setPosition(position);
    // The node keeps all of the data, header included, while the track receives only the payload.
    node->data() = data;
    // Capped rather than cut to 32 bits: 4294967301 becomes 4294967295, where a plain cast would
    // wrap to 5.
    node->setLength(
        static_cast<std::uint32_t>(std::min<std::int64_t>(length, std::numeric_limits<std::uint32_t>::max())));
    safeprint("META: length: " + std::to_string(length) + ", data : " + describeList(data, decimal));
    // Filing comes before the payload test and the platform call, so the node has been filed even
    // when one of them ends the method early.
    fileBuiltNode(node);

    // The payload runs from the fourth byte up to `length`, as far as the
    // data reaches; with nothing there, nothing is written.
    const auto end = static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(data.size())));
    // Reached with a length above 3 but too little data: length 10 with 2 bytes gives an end of 2.
    // Without this return the unsigned subtraction below would wrap to a huge payload size.
    if (end <= kAudioUnitMetaHeader) {
        safeprint(kNoPayload);
        return;
    }
    // With 6 bytes of data, a length of 6 or 10 gives an end of 6 and a payload of 3; a length of
    // 5 gives a payload of 2.
    const std::uint32_t payload = static_cast<std::uint32_t>(end - kAudioUnitMetaHeader);
    constexpr std::size_t header = offsetof(platform::midi::MIDIMetaEvent, data);
    // The platform's struct ends in an array that stands for a payload of variable size, so the
    // block is allocated by hand as header plus payload. The zero fill covers header bytes that
    // are not set below.
    std::vector<std::uint8_t> block(header + payload, 0);
    block[offsetof(platform::midi::MIDIMetaEvent, metaEventType)] = type;
    // Copies as many bytes as `payload` has, so its type must stay as wide as the struct's
    // dataLength field.
    std::memcpy(block.data() + offsetof(platform::midi::MIDIMetaEvent, dataLength), &payload, sizeof payload);
    std::copy(data.begin() + kAudioUnitMetaHeader, data.begin() + static_cast<std::ptrdiff_t>(end),
              block.begin() + header);
    const OSStatus status = MusicTrackNewMetaEvent(
        track, position, reinterpret_cast<const platform::midi::MIDIMetaEvent*>(block.data()), block.size());
    if (status != noErr) {
        safeprint(sequence_log::failure(status, ". \nEs konnte kein META Event erzeugt werden."));
        checkStatus(status);
        return;
    }
    // Only an event the platform accepted is reported and may lengthen the song; the error paths
    // above return first.
    notifyLater<MetaEvent>(&D::foundMetaEvent, node);
    ensureSongLength(position);
}

void MIDISequence::createMetaSequenceNumberEvent(double position, std::uint16_t value) {
    auto node = metaNode<MetaSequenceNumberEvent>(position);
    node->setSequenceNumber(value);
    fileBuiltNode(node);
    createMetaSequenceNumberMessage(node);
}

// Takes the finished node rather than its values and does not file it, as with the other
// create...Message methods. Calling it alone writes a node without filing it a second time.
void MIDISequence::createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event) {
    // In the log this kind appears as TRACKNUMBER, not under the method's name.
    writeMetaMessage(event, ". \nEs konnte kein META TRACKNUMBER Event erzeugt werden.",
                     &D::foundMetaSequenceNumberEvent);
}

void MIDISequence::createMetaTextEvent(double position, std::string_view text) {
    const auto node = textNode<MetaTextEvent>(position, text);
    fileBuiltNode(node);
    createMetaTextMessage(node);
}

void MIDISequence::createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& event) {
    // A failed text event is logged as DESCRIPTION, which tells it apart from the other text
    // kinds.
    writeMetaMessage(event, ". \nEs konnte kein META DESCRIPTION Event erzeugt werden.", &D::foundMetaTextEvent);
}

void MIDISequence::createMetaCopyrightEvent(double position, std::string_view text) {
    const auto node = textNode<MetaCopyrightEvent>(position, text);
    fileBuiltNode(node);
    createMetaCopyrightMessage(node);
}

void MIDISequence::createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META COPYRIGHT Event erzeugt werden.", &D::foundMetaCopyrightEvent);
}

void MIDISequence::createMetaTrackNameEvent(double position, std::string_view text) {
    const auto node = textNode<MetaTrackNameEvent>(position, text);
    fileBuiltNode(node);
    createMetaTrackNameMessage(node);
}

void MIDISequence::createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META TRACKNAME Event erzeugt werden.", &D::foundMetaTrackNameEvent);
}

void MIDISequence::createMetaInstrumentNameEvent(double position, std::string_view text) {
    const auto node = textNode<MetaInstrumentNameEvent>(position, text);
    fileBuiltNode(node);
    createMetaInstrumentNameMessage(node);
}

void MIDISequence::createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META INSTRUMENTNAME Event erzeugt werden.",
                     &D::foundMetaInstrumentNameEvent);
}

void MIDISequence::createMetaLyricsEvent(double position, std::string_view text) {
    const auto node = textNode<MetaLyricsEvent>(position, text);
    fileBuiltNode(node);
    createMetaLyricsMessage(node);
}

void MIDISequence::createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META LYRICS Event erzeugt werden.", &D::foundMetaLyricsEvent);
}

void MIDISequence::createMetaMarkerEvent(double position, std::string_view text) {
    const auto node = textNode<MetaMarkerEvent>(position, text);
    fileBuiltNode(node);
    createMetaMarkerMessage(node);
}

void MIDISequence::createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& event) {
    // Logged as TEXTMARKER, so a search for the method's name misses it.
    writeMetaMessage(event, ". \nEs konnte kein META TEXTMARKER Event erzeugt werden.", &D::foundMetaMarkerEvent);
}

void MIDISequence::createMetaCuePointEvent(double position, std::string_view text) {
    const auto node = textNode<MetaCuePointEvent>(position, text);
    fileBuiltNode(node);
    createMetaCuePointMessage(node);
}

void MIDISequence::createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META CUEPOINT Event erzeugt werden.", &D::foundMetaCuePointEvent);
}

void MIDISequence::createMetaProgramNameEvent(double position, std::string_view text) {
    const auto node = textNode<MetaProgramNameEvent>(position, text);
    fileBuiltNode(node);
    createMetaProgramNameMessage(node);
}

void MIDISequence::createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META PROGRAMNAME Event erzeugt werden.", &D::foundMetaProgramNameEvent);
}

void MIDISequence::createMetaDeviceNameEvent(double position, std::string_view text) {
    const auto node = textNode<MetaDeviceNameEvent>(position, text);
    fileBuiltNode(node);
    createMetaDeviceNameMessage(node);
}

void MIDISequence::createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META DEVICENAME Event erzeugt werden.", &D::foundMetaDeviceNameEvent);
}

// The prefix goes to the node as given. It is not used here to choose a track.
void MIDISequence::createMetaChannelPrefixEvent(double position, std::uint8_t prefix) {
    auto node = metaNode<MetaChannelPrefixEvent>(position);
    node->setPrefix(prefix);
    fileBuiltNode(node);
    createMetaChannelPrefixMessage(node);
}

void MIDISequence::createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META CANNELPREFIX Event erzeugt werden.",
                     &D::foundMetaChannelPrefixEvent);
}

void MIDISequence::createMetaMidiPortEvent(double position, std::uint8_t port) {
    auto node = metaNode<MetaMidiPortEvent>(position);
    node->setPort(port);
    fileBuiltNode(node);
    createMetaMidiPortMessage(node);
}

void MIDISequence::createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META MIDIPORT Event erzeugt werden.", &D::foundMetaMidiPortEvent);
}

// Position is all this kind carries, so the node is filed as metaNode returns it.
void MIDISequence::createMetaEndOfTrackEvent(double position) {
    const auto node = metaNode<MetaEndOfTrackEvent>(position);
    fileBuiltNode(node);
    createMetaEndOfTrackMessage(node);
}

void MIDISequence::createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META ENDOFTRACK Event erzeugt werden.", &D::foundMetaEndOfTrackEvent);
}

// The three bytes form one number. In the MIDI file format it is microseconds per quarter note,
// high byte first: 7, 161, 32 is 7 * 65536 + 161 * 256 + 32 = 500000, or 120 beats per minute.
void MIDISequence::createMetaSetTempoEvent(double position, std::uint8_t value1, std::uint8_t value2,
                                           std::uint8_t value3) {
    auto node = metaNode<MetaSetTempoEvent>(position);
    node->setTempo(value1, value2, value3);
    fileBuiltNode(node);
    createMetaSetTempoMessage(node);
}

void MIDISequence::createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META SETTEMPO Event erzeugt werden.", &D::foundMetaSetTempoEvent);
}

// The five values reach the node in the order the MIDI file format stores them, from hours down to
// fractions of a frame.
void MIDISequence::createMetaSMTPOffsetEvent(double position, std::uint8_t hours, std::uint8_t minutes,
                                             std::uint8_t seconds, std::uint8_t frames, std::uint8_t fract) {
    auto node = metaNode<MetaSMTPOffsetEvent>(position);
    node->setOffset(hours, minutes, seconds, frames, fract);
    fileBuiltNode(node);
    createMetaSMTPOffsetMessage(node);
}

void MIDISequence::createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META SMTPOFFSET Event erzeugt werden.", &D::foundMetaSMTPOffsetEvent);
}

// The values are passed on without conversion here. In the MIDI file format the denominator is
// stored as a power of two, so 6/8 is 6 and 3, because 2 to the power of 3 is 8.
void MIDISequence::createMetaTimeSignatureEvent(double position, std::uint8_t numerator, std::uint8_t denumerator,
                                                std::uint8_t _8th, std::uint8_t _32nd) {
    auto node = metaNode<MetaTimeSignatureEvent>(position);
    node->setSignature(numerator, denumerator, _8th, _32nd);
    fileBuiltNode(node);
    createMetaTimeSignatureMessage(node);
}

void MIDISequence::createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META TIMESIGNATURE Event erzeugt werden.",
                     &D::foundMetaTimeSignatureEvent);
}

// `sf` is unsigned, while the MIDI file format counts sharps as positive and flats as negative in
// one signed byte. Three flats, -3, therefore have the byte value 253.
void MIDISequence::createMetaKeySignatureEvent(double position, std::uint8_t sf, std::uint8_t mi) {
    auto node = metaNode<MetaKeySignatureEvent>(position);
    node->setSignature(sf, mi);
    fileBuiltNode(node);
    createMetaKeySignatureMessage(node);
}

void MIDISequence::createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META KEYSIGNATURE Event erzeugt werden.",
                     &D::foundMetaKeySignatureEvent);
}

// Length and data go to the node as two separate values. Unlike createMetaEvent, this method skips
// no header and does not compare the length with the size of the data.
void MIDISequence::createMetaSequencerSpecificEvent(double position, std::uint32_t length,
                                                    const std::vector<std::uint8_t>& data) {
    auto node = metaNode<MetaSequencerSpecificEvent>(position);
    node->setData(length, data);
    fileBuiltNode(node);
    createMetaSequencerSpecificMessage(node);
}

void MIDISequence::createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event) {
    writeMetaMessage(event, ". \nEs konnte kein META SEQUENCERSPECIFIC Event erzeugt werden.",
                     &D::foundMetaSequencerSpecificEvent);
}

// Files no node, writes no event and calls no delegate; the position is used only for the song's
// length. Without a first track it just logs an error.
void MIDISequence::createUserEvent(double position) {
    growSongOnFirstTrack(*this, position);
}

// Has the same effect as createUserEvent, so a change to growSongOnFirstTrack reaches both.
void MIDISequence::createExtraEvent(double position) {
    growSongOnFirstTrack(*this, position);
}

}  // namespace zov
