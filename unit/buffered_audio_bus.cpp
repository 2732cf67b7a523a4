/*
 * Ties a render buffer's lifetime to its bus: init drops the old buffer before replacing the bus,
 * allocation builds a new one from the bus's format, and both list pointers only borrow from
 * pcmBuffer.
 */
#include "unit/buffered_audio_bus.h"

#include "platform/audiounit/os_status_error.h"

namespace zov {

namespace pa = platform::audiounit;

std::shared_ptr<pa::AUAudioUnitBus> makeBus(const pa::AVAudioFormat& format, std::uint32_t maxChannels) {
    // An OSStatusError from either step discards the new bus, so callers never get one without its
    // channel limit.
    try {
        auto bus = std::make_shared<pa::AUAudioUnitBus>(format);
        bus->setMaximumChannelCount(maxChannels);
        return bus;
    } catch (const pa::OSStatusError&) {
        return nullptr;
    }
}

void BufferedAudioBus::init(const pa::AVAudioFormat& format, std::uint32_t maxChannels) {
    maxFrames = 0;
    deallocateRenderResources();
    bus = makeBus(format, maxChannels);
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
    // The lists are nulled along with their owner; BufferedInputBus tests them for null before
    // using them.
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
    pcmBuffer.reset();
}

}  // namespace zov
