// The sequencer's public operations on a control thread while a render
// thread runs its cycles. The checks that matter most here are
// ThreadSanitizer's (the tsan preset): any race, or use of freed memory,
// fails the program.
#include "midi/playback/au_midi_sequencer.h"

#include "midi/model/sequence_node.h"
#include "midi/playback/au_midi_recorder.h"
#include "tests/midi/playback/sequencer_test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zov {
namespace {

using test::Pattern;

// Notes a sixteenth of a beat apart on four channels, with the sustain pedal
// of channel 1 going down and up and a marker now and then: held notes come
// and go every few cycles.
Pattern busySong(std::uint8_t firstKey = 48) {
    Pattern song;
    for (int step = 0; step < 64; ++step) {
        const double beat = step / 16.0;
        const auto channel = static_cast<std::uint8_t>(step % 4);
        song = song + test::note(beat, channel, static_cast<std::uint8_t>(firstKey + step % 24), 3.0 / 32.0);
        if (step % 8 == 0) {
            song = song + test::controlChange(beat, 1, 64, step % 16 == 0 ? 127 : 0);
        }
        if (step % 16 == 0) {
            song = song + test::marker(beat, "bar");
        }
    }
    return song;
}

// Runs cycles of 64 frames on a thread of its own until joined; every
// sixteenth cycle is the array form.
class RenderThread {
public:
    explicit RenderThread(AUMIDISequencer& sequencer)
        : thread_([this, &sequencer] {
              AUEventSampleTime time = 64;
              for (int cycle = 0; !done_.load(); ++cycle, time += 64) {
                  if (cycle % 16 == 15) {
                      played_ += static_cast<std::int64_t>(sequencer.processInternal(time, 64).size());
                      continue;
                  }
                  for (const AUMIDIEvent& event : test::records(sequencer.process(time, 64))) {
                      played_ += event.length > 0 ? 1 : 0;
                  }
              }
          }) {}
    ~RenderThread() { join(); }

    void join() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::int64_t played() const { return played_.load(); }
    // Whether it has played nothing yet, for at most 10 s from its start:
    // the control thread's rounds go on meanwhile, for on a busy machine an
    // optimised build's rounds can end before this thread has run at all.
    // One that plays nothing fails its test after that bound.
    bool silent() const { return played_.load() == 0 && std::chrono::steady_clock::now() < bound_; }

private:
    const std::chrono::steady_clock::time_point bound_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<bool> done_{false};
    std::atomic<std::int64_t> played_{0};
    std::thread thread_;
};

// Reads the sequencer from inside the cycle, as an owner may: the state
// lock is re-entrant for the thread holding it.
struct ReadingDelegate : AUMIDISequencerDelegate {
    std::weak_ptr<AUMIDISequencer> sequencer;
    std::int64_t seen = 0;  // the render thread, or a loading thread, under the lock
    void onEndOfData() override { read(); }
    void onLoopRestart(std::int64_t loopCount) override { seen += loopCount + read(); }
    void onSequenceLoaded() override { read(); }
    std::int64_t read() {
        const auto owner = sequencer.lock();
        return owner ? owner->getRunningNotesCount() + owner->getCurrentEventIndex() : 0;
    }
};

struct AUMIDISequencerThreadsTest : test::SequencerFixture {
    AUMIDISequencerThreadsTest() {
        load(busySong(), 48000.0);
        sequencer->setIsLooping(true);
        sequencer->start(64);
    }

    // Every operation the sequencer inherits from the monitor, once; gives
    // the sum of what it read.
    std::int64_t driveTheMonitor(int round) {
        std::int64_t seen = 0;
        for (const auto& note : sequencer->getRunningNotes()) {
            seen += note->event().data[1];
        }
        seen += sequencer->getRunningNotesCount() + sequencer->isSustained(1);
        seen += sequencer->getSize() + static_cast<std::int64_t>(sequencer->getEvents().size());
        sequencer->setAutoClear(sequencer->autoClear());
        sequencer->addMonitoring(*noteOn_);
        sequencer->trackEvents(noteOn_);
        sequencer->sort();
        (void)sequencer->popMonitoring();
        if (round % 10 == 0) {
            sequencer->clearMonitoring();
        }
        return seen;
    }

private:
    const std::shared_ptr<AUMIDIEventEx> noteOn_ = std::make_shared<AUMIDIEventEx>(
        platform::audiounit::AURenderEventMIDI, std::vector<std::uint8_t>{0x92, 70, 100}, 3, 0);
};

// The reads and edits the sequencer inherits from the monitor meet the
// render cycle, which tracks the notes it plays.
TEST_F(AUMIDISequencerThreadsTest, TheMonitorsOperationsMeetTheRenderCycleSafely) {
    std::int64_t seen = 0;
    RenderThread render(*sequencer);
    for (int round = 0; round < 3000 || render.silent(); ++round) {
        seen += driveTheMonitor(round);
    }
    render.join();
    EXPECT_GT(render.played(), 0);
    EXPECT_GE(seen, 0);
}

// A load reads its file and builds its list outside the state lock: cycles
// that run meanwhile send what its stop queued, before the new list is there.
TEST_F(AUMIDISequencerThreadsTest, RenderCyclesGoOnWhileAFileLoads) {
    Pattern big;  // long enough to take a while to read and build
    for (int i = 0; i < 5000; ++i) {
        const Pattern one = test::note(i / 8.0, static_cast<std::uint8_t>(i % 16),
                                       static_cast<std::uint8_t>(40 + i % 40), 0.1);
        big.insert(big.end(), one.begin(), one.end());
    }
    const auto url = write(big);
    struct LoadWatcher : AUMIDISequencerDelegate {
        std::atomic<bool> loaded{false};
        void onEndOfData() override {}
        void onLoopRestart(std::int64_t) override {}
        void onSequenceLoaded() override { loaded = true; }
    };
    const auto watcher = std::make_shared<LoadWatcher>();
    sequencer->setDelegate(watcher);
    sequencer->process(0, 64);  // sends what the start queued

    std::thread loading([&] { sequencer->loadMIDIFile(url, true); });
    bool listThere = true;
    for (AUEventSampleTime time = 64;; time += 64) {
        const auto sent = test::records(sequencer->process(time, 64));
        const bool stopped = std::any_of(sent.begin(), sent.end(), [](const AUMIDIEvent& event) {
            return event.data[0] == 0xB0 && event.data[1] == 0x7B;  // all notes off, the stop's first
        });
        if (stopped) {
            listThere = watcher->loaded;
            break;
        }
    }
    loading.join();
    EXPECT_FALSE(listThere) << "the cycle waited for the whole load";
    EXPECT_TRUE(watcher->loaded);
    EXPECT_EQ(sequencer->getEventList().size(), 10000u);
}

// Every public operation, again and again from the test's thread (which
// also delivers the lines), while the render thread plays a looping list.
// Afterwards the sequencer is still whole: a stop releases every held note.
TEST_F(AUMIDISequencerThreadsTest, EveryControlOperationMeetsTheRenderCycleSafely) {
    const auto reader = std::make_shared<ReadingDelegate>();
    reader->sequencer = sequencer;
    const auto songA = write(busySong(48));
    const auto songB = write(busySong(60));
    const auto saved = platform::foundation::URL::fileURL((folder / "saved.mid").string());
    auto source = MIDISequence::make<MIDISequence16>();
    source->createNoteEvent(0.5, 2, 64, 100, 0, 0.25f);
    std::int64_t seen = 0;
    const auto count = [&seen](auto value) { seen += static_cast<std::int64_t>(value); };
    const auto channelOf = [](int round) { return static_cast<std::uint8_t>(round % 16); };

    // Each operation runs in the rounds `every` divides.
    struct Operation {
        const char* name;
        int every;
        std::function<void(int)> call;
    };
    const std::vector<Operation> operations{
        // State
        {"reset", 61, [&](int) { sequencer->reset(); }},
        {"delegate", 1, [&](int round) {
             count(sequencer->delegate().expired());
             sequencer->setDelegate(round % 2 == 0 ? std::weak_ptr<AUMIDISequencerDelegate>(reader)
                                                   : std::weak_ptr<AUMIDISequencerDelegate>(delegate));
         }},
        {"multi-channel", 1, [&](int round) {
             count(sequencer->isMultiChannel());
             sequencer->setIsMultiChannel(round % 3 != 0);
         }},
        {"looping", 1, [&](int) { count(sequencer->isLooping()); sequencer->setIsLooping(true); }},
        {"current channel", 1, [&](int round) {
             count(sequencer->currentChannel());
             sequencer->setCurrentChannel(channelOf(round));
         }},
        {"sequence and arranger", 1, [&](int) { count(sequencer->sequence() != nullptr && sequencer->arranger() != nullptr); }},
        {"special events", 1, [&](int round) {
             count(sequencer->specialEvents().size());
             if (round % 7 == 0) {
                 sequencer->clearSpecialEvents();
             }
         }},
        {"sample rate", 1, [&](int round) {
             count(sequencer->samplerate());
             sequencer->setSamplerate(round % 2 == 0 ? 48000.0 : 44100.0);
         }},
        {"current file", 1, [&](int) {
             const auto file = sequencer->currentFile();
             sequencer->setCurrentFile(file ? *file : songA);
         }},
        {"counters", 1, [&](int) { count(sequencer->loopCount() + sequencer->seeking()); }},
        {"filters", 1, [&](int round) {
             count(sequencer->channelFilter().size() + sequencer->statusFilter().size());
             sequencer->setStatusFilter(round % 5 == 0 ? std::vector<std::uint8_t>{0xB0} : std::vector<std::uint8_t>{});
         }},
        {"event index", 1, [&](int round) {
             count(sequencer->getCurrentEventIndex());
             sequencer->setCurrentEventIndex(round % 200);
         }},
        // The event list
        {"event list", 1, [&](int) {
             count(sequencer->getEventList().size() + sequencer->isEmpty());
             if (const auto event = sequencer->getCurrentEvent()) {
                 count(event->length());
             }
         }},
        // Loading and saving
        {"load now", 13, [&](int round) { sequencer->loadMIDIFile(round % 2 == 0 ? songA : songB, true); }},
        {"load at the restart", 17, [&](int round) { sequencer->loadMIDIFile(round % 2 == 0 ? songB : songA, false); }},
        {"load a music sequence", 29, [&](int) { sequencer->loadSequence(source->getMusicSequence()); }},
        {"tempo and patches", 3, [&](int round) {
             count(sequencer->getTempoEvents().size() + sequencer->getPatchForChannel(channelOf(round)));
         }},
        {"arranger", 11, [&](int) { sequencer->loadArranger(); }},
        {"save", 19, [&](int) {
             sequencer->saveMIDIFile(saved);
             sequencer->saveMIDIFile2(saved);
         }},
        {"dump", 23, [&](int) { sequencer->dumpout(); }},
        {"forget the last list", 1, [&](int) { sequencer->deallocateRealtimeEventListHead(); }},
        // Messages for the next cycle
        {"send", 1, [&](int round) {
             sequencer->sendEvent(channelOf(round), 0xB0, 7, static_cast<std::uint8_t>(round % 128));
             sequencer->sendEvent(std::vector<std::uint8_t>{0xF0, 0x7E, 0xF7});
         }},
        {"channel resets", 5, [&](int round) {
             sequencer->allNotesOff(channelOf(round));
             sequencer->allSoundsOff(channelOf(round));
             sequencer->resetProgram(channelOf(round));
             sequencer->resetControllers(channelOf(round));
         }},
        {"all-channel resets", 31, [&](int) {
             sequencer->allNotesOff();
             sequencer->allSoundsOff();
             sequencer->resetPrograms();
             sequencer->resetControllers();
         }},
        {"set channel", 7, [&](int round) { sequencer->setChannel(channelOf(round)); }},
        // Positions and speed
        {"positions", 1, [&](int) {
             count(sequencer->getCurrentPositionInSamples() + sequencer->getDurationInSamples());
             count(sequencer->getCurrentPositionInBeats() + sequencer->getDurationInBeats() +
                   sequencer->getPositionInSeconds() + sequencer->getDurationInSeconds() +
                   sequencer->getCurrentTimeInSeconds() + sequencer->getProgress());
         }},
        {"speed", 1, [&](int round) {
             sequencer->setTempoFactor(0.5 + round % 4);
             sequencer->setRate(round % 3 == 0 ? 2.0 : 1.0);
             count(sequencer->getTempoFactor() * sequencer->getRate());
         }},
        // Transport
        {"start", 9, [&](int round) { sequencer->start(64 * round); }},
        {"stop", 37, [&](int) { sequencer->stop(); }},
        {"pause and continue", 8, [&](int) {
             sequencer->pause();
             count(sequencer->isPlaying());
             sequencer->_continue();
         }},
        {"seek", 2, [&](int round) {
             sequencer->seekToPosition((round % 10) / 10.0);
             sequencer->seekToEvent(round % 40);
         }},
        // Channels
        {"mute and solo", 3, [&](int round) {
             sequencer->mute(channelOf(round));
             sequencer->unmute(channelOf(round));
             if (round % 4 == 0) {
                 sequencer->solo(channelOf(round));
             }
             if (round % 9 == 0) {
                 sequencer->muteAll();
             }
             sequencer->unmuteAll();
             sequencer->transpose(round % 12);
         }},
        {"inherited from the monitor", 1, [&](int round) { count(driveTheMonitor(round)); }},
    };

    RenderThread render(*sequencer);
    for (int round = 1; round <= 400 || render.silent(); ++round) {
        for (const Operation& operation : operations) {
            if (round % operation.every == 0) {
                operation.call(round);
            }
        }
        if (round % 20 == 0) {
            lines.take();  // the main run loop delivers the lines of both threads
        }
    }
    render.join();
    EXPECT_GT(render.played(), 0);
    EXPECT_NE(seen, 0);

    // Whole afterwards: playing again, then a stop releases every held note.
    sequencer->setIsLooping(true);
    sequencer->loadMIDIFile(songA, true);
    sequencer->start(0);
    for (AUEventSampleTime time = 0; time < 48000; time += 512) {
        sequencer->process(time, 512);
    }
    sequencer->stop();
    sequencer->process(48000, 512);
    EXPECT_EQ(sequencer->getRunningNotesCount(), 0);
    sequencer->setDelegate({});
}

// True when no two events of the tree share an identifier.
bool identifiersAreUnique(const SequenceNode& tree) {
    std::set<std::int64_t> seen;
    std::size_t events = 0;
    const auto take = [&](const TrackNode& track) {
        for (const auto& event : track.eventChildren()) {
            seen.insert(event->uid());
            ++events;
        }
    };
    take(*tree.getTempoTrack());
    for (const auto& track : tree.tracks()) {
        take(*track);
    }
    return seen.size() == events;
}

// Loading into the sequencer and saving a recording each build a song tree,
// and song trees draw their identifiers from counters the whole process
// shares, which every new tree sets back. Four control threads at once, two
// loading into and saving the sequencer, two saving a recording: no race
// (ThreadSanitizer's verdict), and every tree left behind numbers its
// events without a repeat.
TEST_F(AUMIDISequencerThreadsTest, LoadsAndSavesOfSongTreesFromFourThreadsAtOnce) {
    constexpr int kRounds = 10;
    const auto songA = write(busySong(48));
    const auto songB = write(busySong(60));
    const auto recorder = AUMIDIMonitor::create<AUMIDIRecorder>();
    recorder->start(0);
    for (std::int64_t beat = 0; beat < 32; ++beat) {
        const auto key = static_cast<std::uint8_t>(48 + beat % 24);
        recorder->record(AUMIDIEventEx(platform::audiounit::AURenderEventMIDI, {0x90, key, 100}, 3, beat * 12000));
        recorder->record(AUMIDIEventEx(platform::audiounit::AURenderEventMIDI, {0x80, key, 0}, 3, beat * 12000 + 6000));
    }
    recorder->stop();
    const auto fileOf = [this](const std::string& name) {
        return platform::foundation::URL::fileURL((folder / name).string());
    };

    std::atomic<int> repeats{0};
    const auto count = [&repeats](const std::shared_ptr<MIDISequence>& sequence) {
        if (!identifiersAreUnique(*sequence->sequenceNode())) {
            ++repeats;
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < 2; ++n) {
        threads.emplace_back([&, n] {
            const auto saved = fileOf("sequence" + std::to_string(n) + ".mid");
            for (int round = 0; round < kRounds; ++round) {
                sequencer->loadMIDIFile((round + n) % 2 == 0 ? songA : songB, true);
                count(sequencer->sequence());
                sequencer->saveMIDIFile(saved);
            }
        });
        threads.emplace_back([&, n] {
            const auto saved = fileOf("recording" + std::to_string(n) + ".mid");
            for (int round = 0; round < kRounds; ++round) {
                recorder->save(saved);
                count(recorder->recorder());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    lines.take();
    EXPECT_EQ(repeats.load(), 0);
    EXPECT_EQ(recorder->getCount(), 64);
}

}  // namespace
}  // namespace zov
