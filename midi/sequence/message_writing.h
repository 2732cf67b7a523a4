#pragma once

// The steps every writer of MIDISequence shares; included by the files of
// the writers only.

#include "common/log.h"
#include "midi/model/node_text.h"
#include "midi/model/record_wrappers.h"
#include "midi/sequence/midi_sequence.h"
#include "platform/dispatch/queue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zov {

struct MIDISequence::WriterTexts {
    // Follows the status in the failure line; for `namesChannel` the node's
    // channel and " erzeugt werden." follow it.
    std::string_view failure;
    bool namesChannel = false;
    std::string_view prefix = "MIDISequence::Fehler: ";
    std::string_view missingTrack = "MIDISequence::Fehler: Die Spur ist undefiniert.";
    bool growsSong = true;
};

template <typename Node>
void MIDISequence::notifyLater(FoundCallback<Node> callback, const std::shared_ptr<Node>& node) {
    if (!delegate_) {
        return;
    }
    // The block keeps the sequence and the node; the delegate is the one
    // set when it runs.
    platform::dispatch::DispatchQueue::main().async([self = shared_from_this(), callback, node] {
        if (const std::shared_ptr<SequenceFoundDelegate> delegate = self->delegate_) {
            ((*delegate).*callback)(node);
        }
    });
}

template <typename Node, typename Write>
void MIDISequence::writeEvent(const std::shared_ptr<Node>& node, std::int64_t trackIndex, const WriterTexts& texts,
                              FoundCallback<Node> callback, Write write) {
    MusicTrack track = trackReadFrom(*node);
    if (!track) {
        track = getTrack(trackIndex);
    }
    if (!track) {
        safeprint(std::string(texts.missingTrack));
        return;
    }
    const std::optional<OSStatus> status = write(track);
    if (!status) {
        return;
    }
    if (*status == platform::musicsequence::noErr) {
        notifyLater(callback, node);
        if (texts.growsSong) {
            ensureSongLength(node->position());
        }
        return;
    }
    std::string line = std::string(texts.prefix) + std::to_string(*status) + std::string(texts.failure);
    if (texts.namesChannel) {
        line += decimal(node->channel()) + " erzeugt werden.";
    }
    safeprint(std::move(line));
    checkStatus(*status);
}

// A status byte holds channels 0 to 15; beyond them statusMask + channel is
// the status of another kind of message, or wraps.
inline constexpr std::uint8_t kLastChannel = 15;

// Whether statusMask + channel is the status byte of the node's own kind. A
// system message has no channel: its status byte is the whole byte, and any
// channel added to it names another message (a stop on channel 3 is a reset).
inline bool makesOwnStatusByte(const EventNode& node) {
    return node.statusMask() >= 0xF0 ? node.channel() == 0 : node.channel() <= kLastChannel;
}

template <typename Node>
void MIDISequence::writeChannelMessage(const std::shared_ptr<Node>& node, std::uint8_t data1, std::uint8_t data2,
                                       const WriterTexts& texts, FoundCallback<Node> callback) {
    writeEvent(node, node->channel(), texts, callback, [&](const MusicTrack& track) -> std::optional<OSStatus> {
        if (!makesOwnStatusByte(*node)) {
            return platform::musicsequence::kAudio_ParamError;
        }
        const platform::midi::MIDIChannelMessage message{
            .status = node->getStausByte(), .data1 = data1, .data2 = data2, .reserved = 0};
        return platform::musicsequence::MusicTrackNewMIDIChannelEvent(track, node->position(), &message);
    });
}

// The type byte a meta node is written with: an unknown kind's as its file
// gave it.
inline std::uint8_t writtenMetaType(const MetaEvent& node) {
    const auto* unknown = dynamic_cast<const MetaUnknownEvent*>(&node);
    return unknown != nullptr ? unknown->fileType() : node.type();
}

template <typename Node>
void MIDISequence::writeMetaMessage(const std::shared_ptr<Node>& node, std::string_view failure,
                                    FoundCallback<Node> callback) {
    if (!node) {
        return;
    }
    const WriterTexts texts{.failure = failure, .growsSong = false};
    writeEvent(node, node->channel(), texts, callback, [&](const MusicTrack& track) -> std::optional<OSStatus> {
        MyMIDIMetaEvent record(node->data());
        record.ext.metaEventType = writtenMetaType(*node);
        if (node->data().size() > record.ext.dataLength) {
            safeprint("MIDISequence::Warnung: Die Daten eines META Events vom Typ " +
                      std::to_string(record.ext.metaEventType) + " (" + std::to_string(node->data().size()) +
                      " Bytes) werden mit " + std::to_string(record.ext.dataLength) + " Bytes geschrieben.");
        }
        return platform::musicsequence::MusicTrackNewMetaEvent(
            track, node->position(), record.MIDIMetaEventPtr(),
            offsetof(platform::midi::MIDIMetaEvent, data) + record.ext.dataLength);
    });
}

}  // namespace zov
