// The render-cycle recorder: stamping, filtering, saving, the ring between
// the render thread and the list, and a saved recording read back by an
// independent reader.
#include "midi/playback/au_midi_recorder.h"

#include "platform/foundation/url.h"
#include "tests/midi/playback/written_events.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace zov {
namespace {

using Lines = std::vector<std::string>;
using platform::foundation::URL;

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct RenderRecording : ::testing::Test {
    test::PrintedLines lines;
    test::TempDir dir;
    std::shared_ptr<AUMIDIRecorder> recorder = AUMIDIMonitor::create<AUMIDIRecorder>();

    // Drops what creating the recorder prints, so that tests compare their own lines alone.
    RenderRecording() { lines.take(); }

    // A MIDI event at `time`, an absolute sample time on the same scale as the argument of
    // start(); the recorder subtracts one from the other. The length comes from the bytes, so the
    // two cannot disagree.
    static AUMIDIEventEx event(std::vector<std::uint8_t> bytes, std::int64_t time) {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        return AUMIDIEventEx(platform::audiounit::AURenderEventMIDI, bytes, length, time);
    }

    // What the last save wrote into the recorder's tracks.
    Lines saved() { return test::writtenEvents(*recorder->recorder()); }

    URL file(const char* name) { return URL::fileURL((dir / name).string()); }
};

TEST_F(RenderRecording, EventsAreStampedFromTheStartAndLoggedWhenTheyReachTheList) {
    recorder->record(event({0x90, 60, 100}, 1000));
    EXPECT_EQ(recorder->getCount(), 0) << "not recording yet";

    recorder->start(400);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->getStartTime(), 400);
    recorder->record(event({0x90, 60, 100}, 1000));
    // 1000 - 400: times are kept relative to the start, here and in the list.
    EXPECT_EQ(recorder->getPosition(), 600);
    // The main run loop's pass drains the ring without anyone asking.
    EXPECT_EQ(lines.take(), Lines{"AUMIDIRecorder::record() : Recorded MIDI event: AUMIDIEvent(next: nil, "
                                  "eventSampleTime: 600, eventType: 8, reserved: 0, length: 3, cable: 0, "
                                  "data: (144, 60, 100))"});
    const auto events = recorder->getEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->event().eventSampleTime, 600);

    // Stopping puts start time and position back to 0 but leaves the list, so a recording can be
    // saved afterwards.
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->getStartTime(), 0);
    EXPECT_EQ(recorder->getPosition(), 0);
    recorder->record(event({0x80, 60, 0}, 2000));
    EXPECT_EQ(recorder->getCount(), 1) << "stop() keeps the list and records nothing more";

    recorder->start(0);
    EXPECT_EQ(recorder->getCount(), 0) << "start() discards the previous recording";
    recorder->record(event({0x90, 60, 100}, 10));
    recorder->reset();
    EXPECT_EQ(recorder->getCount(), 0);
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(RenderRecording, NotesOfNumberZeroAreGhostsAndVelocityZeroEndsANote) {
    recorder->start(0);
    // Neither the note on nor the note off of key 0 enters the list, on channel 0 or on channel 3,
    // which leaves two of the four events.
    recorder->record(event({0x90, 0, 100}, 0));
    recorder->record(event({0x83, 0, 0}, 10));
    recorder->record(event({0x90, 60, 100}, 0));
    // A beat is 24000 samples, so the note lasts 1.0. Ended by velocity 0, it is written with
    // release velocity 64, while the real note offs in the tests below, sent with velocity 0, keep
    // their 0.
    recorder->record(event({0x90, 60, 0}, 24000));
    EXPECT_EQ(recorder->getCount(), 2);
    recorder->save(file("ghosts.mid"));
    EXPECT_EQ(saved(), Lines{"0 0.0 note 0 60 100 64 1.0"});
}

TEST_F(RenderRecording, SavingSortsByTimeKeepsTheListAndWritesTheSameFileTwice) {
    recorder->save(file("empty.mid"));
    EXPECT_EQ(lines.take(), Lines{"AUMIDIRecorder::save() : ERROR: The recorder list is empty."});
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.mid"));

    recorder->start(1000);
    // Out of time order; the two events at 25000 keep the order they came in.
    recorder->record(event({0xB1, 7, 10}, 25000));
    recorder->record(event({0x91, 62, 90}, 49000));
    recorder->record(event({0xB1, 7, 20}, 25000));
    recorder->record(event({0x91, 60, 100}, 1000));
    recorder->record(event({0x81, 60, 0}, 13000));
    recorder->record(event({0x92, 64, 80}, 1000));  // never ends
    recorder->record(event({0x82, 65, 0}, 2000));   // never began
    recorder->stop();
    recorder->save(file("one.mid"));
    // Measured from the start at 1000: 13000 is 12000 samples in, half a beat, and 25000 is one
    // beat in. Notes 62 and 64, which have no end, and the off without a beginning are left out.
    const Lines expected{"1 0.0 note 1 60 100 0 0.5", "1 1.0 message B1070A", "1 1.0 message B10714"};
    EXPECT_EQ(saved(), expected);
    const Lines logged = lines.take();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Warnung: Eine OFF Note 65 auf Kanal 2 konnte nicht zugeordnet werden, an position 1000."),
              logged.end());

    const auto events = recorder->getEvents();
    // The seven events stay in the list, also those the file leaves out, and save() has put them
    // in time order. The second save therefore starts from an already sorted list and must give
    // the same bytes.
    ASSERT_EQ(events.size(), 7u);
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_LE(events[i - 1]->event().eventSampleTime, events[i]->event().eventSampleTime);
    }
    recorder->save(file("two.mid"));
    EXPECT_EQ(saved(), expected);
    EXPECT_EQ(fileBytes(dir / "one.mid"), fileBytes(dir / "two.mid"));
}

TEST_F(RenderRecording, TheListIsNotLimitedAndMetaEventsKeepTheirType) {
    recorder->start(0);
    for (int i = 0; i < 600; ++i) {
        recorder->record(event({0xB0, 1, static_cast<std::uint8_t>(i % 128)}, i));
    }
    EXPECT_EQ(recorder->getCount(), 600);

    // Starting again clears the 600 events, so at(0) below is the marker.
    recorder->start(0);
    auto marker = event({0xFD, 0x06, 0, 'h', 'i'}, 24000);
    // event() has no parameter for the meta type, so it is set by hand. The saved data is 6869,
    // the letters h and i: the three bytes before them are not part of it.
    marker.meta = 0x06;
    recorder->record(marker);
    EXPECT_EQ(recorder->getEvents().at(0)->meta, 0x06);
    recorder->save(file("marker.mid"));
    EXPECT_EQ(saved(), Lines{"0 1.0 meta 06 6869"});
}

TEST_F(RenderRecording, WhatTheRingCannotTakeIsCountedAndReported) {
    // With a start below zero, the largest time minus -10 no longer fits into 64 bits. That is the
    // event refused below for its distance from the start.
    recorder->start(-10);
    // Nothing drains while the test thread records: the ring fills.
    for (std::size_t i = 0; i < AUMIDIRecorder::kRingCapacity + 3; ++i) {
        recorder->record(event({0xB0, 1, 2}, static_cast<std::int64_t>(i)));
    }
    // One byte over the limit. The ring is already full at this point, yet this event and the next
    // are counted under their own reasons, so length and time are judged before room in the ring.
    std::vector<std::uint8_t> long_sysex(AUMIDIEventEx::MAXBYTES + 1, 0x11);
    long_sysex.front() = 0xF0;
    long_sysex.back() = 0xF7;
    recorder->record(event(long_sysex, 0));
    recorder->record(event({0xB0, 1, 2}, std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(recorder->droppedCount(), 5u);
    EXPECT_EQ(recorder->getCount(), static_cast<std::int64_t>(AUMIDIRecorder::kRingCapacity));
    Lines logged = lines.take();
    ASSERT_GE(logged.size(), 3u);
    // Each drained event has logged a line as well; the three reports of losses come last.
    logged.erase(logged.begin(), logged.end() - 3);
    EXPECT_EQ(logged, (Lines{"AUMIDIRecorder::record() : ERROR: 3 MIDI events were not recorded: the recording buffer "
                             "was full.",
                             "AUMIDIRecorder::record() : ERROR: 1 MIDI events were not recorded: they were longer than "
                             "256 bytes.",
                             "AUMIDIRecorder::record() : ERROR: 1 MIDI events were not recorded: their sample time "
                             "lies too far from the start time."}));
    recorder->getCount();
    EXPECT_TRUE(lines.take().empty()) << "each loss is reported once";
}

TEST_F(RenderRecording, RecordingAllocatesNothing) {
    recorder->start(0);
    // Built before the counter starts, as their byte vectors do allocate. The render thread then
    // changes just the sample time of an existing event.
    auto noteOn = event({0x90, 60, 100}, 0);
    auto sysex = event(std::vector<std::uint8_t>(200, 0x22), 0);
    std::uint64_t allocations = 0;
    std::thread render([&] {
        const test::AllocationCounter counter;
        for (int i = 0; i < 1000; ++i) {
            noteOn.event().eventSampleTime = i;
            recorder->record(noteOn);
            recorder->record(sysex);
        }
        allocations = counter.count();
    });
    render.join();
    EXPECT_EQ(allocations, 0u);
}

// Every public operation on the test's thread (which also runs the main run
// loop's passes) while the render thread records; what matters here is
// ThreadSanitizer's verdict. The recorder stays whole: a recording started
// afterwards holds exactly what was recorded.
TEST_F(RenderRecording, EveryOperationMeetsTheRenderThreadSafely) {
    const auto noteOn = std::make_shared<AUMIDIEventEx>(event({0x91, 64, 80}, 0));
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread render([&] {
        auto on = event({0x90, 60, 100}, 0);
        auto off = event({0x80, 60, 0}, 0);
        for (std::int64_t time = 0; !done.load(); time += 64) {
            // Each pair takes 64 samples, with the off 32 after the on, so time / 64 is the number
            // of the pair.
            on.event().eventSampleTime = time;
            off.event().eventSampleTime = time + 32;
            recorder->record(on);
            recorder->record(off);
            // A few notes a round keep the list, and so the test, short.
            while (time / 64 > 8 * rounds.load() && !done.load()) {
                // In round 1 the wait begins after pair 9, counting from 0, as 9 > 8, and lasts
                // until round 2. Checking `done` here as well lets the thread leave once the
                // rounds are over; otherwise join() could wait forever.
                std::this_thread::yield();
            }
        }
    });
    std::int64_t seen = 0;
    // The divisors share no factor, so the calls meet in changing combinations: round 77, for one,
    // starts and then stops the recorder.
    for (int round = 1; round <= 300; ++round) {
        rounds = round;
        if (round % 7 == 0) {
            recorder->start(64 * round);
        }
        if (round % 11 == 0) {
            recorder->stop();
        }
        if (round % 13 == 0) {
            recorder->reset();
        }
        if (round % 17 == 0) {
            recorder->save(file("threads.mid"));
        }
        recorder->pause();
        recorder->setSamplerate(44100.0f);
        seen += recorder->getPosition() + recorder->getStartTime() + recorder->isRecording();
        seen += recorder->getCount() + recorder->getSize() + static_cast<std::int64_t>(recorder->getEvents().size());
        seen += static_cast<std::int64_t>(recorder->droppedCount());
        seen += recorder->recorder() != nullptr;
        (void)recorder->popMonitoring();
        recorder->setAutoClear(recorder->autoClear());
        recorder->addMonitoring(*noteOn);
        recorder->trackEvents(noteOn);
        recorder->sort();
        seen += recorder->getRunningNotesCount() + static_cast<std::int64_t>(recorder->getRunningNotes().size());
        seen += recorder->isSustained(1);
        if (round % 19 == 0) {
            recorder->clearMonitoring();
        }
        // Taking the lines also runs the main run loop's pass, and with it another drain of the
        // ring.
        if (round % 5 == 0) {
            lines.take();
        }
    }
    done = true;
    render.join();
    EXPECT_GT(seen, 0);

    // start() throws away whatever the rounds left behind. The note still comes out one beat long
    // at 24000 samples, although the rounds kept calling setSamplerate() with 44100.
    recorder->start(0);
    recorder->record(event({0x90, 60, 100}, 0));
    recorder->record(event({0x80, 60, 0}, 24000));
    recorder->stop();
    recorder->save(file("after.mid"));
    EXPECT_EQ(saved(), Lines{"0 0.0 note 0 60 100 0 1.0"});
}

// The render thread records while another thread keeps reading the list and
// saving it; the main run loop drains too. The last save holds every event
// at its time, as an independent reader sees the file.
TEST_F(RenderRecording, ARecordingMadeWhileOthersReadAndSaveHoldsEveryEvent) {
    if (!test::midoIsInstalled()) {
        GTEST_SKIP() << "Debian's python3-mido is not installed (scripts/install-deps lists it).";
    }
    constexpr int kNotes = 3000;
    constexpr std::int64_t kStart = 5000;
    // A start other than 0 makes the stamping matter: left unsubtracted, 5000 samples would shift
    // each tick by 100.
    recorder->start(kStart);
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> seen{0};  // events the reader has seen in the list
    std::thread render([&] {
        for (int n = 0; n < kNotes; ++n) {
            // A quarter beat apart, an eighth of a beat long.
            const std::int64_t on = kStart + 6000 * n;
            const auto channel = static_cast<std::uint8_t>(n % 16);
            const auto key = static_cast<std::uint8_t>(30 + n % 60);
            recorder->record(event({static_cast<std::uint8_t>(0x90 | channel), key, 100}, on));
            recorder->record(event({static_cast<std::uint8_t>(0x80 | channel), key, 0}, on + 3000));
            // A render thread never waits; this one only keeps the test from
            // outrunning a reader slowed down by the machine.
            while (2 * (n + 1) - seen.load() > static_cast<std::int64_t>(AUMIDIRecorder::kRingCapacity) / 2) {
                // 2 * (n + 1) events have gone in and `seen` have come out. Waiting while more
                // than half the ring is outstanding keeps it from filling, which the check for
                // zero drops relies on.
                std::this_thread::yield();
            }
        }
        done = true;
    });
    std::thread reader([&] {
        int saves = 0;
        while (!done) {
            // getCount() drains the ring, and its result lets the render thread go on; if `seen`
            // stood still, that thread would wait forever.
            seen = recorder->getCount();
            if (++saves % 50 == 0) {
                recorder->save(file("partial.mid"));
            }
        }
    });
    // The main thread drains too, so three threads use the recorder at once until the last note is
    // in.
    while (!done) {
        lines.take();  // the main run loop's passes
    }
    render.join();
    reader.join();
    recorder->stop();
    EXPECT_EQ(recorder->droppedCount(), 0u);
    ASSERT_EQ(recorder->getCount(), 2 * kNotes);
    recorder->save(file("whole.mid"));
    lines.take();

    const std::string path = (dir / "whole.mid").string();
    const auto listing = test::midoListing({path}).at(path);
    Lines expected;
    for (int n = 0; n < kNotes; ++n) {
        // 480 ticks a beat, 24000 samples a beat.
        const int channel = n % 16;
        const int key = 30 + n % 60;
        // For n = 17: 102000 samples after the start are 4.25 beats, tick 2040 or 120 * 17, on
        // channel 1 with key 47. The off follows 3000 samples, or 60 ticks, later. The listing
        // numbers the track one higher than the channel, giving "2 on 2040 1 47 100".
        expected.push_back(std::to_string(channel + 1) + " on " + std::to_string(120 * n) + " " +
                           std::to_string(channel) + " " + std::to_string(key) + " 100");
        expected.push_back(std::to_string(channel + 1) + " off " + std::to_string(120 * n + 60) + " " +
                           std::to_string(channel) + " " + std::to_string(key) + " 0");
    }
    Lines notes;
    for (const std::string& line : listing) {
        if (line.find(" on ") != std::string::npos || line.find(" off ") != std::string::npos) {
            notes.push_back(line);
        }
    }
    // The listing's order need not be that of the loop above; sorting both as text makes the
    // comparison depend on content alone, with duplicates still counted.
    std::sort(expected.begin(), expected.end());
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, expected);
}

}  // namespace
}  // namespace zov
