#include "platform/audioengine/av_audio_node.h"

namespace platform::audioengine {

std::optional<platform::audiounit::AVAudioFormat> AVAudioNode::inputFormatForBus(std::size_t) { return std::nullopt; }

std::optional<platform::audiounit::AVAudioFormat> AVAudioNode::outputFormatForBus(std::size_t) { return std::nullopt; }

std::optional<std::string> AVAudioNode::nameForInputBus(std::size_t) { return std::nullopt; }

std::optional<std::string> AVAudioNode::nameForOutputBus(std::size_t) { return std::nullopt; }

}  // namespace platform::audioengine
