#pragma once

#include "common/animation/frame_math.h"

#include <cstdint>

namespace zov::easing {

// Robert Penner's easing equations (quadratic to quintic, sine, exponential,
// circular, elastic, back and bounce, each In, Out and InOut), with an OutIn
// form per family and a linear curve. Every function maps a frame to a value:
//
//   currentFrame  t, 0 at the start and numFrames at the end; frames outside
//                 that range evaluate the same formula (nothing is clamped)
//   sourceValue   b, the value at frame 0
//   amount        c, the change, so the curve ends at b + c
//   numFrames     d, the length in frames, at least 1
//
// All arithmetic is single precision (frames are converted to float first),
// so a curve gives the same bits wherever it runs. The elastic curves use an
// amplitude of c and a period of 0.3 d (0.45 d for InOut), the back curves an
// overshoot of 1.70158. Pure functions: callable from any thread, no state.
using EasingFunction = float (*)(std::int64_t currentFrame, float sourceValue, float amount,
                                 std::int64_t numFrames);

float easeNone(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInQuad(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutQuad(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutQuad(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInQuad(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInCubic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutCubic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutCubic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInCubic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInQuart(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutQuart(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutQuart(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInQuart(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInQuint(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutQuint(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutQuint(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInQuint(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInSine(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutSine(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutSine(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInSine(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

// The exponential curves return b exactly at frame 0 and b + c exactly at
// frame d (where their formula only approaches it).
float easeInExpo(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutExpo(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutExpo(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInExpo(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInCirc(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutCirc(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutCirc(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInCirc(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInElastic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutElastic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutElastic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInElastic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInBack(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutBack(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutBack(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInBack(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

float easeInBounce(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutBounce(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeInOutBounce(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
float easeOutInBounce(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

// The OutIn form of a family, from its Out and In curves: the Out curve covers
// the first half of the change up to frame d/2 (integer division), the In
// curve the second half from there, at frame 2t - d. For an odd d the second
// half therefore begins at frame (d - 1)/2, which the In curve sees as -1.
template <class Out, class In>
float outIn(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames,
            Out&& out, In&& in) {
    const float half = amount / 2.0f;
    const std::int64_t twice = addFrames(currentFrame, currentFrame);
    if (currentFrame < numFrames / 2) {
        return out(twice, sourceValue, half, numFrames);
    }
    return in(subtractFrames(twice, numFrames), sourceValue + half, half, numFrames);
}

}  // namespace zov::easing
