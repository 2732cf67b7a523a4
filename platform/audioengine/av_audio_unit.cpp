/*
 * Adapts an audio unit to the engine's node interface. Bus, name and latency queries go to the
 * unit, while prepareToRender() sets formats, allocates resources and stores the blocks that
 * render() uses each cycle. render() publishes the current call through call_, and the pull block
 * reads it to fetch input from the graph. After a preparation that threw, no render block is left
 * and render() falls back to the base node. The failure has a mutex of its own, apart from the
 * render state.
 */
#include "platform/audioengine/av_audio_unit.h"

#include "platform/audioengine/render_graph.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/line_sink.h"

#include <new>
#include <utility>

namespace platform::audioengine {

using platform::audiounit::AVAudioFormat;

AVAudioUnit::AVAudioUnit(std::shared_ptr<platform::audiounit::AUAudioUnit> unit) : unit_(std::move(unit)) {}

std::size_t AVAudioUnit::numberOfInputs() { return unit_->inputBusses()->count(); }

std::size_t AVAudioUnit::numberOfOutputs() { return unit_->outputBusses()->count(); }

std::optional<AVAudioFormat> AVAudioUnit::inputFormatForBus(std::size_t bus) {
    const auto found = (*unit_->inputBusses())[bus];
    return found ? std::optional(found->format()) : std::nullopt;
}

std::optional<AVAudioFormat> AVAudioUnit::outputFormatForBus(std::size_t bus) {
    const auto found = (*unit_->outputBusses())[bus];
    return found ? std::optional(found->format()) : std::nullopt;
}

std::optional<std::string> AVAudioUnit::nameForInputBus(std::size_t bus) {
    const auto found = (*unit_->inputBusses())[bus];
    return found ? found->name() : std::nullopt;
}

std::optional<std::string> AVAudioUnit::nameForOutputBus(std::size_t bus) {
    const auto found = (*unit_->outputBusses())[bus];
    return found ? found->name() : std::nullopt;
}

double AVAudioUnit::latency() { return unit_->latency(); }

void AVAudioUnit::reset() { unit_->reset(); }

std::optional<platform::Error> AVAudioUnit::renderFailure() const {
    // The error is copied out under the lock, so a reader never sees one that setRenderFailure()
    // is halfway through replacing.
    std::lock_guard lock(failure_mutex_);
    return render_failure_;
}

void AVAudioUnit::setRenderFailure(std::optional<platform::Error> failure) {
    std::lock_guard lock(failure_mutex_);
    render_failure_ = std::move(failure);
}

namespace {

// What a unit's allocation threw, as a person reads it.
platform::Error allocationFailure(const std::exception& thrown) {
    using namespace platform::audiounit;
    // The order goes from most to least specific: a unit's own status keeps its domain and code,
    // while the two cases below share the general initialization code and differ only in their
    // text.
    if (const auto* status = dynamic_cast<const OSStatusError*>(&thrown)) {
        return {status->domain(), status->code(), status->localizedDescription()};
    }
    if (dynamic_cast<const std::bad_alloc*>(&thrown) != nullptr) {
        return {NSOSStatusErrorDomain, kAudioUnitErr_FailedInitialization,
                "there is not enough memory for its render resources"};
    }
    return {NSOSStatusErrorDomain, kAudioUnitErr_FailedInitialization, thrown.what()};
}

}  // namespace

}  // namespace platform::audioengine

namespace platform::audioengine {

using namespace platform::audiounit;

bool AVAudioUnit::prepareToRender(const RenderSetup& setup) {
    const auto inputs = unit_->inputBusses();
    const auto outputs = unit_->outputBusses();
    // A bus not connected (yet) takes the other's format, the one format a
    // unit that does not convert can render in: a unit linked anew at
    // another rate, its input first, is not allocated with its output still
    // at the old rate, which it would refuse.
    const auto connectedOutput = setup.outputFormats.empty() ? std::nullopt : setup.outputFormats[0];
    const auto connectedInput = setup.inputFormats.empty() ? std::nullopt : setup.inputFormats[0];
    // With only an input connected at 48000 Hz, both buses are set to 48000 Hz. With neither side
    // connected, both values stay empty and the buses keep the formats they have.
    const auto output = connectedOutput ? connectedOutput : connectedInput;
    const auto input = connectedInput ? connectedInput : connectedOutput;
    const auto inputBus = (*inputs)[0];
    const auto outputBus = (*outputs)[0];
    const bool same = outputBus && (!output || outputBus->format() == *output) && (!inputBus || !input || inputBus->format() == *input) &&
                      unit_->maximumFramesToRender() >= setup.maximumFrames;
    if (unit_->renderResourcesAllocated() && same && render_block_) {
        return true;
    }
    // Dropped before anything below can throw, so a failed preparation cannot leave render() with
    // a block from the earlier allocation.
    render_block_ = nullptr;
    if (unit_->renderResourcesAllocated()) {
        // A unit's formats and frame limit are fixed while its resources are allocated, so they
        // have to be released before the setters below run.
        unit_->deallocateRenderResources();
    }
    try {
        if (inputBus && input) {
            inputBus->setFormat(*input);
        }
        if (outputBus && output) {
            outputBus->setFormat(*output);
        }
        // The limit is only ever raised: a unit already set to 4096 frames keeps that value when
        // the setup asks for 512.
        if (unit_->maximumFramesToRender() < setup.maximumFrames) {
            unit_->setMaximumFramesToRender(setup.maximumFrames);
        }
        unit_->allocateRenderResources();
    } catch (const std::exception& e) {
        printLine("AVAudioUnit: ERROR: '" + name().value_or("?") + "' cannot render in the engine: " + e.what());
        setRenderFailure(allocationFailure(e));
        return false;
    }
    setRenderFailure(std::nullopt);
    // Marks the allocation as the engine's. releaseRenderResources() checks this and leaves alone
    // resources that the unit's owner allocated without the engine.
    allocated_by_engine_ = true;
    maximum_frames_ = setup.maximumFrames;
    // Read back from the buses after allocation, so these hold the formats actually in force, also
    // where no connection supplied one.
    input_channels_ = inputBus ? inputBus->format().channelCount() : 0;
    sample_rate_ = outputBus ? outputBus->format().sampleRate() : 0.0;
    scheduled_midi_.setSampleRate(sample_rate_);
    // One run of maximum_frames_ samples for each input channel, laid end to end: 512 frames and 2
    // channels make 1024 floats, with channel 1 starting at index 512. Sizing it here spares the
    // render thread an allocation.
    input_samples_.assign(std::size_t{maximum_frames_} * input_channels_, 0.0f);
    render_block_ = unit_->internalRenderBlock();
    // The block captures this and relies on call_, so it can pull input only while render() is
    // running on the same node.
    pull_block_ = [this](AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timestamp, AUAudioFrameCount frames,
                         std::int64_t bus, AudioBufferList* list) -> AUAudioUnitStatus {
        // call_ is null outside a render cycle. The frame check keeps a pull from running past a
        // channel's run in input_samples_ into the next one.
        if (call_ == nullptr || list == nullptr || frames > maximum_frames_) {
            return kAudio_ParamError;
        }
        for (std::uint32_t c = 0; c < list->mNumberBuffers && c < input_channels_; ++c) {
            // A null mData asks the puller to provide the memory, so the buffer is pointed at its
            // channel's run; 256 frames give a size of 1024 bytes. Buffers the unit brought itself
            // are left as they are.
            if (list->mBuffers[c].mData == nullptr) {
                list->mBuffers[c].mData = input_samples_.data() + std::size_t{c} * maximum_frames_;
                list->mBuffers[c].mDataByteSize = static_cast<std::uint32_t>(frames * sizeof(float));
            }
        }
        return call_->graph->pullInput(*this, static_cast<std::size_t>(bus), flags, timestamp, frames, list);
    };
    return static_cast<bool>(render_block_);
}

void AVAudioUnit::releaseRenderResources() {
    // The block goes before the resources it depends on. Clearing the failure as well puts the
    // node back in the state of one that no engine has prepared.
    render_block_ = nullptr;
    setRenderFailure(std::nullopt);
    if (allocated_by_engine_ && unit_->renderResourcesAllocated()) {
        unit_->deallocateRenderResources();
    }
    allocated_by_engine_ = false;
}

AUAudioUnitStatus AVAudioUnit::render(const RenderCall& call) noexcept {
    // Without a block, or for a cycle longer than the one prepared for, the base node renders
    // instead and the unit is not called.
    if (!render_block_ || call.frames > maximum_frames_) {
        return AVAudioNode::render(call);
    }
    // Points at the caller's argument, so it is valid only during the block call below and is
    // cleared straight after it.
    call_ = &call;
    // Takes the MIDI due in this cycle, counted from the cycle's sample time, or from 0 when there
    // is no time stamp.
    const AURenderEvent* events =
        scheduled_midi_.takeDue(call.timestamp != nullptr ? static_cast<AUEventSampleTime>(call.timestamp->mSampleTime) : 0,
                                call.frames);
    const auto status = render_block_(call.actionFlags, call.timestamp, call.frames, static_cast<std::int64_t>(call.bus),
                                      call.output, events, &pull_block_);
    call_ = nullptr;
    if (call.timestamp != nullptr) {
        noteRendered(call.timestamp->mSampleTime, sample_rate_);
    }
    return status;
}

}  // namespace platform::audioengine
