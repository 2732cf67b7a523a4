/*
 * Marks events in a shared tempo track with an owner, and finds or removes them again by that
 * mark. addClaim() writes two tag events, a channel prefix with the owner's channel and a sequence
 * number with its section; the caller then writes the event itself at the same time, with
 * addSetTempo() for a tempo. ClaimWatch reads this pattern back as a small state machine fed one
 * event after another, and removeClaims() runs one over the whole track. Writer and reader agree
 * on the tags' order, sizes and byte order, so a change on one side needs the same change on the
 * other.
 */
#include "midi/patterns/tempo_track_claims.h"

#include "midi/events/midi_constants.h"
#include "midi/model/event_nodes.h"
#include "midi/sequence/track_edits.h"
#include "platform/midi/meta_event.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace zov::tempo_track_claims {

using namespace platform::musicsequence;

namespace {

// The meta types a file's reader files in the tempo track.
bool isTempoTrackMetaType(std::uint8_t type) {
    return type == META_SETTEMPO || type == META_SMTPOFFSET || type == META_TIMESIGNATURE;
}

// A meta event's type and payload; none for a record too short to be one.
struct Meta {
    std::uint8_t type = 0;
    std::span<const std::uint8_t> payload;
};

// The payload is a view into `record`, so it must not outlive the record.
std::optional<Meta> metaOf(MusicEventType type, std::span<const std::uint8_t> record) {
    constexpr std::size_t header = offsetof(platform::midi::MIDIMetaEvent, data);
    if (type != kMusicEventType_Meta || record.size() < header) {
        return std::nullopt;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, record.data() + offsetof(platform::midi::MIDIMetaEvent, dataLength), sizeof length);
    // The stored length is cut to the bytes really present: a record with two payload bytes that
    // states a length of 5 gives a payload of 2.
    return Meta{record[0], record.subspan(header, std::min<std::size_t>(length, record.size() - header))};
}

OSStatus addMeta(const MusicTrack& track, double time, std::uint8_t type, std::span<const std::uint8_t> payload) {
    constexpr std::size_t header = offsetof(platform::midi::MIDIMetaEvent, data);
    std::vector<std::uint8_t> block(header + payload.size(), 0);
    block[0] = type;
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(block.data() + offsetof(platform::midi::MIDIMetaEvent, dataLength), &length, sizeof length);
    std::copy(payload.begin(), payload.end(), block.begin() + header);
    return MusicTrackNewMetaEvent(track, time, reinterpret_cast<const platform::midi::MIDIMetaEvent*>(block.data()),
                                  block.size());
}

}  // namespace

// The kinds here must match those ClaimWatch::claims() accepts; a kind known only here would be
// written behind a claim that no reader finds.
bool isClaimedKind(const EventNode& node) {
    if (dynamic_cast<const TempoEvent*>(&node) != nullptr) {
        return true;
    }
    const auto* meta = dynamic_cast<const MetaEvent*>(&node);
    return meta != nullptr && isTempoTrackMetaType(meta->type());
}

std::optional<std::array<std::uint8_t, 3>> setTempoBytes(double bpm) {
    // Written as a negation so that a NaN is turned away too.
    if (!(bpm > 0.0)) {
        return std::nullopt;
    }
    // 120 bpm gives 500000, which is 0x07A120 and so the bytes 07 A1 20. At 3 bpm the 20000000
    // would not fit three bytes and becomes 0xFFFFFF.
    const double microseconds = std::clamp(std::round(60'000'000.0 / bpm), 1.0, double{0xFFFFFF});
    const auto number = static_cast<std::uint32_t>(microseconds);
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 8),
                                       static_cast<std::uint8_t>(number)};
}

OSStatus addClaim(const MusicTrack& tempoTrack, double time, Owner owner) {
    const std::uint8_t channel[] = {owner.channel};
    const std::uint8_t section[] = {static_cast<std::uint8_t>(owner.section >> 8),
                                    static_cast<std::uint8_t>(owner.section)};
    const OSStatus status = addMeta(tempoTrack, time, META_CHANNELPREFIX, channel);
    // The second tag is tried only after the first succeeded, and the caller gets the first
    // failing status.
    return status != noErr ? status : addMeta(tempoTrack, time, META_SEQUENCENUMBER, section);
}

OSStatus addSetTempo(const MusicTrack& tempoTrack, double time, const std::array<std::uint8_t, 3>& microsecondsPerBeat) {
    return addMeta(tempoTrack, time, META_SETTEMPO, microsecondsPerBeat);
}

void removeClaims(const MusicTrack& tempoTrack, const std::function<bool(const Owner&)>& whose) {
    // The claimed events are found first; their tags stand right before them.
    std::set<std::size_t> places;
    ClaimWatch watch;
    // This walk removes nothing; it only shows the watch every event in order. The places it
    // collects therefore still hold when the second walk starts.
    track_edits::removeWhere(tempoTrack, [&](std::size_t index, MusicTimeStamp time, MusicEventType type,
                                std::span<const std::uint8_t> record) {
        const auto owner = watch.claims(time, type, record);
        // The index test keeps the unsigned index - 2 from wrapping round.
        if (owner && whose(*owner) && index >= 2) {
            places.insert({index - 2, index - 1, index});
        }
        return false;
    });
    track_edits::removeWhere(tempoTrack, [&](std::size_t index, MusicTimeStamp, MusicEventType, std::span<const std::uint8_t>) {
        return places.contains(index);
    });
}

std::optional<Owner> ClaimWatch::claims(MusicTimeStamp time, MusicEventType type,
                                        std::span<const std::uint8_t> record) {
    const auto meta = metaOf(type, record);
    // A channel prefix starts a new claim at once, even when another was half read.
    if (meta && meta->type == META_CHANNELPREFIX && meta->payload.size() == 1) {
        channel_ = meta->payload[0];
        section_.reset();
        time_ = time;
        return std::nullopt;
    }
    // The section counts only straight after a prefix at exactly the same time. A second sequence
    // number falls through and ends the claim.
    if (meta && meta->type == META_SEQUENCENUMBER && meta->payload.size() == 2 && channel_ && !section_ &&
        time == time_) {
        section_ = static_cast<std::uint16_t>(meta->payload[0] << 8 | meta->payload[1]);
        return std::nullopt;
    }
    std::optional<Owner> owner;
    if (channel_ && section_ && time == time_ &&
        (type == kMusicEventType_ExtendedTempo || (meta && isTempoTrackMetaType(meta->type)))) {
        owner = Owner{*section_, *channel_};
    }
    // Whatever event gets here uses up the tags, claimed or not, so one claim covers one event.
    // Prefix 3, section bytes 01 02 and a tempo, all at beat 4, give the owner {258, 3}; a marker
    // between the section and the tempo gives none.
    channel_.reset();
    section_.reset();
    return owner;
}

}  // namespace zov::tempo_track_claims
