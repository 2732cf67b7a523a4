/*
 * Builds the song tree and keeps its list of ordinary tracks. Tracks made here come from
 * makeTrack(), which ties them back to their sequence. The tempo track stands outside the list, so
 * create() has to set it before clear() or diagnostics() follow the pointer. Methods that change
 * the list refresh numberOfTracks_ afterwards, because getTrack() clamps against that number and
 * not against the list itself.
 */
#include "midi/model/sequence_node.h"

#include "midi/model/node_list.h"
#include "platform/line_sink.h"

#include <string>

namespace zov {

std::shared_ptr<SequenceNode> SequenceNode::create() {
    auto sequence = std::make_shared<SequenceNode>(Passkey{});
    counter_ = 1;
    sequence->tempoTrack_ = sequence->makeTrack(255);
    sequence->tempoTrack_->setIsTempoTrack(true);
    sequence->addTrack();
    return sequence;
}

std::shared_ptr<SequenceNode> SequenceNode::create(std::uint16_t trackCount) {
    auto sequence = create();
    if (trackCount > kMaxTracks) {
        sequence->limitReached();
        return sequence;
    }
    // Starts at 1 because create() has already made the track on channel 0: a trackCount of 3 adds
    // channels 1 and 2, while 0 and 1 add nothing.
    for (std::uint16_t index = 1; index < trackCount; ++index) {
        // Channels hold 8 bits: from track 256 on they repeat 0, 1, ...
        sequence->tracks_.push_back(sequence->makeTrack(static_cast<std::uint8_t>(index)));
    }
    sequence->numberOfTracks_ = sequence->getTrackCount();
    return sequence;
}

std::int64_t SequenceNode::drawUid() {
    const std::int64_t uid = counter_;
    // Adds in unsigned arithmetic, since stepping past the largest signed value would be undefined
    // behaviour.
    counter_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(uid) + 1);
    return uid;
}

std::shared_ptr<TrackNode> SequenceNode::makeTrack(std::uint8_t channel) {
    auto track = std::make_shared<TrackNode>();
    track->setChannel(channel);
    // The reference is weak so that sequence and track do not keep each other alive. It would be
    // empty before a shared_ptr owns the sequence, so this must run after make_shared has
    // returned.
    track->setSequence(weak_from_this());
    return track;
}

void SequenceNode::limitReached() const {
    platform::printLine("Fehler: Die Anzahl der Spuren ist auf " + std::to_string(kMaxTracks) + " begrenzt");
}

std::uint16_t SequenceNode::addTrack() {
    if (tracks_.size() >= kMaxTracks) {
        limitReached();
        return 0;
    }
    tracks_.push_back(makeTrack(0));
    numberOfTracks_ = getTrackCount();
    return tracks_.back()->id();
}

void SequenceNode::removeTrack(std::uint16_t id) {
    node_list::removeFirst(tracks_, [&](const auto& track) { return track->id() == id; });
    numberOfTracks_ = getTrackCount();
}

std::shared_ptr<TrackNode> SequenceNode::getrack(std::uint16_t id) const {
    return node_list::findFirst(tracks_, [&](const TrackNode& track) { return track.id() == id; });
}

std::shared_ptr<TrackNode> SequenceNode::getTrack(std::uint16_t index) const {
    // Has to come before the clamp: with a count of 0, numberOfTracks_ - 1 would turn into index
    // 65535.
    if (tracks_.empty()) {
        return nullptr;
    }
    if (index >= numberOfTracks_) {
        index = static_cast<std::uint16_t>(numberOfTracks_ - 1);
        platform::printLine("Warnung: Der Spur Index wurde auf das Maximum (" + std::to_string(numberOfTracks_) +
                            ") gesetzt. ");
    }
    return tracks_[index];
}

void SequenceNode::clear() {
    tempoTrack_->clearEvents();
    for (const auto& track : tracks_) {
        track->clear();
    }
}

void SequenceNode::diagnostics() const {
    const std::string pluses(37, '+');
    platform::printLine("\n\n" + pluses + " Sequence " + pluses + "START\n\n");
    platform::printLine(identityText(*this));
    platform::printLine("\n\tTrack 0 / Tempo Track:");
    tempoTrack_->dumpout();
    platform::printLine("\nDie Anzahl der (Music) Tracks ist " + std::to_string(tracks_.size()) + ".");
    platform::printLine("Tracks:");
    for (const auto& track : tracks_) {
        platform::printLine("\n\tTrack " + identityText(*track) + ":");
        track->dumpout();
    }
    platform::printLine("\n\n" + pluses + " Sequence " + pluses + "+STOP\n\n");
}

}  // namespace zov
