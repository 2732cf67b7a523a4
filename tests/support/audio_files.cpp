/*
 * Makes, writes, reads, renders and measures audio for tests. Samples are held in memory channel
 * by channel; the writer and the offline renderer copy them to and from the engine's PCM buffers.
 * The two measures compare or sum up such samples, while the last functions build WAV and FLAC
 * bytes by hand, without the audio library, so that a header can declare what the caller likes.
 */
#include "tests/support/audio_files.h"

#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zov::test {

namespace ae = platform::audioengine;

ae::AudioSamples sineSamples(double sampleRate, std::uint32_t channels, std::int64_t frames, double hz,
                             float amplitude) {
    ae::AudioSamples out{sampleRate, channels, frames, std::vector<float>(static_cast<std::size_t>(frames) * channels)};
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::int64_t n = 0; n < frames; ++n) {
            out.channel(c)[n] =
                amplitude * static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(n) / sampleRate));
        }
    }
    return out;
}

void writeAudioFile(const std::filesystem::path& path, const ae::AudioSamples& samples,
                    std::map<std::string, double> settings) {
    // Set after the caller's settings came in, so the rate and channel count of the samples win
    // over any given there.
    settings[ae::AVSampleRateKey] = samples.sampleRate;
    settings[ae::AVNumberOfChannelsKey] = samples.channels;
    platform::Error error;
    const auto file = ae::AVAudioFile::forWriting(platform::foundation::URL::fileURL(path.string()), settings, &error);
    // ASSERT_TRUE returns from this function only, which must therefore return void; the caller
    // runs on after a failure.
    ASSERT_TRUE(file) << path << ": " << error.debugDescription();
    const auto format = platform::audiounit::AVAudioFormat::standardFormat(samples.sampleRate, samples.channels);
    // The buffer has room for at least one frame even when there are no samples; setFrameLength()
    // below then sets the true length, 0.
    const auto buffer = platform::audiounit::AVAudioPCMBuffer::create(
        *format, static_cast<std::uint32_t>(std::max<std::int64_t>(samples.frames, 1)));
    for (std::uint32_t c = 0; c < samples.channels; ++c) {
        std::copy_n(samples.channel(c), samples.frames, buffer->floatChannelData()[c]);
    }
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.frames));
    ASSERT_TRUE(file->write(*buffer, &error)) << error.debugDescription();
    // Closing is checked as well, since it can report an error after a write that succeeded.
    ASSERT_TRUE(file->close(&error)) << error.debugDescription();
}

ae::AudioSamples readAudioFile(const std::filesystem::path& path) {
    const auto file = ae::AVAudioFile::forReading(platform::foundation::URL::fileURL(path.string()));
    if (!file) {
        return {};
    }
    const auto samples = file->samples();
    return samples ? *samples : ae::AudioSamples{};
}

ae::AudioSamples renderOfflineSamples(ae::AVAudioEngine& engine, std::int64_t frames, std::uint32_t cycle) {
    const auto format = engine.hardwareFormat();
    ae::AudioSamples out{format.sampleRate(), format.channelCount(), frames,
                         std::vector<float>(static_cast<std::size_t>(frames) * format.channelCount())};
    const auto buffer = platform::audiounit::AVAudioPCMBuffer::create(format, cycle);
    for (std::int64_t done = 0; done < frames;) {
        // The last cycle may be shorter: 1,000 frames at 512 a cycle are rendered as 512 and then
        // 488.
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(cycle, frames - done));
        platform::Error error;
        const auto status = engine.renderOffline(n, *buffer, &error);
        // EXPECT_EQ, as the ASSERT forms cannot be used in a function that returns a value. The
        // break below ends the loop, and the frames not rendered stay 0.
        EXPECT_EQ(status, ae::AVAudioEngineManualRenderingStatus::success) << error.debugDescription();
        if (status != ae::AVAudioEngineManualRenderingStatus::success) {
            break;
        }
        for (std::uint32_t c = 0; c < format.channelCount(); ++c) {
            std::copy_n(buffer->floatChannelData()[c], n, out.channel(c) + done);
        }
        done += n;
    }
    return out;
}

// Sums the squares of the reference and of the error over the length both spans share; a longer
// tail is ignored. For a reference of {1, 1} and a test of {1, 0.9}, the sums are 2 and 0.01,
// which gives 10 * log10(200), about 23 dB.
double snrDb(std::span<const float> reference, std::span<const float> test) {
    double signal = 0.0;
    double noise = 0.0;
    const std::size_t n = std::min(reference.size(), test.size());
    for (std::size_t i = 0; i < n; ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double e = static_cast<double>(test[i]) - reference[i];
        noise += e * e;
    }
    // Avoids dividing by zero; two empty spans also end here, as equal.
    if (noise == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10.0 * std::log10(signal / noise);
}

// The squares are summed as doubles to keep precision over long input. {3, 4} gives sqrt(25 / 2),
// about 3.54; no samples give 0 rather than 0 / 0.
double rms(std::span<const float> samples) {
    double sum = 0.0;
    for (const float v : samples) {
        sum += static_cast<double>(v) * v;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

namespace {

// Appends the lowest `size` bytes of the value, least significant first: 0x1234 in 2 bytes becomes
// 34 12. Higher bits are dropped.
void appendLittleEndian(std::string& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The same with the most significant byte first, so 0x1234 becomes 12 34.
void appendBigEndian(std::string& bytes, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace

std::string waveFileBytes(std::uint32_t sampleRate, std::uint16_t channels, std::uint32_t frames) {
    // Two bytes a sample, for each channel.
    const std::uint32_t blockAlign = 2u * channels;
    const std::uint32_t dataBytes = frames * blockAlign;
    std::string bytes = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. Stereo with 100 frames has 400 data bytes, so 436 is
    // written here and the string is 444 bytes long.
    appendLittleEndian(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    appendLittleEndian(bytes, 16, 4);
    appendLittleEndian(bytes, 1, 2);  // PCM
    appendLittleEndian(bytes, channels, 2);
    appendLittleEndian(bytes, sampleRate, 4);
    appendLittleEndian(bytes, static_cast<std::uint64_t>(sampleRate) * blockAlign, 4);  // wraps, as a writer's would
    appendLittleEndian(bytes, blockAlign, 2);
    appendLittleEndian(bytes, 16, 2);
    bytes += "data";
    appendLittleEndian(bytes, dataBytes, 4);
    bytes.append(dataBytes, '\0');
    return bytes;
}

std::string flacHeaderBytes(std::uint32_t sampleRate, std::uint32_t channels, std::uint64_t frames) {
    std::string bytes = "fLaC";
    bytes += static_cast<char>(0x80);  // the last metadata block, STREAMINFO
    // The length of the block that follows: 2 + 2 + 3 + 3 + 8 + 16 = 34 bytes.
    appendBigEndian(bytes, 34, 3);
    appendBigEndian(bytes, 4096, 2);  // smallest and largest block
    appendBigEndian(bytes, 4096, 2);
    appendBigEndian(bytes, 0, 3);  // frame sizes unknown
    appendBigEndian(bytes, 0, 3);
    // Four fields share these 64 bits: 20 for the rate, 3 for the channels less one, 5 for the
    // bits a sample less one (15 for 16 bits) and 36 for the frame count. The mask keeps a larger
    // count from running into the fields above it.
    appendBigEndian(bytes,
                    (static_cast<std::uint64_t>(sampleRate) << 44) | (static_cast<std::uint64_t>(channels - 1) << 41) |
                        (std::uint64_t{15} << 36) | (frames & 0xFFFFFFFFFull),
                    8);
    bytes.append(16, '\0');  // no MD5 signature
    return bytes;
}

}  // namespace zov::test
