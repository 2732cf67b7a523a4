#pragma once

#include "platform/audioengine/av_audio_node.h"

#include <vector>

namespace platform::audioengine {

// The end of an engine's graph: what reaches its input goes to the engine's
// output (the sound card, the output file, or the buffers of manual
// rendering). Its output format is that output's format, the hardware
// format; its input must come at that rate (channels are matched).
class AVAudioOutputNode : public AVAudioNode {
public:
    std::size_t numberOfInputs() override { return 1; }
    std::size_t numberOfOutputs() override { return 1; }
    std::optional<platform::audiounit::AVAudioFormat> inputFormatForBus(std::size_t bus) override;
    std::optional<platform::audiounit::AVAudioFormat> outputFormatForBus(std::size_t bus) override;

protected:
    friend class AVAudioEngine;
    bool prepareToRender(const RenderSetup& setup) override;
    // Renders into `call.output`, in the hardware format.
    platform::audiounit::AUAudioUnitStatus render(const RenderCall& call) noexcept override;

private:
    std::optional<platform::audiounit::AVAudioFormat> input_format_;
    platform::audiounit::AVAudioFormat hardware_format_ = *platform::audiounit::AVAudioFormat::standardFormat(48000.0, 2);
    platform::audiounit::AUAudioFrameCount maximum_frames_ = 0;
    std::vector<float> samples_;
    std::vector<float*> channels_;
    std::vector<float*> output_channels_;
    platform::audiounit::AudioBufferList list_{};
};

}  // namespace platform::audioengine
