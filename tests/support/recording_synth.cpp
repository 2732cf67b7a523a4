/*
 * Renders MIDI as a sum of sines while logging the events it is given. The render block walks the
 * cycle's event list once: it sounds the stretch up to each event with the keys as they stood
 * before it, then applies and records the event. The synth and the block share one State without a
 * lock, so the accessors see what the block wrote.
 */
#include "tests/support/recording_synth.h"

#include "platform/audiounit/au_audio_unit_bus.h"
#include "platform/audiounit/av_audio_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zov::test {

namespace pa = platform::audiounit;

// The render block captures the shared_ptr by value, so a block that outlives the synth still has
// valid state.
struct RecordingSynth::State {
    std::vector<Received> received;
    std::size_t misplaced = 0;
    double sampleRate = 48000.0;
    std::array<double, 128> phase{};
    std::array<float, 128> gain{};  // 0: key up

    void play(const pa::AUMIDIEvent& event) {
        const std::uint8_t* bytes = pa::midiBytes(event);
        // Messages under three bytes become kind 0, which matches neither branch; the mask drops
        // the channel, so 0x93 counts as 0x90.
        const std::uint8_t kind = event.length >= 3 ? bytes[0] & 0xF0 : 0;
        if (kind == 0x90 && bytes[2] > 0) {
            // Velocity 127 gives 0.02, so 50 keys at full velocity sum to at most 1.0.
            gain[bytes[1] & 0x7F] = 0.02f * static_cast<float>(bytes[2]) / 127.0f;
        } else if (kind == 0x80 || kind == 0x90) {
            gain[bytes[1] & 0x7F] = 0.0f;
        }
    }

    void sound(pa::AudioBufferList& out, std::uint32_t from, std::uint32_t to) {
        for (int key = 0; key < 128; ++key) {
            if (gain[key] == 0.0f) {
                continue;
            }
            // Radians per sample in equal temperament: key 69 is 440 Hz, key 81 is 880 Hz, and at
            // 48000 Hz key 69 advances about 0.0576 a sample.
            const double step = 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (key - 69) / 12.0) / sampleRate;
            for (std::uint32_t n = from; n < to; ++n) {
                const float v = gain[key] * static_cast<float>(std::sin(phase[key]));
                // The phase carries over to the next stretch and cycle, so a held key continues
                // without a jump.
                phase[key] = std::fmod(phase[key] + step, 2.0 * std::numbers::pi);
                for (std::uint32_t c = 0; c < out.mNumberBuffers; ++c) {
                    static_cast<float*>(out.mBuffers[c].mData)[n] += v;
                }
            }
        }
    }
};

RecordingSynth::RecordingSynth(std::size_t capacity)
    : AUAudioUnit({pa::fourCharCode("aumu"), pa::fourCharCode("rsyn"), pa::fourCharCode("Test"), 0, 0}),
      state_(std::make_shared<State>()) {
    state_->received.reserve(capacity);
    outputBusses()->replaceBusses({std::make_shared<pa::AUAudioUnitBus>(*pa::AVAudioFormat::standardFormat(48000.0, 2))});
}

const std::vector<RecordingSynth::Received>& RecordingSynth::received() const { return state_->received; }

std::size_t RecordingSynth::misplaced() const { return state_->misplaced; }

void RecordingSynth::clear() {
    state_->received.clear();
    state_->misplaced = 0;
}

void RecordingSynth::allocateRenderResources() {
    state_->sampleRate = (*outputBusses())[0]->format().sampleRate();
    AUAudioUnit::allocateRenderResources();
}

pa::AUInternalRenderBlock RecordingSynth::internalRenderBlock() {
    return [state = state_](pa::AudioUnitRenderActionFlags*, const pa::AudioTimeStamp* timestamp, pa::AUAudioFrameCount frames,
                            std::int64_t, pa::AudioBufferList* out, const pa::AURenderEvent* events,
                            const pa::AURenderPullInputBlock*) noexcept -> pa::AUAudioUnitStatus {
        for (std::uint32_t c = 0; c < out->mNumberBuffers; ++c) {
            std::fill_n(static_cast<float*>(out->mBuffers[c].mData), frames, 0.0f);
        }
        const auto start = static_cast<std::int64_t>(timestamp->mSampleTime);
        std::int64_t previous = start;
        std::uint32_t done = 0;
        for (const pa::AURenderEvent* event = events; event != nullptr; event = event->head.next) {
            const pa::AUMIDIEvent midi = pa::midiView(*event);
            if (midi.eventSampleTime < previous || midi.eventSampleTime >= start + frames) {
                ++state->misplaced;
            }
            previous = std::max(previous, midi.eventSampleTime);
            // The lower bound is what has already been rendered, so a late event can't move back:
            // with start 1000 and 512 frames, events at 1100 then 1050 both land on offset 100,
            // and the second is counted as misplaced.
            const auto at = static_cast<std::uint32_t>(std::clamp<std::int64_t>(midi.eventSampleTime - start, done, frames));
            state->sound(*out, done, at);
            done = at;
            state->play(midi);
            // Past the reserved room events are still played and checked but no longer recorded,
            // as push_back would allocate here.
            if (state->received.size() < state->received.capacity()) {
                Received r{midi.eventSampleTime, midi.eventType, midi.length, {}};
                std::copy_n(pa::midiBytes(*event), std::min<std::size_t>(midi.length, 3), r.bytes.begin());
                state->received.push_back(r);
            }
        }
        state->sound(*out, done, frames);
        return pa::noErr;
    };
}

}  // namespace zov::test
