// Writes the container application's demo loops "1.m4a" ... "80.m4a" (AAC in
// MP4) into the folder given as the only argument: a new one, an empty one,
// or one that holds only the loops it wrote before.

#include "platform/audioengine/av_audio_file.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "platform/foundation/temporary_files.h"
#include "resources/demo_audio/demo_loop.h"
#include "resources/output_folder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace {

const char* const kUsage =
    "usage: zov_make_demo_loops FOLDER\n"
    "Writes the demo loops 1.m4a ... 80.m4a into FOLDER, which is made when it is not there;\n"
    "a folder that holds anything but these loops is refused.\n";

}  // namespace

// Settles the folder first, then renders, encodes and closes one loop at a time, stopping with
// status 1 at the first that fails.
int main(int argc, char** argv) {
    namespace ae = platform::audioengine;
    int status = 0;
    const auto folderGiven = zov::resources::folderArgument(argc, argv, kUsage, status);
    if (!folderGiven) {
        return status;
    }
    // A build that is interrupted leaves no half-written loop.
    platform::foundation::removeTemporaryFilesOnTermination();
    const std::string& folder = *folderGiven;
    // Exact names, so "81.m4a" or "01.m4a" counts as a foreign file.
    std::set<std::string> loops;
    for (int n = 1; n <= zov::demo::kDemoLoopCount; ++n) {
        loops.insert(std::to_string(n) + ".m4a");
    }
    const auto isLoop = [&loops](const std::string& name) { return loops.count(name) > 0; };
    // An empty reason means that the folder may be used. Asking before the first loop is rendered
    // keeps a refused folder unchanged.
    if (const auto why = zov::resources::whyNotWritable(folder, isLoop); !why.empty()) {
        std::fprintf(stderr, "zov_make_demo_loops: %s.\n", why.c_str());
        return 1;
    }
    for (int n = 1; n <= zov::demo::kDemoLoopCount; ++n) {
        const auto loop = zov::demo::makeDemoLoop(n);
        const auto url = platform::foundation::URL::fileURL(folder + "/" + std::to_string(n) + ".m4a");
        platform::Error error;
        const auto file = ae::AVAudioFile::forWriting(url,
                                                      {{ae::AVFormatIDKey, ae::kAudioFormatMPEG4AAC},
                                                       {ae::AVSampleRateKey, loop.sampleRate},
                                                       {ae::AVNumberOfChannelsKey, loop.channels},
                                                       {ae::AVEncoderBitRateKey, 192000}},
                                                      &error);
        // Loops finished before a failure stay in the folder. Their names are in the set, so they
        // do not get the folder refused on the next run.
        if (!file) {
            std::fprintf(stderr, "%s: %s\n", url.path().c_str(), error.debugDescription().c_str());
            return 1;
        }
        const auto format = *platform::audiounit::AVAudioFormat::standardFormat(loop.sampleRate, loop.channels);
        // The capacity is the whole loop: 4 s at 44100 Hz makes 176400 frames, well within 32
        // bits.
        const auto buffer = platform::audiounit::AVAudioPCMBuffer::create(format, static_cast<std::uint32_t>(loop.frames));
        // The buffer keeps a separate float array for each channel, so the samples are copied one
        // channel at a time.
        for (std::uint32_t c = 0; c < loop.channels; ++c) {
            std::copy_n(loop.channel(c), loop.frames, buffer->floatChannelData()[c]);
        }
        // Capacity alone does not say how many frames are filled; the frame length tells the
        // writer how much to encode.
        buffer->setFrameLength(static_cast<std::uint32_t>(loop.frames));
        // Closing is checked as well, because an MP4 file is completed only at the end and can
        // still fail there. When the write fails, close is not called and the error is the write's
        // own.
        if (!file->write(*buffer, &error) || !file->close(&error)) {
            std::fprintf(stderr, "%s: %s\n", url.path().c_str(), error.debugDescription().c_str());
            return 1;
        }
    }
    // Reached only when all 80 loops have been written and closed.
    return 0;
}
