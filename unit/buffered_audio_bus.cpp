#include "unit/buffered_audio_bus.h"

#include "platform/audiounit/os_status_error.h"

namespace zov {

namespace pa = platform::audiounit;

void BufferedAudioBus::init(const pa::AVAudioFormat& format, std::uint32_t maxChannels) {
    maxFrames = 0;
    deallocateRenderResources();
    try {
        bus = std::make_shared<pa::AUAudioUnitBus>(format);
    } catch (const pa::OSStatusError&) {
        bus = nullptr;
        return;
    }
    bus->setMaximumChannelCount(maxChannels);
}

bool BufferedAudioBus::allocateRenderResources(pa::AUAudioFrameCount frames) {
    deallocateRenderResources();
    if (!bus) {
        return false;
    }
    pcmBuffer = pa::AVAudioPCMBuffer::create(bus->format(), frames);
    if (!pcmBuffer) {
        return false;
    }
    maxFrames = frames;
    originalAudioBufferList = pcmBuffer->audioBufferList();
    mutableAudioBufferList = pcmBuffer->mutableAudioBufferList();
    return true;
}

void BufferedAudioBus::deallocateRenderResources() {
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
    pcmBuffer.reset();
}

}  // namespace zov
