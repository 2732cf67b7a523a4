// Writes the container application's demo loops "1.m4a" ... "80.m4a" (AAC in
// MP4) into the folder given as the only argument.

#include "platform/audioengine/av_audio_file.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "resources/demo_audio/demo_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
    namespace ae = platform::audioengine;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    for (int n = 1; n <= zov::demo::kDemoLoopCount; ++n) {
        const auto loop = zov::demo::makeDemoLoop(n);
        const auto url = platform::foundation::URL::fileURL(std::string(argv[1]) + "/" + std::to_string(n) + ".m4a");
        platform::Error error;
        const auto file = ae::AVAudioFile::forWriting(url,
                                                      {{ae::AVFormatIDKey, ae::kAudioFormatMPEG4AAC},
                                                       {ae::AVSampleRateKey, loop.sampleRate},
                                                       {ae::AVNumberOfChannelsKey, loop.channels},
                                                       {ae::AVEncoderBitRateKey, 192000}},
                                                      &error);
        if (!file) {
            std::fprintf(stderr, "%s: %s\n", url.path().c_str(), error.debugDescription().c_str());
            return 1;
        }
        const auto format = *platform::audiounit::AVAudioFormat::standardFormat(loop.sampleRate, loop.channels);
        const auto buffer = platform::audiounit::AVAudioPCMBuffer::create(format, static_cast<std::uint32_t>(loop.frames));
        for (std::uint32_t c = 0; c < loop.channels; ++c) {
            std::copy_n(loop.channel(c), loop.frames, buffer->floatChannelData()[c]);
        }
        buffer->setFrameLength(static_cast<std::uint32_t>(loop.frames));
        if (!file->write(*buffer, &error) || !file->close(&error)) {
            std::fprintf(stderr, "%s: %s\n", url.path().c_str(), error.debugDescription().c_str());
            return 1;
        }
    }
    return 0;
}
