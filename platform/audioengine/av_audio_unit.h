#pragma once

#include "platform/audioengine/av_audio_node.h"
#include "platform/audioengine/scheduled_midi_events.h"
#include "platform/audiounit/au_audio_unit.h"
#include "platform/error.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::audioengine {

// A node that renders through an audio unit. Its buses, formats and latency
// are those of the unit. In an engine, the unit's buses take the formats of
// the node's connections, its render resources are allocated for the
// engine's largest cycle, and each cycle calls its render block with a
// pull-input block that renders what is connected to the node's input, and
// with the MIDI the engine's sequencer scheduled into the unit as its event
// list. Host threads, except render().
class AVAudioUnit : public AVAudioNode {
public:
    // `unit` must not be null.
    explicit AVAudioUnit(std::shared_ptr<platform::audiounit::AUAudioUnit> unit);

    // Makes a node for the first registered component that matches
    // `description`: the component's factory runs on a worker thread, which
    // then calls `completionHandler` with the node, or with none and the
    // error (the factory's status, or invalidComponentID when nothing
    // matches). Where no worker thread can be started, the handler is
    // called at once on the calling thread, with the system's reason as a
    // POSIX error. Any thread.
    using InstantiationHandler =
        std::function<void(std::shared_ptr<AVAudioUnit> audioUnit, std::optional<platform::Error> error)>;
    static void instantiate(const platform::audiounit::AudioComponentDescription& description,
                            platform::audiounit::AudioComponentInstantiationOptions options,
                            InstantiationHandler completionHandler);

    const std::shared_ptr<platform::audiounit::AUAudioUnit>& auAudioUnit() const { return unit_; }
    // The unit's low-level handle, for AudioUnitSetParameter; valid while
    // the node lives.
    platform::audiounit::AudioUnit audioUnit() const { return unit_.get(); }

    std::optional<std::string> name() const { return unit_->audioUnitName(); }
    std::optional<std::string> manufacturerName() const { return unit_->manufacturerName(); }

    std::size_t numberOfInputs() override;
    std::size_t numberOfOutputs() override;
    std::optional<platform::audiounit::AVAudioFormat> inputFormatForBus(std::size_t bus) override;
    std::optional<platform::audiounit::AVAudioFormat> outputFormatForBus(std::size_t bus) override;
    std::optional<std::string> nameForInputBus(std::size_t bus) override;
    std::optional<std::string> nameForOutputBus(std::size_t bus) override;
    double latency() override;
    void reset() override;

    // Why the unit could not render the last time the engine prepared it
    // (its allocateRenderResources() threw: a format it refuses, memory it
    // cannot have): the node is silent then, and so is everything the
    // graph takes through it, until a preparation succeeds. None while it
    // renders, and while no engine has prepared it. Any thread.
    std::optional<platform::Error> renderFailure() const;

protected:
    bool prepareToRender(const RenderSetup& setup) override;
    void releaseRenderResources() override;
    platform::audiounit::AUAudioUnitStatus render(const RenderCall& call) noexcept override;

private:
    friend class AVMusicTrack;  // routes a sequencer track's MIDI here

    void setRenderFailure(std::optional<platform::Error> failure);

    std::shared_ptr<platform::audiounit::AUAudioUnit> unit_;
    // Made while preparing, used on the render thread.
    platform::audiounit::AUInternalRenderBlock render_block_;
    platform::audiounit::AURenderPullInputBlock pull_block_;
    std::vector<float> input_samples_;  // for pulls into buffers without memory
    platform::audiounit::AUAudioFrameCount maximum_frames_ = 0;
    std::uint32_t input_channels_ = 0;
    double sample_rate_ = 0.0;
    bool allocated_by_engine_ = false;
    mutable std::mutex failure_mutex_;
    std::optional<platform::Error> render_failure_;
    const RenderCall* call_ = nullptr;  // render thread: the cycle in progress
    ScheduledMIDIEvents scheduled_midi_;
};

}  // namespace platform::audioengine
