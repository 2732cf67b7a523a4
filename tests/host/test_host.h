#pragma once

#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/render_event_list.h"
#include "tests/host/signals.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zov::test {

// A host for tests and benchmarks that drives an audio unit the way an audio
// application does: it sets the format of input and output bus 0 and the
// frame limit, gives the unit a MIDI output block that records what the unit
// sends, allocates render resources, reads the render block once, and then
// renders cycle after cycle at a running sample time, with the cycle's
// render events and a pull-input block that plays a signal.
//
// render() is for the test thread, which is the main thread: it drains the
// main queue after each cycle, as a host's main run loop would between
// cycles. renderCycle() leaves the main queue alone, for a render thread of a
// test's own; once the host is set up it allocates nothing as long as the
// cycle's events fit the room reserved for them and its frames fit the
// output buffers (setup.maximumFrames).
class TestHost {
public:
    struct Setup {
        double sampleRate = 48000.0;
        std::uint32_t channels = 2;
        platform::audiounit::AUAudioFrameCount maximumFrames = 512;
        // Give the unit a MIDI output block (before allocation).
        bool midiOutput = true;
        // Room for events per cycle and for recorded MIDI output.
        std::size_t eventCapacity = 1024;
        std::size_t midiCapacity = 4096;
    };

    // Where a cycle's output goes: buffers of the host's own, or buffers
    // without memory, which the unit points at memory of its own (in place).
    enum class Output { own, inPlace };

    // One message the unit sent to the host's MIDI output.
    struct SentMIDI {
        platform::audiounit::AUEventSampleTime sampleTime;
        std::uint8_t cable;
        std::int64_t length;
        std::array<std::uint8_t, 8> bytes;  // the first bytes of the message, zero beyond it
    };

    // Sets the unit up and allocates; throws what allocation throws.
    explicit TestHost(std::shared_ptr<platform::audiounit::AUAudioUnit> unit);
    TestHost(std::shared_ptr<platform::audiounit::AUAudioUnit> unit, Setup setup);
    // Deallocates the unit's render resources.
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    platform::audiounit::AUAudioUnit& unit() const { return *unit_; }
    const platform::audiounit::AUInternalRenderBlock& renderBlock() const { return renderBlock_; }
    // Reads the unit's render block again (a host that asks anew).
    void rereadRenderBlock();

    // The input the pull-input block plays from the cycle's sample time on;
    // silence at first. `pullFailure` makes the pull fail with that status.
    void setInput(Signal signal) {
        input_ = std::move(signal);
        loop_.clear();
    }
    // The same with recorded input: channel c plays loop[c % loop.size()]
    // over and over, host frame n being its sample n % its length. Cheaper
    // than a signal, for measurements; the loops must not be empty.
    void setInputLoop(std::vector<std::vector<float>> loop);
    void setPullFailure(platform::audiounit::AUAudioUnitStatus status) { pullFailure_ = status; }
    // No pull-input block at all, as a host whose input is not connected or
    // that renders the tail after its input ended.
    void setPullInput(bool pull) { pull_ = pull; }
    int pulls() const { return pulls_; }

    // The next cycle's events, with host sample times; eventTime(k) is frame
    // k of the next cycle. Emptied after every cycle.
    platform::audiounit::RenderEventList& events() { return events_; }
    platform::audiounit::AUEventSampleTime eventTime(std::int64_t offset) const {
        return static_cast<platform::audiounit::AUEventSampleTime>(sampleTime_) + offset;
    }

    // The sample time of the next cycle's first frame. Every cycle moves it
    // on by its frames, whatever the status.
    double sampleTime() const { return sampleTime_; }
    void setSampleTime(double sampleTime) { sampleTime_ = sampleTime; }

    // One cycle, then the main queue is drained.
    platform::audiounit::AUAudioUnitStatus render(platform::audiounit::AUAudioFrameCount frames,
                                                  Output output = Output::own, std::int64_t outputBusNumber = 0);
    // One cycle, main queue untouched.
    platform::audiounit::AUAudioUnitStatus renderCycle(platform::audiounit::AUAudioFrameCount frames,
                                                       Output output = Output::own,
                                                       std::int64_t outputBusNumber = 0) noexcept;

    // The last cycle's output of channel c: as many frames as it rendered,
    // read wherever the output list points after the cycle.
    std::span<const float> output(std::uint32_t c) const;
    std::vector<float> outputCopy(std::uint32_t c) const;
    // The host's own output memory, filled with `value` (to see what a cycle
    // leaves untouched).
    void fillOwnOutput(float value);

    // What the unit sent to the MIDI output, oldest first. Messages beyond
    // setup.midiCapacity are counted, not kept.
    const std::vector<SentMIDI>& sentMIDI() const { return sentMIDI_; }
    std::size_t droppedMIDI() const { return droppedMIDI_; }
    void clearSentMIDI() { sentMIDI_.clear(); }
    // The MIDI output block answers with `status` from now on.
    void setMIDIOutputStatus(platform::audiounit::AUAudioUnitStatus status) { midiStatus_ = status; }

    // Runs what is queued on the main queue. Main thread.
    static void drainMainQueue();

private:
    platform::audiounit::AUAudioUnitStatus pull(const platform::audiounit::AudioTimeStamp* timestamp,
                                                platform::audiounit::AUAudioFrameCount frames,
                                                platform::audiounit::AudioBufferList* list) noexcept;
    platform::audiounit::AUAudioUnitStatus sendMIDI(platform::audiounit::AUEventSampleTime sampleTime,
                                                    std::uint8_t cable, std::int64_t length,
                                                    const std::uint8_t* bytes) noexcept;

    std::shared_ptr<platform::audiounit::AUAudioUnit> unit_;
    Setup setup_;
    platform::audiounit::AUInternalRenderBlock renderBlock_;
    platform::audiounit::AURenderPullInputBlock pullBlock_;
    platform::audiounit::RenderEventList events_;

    Signal input_ = constant(0.0f);
    std::vector<std::vector<float>> loop_;
    platform::audiounit::AUAudioUnitStatus pullFailure_ = 0;
    bool pull_ = true;
    int pulls_ = 0;

    double sampleTime_ = 0.0;
    std::vector<std::vector<float>> ownOutput_;
    std::vector<std::vector<float>> ownInput_;  // for a unit that pulls into buffers without memory
    platform::audiounit::AudioBufferList outputList_{};
    platform::audiounit::AUAudioFrameCount lastFrames_ = 0;

    std::vector<SentMIDI> sentMIDI_;
    std::size_t droppedMIDI_ = 0;
    platform::audiounit::AUAudioUnitStatus midiStatus_ = 0;
};

}  // namespace zov::test
