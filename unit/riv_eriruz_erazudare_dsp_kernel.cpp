/*
 * Keeps the chorus unit's parameter values and turns each render slice into a copy of input to
 * output followed by the stereo chorus run in place on that output. A change made off the render
 * thread is stored in an atomic slot and marked by a bit, and beginCycle hands the marked settings
 * to the chorus before the cycle's audio. A parameter event goes through the same store step but
 * reaches the chorus at once. Reset requests and bypass leave flags behind, so that the render
 * thread itself clears the chorus.
 */
#include "unit/riv_eriruz_erazudare_dsp_kernel.h"

#include "dsp/effects/multichorus_parameter_map.h"
#include "platform/c_locale.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace zov {

namespace pa = platform::audiounit;

namespace {

// Parameter events of a busy automation lane, several cycles deep.
constexpr std::size_t kParameterLineCapacity = 4096;

// The chorus setting behind each address from kFirstChorusParameter on:
// address a is row a - kFirstChorusParameter of the chorus's mapping.
using chorus = effects::multichorus_metadata;
struct ChorusAddress {
    ParameterAddress address;
    int slot;
};
// Read only by the compile-time check below. At run time an address finds its chorus row by plain
// subtraction, so this table is what ties the two numberings together: a setting moved in one but
// not in the other stops the build.
constexpr ChorusAddress kChorusAddresses[] = {
    {kChorusDelay, chorus::par_delay},       {kChorusDepth, chorus::par_depth},
    {kChorusRate, chorus::par_rate},         {kChorusStereo, chorus::par_stereo},
    {kChorusVoices, chorus::par_voices},     {kChorusPhase, chorus::par_vphase},
    {kChorusFrequency, chorus::par_freq},    {kChorusFrequency2, chorus::par_freq2},
    {kChorusQ, chorus::par_q},               {kChorusOverlap, chorus::par_overlap},
    {kChorusRetrigger, chorus::par_lfo},     {kChorusDry, chorus::par_dryamount},
    {kChorusWet, chorus::par_amount},        {kActive, chorus::par_on},
    {kGainIn, chorus::par_level_in},         {kGainOut, chorus::par_level_out},
};

constexpr bool addressesFollowTheChorusMapping() {
    const auto& rows = effects::multichorus_parameter_map;
    if (std::size(kChorusAddresses) != rows.size() ||
        kFirstChorusParameter + rows.size() != static_cast<pa::AUParameterAddress>(kParameterCount)) {
        return false;
    }
    for (const ChorusAddress& a : kChorusAddresses) {
        // The lower bound is tested before the subtraction, which is unsigned and would wrap to a
        // huge row number for a smaller address.
        if (a.address < kFirstChorusParameter || a.address - kFirstChorusParameter >= rows.size() ||
            rows[a.address - kFirstChorusParameter].slot != a.slot) {
            return false;
        }
    }
    return true;
}
static_assert(addressesFollowTheChorusMapping(),
              "every chorus address must reach the chorus parameter it names");

bool isChorusSetting(pa::AUParameterAddress address) {
    return address >= kFirstChorusParameter && address < static_cast<pa::AUParameterAddress>(kParameterCount);
}

// The address must have passed isChorusSetting, or the shift count may be out of range. With the
// chorus settings starting at 3, address 5 gives bit 2, the value 4.
std::uint32_t chorusBit(pa::AUParameterAddress address) {
    return 1u << (address - kFirstChorusParameter);
}

}  // namespace

Riv_Eriruz_Erazudare_DSPKernel::Riv_Eriruz_Erazudare_DSPKernel()
    : lines_(kParameterLineCapacity, &Riv_Eriruz_Erazudare_DSPKernel::print) {
    for (auto& value : fParameters) {
        value.store(0.0f, std::memory_order_relaxed);
    }
    // Written straight to the slot, like the zeros above: no line is printed and no pending bit is
    // set, so the chorus keeps its own starting settings until a change arrives.
    fParameters[kFinalLimiter].store(1.0f, std::memory_order_relaxed);
    // Every bit set: no controller is assigned until the tree says so.
    for (auto& value : fControllers) {
        value.store(std::bit_cast<float>(0xFFFFFFFFu), std::memory_order_relaxed);
    }
}

Riv_Eriruz_Erazudare_DSPKernel::~Riv_Eriruz_Erazudare_DSPKernel() = default;

void Riv_Eriruz_Erazudare_DSPKernel::init(int channelCount, double sampleRate) {
    // A rate beyond the float range has no float to narrow to; NaN is ignored.
    const bool fits = std::fabs(sampleRate) <= static_cast<double>(std::numeric_limits<float>::max());
    // NaN fails the test in setSamplerate, so an oversized or infinite rate leaves the former one
    // in place, while the channel count and the reset below still take effect.
    setSamplerate(fits ? static_cast<float>(sampleRate) : std::numeric_limits<float>::quiet_NaN());
    numChannels = channelCount;
    reset();
}

void Riv_Eriruz_Erazudare_DSPKernel::setSamplerate(float rate) {
    if (!(std::isfinite(rate) && rate >= 1.0f)) {
        return;
    }
    // Settings noted off the render thread go into the chorus first, so that
    // activation applies them together with the rest.
    applyPendingParameters();
    // Converting a float of 2^32 or more to a 32-bit unsigned integer is undefined, so only the
    // chorus's copy of the rate is capped; fSamplerate and the band splitter take it as given.
    constexpr float most = 4294967040.0f;  // the largest float below 2^32
    // The one step that can fail (the chorus's delay lines above 192 kHz)
    // before anything takes the rate.
    chorus.set_sample_rate(static_cast<unsigned int>(std::min(rate, most)));
    fSamplerate.store(rate, std::memory_order_relaxed);
    bands.setSamplerate(rate);
    chorus.activate();
}

// Rendering does not run the band splitter, so it is cleared at once on the calling thread, while
// the chorus is only flagged. Several resets before the next cycle merge into one clearing.
void Riv_Eriruz_Erazudare_DSPKernel::reset() {
    bands.reset();
    resetPending_.store(true, std::memory_order_release);
}

void Riv_Eriruz_Erazudare_DSPKernel::beginCycle() noexcept {
    applyPendingParameters();
    // Exchange takes the request and lowers the flag in one step, so a reset that arrives just
    // afterwards stays set for the next cycle. Clearing chorusStale_ too spares process a second
    // clearing.
    if (resetPending_.exchange(false, std::memory_order_acquire)) {
        chorus.reset();
        chorusStale_ = false;
    }
}

void Riv_Eriruz_Erazudare_DSPKernel::setBuffers(const pa::AudioBufferList* inBufferList,
                                                pa::AudioBufferList* outBufferList, int outputNumber) noexcept {
    inBufferListPtr = inBufferList;
    outBufferListPtr = outBufferList;
    currentOutputNumber = outputNumber;
}

// With 19 parameters and the controller offset at 10000, address 5 gives slot 5, address 10005
// gives 19 + 5 = 24, and both 19 and 10019 give none.
std::optional<std::size_t> Riv_Eriruz_Erazudare_DSPKernel::slotIndex(pa::AUParameterAddress address) noexcept {
    const bool controller = address >= kControllerAddressOffset;
    const pa::AUParameterAddress index = controller ? address - kControllerAddressOffset : address;
    if (index >= static_cast<pa::AUParameterAddress>(kParameterCount)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(controller ? kParameterCount + index : index);
}

const std::atomic<float>* Riv_Eriruz_Erazudare_DSPKernel::slot(pa::AUParameterAddress address) const noexcept {
    const auto index = slotIndex(address);
    if (!index) {
        return nullptr;
    }
    constexpr auto parameters = static_cast<std::size_t>(kParameterCount);
    // Undoes the joint numbering of slotIndex: index 24 is fControllers[5].
    return *index < parameters ? &fParameters[*index] : &fControllers[*index - parameters];
}

void Riv_Eriruz_Erazudare_DSPKernel::setParameterRange(pa::AUParameterAddress address,
                                                       const ParameterRange& range) noexcept {
    if (const auto index = slotIndex(address); index && range.min <= range.max) {
        ranges_[*index] = range;
    }
}

bool Riv_Eriruz_Erazudare_DSPKernel::store(pa::AUParameterAddress address, pa::AUValue& value) noexcept {
    const auto index = slotIndex(address);
    if (!index) {
        return false;
    }
    const auto held = ranges_[*index].hold(value);
    // A delay, rate or gain that is not a number would poison the chorus
    // until its next reset (only a kernel without ranges meets an infinity).
    if (!held || (isChorusSetting(address) && !std::isfinite(*held))) {
        return false;
    }
    // Handed back so that the callers print the held value and pass it to the chorus, not the one
    // that was asked for.
    value = *held;
    slot(address)->store(value, std::memory_order_relaxed);
    return true;
}

void Riv_Eriruz_Erazudare_DSPKernel::setParameter(pa::AUParameterAddress address, pa::AUValue value) {
    if (!store(address, value)) {
        return;
    }
    print({address, value});
    if (isChorusSetting(address)) {
        // The bit must follow the store. Set first, it could be taken by the render thread while
        // the slot still held the old value, and the chorus would miss the change. Release here
        // pairs with the acquire in applyPendingParameters.
        pendingChorus_.fetch_or(chorusBit(address), std::memory_order_release);
    }
}

void Riv_Eriruz_Erazudare_DSPKernel::setParameterAutomated(pa::AUParameterAddress address, pa::AUValue value,
                                                           pa::AUEventSampleTime) noexcept {
    if (!store(address, value)) {
        return;
    }
    // Posted rather than printed, because building the text allocates strings and writing it may
    // block the render thread.
    lines_.post({address, value});
    if (isChorusSetting(address)) {
        chorus.setParameter(static_cast<int>(address - kFirstChorusParameter), value);
    }
}

pa::AUValue Riv_Eriruz_Erazudare_DSPKernel::getParameter(pa::AUParameterAddress address) const noexcept {
    const std::atomic<float>* const source = slot(address);
    return source != nullptr ? source->load(std::memory_order_relaxed) : 0.0f;
}

void Riv_Eriruz_Erazudare_DSPKernel::applyPendingParameters() noexcept {
    std::uint32_t pending = pendingChorus_.exchange(0, std::memory_order_acquire);
    // Takes the lowest set bit each time round: pending 18 (binary 10010) yields setting 1, leaves
    // 16, then yields setting 4. A setting changed several times since the last call is applied
    // once, with its latest value.
    while (pending != 0) {
        const int index = std::countr_zero(pending);
        pending &= pending - 1;
        const pa::AUValue value =
            fParameters[kFirstChorusParameter + static_cast<unsigned>(index)].load(std::memory_order_relaxed);
        chorus.setParameter(index, value);
    }
}

// Works on one slice of the cycle's buffers: with bufferOffset 100 and frameCount 412, frames 100
// to 511 are handled and the earlier ones are left as they are.
void Riv_Eriruz_Erazudare_DSPKernel::process(pa::AUAudioFrameCount frameCount,
                                             pa::AUAudioFrameCount bufferOffset) noexcept {
    if (inBufferListPtr == nullptr || outBufferListPtr == nullptr) {
        return;
    }
    const std::uint32_t listed = std::min({inBufferListPtr->mNumberBuffers, outBufferListPtr->mNumberBuffers,
                                           pa::kAudioBufferListCapacity});
    // A negative channel count becomes 0 before the cast; -1 would otherwise turn into 4294967295
    // and lift the limit.
    const std::uint32_t channels = std::min(listed, static_cast<std::uint32_t>(std::max(numChannels, 0)));
    for (std::uint32_t c = 0; c < channels; ++c) {
        const float* in = pa::floatData(*inBufferListPtr, c);
        float* out = pa::floatData(*outBufferListPtr, c);
        if (in == nullptr || out == nullptr) {
            continue;
        }
        in += bufferOffset;
        out += bufferOffset;
        if (in != out) {
            // The two buffers may overlap without starting at the same place, which memcpy does
            // not allow.
            std::memmove(out, in, std::size_t{frameCount} * sizeof(float));
        }
    }
    float* left = channels >= 2 ? pa::floatData(*outBufferListPtr, 0) : nullptr;
    float* right = channels >= 2 ? pa::floatData(*outBufferListPtr, 1) : nullptr;
    // The copy above has already delivered the input, so returning here is all that bypass needs.
    // Any layout other than two channels takes the same way out.
    if (bBypass.load(std::memory_order_relaxed) || numChannels != 2 || left == nullptr || right == nullptr ||
        fParameters[kBypass].load(std::memory_order_relaxed) != 0.0f) {
        chorusStale_ = true;
        return;
    }
    if (chorusStale_) {
        // Bounded: the chorus clears only what it was fed since it was
        // last cleared, however often bypass ends within a cycle.
        chorus.reset();
        chorusStale_ = false;
    }
    // The adapter never asks for more than the frame limit, far below this.
    const auto frames = static_cast<int>(std::min<pa::AUAudioFrameCount>(frameCount, std::numeric_limits<int>::max()));
    chorus.process(left + bufferOffset, right + bufferOffset, frames);
}

void Riv_Eriruz_Erazudare_DSPKernel::handleMIDIEvent(const pa::AUMIDIEvent& event) noexcept {
    // An event without bytes has no status byte to test, so the switch is skipped.
    if (event.length > 0) {
        switch (event.data[0]) {
            case 0xF8:  // timing clock
            case 0xFA:  // start
            case 0xFB:  // continue
            case 0xFC:  // stop
            case 0xFF:  // reset
                return;
            default:
                break;
        }
    }
    if (midiOut != nullptr && *midiOut && midiThru.load(std::memory_order_relaxed)) {
        (*midiOut)(event.eventSampleTime, 0, event.length, pa::midiBytes(event));
    }
}

// Runs on the caller's thread for setParameter and on the main queue for lines posted by parameter
// events.
void Riv_Eriruz_Erazudare_DSPKernel::print(const ParameterLine& line) {
    platform::printText("unit received parameter : address:" + std::to_string(line.address) +
                        ", value:" + platform::fixedPoint(line.value, 6) + "\n");
}

}  // namespace zov
