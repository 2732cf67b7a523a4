#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zov {

class PatternNode;
class TrackNode;

// One MIDI event placed in the song tree: the base of every event node kind.
// It carries what all kinds share: the position in beats, the channel, the
// status value of the kind, the identifier handed out when the node is added
// to a track or pattern, and back references to that track and pattern.
//
// Nodes are shared (std::shared_ptr) and compared by identity. The back
// references are weak: a node that outlives its track or pattern reads the
// reference as absent. Nothing is validated; every setter stores what it is
// given. One thread at a time, like the whole tree.
class EventNode {
public:
    EventNode() = default;
    virtual ~EventNode() = default;
    EventNode(const EventNode&) = delete;
    EventNode& operator=(const EventNode&) = delete;

    // The track that holds this node; set by TrackNode::addEvent and by
    // TrackNode::addPattern for the events of the added pattern.
    std::shared_ptr<TrackNode> track() const { return track_.lock(); }
    void setTrack(std::weak_ptr<TrackNode> track) { track_ = std::move(track); }

    // The pattern that holds this node; set by PatternNode::addEvent.
    std::shared_ptr<PatternNode> pattern() const { return pattern_.lock(); }
    void setPattern(std::weak_ptr<PatternNode> pattern) { pattern_ = std::move(pattern); }

    // -1 until the node is first added to a pattern or track.
    std::int64_t uid() const { return uid_; }
    void setUid(std::int64_t uid) { uid_ = uid; }

    // The status value of the kind: the status with clear channel bits for
    // channel-voice kinds, the whole status byte for system kinds, 0 for
    // meta, tempo, unknown and placeholder nodes. Written by the kinds'
    // constructors.
    std::uint8_t statusMask() const { return statusMask_; }
    void setStatusMask(std::uint8_t statusMask) { statusMask_ = statusMask; }

    // Beats from the start of the sequence.
    double position() const { return position_; }
    void setPosition(double position) { position_ = position; }

    // MIDI channel 0...15 for channel-voice kinds (the sequence classes also
    // use it as the index of the receiving track); 255 on tempo nodes.
    std::uint8_t channel() const { return channel_; }
    void setChannel(std::uint8_t channel) { channel_ = channel; }

    // "0x" and the value in upper-case hexadecimal, padded to two characters
    // with a blank: "0x 5", "0xAB".
    std::string toHex(std::uint8_t value) const;

    // Writes the node's diagnostic lines through safeprint(), so they appear
    // once the main queue runs. Kinds with fields of their own add lines.
    virtual void dumpout() const;

    // The status byte of the message: statusMask + channel. The sum wraps in
    // 8 bits, so an out-of-range channel gives a wrong byte, never a fault.
    std::uint8_t getStausByte() const;

private:
    std::weak_ptr<TrackNode> track_;
    std::weak_ptr<PatternNode> pattern_;
    std::int64_t uid_ = -1;
    std::uint8_t statusMask_ = 0;
    double position_ = 0.0;
    std::uint8_t channel_ = 0;
};

}  // namespace zov
