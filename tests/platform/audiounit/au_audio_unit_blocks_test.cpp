// The host's blocks that a unit stores, set on one thread while others read
// them, as hosts do: run under AddressSanitizer (dev) and ThreadSanitizer
// (tsan).
#include "platform/audiounit/au_audio_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace platform::audiounit;

// Each block returns the number its own heap object holds: a block read
// half replaced would call into one and read the other, or freed memory.
TEST(AUAudioUnitBlocksTest, BlocksSetOnOneThreadAreReadWholeOnAnother) {
    AUAudioUnit unit({fourCharCode("aufx"), fourCharCode("test"), fourCharCode("Zovt"), 0, 0});
    constexpr int kRounds = 3000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (const auto out = unit.MIDIOutputEventBlock()) {
                const std::uint8_t byte = 0;
                torn += out(0, 0, 1, &byte) < 0 ? 1 : 0;
            }
            if (const auto context = unit.musicalContextBlock()) {
                double tempo = 0.0;
                torn += context(&tempo, nullptr, nullptr, nullptr, nullptr, nullptr) && tempo > 0.0 ? 0 : 1;
            }
            if (const auto transport = unit.transportStateBlock()) {
                double position = -1.0;
                torn += transport(nullptr, &position, nullptr, nullptr) && position >= 0.0 ? 0 : 1;
            }
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        const auto number = std::make_shared<int>(i);
        unit.setMIDIOutputEventBlock([number](AUEventSampleTime, std::uint8_t, std::int64_t, const std::uint8_t*) {
            return *number >= 0 ? OSStatus{0} : OSStatus{-1};
        });
        unit.setMusicalContextBlock([number](double* tempo, double*, std::int64_t*, double*, std::int64_t*, double*) {
            *tempo = 60.0 + *number;
            return true;
        });
        unit.setTransportStateBlock([number](AUHostTransportStateFlags*, double* position, double*, double*) {
            *position = static_cast<double>(*number);
            return true;
        });
        if (i % 7 == 0) {
            unit.setMIDIOutputEventBlock({});
            unit.setMusicalContextBlock({});
            unit.setTransportStateBlock({});
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(unit.MIDIOutputEventBlock());
}

}  // namespace
