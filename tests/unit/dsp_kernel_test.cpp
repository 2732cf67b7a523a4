/*
 * Checks how the kernel's base class cuts a render cycle into slices at the times of its events
 * and passes each event on by type. A recording subclass replaces the three hooks and logs their
 * calls, so one list of text lines shows slices and events in the order they happened. Most tests
 * build an event list, run processWithEvents() once and compare the whole log; one looks at the
 * MIDI output pointer kept for the cycle instead.
 */
#include "unit/dsp_kernel.h"

#include "platform/audiounit/render_event_list.h"
#include "stereo_buffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using zov::test::at;

// Writes down, in order, every slice it renders and every event it is given.
class RecordingKernel : public zov::DSPKernel {
public:
    std::vector<std::string> log;

protected:
    // Logs "offset+count": "render 100+412" is a slice of 412 frames that starts at frame 100 of
    // the cycle.
    void process(AUAudioFrameCount frameCount, AUAudioFrameCount bufferOffset) noexcept override {
        log.push_back("render " + std::to_string(bufferOffset) + "+" + std::to_string(frameCount));
    }
    void setParameterAutomated(AUParameterAddress address, AUValue value, AUEventSampleTime time) noexcept override {
        // The value is cut to a whole number, so the cases use whole values. The time is the
        // event's own sample time, not its offset in the cycle.
        log.push_back("param " + std::to_string(address) + "=" + std::to_string(static_cast<int>(value)) + " @" +
                      std::to_string(time));
    }
    void handleMIDIEvent(const AUMIDIEvent& event) noexcept override {
        // Only the first byte is logged, in decimal: 0x90 appears as 144.
        log.push_back("midi " + std::to_string(event.data[0]) + " @" + std::to_string(event.eventSampleTime));
    }
};

using Lines = std::vector<std::string>;

TEST(DSPKernelTest, SplitsTheCycleAtEachEventTime) {
    struct Case {
        const char* what;
        std::vector<std::pair<AUEventSampleTime, int>> events;  // time, value of parameter 5
        AUAudioFrameCount frames;
        Lines expected;
    };
    // The cycle starts at host sample 1000.
    const Case cases[] = {
        {"no events: one slice", {}, 512, {"render 0+512"}},
        {"at the first sample: before any frame", {{1000, 1}}, 512, {"param 5=1 @1000", "render 0+512"}},
        {"at frame k: frames before it first", {{1100, 1}}, 512, {"render 0+100", "param 5=1 @1100", "render 100+412"}},
        {"same time: all before that frame, in list order",
         {{1100, 1}, {1100, 2}},
         512,
         {"render 0+100", "param 5=1 @1100", "param 5=2 @1100", "render 100+412"}},
        {"late: at once", {{900, 1}, {1000, 2}}, 512, {"param 5=1 @900", "param 5=2 @1000", "render 0+512"}},
        {"at the end: after the last frame", {{1512, 1}}, 512, {"render 0+512", "param 5=1 @1512"}},
        {"beyond the end: never renders past the cycle", {{5000, 1}}, 512, {"render 0+512", "param 5=1 @5000"}},
        {"beyond the end, then further: all after the last frame, in order",
         {{1600, 1}, {1700, 2}, {1650, 3}},
         512,
         {"render 0+512", "param 5=1 @1600", "param 5=2 @1700", "param 5=3 @1650"}},
        {"inside, then beyond the end",
         {{1100, 1}, {1512, 2}, {9000, 3}},
         512,
         {"render 0+100", "param 5=1 @1100", "render 100+412", "param 5=2 @1512", "param 5=3 @9000"}},
        {"on the last frame", {{1511, 1}}, 512, {"render 0+511", "param 5=1 @1511", "render 511+1"}},
        {"zero frames: nothing at all", {{1000, 1}}, 0, {}},
        {"several slices",
         {{1001, 1}, {1003, 2}, {1007, 3}},
         8,
         {"render 0+1", "param 5=1 @1001", "render 1+2", "param 5=2 @1003", "render 3+4", "param 5=3 @1007",
          "render 7+1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderEventList list;
        // Events go in as listed, without sorting here; the case with 1700 before 1650 relies on
        // that.
        for (const auto& [time, value] : c.events) {
            list.addParameter(time, 5, static_cast<float>(value));
        }
        RecordingKernel kernel;
        const AudioTimeStamp ts = at(1000.0);
        // The cycle covers samples 1000 up to 1000 + frames. An event at 1100 is 1100 - 1000 = 100
        // frames in, so 100 frames are rendered, the event is passed on and the other 512 - 100 =
        // 412 follow. Events before the start cause no split, and those at or past the end come
        // after the last frame without waiting for a later cycle. With zero frames, no event is
        // passed on.
        kernel.processWithEvents(&ts, c.frames, list.head(), nullptr);
        EXPECT_EQ(kernel.log, c.expected);
    }
}

TEST(DSPKernelTest, DispatchesEventsByType) {
    RenderEventList list;
    list.addParameterRamp(0, 7, 8.0f, 256);   // jumps to its end value at its start
    list.addMIDI(0, {0x90, 60, 100});
    list.addMIDI(0, {0xF0, 1, 2, 0xF7}, 0, AURenderEventMIDISysEx);
    // Keeps the index so that the type can be overwritten below; the event is otherwise a normal
    // one and would be logged as "param 9=1 @0".
    const std::size_t odd = list.addParameter(0, 9, 1.0f);
    list[odd].head.eventType = static_cast<AURenderEventType>(10);  // unknown: ignored
    RecordingKernel kernel;
    const AudioTimeStamp ts = at(0.0);
    kernel.processWithEvents(&ts, 16, list.head(), nullptr);
    // Plain MIDI and system exclusive events reach the same hook. The ramp gives a single call
    // with its end value, and its length of 256 frames plays no part.
    EXPECT_EQ(kernel.log, (Lines{"param 7=8 @0", "midi 144 @0", "midi 240 @0", "render 0+16"}));
}

TEST(DSPKernelTest, KeepsTheCyclesMIDIOutputAlsoForZeroFrames) {
    RecordingKernel kernel;
    // The kernel keeps the address it is given, as the check on &out shows, so the block needs a
    // name and has to outlive its use.
    const AUMIDIOutputEventBlock out = [](AUEventSampleTime, std::uint8_t, std::int64_t, const std::uint8_t*) {
        return 0;
    };
    const AudioTimeStamp ts = at(0.0);
    kernel.processWithEvents(&ts, 0, nullptr, &out);
    EXPECT_EQ(kernel.midiOutput(), &out);
    // A cycle without an output block must clear the pointer, or the kernel would go on using the
    // block of the cycle before.
    kernel.processWithEvents(&ts, 0, nullptr, nullptr);
    EXPECT_EQ(kernel.midiOutput(), nullptr);
}

TEST(DSPKernelTest, TakesTheTimeStampTowardZeroAndSurvivesTimesItCannotHold) {
    struct Case {
        double sampleTime;
        AUEventSampleTime eventTime;
        Lines expected;
    };
    // 1000.75 counts as 1000, so the event at 1010 leaves slices of 10 and 6 frames. NaN counts as
    // 0. With 1e30 the event at 0 is long past and comes at once; with -1e30 it lies far beyond
    // the end and comes after all 16 frames. C++ leaves the conversion of such values to an
    // integer undefined, so the kernel cannot simply cast them.
    const Case cases[] = {
        {1000.75, 1010, {"render 0+10", "param 5=1 @1010", "render 10+6"}},
        {std::nan(""), 4, {"render 0+4", "param 5=1 @4", "render 4+12"}},
        {1e30, 0, {"param 5=1 @0", "render 0+16"}},
        {-1e30, 0, {"render 0+16", "param 5=1 @0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleTime);
        RenderEventList list;
        list.addParameter(c.eventTime, 5, 1.0f);
        RecordingKernel kernel;
        const AudioTimeStamp ts = at(c.sampleTime);
        kernel.processWithEvents(&ts, 16, list.head(), nullptr);
        EXPECT_EQ(kernel.log, c.expected);
    }
}

}  // namespace
