#include "platform/audioengine/music_track_playback.h"

#include "platform/midi/channel_message.h"
#include "platform/midi/note_message.h"
#include "platform/midi/note_succession.h"
#include "platform/midi/raw_data.h"
#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace platform::audioengine {

using namespace platform::audiounit;
namespace ms = platform::musicsequence;

namespace {

// Frames beyond this are as good as never (about six million years at 48 kHz).
constexpr double kFarthestFrame = 9.0e18;

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;

std::size_t noteIndex(std::uint8_t status, std::uint8_t key) noexcept {
    return std::size_t{status & 0x0Fu} * 128 + (key & 0x7Fu);
}

}  // namespace

std::int64_t PlaybackClock::frameForBeat(double beat) const noexcept {
    if (sampleRate <= 0.0 || tempo == nullptr) {
        return 0;
    }
    const double frame = (tempo->secondsForBeats(beat) - anchorSeconds) * sampleRate / rate;
    // Bounded, so that offsets from any cycle's start stay in range.
    if (!(frame < kFarthestFrame)) {
        return static_cast<std::int64_t>(kFarthestFrame);
    }
    return std::llround(std::max(frame, -kFarthestFrame));
}

double PlaybackClock::secondsAtFrame(std::int64_t frame) const noexcept {
    return sampleRate > 0.0 ? anchorSeconds + static_cast<double>(frame) * rate / sampleRate : anchorSeconds;
}

void MusicTrackPlayback::load(const ms::MusicTrack& track) {
    // Sorted afterwards by time; at one time a note-off of an earlier note
    // comes before everything else, so that a note that ends where the next
    // one of its key begins does not end the new one.
    struct Sortable {
        Event event;
        int rank = 0;
        std::size_t order = 0;
    };
    std::vector<Sortable> found;
    std::vector<std::uint8_t> bytes;
    // Each note, and where its note-on and note-off are in `found`.
    std::vector<platform::midi::NoteSpan> notes;
    std::vector<std::size_t> noteOns;
    const auto add = [&](double beat, Kind kind, int rank, std::size_t order, std::span<const std::uint8_t> message,
                         AURenderEventType type) {
        found.push_back({{beat, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint16_t>(message.size()), type, kind},
                         rank, order});
        bytes.insert(bytes.end(), message.begin(), message.end());
    };

    ms::MusicEventIterator iterator;
    if (ms::NewMusicEventIterator(track, &iterator) != ms::noErr) {
        return;
    }
    std::uint8_t has = 0;
    for (std::size_t order = 0; ms::MusicEventIteratorHasCurrentEvent(iterator, &has) == ms::noErr && has != 0;
         ms::MusicEventIteratorNextEvent(iterator), order += 2) {
        ms::MusicTimeStamp beat = 0.0;
        ms::MusicEventType type = 0;
        const void* data = nullptr;
        std::uint32_t size = 0;
        if (ms::MusicEventIteratorGetEventInfo(iterator, &beat, &type, &data, &size) != ms::noErr || data == nullptr) {
            continue;
        }
        if (type == ms::kMusicEventType_MIDINoteMessage && size >= sizeof(ms::MIDINoteMessage)) {
            ms::MIDINoteMessage note;
            std::memcpy(&note, data, sizeof note);
            if (note.velocity == 0) {
                continue;
            }
            const std::uint8_t on[] = {static_cast<std::uint8_t>(kNoteOn | (note.channel & 0x0F)), note.note, note.velocity};
            const std::uint8_t off[] = {static_cast<std::uint8_t>(kNoteOff | (note.channel & 0x0F)), note.note,
                                        note.releaseVelocity};
            const double duration = std::max(0.0, static_cast<double>(note.duration));
            notes.push_back({static_cast<std::uint8_t>(note.channel & 0x0F), note.note, beat, note.duration});
            noteOns.push_back(found.size());
            add(beat, Kind::noteOn, 1, order, on, AURenderEventMIDI);
            // A note of no length ends right after it began.
            add(beat + duration, Kind::noteOff, duration > 0.0 ? 0 : 1, order + 1, off, AURenderEventMIDI);
        } else if (type == ms::kMusicEventType_MIDIChannelMessage && size >= sizeof(ms::MIDIChannelMessage)) {
            ms::MIDIChannelMessage message;
            std::memcpy(&message, data, sizeof message);
            const std::uint8_t all[] = {message.status, message.data1, message.data2};
            const auto length = static_cast<std::size_t>(1 + platform::midi::dataByteCount(message.status));
            add(beat, Kind::other, 1, order, std::span(all, length), AURenderEventMIDI);
        } else if (type == ms::kMusicEventType_MIDIRawData && size >= offsetof(ms::MIDIRawData, data)) {
            std::uint32_t length = 0;
            std::memcpy(&length, data, sizeof length);
            const auto* raw = static_cast<const std::uint8_t*>(data) + offsetof(ms::MIDIRawData, data);
            length = std::min<std::uint32_t>(length, size - offsetof(ms::MIDIRawData, data));
            if (length == 0 || length > ScheduledMIDIEvents::kMessageBytes) {
                continue;  // nothing to send, or more than a unit can be handed in one piece
            }
            add(beat, Kind::other, 1, order, std::span(raw, length),
                raw[0] == 0xF0 ? AURenderEventMIDISysEx : AURenderEventMIDI);
        }
    }
    ms::DisposeMusicEventIterator(iterator);

    // A note that ends where the next of its key begins ends a hair late
    // when its single-precision length rounded up: its note-off then comes
    // at the next note's time, first.
    const std::vector<std::size_t> successors = platform::midi::successorsAtEnd(notes);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (successors[i] == platform::midi::kNoSuccessor) {
            continue;
        }
        Sortable& off = found[noteOns[i] + 1];
        const double next = found[noteOns[successors[i]]].event.beat;
        if (off.event.beat > next) {
            off.event.beat = next;
        }
    }

    std::sort(found.begin(), found.end(), [](const Sortable& a, const Sortable& b) {
        return std::tie(a.event.beat, a.rank, a.order) < std::tie(b.event.beat, b.rank, b.order);
    });
    events_.clear();
    events_.reserve(found.size());
    for (const Sortable& s : found) {
        events_.push_back(s.event);
    }
    bytes_ = std::move(bytes);
    setLoop(looping_, loop_start_, loop_length_, loops_);
    seek(0.0);
}

void MusicTrackPlayback::setLoop(bool enabled, double startBeat, double lengthInBeats, std::int64_t loops) noexcept {
    loop_start_ = startBeat;
    loop_length_ = lengthInBeats;
    loops_ = loops;
    looping_ = enabled && std::isfinite(startBeat) && std::isfinite(lengthInBeats) && lengthInBeats >= kShortestLoop;
    loop_first_ = looping_ ? firstAtOrAfter(startBeat, 0, events_.size()) : 0;
    loop_last_ = looping_ ? firstAtOrAfter(startBeat + lengthInBeats, 0, events_.size()) : events_.size();
}

MusicTrackPlayback::Pass MusicTrackPlayback::pass(std::int64_t index) const noexcept {
    if (!looping_) {
        return {0, events_.size(), 0.0, true, 0.0};
    }
    const double loopEnd = loop_start_ + loop_length_;
    if (loops_ >= 0 && index > loops_) {
        return {loop_last_, events_.size(), static_cast<double>(loops_) * loop_length_, true, 0.0};
    }
    const double shift = static_cast<double>(index) * loop_length_;
    return {index == 0 ? 0 : loop_first_, loop_last_, shift, false, loopEnd + shift};
}

std::size_t MusicTrackPlayback::firstAtOrAfter(double beat, std::size_t first, std::size_t last) const noexcept {
    const auto begin = events_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = events_.begin() + static_cast<std::ptrdiff_t>(last);
    return static_cast<std::size_t>(
        std::lower_bound(begin, end, beat, [](const Event& e, double b) { return e.beat < b; }) - events_.begin());
}

void MusicTrackPlayback::seek(double beat) noexcept {
    done_ = false;
    pass_ = 0;
    const double loopEnd = loop_start_ + loop_length_;
    if (looping_ && beat >= loopEnd) {
        // Pass k (from 1) plays the loop range shifted k lengths later.
        const double passes = std::floor((beat - loopEnd) / loop_length_) + 1.0;
        const double highest = loops_ >= 0 ? static_cast<double>(loops_) + 1.0 : 1.0e15;
        pass_ = static_cast<std::int64_t>(std::min(passes, highest));
    }
    const Pass p = pass(pass_);
    next_ = firstAtOrAfter(beat - p.shift, p.first, p.last);
    lag_ = 0;
    behind_ = false;
}

std::optional<std::int64_t> MusicTrackPlayback::nextFrame(const PlaybackClock& clock) const noexcept {
    if (done_) {
        return std::nullopt;
    }
    const Pass p = pass(pass_);
    if (next_ < p.last) {
        return clock.frameForBeat(events_[next_].beat + p.shift);
    }
    if (p.isFinal) {
        return std::nullopt;
    }
    return clock.frameForBeat(p.endBeat);
}

void MusicTrackPlayback::setDestination(ScheduledMIDIEvents* destination) noexcept {
    if (destination != destination_ && releasing_) {
        // The ends the old destination had no room for are its own: the new
        // one never heard those notes, and may sound keys of its own.
        sounding_.fill(0);
        releasing_ = false;
    }
    destination_ = destination;
    takes_seen_ = destination_ != nullptr ? destination_->takes() : 0;
    idle_frames_ = 0;
    dropping_ = false;
}

bool MusicTrackPlayback::destinationIdle(std::int64_t frames, double sampleRate) noexcept {
    if (destination_ == nullptr || destination_->takes() != takes_seen_) {
        takes_seen_ = destination_ != nullptr ? destination_->takes() : 0;
        idle_frames_ = 0;
        return false;
    }
    // A unit that is rendered takes its messages every time it renders,
    // which is far more often than once a second at any rate.
    idle_frames_ = std::min(idle_frames_ + std::max<std::int64_t>(frames, 0), std::int64_t{1} << 62);
    return static_cast<double>(idle_frames_) >= sampleRate;
}

void MusicTrackPlayback::render(const PlaybackClock& clock, std::int64_t cycleStart, std::int64_t cycleEnd) noexcept {
    dropping_ = destinationIdle(cycleEnd - cycleStart, clock.sampleRate);
    if (dropping_) {
        // Nothing waits for a unit that is not rendered.
        behind_ = false;
        lag_ = 0;
    }
    if (releasing_ && !releaseNotes(0, clock.sampleRate)) {
        behind_ = true;
        return;
    }
    if (behind_) {
        // What the destination had no room for plays as far behind its time
        // as the first of it now is, at this cycle's start, and what follows
        // keeps its spacing, so notes keep their lengths; a gap lets the
        // track catch up.
        const std::optional<std::int64_t> next = nextFrame(clock);
        lag_ = next ? std::max<std::int64_t>(cycleStart - *next, 0) : 0;
        behind_ = lag_ > 0;
    }
    int passesEnded = 0;
    while (!done_) {
        const Pass p = pass(pass_);
        if (next_ < p.last) {
            const Event& event = events_[next_];
            const std::int64_t frame = clock.frameForBeat(event.beat + p.shift) + lag_;
            if (frame >= cycleEnd) {
                return;
            }
            if (!play(event, frame - cycleStart, clock.sampleRate)) {
                behind_ = true;  // no room left in this cycle: it comes first in the next
                return;
            }
            ++next_;
            continue;
        }
        if (p.isFinal) {
            done_ = true;
            return;
        }
        const std::int64_t frame = clock.frameForBeat(p.endBeat) + lag_;
        if (frame >= cycleEnd) {
            return;
        }
        if (!releaseNotes(frame - cycleStart, clock.sampleRate)) {
            behind_ = true;  // the pass ends in the next cycle, with the rest of its ends
            return;
        }
        if (++passesEnded > kPassesPerCycle) {
            // A short loop at a fast tempo: go straight to where the cycle ends.
            seek(clock.tempo->beatsForSeconds(clock.secondsAtFrame(cycleEnd)));
            return;
        }
        ++pass_;
        next_ = pass(pass_).first;
    }
}

bool MusicTrackPlayback::play(const Event& event, std::int64_t offset, double sampleRate) noexcept {
    if (destination_ == nullptr) {
        return true;
    }
    const std::uint8_t* message = bytes_.data() + event.offset;
    std::uint8_t* count = nullptr;
    if (event.kind != Kind::other) {
        count = &sounding_[noteIndex(message[0], message[1])];
        // A note the track did not start here (ended at a loop's end, or
        // begun before a jump) is not ended twice.
        if (event.kind == Kind::noteOff && *count == 0) {
            return true;
        }
    }
    if (!destination_->post(offset, sampleRate, std::span(message, event.length), event.type) && !dropping_) {
        return false;
    }
    if (event.kind == Kind::noteOn) {
        *count = static_cast<std::uint8_t>(std::min(*count + 1, 255));
    } else if (event.kind == Kind::noteOff) {
        --*count;
    }
    return true;
}

bool MusicTrackPlayback::releaseNotes(std::int64_t offset, double sampleRate) noexcept {
    releasing_ = false;
    for (std::size_t index = 0; index < sounding_.size(); ++index) {
        if (sounding_[index] == 0) {
            continue;
        }
        if (destination_ != nullptr) {
            const std::uint8_t off[] = {static_cast<std::uint8_t>(kNoteOff | (index / 128)),
                                        static_cast<std::uint8_t>(index % 128), 0};
            if (!destination_->post(offset, sampleRate, off) && !dropping_) {
                releasing_ = true;  // this note and the ones after it end in the next cycle
                return false;
            }
        }
        sounding_[index] = 0;
    }
    return true;
}

void MusicTrackPlayback::finishRelease(double sampleRate) noexcept {
    if (releasing_) {
        releaseNotes(0, sampleRate);
    }
}

}  // namespace platform::audioengine
