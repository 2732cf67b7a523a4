#include "platform/audioengine/sound_card_output.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::audioengine {

using namespace platform::audiounit;

namespace {

// ALSA reports every device it cannot open on standard error while PortAudio
// looks for devices; what matters is whether a device was found.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio is started once for the process and left running: hosts open
// and close streams many times, and its start-up scans every device.
bool portAudioReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&quietAlsa);
        ready = Pa_Initialize() == paNoError;
    });
    return ready;
}

class SoundCardOutput final : public AudioOutput {
public:
    explicit SoundCardOutput(const SoundDevice& device)
        : format_(*AVAudioFormat::standardFormat(device.defaultSampleRate,
                                                 static_cast<std::uint32_t>(std::min(device.maximumOutputChannels, 2)))) {}
    ~SoundCardOutput() override { stop(); }

    const AVAudioFormat& format() const override { return format_; }
    AUAudioFrameCount framesPerCycle() const override { return kOutputFramesPerCycle; }

    bool start(Render render, void* context, Error& error) override {
        render_ = render;
        context_ = context;
        PaError rc = portAudioReady() ? paNoError : paNotInitialized;
        if (rc == paNoError) {
            rc = Pa_OpenDefaultStream(&stream_, 0, static_cast<int>(format_.channelCount()), paFloat32 | paNonInterleaved,
                                      format_.sampleRate(), kOutputFramesPerCycle, &SoundCardOutput::callback, this);
        }
        if (rc == paNoError) {
            rc = Pa_StartStream(stream_);
        }
        if (rc != paNoError) {
            if (stream_ != nullptr) {
                Pa_CloseStream(stream_);
                stream_ = nullptr;
            }
            error = {"PortAudio", rc, Pa_GetErrorText(rc)};
            return false;
        }
        return true;
    }

    void stop() override {
        if (stream_ != nullptr) {
            Pa_StopStream(stream_);  // returns once the last callback has finished
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
    }

private:
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        auto* out = static_cast<SoundCardOutput*>(self);
        renderSoundCardCycle(out->render_, out->context_, static_cast<float* const*>(output),
                             out->format_.channelCount(), frames);
        return paContinue;
    }

    AVAudioFormat format_;
    PaStream* stream_ = nullptr;
    Render render_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace

void renderSoundCardCycle(AudioOutput::Render render, void* context, float* const* channels, std::uint32_t channelCount,
                          unsigned long frames) noexcept {
    channelCount = std::min(channelCount, kAudioBufferListCapacity);
    for (unsigned long done = 0; done < frames;) {
        const auto n = static_cast<AUAudioFrameCount>(std::min<unsigned long>(frames - done, kOutputFramesPerCycle));
        AudioBufferList list;
        list.mNumberBuffers = channelCount;
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            list.mBuffers[c] = {1, static_cast<std::uint32_t>(n * sizeof(float)), channels[c] + done};
        }
        if (render(context, n, &list) != 0) {
            for (std::uint32_t c = 0; c < channelCount; ++c) {
                std::memset(channels[c] + done, 0, n * sizeof(float));
            }
        } else {
            // A renderer may have pointed the list at memory of its own.
            for (std::uint32_t c = 0; c < channelCount; ++c) {
                if (list.mBuffers[c].mData != channels[c] + done && list.mBuffers[c].mData != nullptr) {
                    std::memcpy(channels[c] + done, list.mBuffers[c].mData, n * sizeof(float));
                }
            }
        }
        done += n;
    }
}

std::optional<SoundDevice> defaultSoundDevice() {
    static const std::optional<SoundDevice> device = []() -> std::optional<SoundDevice> {
        if (!portAudioReady()) {
            return std::nullopt;
        }
        const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
        if (info == nullptr) {
            return std::nullopt;
        }
        return SoundDevice{info->name != nullptr ? info->name : "", info->maxOutputChannels, info->defaultSampleRate};
    }();
    return device;
}

std::unique_ptr<AudioOutput> makeSoundCardOutput(const SoundDevice& device) {
    return std::make_unique<SoundCardOutput>(device);
}

}  // namespace platform::audioengine
