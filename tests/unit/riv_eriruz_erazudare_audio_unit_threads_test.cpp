// The unit's state and preset operations called from several host threads
// at once on one unit. Run under AddressSanitizer (dev) and
// ThreadSanitizer (tsan) as well.
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include "audio_unit_fixture.h"
#include "platform/audiounit/au_audio_unit_preset.h"
#include "platform/dispatch/run_loop.h"
#include "platform/plist/dictionary.h"
#include "preset_test_helpers.h"
#include "tests/host/test_host.h"
#include "tests/support/event.h"
#include "tests/support/host_lock.h"
#include "unit/parameter_addresses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::audiounit;
using platform::plist::Dictionary;
using zov::test::Event;
using zov::test::HostLock;
using zov::test::kUnitDescription;
using zov::test::makeState;
using zov::test::writePresetFile;

constexpr std::uint64_t kFirst = 3;
constexpr std::uint64_t kLast = 15;

std::vector<std::pair<std::uint64_t, float>> allSetTo(float value) {
    std::vector<std::pair<std::uint64_t, float>> values;
    for (std::uint64_t address = kFirst; address <= kLast; ++address) {
        values.emplace_back(address, value);
    }
    return values;
}

// The distinct values that addresses kFirst..kLast hold in a full state.
std::set<float> valuesIn(const Dictionary& state) {
    zov::ZovPreset preset;
    {
        zov::ZovPreset::ScopedDelegate inspecting(nullptr);
        preset.makeFromState(state);
    }
    std::set<float> values;
    for (const auto& group : preset.patch.groups) {
        for (const auto& param : group->params) {
            if (param.address >= kFirst && param.address <= kLast) {
                values.insert(param.value);
            }
        }
    }
    return values;
}

// Runs every job on a thread of its own, all at once, and waits for them.
void runTogether(const std::vector<std::function<void()>>& jobs) {
    std::atomic<int> waiting{static_cast<int>(jobs.size())};
    std::vector<std::thread> threads;
    for (const auto& job : jobs) {
        threads.emplace_back([&waiting, &job] {
            --waiting;
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            job();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

// Runs every job on a thread of its own, all at once, and waits for them to
// finish: a minute is ages for these jobs even on a busy machine, so when
// they have not finished by then they wait on one another for ever. The
// test then fails, and the process ends with it, as threads stuck on locks
// can be neither joined nor left behind.
void runTogetherOrFail(const std::vector<std::function<void()>>& jobs) {
    std::mutex mutex;
    std::condition_variable finishedOne;
    std::size_t finished = 0;
    std::vector<std::function<void()>> counted;
    for (const auto& job : jobs) {
        counted.emplace_back([&, job] {
            job();
            const std::lock_guard lock(mutex);
            ++finished;
            finishedOne.notify_all();
        });
    }
    std::thread runner([&counted] { runTogether(counted); });
    std::unique_lock lock(mutex);
    if (!finishedOne.wait_for(lock, std::chrono::seconds(60), [&] { return finished == jobs.size(); })) {
        ADD_FAILURE() << (jobs.size() - finished) << " of " << jobs.size()
                      << " threads had not finished after a minute: they wait on one another";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    lock.unlock();
    runner.join();
}

class AudioUnitThreadsTest : public zov::test::AudioUnitFixture {
protected:
    void SetUp() override {
        unit();
        printed_.take();
    }
    void TearDown() override { printed_.take(); }

    std::filesystem::path user_ = documents_ / "Presets/User";
};

// Two threads read the full state while two others write whole states: no
// read or write sees another half done, so every state read holds the
// values of one state only.
TEST_F(AudioUnitThreadsTest, StateReadsAndWritesOnFourThreadsSeeWholeStates) {
    const Dictionary low = makeState(kUnitDescription, allSetTo(0.25f));
    const Dictionary high = makeState(kUnitDescription, allSetTo(0.75f));
    unit().setFullState(low);
    constexpr int kRounds = 150;
    std::atomic<int> mixed{0};
    auto read = [&] {
        for (int i = 0; i < kRounds; ++i) {
            const auto state = unit().fullState();
            if (!state || valuesIn(*state).size() != 1) {
                ++mixed;
            }
        }
    };
    auto write = [&](const Dictionary& state) {
        for (int i = 0; i < kRounds; ++i) {
            unit().setFullState(state);
        }
    };
    runTogether({read, read, [&] { write(low); }, [&] { write(high); }});
    EXPECT_EQ(mixed.load(), 0);
    const auto last = unit().fullState();
    ASSERT_TRUE(last);
    EXPECT_EQ(valuesIn(*last).size(), 1u);
}

// A host whose parameter observer takes a lock of the host's, while another
// host thread calls the unit holding that lock: the unit tells observers
// only once it has let go of its own locks, so neither waits on the other.
TEST_F(AudioUnitThreadsTest, AHostLockTakenInAnObserverNeverWaitsOnTheUnit) {
    const Dictionary low = makeState(kUnitDescription, allSetTo(0.25f));
    const Dictionary high = makeState(kUnitDescription, allSetTo(0.75f));
    writePresetFile(user_ / "Low.aupreset", low);
    std::mutex hostLock;
    std::atomic<int> told{0};
    unit().parameterTree()->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) {
        const std::lock_guard lock(hostLock);
        ++told;
    });
    constexpr int kRounds = 100;
    runTogetherOrFail({
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                unit().setFullState(i % 2 == 0 ? high : low);
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                unit().setCurrentPreset(AUAudioUnitPreset{-1, "Low"});
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                const std::lock_guard lock(hostLock);
                unit().fullState();
            }
        },
    });
    EXPECT_GT(told.load(), 0);
}

// The same across two units: while A applies a state and its observer takes
// the host's lock, another host thread holding that lock applies a state to
// B. The process-wide preset delegate slot is never held while an observer
// runs either.
TEST_F(AudioUnitThreadsTest, AHostLockTakenInOneUnitsObserverNeverWaitsOnAnotherUnit) {
    const auto a = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
    const auto b = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
    const Dictionary low = makeState(kUnitDescription, allSetTo(0.25f));
    const Dictionary high = makeState(kUnitDescription, allSetTo(0.75f));
    std::mutex hostLock;
    a->parameterTree()->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) {
        const std::lock_guard lock(hostLock);
    });
    constexpr int kRounds = 100;
    runTogetherOrFail({
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                a->setFullState(i % 2 == 0 ? high : low);
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                const std::lock_guard lock(hostLock);
                b->setFullState(i % 2 == 0 ? low : high);
            }
        },
    });
    EXPECT_EQ(valuesIn(*b->fullState()), std::set<float>{0.75f});
}

// The editor saves and loads preset files while a host selects presets,
// reads their states and lists them, all on one unit.
TEST_F(AudioUnitThreadsTest, PresetOperationsOnSeveralThreadsLeaveWholeFiles) {
    writePresetFile(user_ / "Low.aupreset", makeState(kUnitDescription, allSetTo(0.25f)));
    writePresetFile(user_ / "High.aupreset", makeState(kUnitDescription, allSetTo(0.75f)));
    // From a whole state on: a busy machine may run every save before any
    // preset is applied, and the unit's own initial values differ.
    ASSERT_TRUE(unit().loadPreset("Low.aupreset"));
    constexpr int kRounds = 60;
    std::atomic<int> failures{0};
    runTogether({
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                failures += unit().savePreset("Saved") ? 0 : 1;
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                failures += unit().loadPreset(i % 2 == 0 ? "Low.aupreset" : "High.aupreset") ? 0 : 1;
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                unit().setCurrentPreset(AUAudioUnitPreset{-1, i % 2 == 0 ? "High" : "Low"});
                if (valuesIn(unit().presetState(AUAudioUnitPreset{-1, "Low"})) != std::set<float>{0.25f}) {
                    ++failures;
                }
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                unit().factoryPresets();
                unit().currentPreset();
                unit().userPresets();
            }
        },
    });
    EXPECT_EQ(failures.load(), 0);
    const auto saved = unit().presetState(AUAudioUnitPreset{-1, "Saved"});
    EXPECT_EQ(valuesIn(saved).size(), 1u) << "the last save wrote one whole state";
}

// A control change rendered on one unit reaches its observers on the main
// thread, where a host's observer takes a lock of the host's. Another host
// thread holds that lock meanwhile and makes a unit, reads its render block
// and lets go of both: none of that waits on the main thread telling the
// observer, so the host's lock is free again soon.
TEST_F(AudioUnitThreadsTest, AHostLockTakenInAnObserverNeverWaitsOnUnitsMadeReadOrReleased) {
    zov::test::TestHost host(unit_, {.midiOutput = false});
    HostLock hostLock;
    Event locked;
    Event observing;
    bool gotTheLock = false;
    const auto token = unit().parameterTree()->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) {
        observing.set();
        if (hostLock.tryLockForAMinute()) {
            gotTheLock = true;
            hostLock.unlock();
        }
    });
    std::atomic<bool> hostFinished{false};
    std::thread hostThread([&] {
        const std::lock_guard lock(hostLock);
        locked.set();
        if (!observing.wait()) {
            return;
        }
        auto other = zov::Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
        auto block = other->internalRenderBlock();
        auto ours = unit().internalRenderBlock();
        block = nullptr;
        ours = nullptr;
        other.reset();
        hostFinished = true;
    });
    ASSERT_TRUE(locked.wait());
    host.events().addMIDI(host.eventTime(0), {0xB0, 16, 127});
    ASSERT_EQ(host.renderCycle(64), noErr);
    platform::dispatch::RunLoop::main().runUntilIdle();
    hostThread.join();
    unit().parameterTree()->removeParameterObserver(token);
    EXPECT_TRUE(gotTheLock) << "the host's thread waited on the main thread while the observer waited on it";
    EXPECT_TRUE(hostFinished);
    EXPECT_EQ(unit().getParameter(zov::kChorusDelay), 1.0f);
}

// One host thread keeps giving the unit a new MIDI output block while
// another reads render blocks and renders a note through each: every block
// read is one that was set, whole (each answers from its own heap object,
// so a block copied half replaced reads freed memory).
TEST_F(AudioUnitThreadsTest, TheMIDIOutputBlockIsSetAndReadOnTwoThreadsAtOnce) {
    zov::test::TestHost host(unit_, {.midiOutput = false});
    constexpr int kRounds = 400;
    std::atomic<int> finished{0};
    std::atomic<bool> setterDone{false};
    std::atomic<int> wrong{0};
    std::atomic<int> sent{0};
    std::thread setter([&] {
        for (int i = 0; i < kRounds * 4; ++i) {
            const auto expected = std::make_shared<std::uint8_t>(static_cast<std::uint8_t>(60 + i % 2));
            unit().setMIDIOutputEventBlock(
                [expected, &wrong, &sent](AUEventSampleTime, std::uint8_t, std::int64_t, const std::uint8_t* bytes) {
                    wrong += bytes[1] == 60 && (*expected == 60 || *expected == 61) ? 0 : 1;
                    ++sent;
                    return OSStatus{0};
                });
        }
        setterDone = true;
        ++finished;
    });
    std::thread reader([&] {
        const auto renderANote = [&] {
            host.rereadRenderBlock();
            host.events().addMIDI(host.eventTime(0), {0x90, 60, 100});
            if (host.renderCycle(64) != noErr) {
                ++wrong;
            }
            for (int read = 0; read < 10; ++read) {
                unit().MIDIOutputEventBlock();
            }
        };
        for (int i = 0; i < kRounds && !setterDone.load(); ++i) {
            renderANote();
        }
        while (!setterDone.load()) {
            std::this_thread::yield();
        }
        renderANote();  // through the last block set
        ++finished;
    });
    const bool done = platform::dispatch::RunLoop::main().runUntil([&] { return finished.load() == 2; }, 600.0);
    setter.join();
    reader.join();
    platform::dispatch::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(sent.load(), 0) << "the reader rendered through blocks the setter gave";
}

}  // namespace
