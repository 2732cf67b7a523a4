#pragma once

#include "platform/audioengine/audio_samples.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

namespace platform::audioengine {
class AVAudioEngine;
}

namespace zov::test {

// `frames` frames of a sine at `hz`, the same on every channel.
platform::audioengine::AudioSamples sineSamples(double sampleRate, std::uint32_t channels, std::int64_t frames,
                                                double hz, float amplitude);

// Writes `samples` as an audio file whose kind comes from the extension;
// `settings` adds to the rate and channel count (bit depth, format, bit rate).
// Fails the test when the file cannot be written.
void writeAudioFile(const std::filesystem::path& path, const platform::audioengine::AudioSamples& samples,
                    std::map<std::string, double> settings = {});

// The whole file in memory; empty (0 channels) when it cannot be read.
platform::audioengine::AudioSamples readAudioFile(const std::filesystem::path& path);

// Renders `frames` frames from an engine in manual rendering mode that has
// been started, `cycle` frames at a time; fails the test on an error.
platform::audioengine::AudioSamples renderOfflineSamples(platform::audioengine::AVAudioEngine& engine,
                                                         std::int64_t frames, std::uint32_t cycle = 512);

// The bytes of a 16-bit PCM WAV file of silence with any rate, even ones
// no writer would take; `frames` of 0 gives a whole file of no sound.
std::string waveFileBytes(std::uint32_t sampleRate, std::uint16_t channels, std::uint32_t frames);

// The bytes of a FLAC file that is only its stream header: it declares
// `frames` frames of 16 bits at `sampleRate` (at most 655350 Hz) with
// `channels` (1 to 8), and holds none of them.
std::string flacHeaderBytes(std::uint32_t sampleRate, std::uint32_t channels, std::uint64_t frames);

// Signal-to-noise ratio in dB of `test` against `reference` (the error is
// test - reference); infinity when they are equal.
double snrDb(std::span<const float> reference, std::span<const float> test);

// Root mean square of the samples.
double rms(std::span<const float> samples);

}  // namespace zov::test
