#pragma once

#include "platform/audioengine/audio_conversion.h"
#include "platform/audioengine/av_audio_node.h"

#include <atomic>
#include <memory>
#include <vector>

namespace platform::audioengine {

// A mixer: sums every connected input into its one output. Inputs may come
// in any rate and channel count: channels are matched as mapChannels() says
// (mono is heard on both sides of a stereo output) and an input at another
// rate than the output is resampled as it plays (libsamplerate).
class AVAudioMixerNode : public AVAudioNode {
public:
    static constexpr std::size_t kInputBusCount = 64;

    AVAudioMixerNode();
    ~AVAudioMixerNode() override;

    std::size_t numberOfInputs() override { return kInputBusCount; }
    std::size_t numberOfOutputs() override { return 1; }
    std::optional<platform::audiounit::AVAudioFormat> inputFormatForBus(std::size_t bus) override;
    // The output's connection format; 44.1 kHz stereo while unconnected.
    std::optional<platform::audiounit::AVAudioFormat> outputFormatForBus(std::size_t bus) override;

    // The lowest input bus nothing is connected to.
    std::size_t nextAvailableInputBus() const;

    // From its next cycle on, its resamplers start over: nothing they read
    // ahead of an earlier play is heard. Any thread.
    void reset() override;

protected:
    bool prepareToRender(const RenderSetup& setup) override;
    void releaseRenderResources() override;
    platform::audiounit::AUAudioUnitStatus render(const RenderCall& call) noexcept override;

private:
    struct Input;
    static long pullResampled(void* input, float* interleaved, long maximumFrames);
    platform::audiounit::AUAudioUnitStatus pull(Input& input, platform::audiounit::AUAudioFrameCount frames) noexcept;

    std::vector<std::unique_ptr<Input>> inputs_;  // the connected ones, in bus order
    std::optional<platform::audiounit::AVAudioFormat> output_format_;
    platform::audiounit::AUAudioFrameCount maximum_frames_ = 0;
    std::vector<float*> output_channels_;
    const RenderCall* call_ = nullptr;  // render thread: the cycle in progress
    std::atomic<bool> reset_pending_{false};
};

}  // namespace platform::audioengine
