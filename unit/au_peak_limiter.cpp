/*
 * Creates the system limiter's effect node, sends three settings to it and passes it briefly
 * through a private engine for a diagnostic dump. Construction has two steps: create() leaves the
 * node null if the component cannot be made, and initialize() turns that null into an exception,
 * so the later methods use the node without checking it. Each setter stores its value first and
 * leaves clamping and writing to apply().
 */
#include "unit/au_peak_limiter.h"

#include "common/log.h"
#include "platform/audiounit/audio_unit_handle.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/line_sink.h"

namespace zov {

using namespace platform::audiounit;

namespace {

// The limiter's parameter identifiers.
constexpr AudioUnitParameterID kAttackTime = 0;
constexpr AudioUnitParameterID kDecayTime = 1;
constexpr AudioUnitParameterID kPreGain = 2;

// Writes to element 0 of the global scope with a buffer offset of 0. The value is narrowed from
// double to float here, so the stored member can be slightly more precise than what the limiter
// receives.
OSStatus writeParameter(AudioUnit unit, AudioUnitParameterID parameter, double value) {
    return AudioUnitSetParameter(unit, parameter, kAudioUnitScope_Global, 0, static_cast<float>(value), 0);
}

}  // namespace

AUPeakLimiter::AUPeakLimiter() {
    create();
    initialize();
}

AUPeakLimiter::~AUPeakLimiter() = default;

void AUPeakLimiter::create() {
    internalEffect_.reset();
    try {
        internalEffect_ = std::make_shared<platform::audioengine::AVAudioUnitEffect>(cd_);
    } catch (const OSStatusError&) {
        // No such component: initialize() reports it.
    }
}

void AUPeakLimiter::initialize() {
    const AudioUnit unit = internalAU();
    if (unit == nullptr) {
        platform::printLine("ERROR: Unit (peak limiter) not initialized.");
        throw OSStatusError(kAudioUnitErr_FailedInitialization);
    }
    // The initial values go out as they are; the limiter's statuses are not examined.
    writeParameter(unit, kAttackTime, attackTime_);
    writeParameter(unit, kDecayTime, decayTime_);
    writeParameter(unit, kPreGain, preGain_);
    platform::printLine("System Peak Limiter AudioUnit created and initialized.");
}

AudioUnit AUPeakLimiter::internalAU() const { return internalEffect_ ? internalEffect_->audioUnit() : nullptr; }

std::shared_ptr<AUAudioUnit> AUPeakLimiter::auAudioUnit() const { return internalEffect_->auAudioUnit(); }

void AUPeakLimiter::run(const std::shared_ptr<AUAudioUnitBus>&) {
    platform::printLine("CREATING AVAUDIO ENGINE ..");
    engine_ = std::make_shared<platform::audioengine::AVAudioEngine>();
    platform::printLine("ATTACHING EFFECT ..");
    engine_->attach(internalEffect_);
    // Has to stand between attach and detach: the dump reads the node's state during this call,
    // and only the printing is deferred.
    nodeDiagnostics();
    platform::printLine("DETACHING EFFECT ..");
    engine_->detach(internalEffect_);
}

void AUPeakLimiter::setAttackTime(double seconds) {
    attackTime_ = seconds;
    apply(attackTime_, 0.001, 0.03, kAttackTime);
}

void AUPeakLimiter::setDecayTime(double seconds) {
    decayTime_ = seconds;
    apply(decayTime_, 0.001, 0.06, kDecayTime);
}

void AUPeakLimiter::setPreGain(double decibels) {
    preGain_ = decibels;
    apply(preGain_, -40.0, 40.0, kPreGain);
}

// Takes the member by reference, so the getter later returns the clamped value:
// setAttackTime(0.05) stores 0.05, and this lowers it to 0.03 before writing.
void AUPeakLimiter::apply(double& value, double lowest, double highest, AudioUnitParameterID parameter) {
    // Two plain comparisons, so a NaN passes both unchanged.
    if (value < lowest) {
        value = lowest;
    }
    if (value > highest) {
        value = highest;
    }
    writeParameter(internalAU(), parameter, value);
}

void AUPeakLimiter::safeprint(std::string text) { zov::safeprint(std::move(text)); }

}  // namespace zov
