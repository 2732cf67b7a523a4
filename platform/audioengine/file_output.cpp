#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/output_file.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace platform::audioengine {

using namespace platform::audiounit;

namespace {

// Stands in for a sound card where there is none: a thread renders cycle
// after cycle at the pace of real time and appends them to the output file,
// which stays open when the output stops (see OutputFile). The thread is the
// device here: it writes the file between cycles, after the render call,
// never inside it.
class FileOutput final : public AudioOutput {
public:
    explicit FileOutput(std::string path)
        : path_(std::move(path)), format_(*AVAudioFormat::standardFormat(kFileOutputSampleRate, 2)) {}
    ~FileOutput() override { stop(); }

    const AVAudioFormat& format() const override { return format_; }
    AUAudioFrameCount framesPerCycle() const override { return kOutputFramesPerCycle; }

    bool start(Render render, void* context, Error& error) override {
        if (Error failure; !OutputFile::shared().open(path_, true, failure)) {
            error = {"NSOSStatusErrorDomain", -1,
                     "The output file '" + path_ + "' cannot be written: " + failure.localizedDescription};
            return false;
        }
        running_ = true;
        thread_ = std::thread([this, render, context] { run(render, context); });
        return true;
    }

    void stop() override {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void run(Render render, void* context) {
        constexpr AUAudioFrameCount frames = kOutputFramesPerCycle;
        std::vector<float> left(frames), right(frames);
        const auto cycleBuffer = AVAudioPCMBuffer::create(format_, frames);
        cycleBuffer->setFrameLength(frames);
        float* const* out = cycleBuffer->floatChannelData();
        const auto cycle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(frames / kFileOutputSampleRate));
        auto deadline = std::chrono::steady_clock::now();
        while (running_) {
            AudioBufferList list;
            list.mNumberBuffers = 2;
            list.mBuffers[0] = {1, frames * sizeof(float), left.data()};
            list.mBuffers[1] = {1, frames * sizeof(float), right.data()};
            const bool ok = render(context, frames, &list) == 0;
            const auto* l = static_cast<const float*>(list.mBuffers[0].mData);
            const auto* r = static_cast<const float*>(list.mBuffers[1].mData);
            for (AUAudioFrameCount n = 0; n < frames; ++n) {
                out[0][n] = ok ? l[n] : 0.0f;
                out[1][n] = ok ? r[n] : 0.0f;
            }
            OutputFile::shared().write(*cycleBuffer);
            deadline += cycle;
            std::this_thread::sleep_until(deadline);
        }
    }

    std::string path_;
    AVAudioFormat format_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeFileOutput(std::string path) { return std::make_unique<FileOutput>(std::move(path)); }

}  // namespace platform::audioengine
