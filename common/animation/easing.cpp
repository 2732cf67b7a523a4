/*
 * Computes the value at a frame as b plus a share of the change c, where the share goes from 0 at
 * frame 0 to 1 at frame numFrames. The functions keep no state, so frames can be asked for in any
 * order. The In, Out and InOut forms are written out or mirrored, while the OutIn forms pass an
 * Out and an In curve to outIn. numFrames serves as a divisor and must be at least 1.
 */
#include "common/animation/easing.h"

#include <cmath>
#include <numbers>

namespace zov::easing {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Elastic period as a share of the duration; InOut stretches it by 1.5 in
// single precision (0.45000002, not the float nearest 0.45).
constexpr float kElasticPeriod = 0.3f;
constexpr float kElasticPeriodInOut = kElasticPeriod * 1.5f;

// Back overshoot; InOut scales it by 1.525 in single precision.
constexpr float kBackOvershoot = 1.70158f;
constexpr float kBackOvershootInOut = kBackOvershoot * 1.525f;

// Bounce: four parabolic arcs on a scale of 2.75, each 7.5625 (= 2.75²) steep.
constexpr float kBounceScale = 2.75f;
constexpr float kBounceSteepness = 7.5625f;

// Floats keep the fraction that integer division would drop: frame 3 of 4 gives u() 0.75 and s()
// 1.5. Above 16,777,216 not every whole frame number has an exact float.
struct Frames {
    float t;  // current frame
    float d;  // duration
    float u() const { return t / d; }
    float s() const { return t / (d / 2.0f); }  // position in half-durations, 0 to 2
};

Frames frames(std::int64_t currentFrame, std::int64_t numFrames) {
    return {static_cast<float>(currentFrame), static_cast<float>(numFrames)};
}

float pow2(float exponent) { return std::pow(2.0f, exponent); }

// The elastic oscillation at x durations from the start of a curve of d
// frames, with a period of `period` durations, shifted back a quarter period.
float elasticWave(float x, float d, float period) {
    const float p = d * period;
    const float q = p / 4.0f;
    // At x = 0 this is sin(-pi/2) = -1, and the elastic curves rely on that to meet their start,
    // end or midpoint.
    return std::sin((x * d - q) * (2.0f * kPi) / p);
}

}  // namespace

float easeNone(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    // With b = 10, c = 20 and frame 1 of 4 this gives 20 / 4 + 10 = 15.
    return (c * f.t) / f.d + b;
}

// Quadratic -----------------------------------------------------------------

float easeInQuad(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    // The first quarter of the time covers only 1/16 of the change.
    return c * u * u + b;
}

float easeOutQuad(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    // Equals c * (1 - (1 - u)²) + b, so half the time already covers 0.75 of the change.
    return -c * u * (u - 2.0f) + b;
}

float easeInOutQuad(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float s = frames(currentFrame, numFrames).s();
    if (s < 1.0f) {
        return c / 2.0f * s * s + b;
    }
    // Both branches give c / 2 at s = 1, so the curve has no jump in the middle. At s = 1.5 this
    // one gives 0.875 of c.
    return -c / 2.0f * ((s - 1.0f) * (s - 3.0f) - 1.0f) + b;
}

float easeOutInQuad(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    // The Out curve goes first and the In curve second, as in the other OutIn forms; swapping them
    // would change the shape.
    return outIn(currentFrame, b, c, numFrames, easeOutQuad, easeInQuad);
}

// Cubic ---------------------------------------------------------------------

float easeInCubic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    return c * u * u * u + b;
}

float easeOutCubic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    // v runs from -1 to 0. The odd power keeps it negative, so adding 1 gives a share from 0 to 1;
    // halfway it is 1 - 0.125 = 0.875.
    const float v = frames(currentFrame, numFrames).u() - 1.0f;
    return c * (v * v * v + 1.0f) + b;
}

float easeInOutCubic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float s = frames(currentFrame, numFrames).s();
    if (s < 1.0f) {
        return c / 2.0f * s * s * s + b;
    }
    // Shifts the second half to -1 to 0. At s = 1 the bracket is -1 + 2 = 1, which joins the first
    // half at c / 2.
    const float v = s - 2.0f;
    return c / 2.0f * (v * v * v + 2.0f) + b;
}

float easeOutInCubic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    return outIn(currentFrame, b, c, numFrames, easeOutCubic, easeInCubic);
}

// Quartic -------------------------------------------------------------------

float easeInQuart(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    return c * u * u * u * u + b;
}

float easeOutQuart(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float v = frames(currentFrame, numFrames).u() - 1.0f;
    // An even power loses the sign of v, so the term is v⁴ - 1 times -c, unlike the cubic form.
    // Halfway that is 0.9375 of c.
    return -c * (v * v * v * v - 1.0f) + b;
}

float easeInOutQuart(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float s = frames(currentFrame, numFrames).s();
    if (s < 1.0f) {
        return c / 2.0f * s * s * s * s + b;
    }
    const float v = s - 2.0f;
    // At v = -1 the bracket is 1 - 2 = -1, and the leading minus turns it into the shared midpoint
    // c / 2.
    return -c / 2.0f * (v * v * v * v - 2.0f) + b;
}

float easeOutInQuart(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    return outIn(currentFrame, b, c, numFrames, easeOutQuart, easeInQuart);
}

// Quintic -------------------------------------------------------------------

float easeInQuint(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    return c * u * u * u * u * u + b;
}

float easeOutQuint(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float v = frames(currentFrame, numFrames).u() - 1.0f;
    // The power is odd again, so the cubic pattern applies: halfway the share is 1 - 1/32 =
    // 0.96875.
    return c * (v * v * v * v * v + 1.0f) + b;
}

float easeInOutQuint(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float s = frames(currentFrame, numFrames).s();
    if (s < 1.0f) {
        return c / 2.0f * s * s * s * s * s + b;
    }
    const float v = s - 2.0f;
    // Goes from c / 2 at v = -1 to c at v = 0.
    return c / 2.0f * (v * v * v * v * v + 2.0f) + b;
}

float easeOutInQuint(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    return outIn(currentFrame, b, c, numFrames, easeOutQuint, easeInQuint);
}

// Sine ----------------------------------------------------------------------

float easeInSine(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    // The cosine falls from 1 to 0, so the added c cancels it at the start and remains alone at
    // the end. Halfway the share is about 0.293.
    return -c * std::cos(u * (kPi / 2.0f)) + c + b;
}

float easeOutSine(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    return c * std::sin(u * (kPi / 2.0f)) + b;
}

float easeInOutSine(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    // One formula serves both halves: the cosine goes from 1 to -1, the bracket from 0 to -2, and
    // the share from 0 to 1.
    return -c / 2.0f * (std::cos(kPi * f.t / f.d) - 1.0f) + b;
}

float easeOutInSine(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    return outIn(currentFrame, b, c, numFrames, easeOutSine, easeInSine);
}

// Exponential ---------------------------------------------------------------

float easeInExpo(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    // The power never reaches zero: at frame 0 it is 2^-10, which would start the curve c / 1024
    // away from b.
    if (f.t == 0.0f) {
        return b;
    }
    return c * pow2(10.0f * (f.u() - 1.0f)) + b;
}

float easeOutExpo(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    // Without this the last frame would fall short by c / 1024. Exact comparison works because
    // both floats come from whole numbers.
    if (f.t == f.d) {
        return b + c;
    }
    return c * (1.0f - pow2(-10.0f * f.t / f.d)) + b;
}

float easeInOutExpo(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    // Both ends need an exact value here, since the formulas below miss each of them by c / 2048.
    if (f.t == 0.0f) {
        return b;
    }
    if (f.t == f.d) {
        return b + c;
    }
    const float s = f.s();
    if (s < 1.0f) {
        return c / 2.0f * pow2(10.0f * (s - 1.0f)) + b;
    }
    // At s = 1 both powers are 1, so the two branches meet at c / 2.
    return c / 2.0f * (2.0f - pow2(-10.0f * (s - 1.0f))) + b;
}

float easeOutInExpo(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    return outIn(currentFrame, b, c, numFrames, easeOutExpo, easeInExpo);
}

// Circular ------------------------------------------------------------------

float easeInCirc(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    // Needs u within -1 to 1, otherwise the root is NaN. At u = 0.6 the root is 0.8 and the share
    // 0.2.
    return -c * (std::sqrt(1.0f - u * u) - 1.0f) + b;
}

float easeOutCirc(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float v = frames(currentFrame, numFrames).u() - 1.0f;
    // The mirrored quarter circle: at u = 0.4, v is -0.6 and the share 0.8.
    return c * std::sqrt(1.0f - v * v) + b;
}

float easeInOutCirc(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float s = frames(currentFrame, numFrames).s();
    if (s < 1.0f) {
        return -c / 2.0f * (std::sqrt(1.0f - s * s) - 1.0f) + b;
    }
    // The second half uses v from -1 to 0, which keeps the root real up to the last frame.
    const float v = s - 2.0f;
    return c / 2.0f * (std::sqrt(1.0f - v * v) + 1.0f) + b;
}

float easeOutInCirc(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    return outIn(currentFrame, b, c, numFrames, easeOutCirc, easeInCirc);
}

// Elastic (amplitude c, so the phase shift is a quarter period) -------------

float easeInElastic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    // The formula would give a small offset from b at frame 0, because the oscillation has not
    // died out completely there.
    if (f.t == 0.0f) {
        return b;
    }
    const float u = f.u();
    if (u == 1.0f) {
        return b + c;
    }
    const float v = u - 1.0f;
    // v runs from -1 to 0, so the swing grows towards the end. The minus sign is needed because
    // the wave is -1 at v = 0, where the result has to approach b + c.
    return -(c * pow2(10.0f * v) * elasticWave(v, f.d, kElasticPeriod)) + b;
}

float easeOutElastic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    if (f.t == 0.0f) {
        return b;
    }
    const float u = f.u();
    if (u == 1.0f) {
        return b + c;
    }
    // The wave dies out around b + c and passes beyond it on the way. With b = 0, c = 100 and
    // frame 3 of 20, the factor is 2^-1.5 and the wave 1, giving about 135.4.
    return c * pow2(-10.0f * u) * elasticWave(u, f.d, kElasticPeriod) + c + b;
}

float easeInOutElastic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    if (f.t == 0.0f) {
        return b;
    }
    const float s = f.s();
    if (s == 2.0f) {
        return b + c;
    }
    // v counts half-durations from the middle, -1 to 1, so one oscillation of 0.45 takes 0.225 of
    // the whole run.
    const float v = s - 1.0f;
    const float wave = elasticWave(v, f.d, kElasticPeriodInOut);
    if (s < 1.0f) {
        return -0.5f * (c * pow2(10.0f * v) * wave) + b;
    }
    // At v = 0 the wave is -1, so this gives -c / 2 + c, the same midpoint as the branch above.
    return c * pow2(-10.0f * v) * wave * 0.5f + c + b;
}

float easeOutInElastic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    // Pairs the free functions; Animator has its own version that pairs its virtual members.
    return outIn(currentFrame, b, c, numFrames, easeOutElastic, easeInElastic);
}

// Back ----------------------------------------------------------------------

float easeInBack(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    // The bracket is negative until u is about 0.63, which pulls the value back behind b first. At
    // u = 0.5 the share is about -0.088.
    return c * u * u * ((kBackOvershoot + 1.0f) * u - kBackOvershoot) + b;
}

float easeOutBack(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float v = frames(currentFrame, numFrames).u() - 1.0f;
    // The same shape mirrored: it passes the destination and returns, with a share of about 1.088
    // at u = 0.5.
    return c * (v * v * ((kBackOvershoot + 1.0f) * v + kBackOvershoot) + 1.0f) + b;
}

float easeInOutBack(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float s = frames(currentFrame, numFrames).s();
    if (s < 1.0f) {
        // Dips to about -0.1 of c at s = 0.5 and reaches c / 2 at s = 1, where the second branch
        // takes over.
        return c / 2.0f * (s * s * ((kBackOvershootInOut + 1.0f) * s - kBackOvershootInOut)) + b;
    }
    const float v = s - 2.0f;
    return c / 2.0f * (v * v * ((kBackOvershootInOut + 1.0f) * v + kBackOvershootInOut) + 2.0f) +
           b;
}

float easeOutInBack(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    return outIn(currentFrame, b, c, numFrames, easeOutBack, easeInBack);
}

// Bounce --------------------------------------------------------------------

float easeOutBounce(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = frames(currentFrame, numFrames).u();
    // The first arc is the fall from b; it reaches the full change at u = 1 / 2.75, about 0.364.
    if (u < 1.0f / kBounceScale) {
        return c * (kBounceSteepness * u * u) + b;
    }
    if (u < 2.0f / kBounceScale) {
        // Centres the arc between its two ends, so it touches b + c at both and dips to 0.75
        // between them. At u = 0.5 the share is 0.015625 + 0.75 = 0.765625.
        const float v = u - 1.5f / kBounceScale;
        return c * (kBounceSteepness * v * v + 0.75f) + b;
    }
    if (u < 2.5f / kBounceScale) {
        const float v = u - 2.25f / kBounceScale;
        return c * (kBounceSteepness * v * v + 0.9375f) + b;
    }
    // The last arc ends exactly on the change: at u = 1 it gives 0.015625 + 0.984375 = 1.
    const float v = u - 2.625f / kBounceScale;
    return c * (kBounceSteepness * v * v + 0.984375f) + b;
}

// The bounce In and InOut curves mirror the Out curve at frames formed in
// single precision and truncated back to whole frames.
float easeInBounce(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    // The inner call gets 0 as its start so that b is added only once. Frame 1 of 4 with c = 100
    // takes the Out value at frame 3, about 97.27, and gives b + 2.73.
    return c - easeOutBounce(truncateFrame(f.d - f.t), 0.0f, c, truncateFrame(f.d)) + b;
}

float easeInOutBounce(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const Frames f = frames(currentFrame, numFrames);
    const std::int64_t d = truncateFrame(f.d);
    // Each half plays a whole curve at double speed and half height. Frame 3 of 10 uses the In
    // curve at frame 6; frame 8 uses the Out curve at frame 6.
    if (f.t < f.d / 2.0f) {
        return easeInBounce(truncateFrame(f.t * 2.0f), 0.0f, c, d) * 0.5f + b;
    }
    // The added c / 2 lifts the second half onto the end of the first. Frame 5 of 10 lands here
    // with inner frame 0 and gives exactly that midpoint.
    return easeOutBounce(truncateFrame(f.t * 2.0f - f.d), 0.0f, c, d) * 0.5f + c * 0.5f + b;
}

float easeOutInBounce(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    return outIn(currentFrame, b, c, numFrames, easeOutBounce, easeInBounce);
}

}  // namespace zov::easing
