// Host buffer lists and render event lists through the audio unit's render
// block. Whatever the host hands in, the unit never crashes or reads out of
// bounds, never writes into a host buffer beyond the cycle or the buffer's
// declared size, nor into one at all when the cycle fails, never succeeds
// with more frames than its frame limit or with a list that is not stereo,
// and renders finite sound from finite input (silence without a pull-input
// block) and finite settings.
//
// Input: a flags byte (bit 0 output limiter on, bit 1 effect bypass, bit 2
// output in place, bit 3 the pull fails, bit 4 no pull-input block, bit 5 a
// bus other than 0); the frames (two bytes, 0 to twice the frame limit);
// the number of output buffers (0-4), and for each a byte of its declared
// size (0x80 and above: the cycle's frames, else that many frames); the
// bus number when bit 5 is set; then events until the input ends (at most
// 48): a kind byte (parameter, ramp, MIDI, system exclusive), a time byte
// (signed offset from the cycle's start; 0x7F: eight bytes of time), and
// for parameters an address byte (0xFF: eight bytes) and four value bytes,
// for ramps also a duration byte, for MIDI a length byte and the bytes.
#include "fuzz/fuzz_input.h"
#include "fuzz/unit_world.h"
#include "platform/audiounit/render_event_list.h"
#include "tests/host/test_host.h"
#include "unit/parameter_addresses.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

namespace pa = platform::audiounit;
using zov::fuzz::Input;
using zov::fuzz::UnitWorld;

// What the host's buffers hold where the unit must not write.
constexpr std::uint32_t kUntouched = 0x7FC0BEEF;
constexpr std::uint32_t kGuardFrames = 16;

// Adds one event; false when it sets a parameter to a value that is not finite.
bool addEvent(Input& in, pa::RenderEventList& events, pa::AUEventSampleTime start) {
    const std::uint8_t kind = in.byte() % 4;
    const std::uint8_t timeByte = in.byte();
    const pa::AUEventSampleTime time =
        timeByte == 0x7F ? static_cast<pa::AUEventSampleTime>(in.bytes(8)) : start + static_cast<std::int8_t>(timeByte);
    if (kind < 2) {
        const std::uint8_t addressByte = in.byte();
        const std::uint64_t address = addressByte == 0xFF ? in.bytes(8) : addressByte % 24;
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(in.bytes(4)));
        if (kind == 0) {
            events.addParameter(time, address, value);
        } else {
            events.addParameterRamp(time, address, value, in.byte());
        }
        return std::isfinite(value);
    }
    const auto message = in.take(in.byte());
    events.addMIDI(time, message, 0, kind == 2 ? pa::AURenderEventMIDI : pa::AURenderEventMIDISysEx);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UnitWorld& world = UnitWorld::shared();
    platform::LineCapture quiet;
    world.restore();
    auto& unit = world.unit();
    zov::test::TestHost& host = world.host();

    Input in(data, size);
    const std::uint8_t flags = in.byte();
    unit.setParameter(zov::kFinalLimiter, (flags & 1) != 0 ? 1.0f : 0.0f);
    unit.setParameter(zov::kBypass, (flags & 2) != 0 ? 1.0f : 0.0f);
    const auto frames = static_cast<pa::AUAudioFrameCount>(in.bytes(2) % (2 * UnitWorld::kFrameLimit + 1));

    // The host's output: buffers of their own, each with room for the
    // cycle and a guard behind it, or none (the unit renders in place).
    const std::uint32_t buffers = in.byte() % 5;
    pa::AudioBufferList output;
    output.mNumberBuffers = buffers;
    std::vector<std::vector<std::uint32_t>> memory(buffers);
    std::vector<std::uint32_t> declared(buffers);
    for (std::uint32_t b = 0; b < buffers; ++b) {
        const std::uint8_t sizeByte = in.byte();
        declared[b] = sizeByte >= 0x80 ? frames : sizeByte;
        memory[b].assign(std::max(declared[b], frames) + kGuardFrames, kUntouched);
        output.mBuffers[b] = {1, static_cast<std::uint32_t>(declared[b] * sizeof(float)),
                              (flags & 4) != 0 ? nullptr : memory[b].data()};
    }
    const std::int64_t bus = (flags & 32) != 0 ? static_cast<std::int8_t>(in.byte()) : 0;

    pa::RenderEventList events;
    const auto start = static_cast<pa::AUEventSampleTime>(host.sampleTime());
    bool finiteSettings = true;
    for (int count = 0; count < 48 && !in.empty(); ++count) {
        finiteSettings = addEvent(in, events, start) && finiteSettings;
    }

    // Finite input, as much as each of the unit's input buffers holds.
    const pa::AURenderPullInputBlock pull = [&flags](pa::AudioUnitRenderActionFlags*, const pa::AudioTimeStamp*,
                                                     pa::AUAudioFrameCount count, std::int64_t,
                                                     pa::AudioBufferList* input) -> pa::AUAudioUnitStatus {
        if ((flags & 8) != 0) {
            return pa::kAudioUnitErr_NoConnection;
        }
        for (std::uint32_t b = 0; b < input->mNumberBuffers && b < pa::kAudioBufferListCapacity; ++b) {
            auto* samples = static_cast<float*>(input->mBuffers[b].mData);
            const std::uint32_t room = input->mBuffers[b].mDataByteSize / sizeof(float);
            for (std::uint32_t i = 0; samples != nullptr && i < std::min(count, room); ++i) {
                samples[i] = zov::test::noiseAt(b, i);
            }
        }
        return pa::noErr;
    };

    pa::AudioUnitRenderActionFlags actionFlags = 0;
    const pa::AudioTimeStamp timestamp{host.sampleTime(), 0, 0.0, 0, pa::kAudioTimeStampSampleTimeValid};
    const pa::AUAudioUnitStatus status = host.renderBlock()(&actionFlags, &timestamp, frames, bus, &output,
                                                            events.head(), (flags & 16) != 0 ? nullptr : &pull);
    host.setSampleTime(host.sampleTime() + frames);
    zov::test::TestHost::drainMainQueue();

    if (bus == 0 && frames > UnitWorld::kFrameLimit) {
        REQUIRE(status != pa::noErr);
    }
    if (bus == 0 && buffers != 2) {
        REQUIRE(status == pa::kAudio_ParamError);
    }
    for (std::uint32_t b = 0; b < buffers; ++b) {
        // Nothing past the cycle or the buffer's declared size; another bus,
        // and a cycle that fails, render nothing.
        const std::uint32_t from = bus == 0 && status == pa::noErr ? std::min(frames, declared[b]) : 0;
        for (std::uint32_t i = from; i < memory[b].size(); ++i) {
            REQUIRE(memory[b][i] == kUntouched);
        }
    }
    // Without a pull-input block the cycle renders from silence.
    if (status == pa::noErr && bus == 0 && (flags & 8) == 0 && finiteSettings) {
        for (std::uint32_t b = 0; b < std::min(buffers, 2u); ++b) {
            const auto* samples = static_cast<const float*>(output.mBuffers[b].mData);
            if (samples != nullptr && output.mBuffers[b].mDataByteSize / sizeof(float) >= frames) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    REQUIRE(std::isfinite(samples[i]));
                }
            }
        }
    }
    return 0;
}
