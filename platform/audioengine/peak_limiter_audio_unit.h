#pragma once

#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/audio_component_registry.h"

#include <memory>

namespace platform::audioengine {

// The system peak limiter as an audio unit (component aufx/lmtr/appl): one
// input and one output bus of one or two channels (stereo, 44100 Hz until
// the host sets a format), three global parameters, zero latency, and a
// render block that pulls its input into the output buffers and limits them
// in place (PeakLimiterDSP). Up to 4096 frames per cycle unless the host
// changes maximumFramesToRender before allocating.
//
// Parameters, set with AudioUnitSetParameter in the global scope, element 0:
//   0 attack time  0.001 to 0.03 s   (0.012)
//   1 decay time   0.001 to 0.06 s   (0.024)
//   2 pre-gain     -40 to 40 dB      (0)
// Values outside a range are clamped; non-finite values are refused with
// kAudioUnitErr_InvalidParameterValue and change nothing. A change reaches
// the signal at the start of the next render cycle.
class PeakLimiterAudioUnit : public platform::audiounit::AUAudioUnit {
public:
    enum : platform::audiounit::AudioUnitParameterID {
        kLimiterParam_AttackTime = 0,
        kLimiterParam_DecayTime = 1,
        kLimiterParam_PreGain = 2,
    };

    static constexpr platform::audiounit::AudioComponentDescription kComponentDescription{
        platform::audiounit::kAudioUnitType_Effect, platform::audiounit::kAudioUnitSubType_PeakLimiter,
        platform::audiounit::kAudioUnitManufacturer_System, 0, 0};

    // Adds the limiter to `registry` as "System: PeakLimiter" and returns its
    // handle. registerSystemAudioUnits() does this once for the shared registry.
    static platform::audiounit::AudioComponent registerComponent(
        platform::audiounit::AudioComponentRegistry& registry = platform::audiounit::AudioComponentRegistry::shared());

    explicit PeakLimiterAudioUnit(const platform::audiounit::AudioComponentDescription& description = kComponentDescription,
                                  platform::audiounit::AudioComponentInstantiationOptions options = 0);
    ~PeakLimiterAudioUnit() override;

    // Throws OSStatusError(kAudioUnitErr_FormatNotSupported) when the input
    // and output formats differ, kAudioUnitErr_FailedInitialization when
    // maximumFramesToRender is 0.
    void allocateRenderResources() override;
    void deallocateRenderResources() override;
    // Back to unity gain.
    void reset() override;

    // The block returns, in this order of checks: kAudioUnitErr_Uninitialized
    // before allocation; kAudioUnitErr_TooManyFramesToProcess above the
    // frame count allocated for; kAudioUnitErr_InvalidElement for an output
    // bus other than 0; kAudio_ParamError for a missing list, a list whose
    // buffer count is not the channel count, or a buffer too small for the
    // cycle; a failing pull's own status. Output buffers without memory are
    // pointed at the limiter's own buffer. Events are not used.
    platform::audiounit::AUInternalRenderBlock internalRenderBlock() override;

    double latency() override { return 0.0; }
    double tailTime() override { return 0.0; }
    bool canProcessInPlace() override { return true; }
    std::optional<std::vector<std::int64_t>> channelCapabilities() override;

    platform::audiounit::OSStatus setParameterValue(platform::audiounit::AudioUnitParameterID parameter,
                                                    platform::audiounit::AudioUnitScope scope,
                                                    platform::audiounit::AudioUnitElement element,
                                                    platform::audiounit::AudioUnitParameterValue value,
                                                    std::uint32_t bufferOffsetInFrames) override;
    platform::audiounit::OSStatus getParameterValue(platform::audiounit::AudioUnitParameterID parameter,
                                                    platform::audiounit::AudioUnitScope scope,
                                                    platform::audiounit::AudioUnitElement element,
                                                    platform::audiounit::AudioUnitParameterValue* outValue) override;

private:
    struct RenderState;
    std::shared_ptr<RenderState> state_;  // shared with the render blocks handed out
};

}  // namespace platform::audioengine
