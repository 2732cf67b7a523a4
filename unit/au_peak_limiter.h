#pragma once

#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_unit_effect.h"
#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/au_audio_unit_bus.h"
#include "platform/audiounit/component_description.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zov {

// The audio unit's hold on the system peak limiter (aufx/lmtr/appl): it
// makes the limiter as an effect node, keeps its attack time, decay time and
// pre-gain within the limiter's ranges, and checks the node once in a private
// engine, logging what the platform reports of it. The audio unit presents
// the limiter's buses as its own and runs the limiter's render block on its
// output when its "Output Limiter" parameter is on.
//
// All operations run on the thread that calls them (the audio unit's
// initialiser and allocation); the render thread only uses the limiter's
// own render block, taken from auAudioUnit().
class AUPeakLimiter {
public:
    // Makes the limiter and writes 0.012 s, 0.024 s and 0 dB into it, then
    // prints "System Peak Limiter AudioUnit created and initialized.".
    // Throws OSStatusError(kAudioUnitErr_FailedInitialization) after
    // printing "ERROR: Unit (peak limiter) not initialized." when the system
    // has no peak limiter to make, so the audio unit fails to construct
    // instead of meeting a missing limiter later.
    AUPeakLimiter();
    ~AUPeakLimiter();
    AUPeakLimiter(const AUPeakLimiter&) = delete;
    AUPeakLimiter& operator=(const AUPeakLimiter&) = delete;

    // The start-up check: a new private engine (replacing the previous one)
    // attaches the node, the node dump is queued while it is attached, and
    // the node is detached again. The engine is never started. `bus` plays no
    // part in it. Prints "CREATING AVAUDIO ENGINE ..", "ATTACHING EFFECT .."
    // and "DETACHING EFFECT .." directly; the dump appears later, on the
    // main queue.
    void run(const std::shared_ptr<platform::audiounit::AUAudioUnitBus>& bus);

    // The limiter's audio unit: its buses, render resources and render block.
    std::shared_ptr<platform::audiounit::AUAudioUnit> auAudioUnit() const;
    // The effect node; present for the wrapper's whole life.
    const std::shared_ptr<platform::audioengine::AVAudioUnitEffect>& internalEffect() const { return internalEffect_; }

    // Limiter parameter 0, in seconds, kept within 0.001 to 0.03. Every
    // assignment stores the value, clamps it and writes it into the limiter.
    // A NaN passes the clamps unchanged and the limiter ignores it.
    double attackTime() const { return attackTime_; }
    void setAttackTime(double seconds);
    // Limiter parameter 1, in seconds, kept within 0.001 to 0.06.
    double decayTime() const { return decayTime_; }
    void setDecayTime(double seconds);
    // Limiter parameter 2, in decibels, kept within -40 to 40.
    double preGain() const { return preGain_; }
    void setPreGain(double decibels);

    // The diagnostic dumps. Each line goes through safeprint(), so the lines
    // appear later, on the main queue, in the order they were made.
    // The node, its unit (with every bus) and the node's buses.
    void nodeDiagnostics();
    // 41 labelled lines of `unit`, with the dump of every input bus after the
    // input bus type and of every output bus after the output bus type.
    void unitDiagnostics(platform::audiounit::AUAudioUnit& unit);
    // 15 lines of one bus, each beginning " --- bus <index>".
    void busDiagnostics(platform::audiounit::AUAudioUnitBus& bus, std::int64_t index);

    // Hands `text` to the main queue, where it is printed as one line.
    void safeprint(std::string text);

private:
    void create();
    void initialize();
    platform::audiounit::AudioUnit internalAU() const;
    // Clamps `value` into [lowest, highest] and writes it as `parameter`.
    void apply(double& value, double lowest, double highest, platform::audiounit::AudioUnitParameterID parameter);

    platform::audiounit::AudioComponentDescription cd_{
        platform::audiounit::kAudioUnitType_Effect, platform::audiounit::kAudioUnitSubType_PeakLimiter,
        platform::audiounit::kAudioUnitManufacturer_System, 0, 0};
    std::shared_ptr<platform::audioengine::AVAudioEngine> engine_;
    std::shared_ptr<platform::audioengine::AVAudioUnitEffect> internalEffect_;
    double attackTime_ = 0.012;  // seconds
    double decayTime_ = 0.024;   // seconds
    double preGain_ = 0.0;       // decibels
};

}  // namespace zov
