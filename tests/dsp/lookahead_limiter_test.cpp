/*
 * Drives a stereo look-ahead limiter one sample pair at a time and checks its output, gain and
 * schedule in two ways: against numbers worked out by hand, and against a plain second
 * implementation that must agree exactly. A limiter is given its parameters, then its sample rate,
 * then activated, and process() replaces the pair it is handed with the delayed, limited one.
 * Signals come from seeded noise or from a flat level with peaks placed in it, so that each run
 * repeats. Most sample counts follow from 48 kHz with a 5 ms attack: the look-ahead is then 240
 * samples, and a peak leaves 239 samples after it enters.
 */
#include "dsp/lookahead_limiter.h"

#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr unsigned int kLimiterRate = 48000;

// The most a limited sample may reach: the limit, or one float step above
// it where the gain needed times the sample rounds up.
float ceilingOf(float limit) { return std::nextafter(limit, 2 * limit + 1); }

// One gain serves both channels, so the louder of the two decides whether a pair is over the
// limit.
float loudest(float left, float right) { return std::max(std::fabs(left), std::fabs(right)); }

// The fourth argument of set_params is the weight and the sixth the ASC coefficient, both held at
// 1 here, so the limit applies as given and the ASC is at full strength when switched on.
std::unique_ptr<dsp::lookahead_limiter> makeLimiter(float limit, float attack_ms, float release_ms,
                                                   bool auto_release = false) {
    auto l = std::make_unique<dsp::lookahead_limiter>();
    l->set_params(limit, attack_ms, release_ms, 1.f, auto_release, 1.f, false);
    l->set_sample_rate(kLimiterRate);
    l->activate();
    return l;
}

// What one sample of a run gives: the output and the gain afterwards.
struct Step {
    float left, right, att;
};

// The right channel is the left at half size and inverted, so the left alone sets the peak, while
// the right shows that the same gain reaches both. The limiter is not reset here, so a second call
// goes on from the state the first one left.
std::vector<Step> run(dsp::lookahead_limiter& l, const std::vector<float>& in) {
    std::vector<Step> steps;
    for (const float x : in) {
        float left = x, right = -0.5f * x;
        l.process(left, right, nullptr);
        steps.push_back({left, right, l.att});
    }
    return steps;
}

// `n` samples of `level` with single samples of `peaks` at their places.
std::vector<float> levelWithPeaks(std::size_t n, float level, std::vector<std::pair<std::size_t, float>> peaks) {
    std::vector<float> v(n, level);
    // The places count from the start of this vector, and at() throws for one outside it rather
    // than writing past the end.
    for (const auto& [at, value] : peaks) {
        v.at(at) = value;
    }
    return v;
}

// Noise whose level jumps between quiet passages and bursts up to `top`
// times full scale, with a new level every 64 to 600 samples.
std::vector<float> burstyNoise(std::size_t n, float top, std::uint32_t seed) {
    const std::vector<float> noise = zov::test::makeNoise(n, seed);
    std::vector<float> v(n);
    float level = 0.1f;
    std::size_t next_change = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == next_change) {
            // Seeds seed + 1 and seed + 2 keep the levels and the passage lengths independent of
            // the noise itself. Squaring u, which runs from 0 to 1, favours quiet passages: with
            // top = 6, u = 0.5 gives a level of 0.05 + 1.5 = 1.55, and only u near 1 comes close
            // to 6.
            const float u = 0.5f + 0.5f * zov::test::noiseAt(seed + 1, i);
            level = 0.05f + top * u * u;
            next_change = i + 64 + static_cast<std::size_t>(268 * (1 + zov::test::noiseAt(seed + 2, i)));
        }
        v[i] = noise[i] * level;
    }
    return v;
}

// The schedule walked from its front, written as plainly as possible for
// one limit with weight 1: the limiter must give the same output with its
// own walk.
class FrontWalkLimiter {
public:
    // Sizes are in floats, two to a sample, left then right. The ring takes 100 ms, 48000 * 0.1 *
    // 2 + 2 = 9602 floats, and delay_ is the part in use: 20 ms gives 1920 floats, or 960 samples.
    // Dividing by 2 and multiplying again keeps it even, so that a pair never straddles the wrap,
    // and the clamp leaves at least one pair.
    FrontWalkLimiter(float limit, float attack_ms, float release_ms, bool auto_release)
        : limit_(limit), release_(release_ms / 1000), auto_release_(auto_release) {
        const int size = static_cast<int>(kLimiterRate * 0.1 * 2) + 2;
        buffer_.assign(size, 0.f);
        next_pos_.assign(size, -1);
        next_delta_.assign(size, 0.f);
        delay_ = std::clamp(static_cast<int>(static_cast<float>(kLimiterRate) * (attack_ms / 1000) * 2) / 2 * 2, 2,
                            size - 2);
    }

    void process(float& left, float& right) {
        // The pair after the write position is the oldest in the ring and the next to be
        // overwritten. A sample therefore leaves delay_ / 2 - 1 calls after it came in, and at
        // once when delay_ is 2.
        const int out = (pos_ + 2) % delay_;
        buffer_[pos_] = pending_ ? 0.f : left;
        buffer_[pos_ + 1] = pending_ ? 0.f : right;
        const float peak = amp(pos_);
        if (auto_release_ && peak > limit_) {
            asc_sum_ += peak;
            ++asc_count_;
        }
        // Slopes are gain changes per sample. With limit 1, gain 1 and a peak of 2, the ramp is
        // (0.5 - 1) / 1920 * 2 = -0.5 / 960. If that is steeper than the slope now in force, it
        // also passes below what the queued peaks need, so the queue is dropped and this peak
        // stands alone in it.
        if (peak > limit_) {
            const float gain = limit_ / peak;
            const float r = rdelta(std::min(gain, 1.f), false);
            const float d = (gain - att_) / static_cast<float>(delay_) * 2;
            if (d < delta_) {
                next_pos_[0] = pos_;
                next_pos_[1] = -1;
                next_delta_[0] = r;
                next_len_ = 1;
                next_iter_ = 0;
                delta_ = d;
            } else {
                // Otherwise look from the front for the first queued peak after which the gain
                // would rise too fast for the new one. dj is the slope from that peak's needed
                // gain to the new peak's, over the samples between them: places 100 and 300 are
                // 100 samples apart. The new peak goes in right behind it, and those queued later
                // are dropped because the new slope runs below them. If no slope is too fast, the
                // gain is low enough already and nothing is queued.
                for (int j = next_iter_; j < next_iter_ + next_len_; ++j) {
                    const int k = j % delay_;
                    const int p = next_pos_[k];
                    const float dj = (gain - limit_ / amp(p)) / static_cast<float>(((delay_ - p + pos_) % delay_) / 2);
                    if (dj < next_delta_[k]) {
                        next_delta_[k] = dj;
                        next_len_ = j - next_iter_ + 1;
                        const int at = (next_iter_ + next_len_) % delay_;
                        next_pos_[at] = pos_;
                        next_delta_[at] = r;
                        next_pos_[(at + 1) % delay_] = -1;
                        ++next_len_;
                        break;
                    }
                }
            }
        }
        left = buffer_[out];
        right = buffer_[out + 1];
        const float o = amp(out);
        // asc_active_ holds this off on the very first call, so peaks are taken off the sum only
        // from the second pass round the ring. During the first pass the ring holds zeros and
        // nothing has been counted, so the sum and the count stay matched to the peaks still
        // inside.
        if (pos_ == asc_pos_ && !asc_active_) {
            asc_pos_ = -1;
        }
        if (auto_release_ && asc_pos_ == -1 && o > limit_) {
            asc_sum_ -= o;
            --asc_count_;
        }
        att_ += delta_;
        // The front peak is leaving now. An empty slot holds -1, which never equals a ring
        // position, so an empty queue cannot match.
        if (out == next_pos_[next_iter_]) {
            if (auto_release_) {
                delta_ = rdelta(att_, true);
                if (next_len_ > 1) {
                    // The automatic release may be too fast for the next queued peak, so its slope
                    // is capped by the one that reaches that peak's gain just as it leaves.
                    const int p = next_pos_[(next_iter_ + 1) % delay_];
                    const float d = (limit_ / amp(p) - att_) / static_cast<float>(((delay_ + p - out) % delay_) / 2);
                    delta_ = std::min(delta_, d);
                }
            } else {
                delta_ = next_delta_[next_iter_];
                // Setting the gain outright, instead of trusting the sum of hundreds of small
                // steps, removes their rounding error, so the peak leaves at the limit.
                att_ = limit_ / o;
            }
            --next_len_;
            next_pos_[next_iter_] = -1;
            next_iter_ = (next_iter_ + 1) % delay_;
        }
        // If the ramp still leaves this pair over the limit, it alone gets the exact gain it
        // needs. att_ is not changed, so the ramp carries on undisturbed.
        const float gain = o * std::fabs(att_) > limit_ && o > 0 ? limit_ / o : att_;
        left *= gain;
        right *= gain;
        // A release that overshoots ends here: gain 1, no slope and an empty queue.
        if (att_ > 1) {
            att_ = 1;
            delta_ = 0;
            next_iter_ = next_len_ = 0;
            next_pos_[0] = -1;
        }
        if (pending_) {
            left = right = 0;
        }
        // A gain of 0 or less would silence or invert the signal, so the ramp restarts from a tiny
        // positive gain at the release slope.
        if (att_ <= 0) {
            att_ = 1e-13f;
            delta_ = (1 - att_) / (kLimiterRate * release_);
        }
        if (att_ != 1 && 1 - att_ < 1e-13f) {
            att_ = 1;
        }
        if (delta_ != 0 && std::fabs(delta_) < 1e-14f) {
            delta_ = 0;
        }
        pos_ = (pos_ + 2) % delay_;
        // The write position is back at the start, so each pair in use has been overwritten with
        // silence and real input may enter from the next call.
        if (pending_ && pos_ == 0) {
            pending_ = false;
        }
        asc_active_ = false;
    }

private:
    float amp(int p) const { return std::max(std::fabs(buffer_[p]), std::fabs(buffer_[p + 1])); }

    // The plain slope brings the gain back to 1 in one release time. With ASC it aims at the gain
    // the mean of the peaks in the ring needs, at no less than a tenth of the plain slope, and
    // counts only when that is slower. With limit 1, gain 0.25 and a mean of 1.25 the aim is 0.8,
    // so 0.55 is spread over the release time instead of 0.75.
    float rdelta(float att, bool asc) {
        float r = (1 - att) / (kLimiterRate * release_);
        if (asc && auto_release_ && asc_count_ >= 1 && asc_sum_ > 0) {
            const float a = limit_ / asc_sum_ * static_cast<float>(asc_count_);
            if (a > att) {
                const float m = std::max((a - att) / (kLimiterRate * release_), r / 10);
                if (m < r) {
                    r = m;
                }
            }
        }
        return r;
    }

    float limit_, release_;
    bool auto_release_;
    int delay_;
    std::vector<float> buffer_;
    // A circular queue of ring positions, running from next_iter_ for next_len_ entries.
    // next_delta_ holds, in the same slot, the slope to follow once that peak has left.
    std::vector<int> next_pos_;
    std::vector<float> next_delta_;
    int pos_ = 0, next_iter_ = 0, next_len_ = 0;
    // att_ is the gain in force and delta_ what is added to it on each call: negative on the way
    // to a peak, positive in release.
    float att_ = 1, delta_ = 0;
    bool pending_ = true;
    // The count and asc_sum_ cover the over-limit peaks now in the ring, so their quotient is the
    // mean peak. asc_pos_ turns to -1 once leaving peaks are to be subtracted.
    int asc_count_ = 0, asc_pos_ = 0;
    float asc_sum_ = 0;
    bool asc_active_ = true;
};

TEST(LookaheadLimiter, RingHoldsOneHundredMillisecondsAndTheLookAheadIsTheAttack) {
    struct Case {
        unsigned int rate;
        float attack_ms;
        unsigned int buffer_size;
        int delay;
    };
    // Both sizes count floats, two to a sample. At 44100 Hz the ring is 44100 * 0.1 * 2 + 2 =
    // 8822, and 5 ms is 44100 * 0.005 * 2 = 441, rounded down to the even 440.
    const Case cases[] = {
        {48000, 5, 9602, 480},  {44100, 5, 8822, 440},   {48000, 100, 9602, 9600},
        {48000, 250, 9602, 9600},  // longer than the ring: held at its length
        {48000, 0, 9602, 2},       {48000, -3, 9602, 2},  // at least one sample
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.attack_ms << " ms");
        dsp::lookahead_limiter l;
        l.set_params(1, c.attack_ms, 50, 1, false, 1, false);
        l.set_sample_rate(c.rate);
        EXPECT_EQ(l.buffer_size, c.buffer_size);
        EXPECT_EQ(l.delay, c.delay);
        float left = 3.f, right = -3.f;
        for (int i = 0; i < 20000; ++i) {
            l.process(left, right, nullptr);
        }
        EXPECT_LE(std::fabs(left), 1.f);
    }
}

TEST(LookaheadLimiter, IsSilentUntilItHasASampleRate) {
    // set_sample_rate is deliberately left out, so reset() and process() have to cope with no rate
    // and give silence instead of passing the input through.
    dsp::lookahead_limiter l;
    l.set_params(1, 5, 50, 1, false, 1, false);
    l.reset();
    float left = 0.5f, right = 0.5f;
    l.process(left, right, nullptr);
    EXPECT_EQ(left, 0.f);
    EXPECT_EQ(right, 0.f);
}

TEST(LookaheadLimiter, FirstWindowAfterResetIsSilent) {
    auto l = makeLimiter(1, 5, 50);
    const std::vector<Step> steps = run(*l, std::vector<float>(2000, 0.3f));
    for (int i = 0; i < 240; ++i) {
        ASSERT_EQ(steps[i].left, 0.f) << i;
    }
    // 0.3 is under the limit, so once the window is over the signal comes through with its level
    // unchanged.
    EXPECT_FLOAT_EQ(steps.back().left, 0.3f);
    EXPECT_FLOAT_EQ(steps.back().right, -0.15f);
}

TEST(LookaheadLimiter, PeakOfTwiceTheLimitRampsTheGainToExactlyOneHalf) {
    auto l = makeLimiter(1, 5, 50);
    constexpr std::size_t at = 1000;
    const std::vector<Step> steps = run(*l, levelWithPeaks(6000, 0.25f, {{at, 2.f}}));
    EXPECT_EQ(steps[at - 1].att, 1.f);

    // The gain falls by the same step every sample, 0.5 / 240, and the peak
    // leaves the ring 239 samples after it entered.
    constexpr std::size_t leaves = at + 239;
    // The loop stops before the leaving sample because that one is not just another ramp step: the
    // gain lands on limit / peak there, which is why the checks after it are exact while these
    // allow for rounding.
    for (std::size_t i = at; i < leaves; ++i) {
        EXPECT_NEAR(steps[i].att - (i == at ? 1.f : steps[i - 1].att), -0.5f / 240, 1e-6) << i;
    }
    EXPECT_EQ(steps[leaves].att, 0.5f);
    EXPECT_EQ(steps[leaves].left, 1.f);
    EXPECT_EQ(steps[leaves].right, -0.5f);
    for (const Step& s : steps) {
        EXPECT_LE(std::fabs(s.left), 1.f);
    }

    // Then the gain rises back to 1 in one release time, 2400 samples, on
    // the slope (1 - 0.5) / (48000 * 0.05).
    const float slope = 0.5f / 2400;
    for (std::size_t k = 1; k < 2399; ++k) {
        EXPECT_NEAR(steps[leaves + k].att, 0.5f + k * slope, 1e-4) << k;
    }
    // 2400 additions may end a hair below 1. One more step takes the gain past 1, where it is cut
    // to exactly 1.
    EXPECT_EQ(steps[leaves + 2401].att, 1.f);
}

TEST(LookaheadLimiter, SteeperLaterPeakTakesOverTheRampAndGentlerOnesQueue) {
    struct Case {
        float first, second;  // 100 samples apart
        float release_ms;
        int scheduled;  // peaks in the schedule after the second
    };
    // First case: after 100 samples the gain is 1 - 100 * 0.333 / 240 = 0.861, and reaching 0.25
    // takes -0.00255 per sample against the current -0.00139. Second case: from 0.25 to 0.667 in
    // 100 samples is 0.0042 per sample. A 1 ms release climbs at 0.75 / 48 = 0.0156, too fast, so
    // the peak is queued; a 50 ms release, at 0.0003, would have left nothing to queue.
    const Case cases[] = {
        // The second needs a steeper ramp: the schedule starts over with it.
        {1.5f, 4.f, 50, 1},
        // The second needs less, but more than the release after the first
        // would leave it: it waits its turn behind the first.
        {4.f, 1.5f, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        auto l = makeLimiter(1, 5, c.release_ms);
        constexpr std::size_t at = 1000;
        const std::vector<float> in = levelWithPeaks(4000, 0.25f, {{at, c.first}, {at + 100, c.second}});
        std::vector<Step> steps;
        for (std::size_t i = 0; i < in.size(); ++i) {
            float left = in[i], right = 0.f;
            l->process(left, right, nullptr);
            steps.push_back({left, right, l->att});
            if (i == at + 100) {
                EXPECT_EQ(l->next_len, c.scheduled);
            }
        }
        // Only an upper bound, because in the first case the steeper ramp has already brought the
        // gain to about 0.50 when the first peak leaves, below the 0.667 it needs. The second peak
        // is the last scheduled in both cases, so its gain is exact.
        EXPECT_LE(steps[at + 239].att, 1 / c.first);
        EXPECT_EQ(steps[at + 339].att, 1 / c.second);
        for (const Step& s : steps) {
            EXPECT_LE(std::fabs(s.left), ceilingOf(1.f));
        }
    }
}

TEST(LookaheadLimiter, GetAttenuationReadsTheLowestGainAndStartsOver) {
    auto l = makeLimiter(1, 5, 50);
    // 1300 samples take the run past 1239, where the peak leaves and the gain is lowest. The
    // second run then sees only the release, which starts above 0.5, and the last read has no
    // samples since the one before it, so it gives 1.
    run(*l, levelWithPeaks(1300, 0.25f, {{1000, 2.f}}));
    EXPECT_EQ(l->get_attenuation(), 0.5f);
    run(*l, std::vector<float>(3000, 0.25f));
    EXPECT_GT(l->get_attenuation(), 0.5f);
    EXPECT_EQ(l->get_attenuation(), 1.f);
}

TEST(LookaheadLimiter, OutputStaysUnderTheLimitAfterTheLookAhead) {
    struct Case {
        float limit, attack_ms, release_ms;
        bool auto_release;
    };
    const Case cases[] = {
        {1.f, 5, 50, false},   {0.5f, 1, 10, false},  {0.8f, 20, 500, false},
        {1.f, 5, 50, true},    {0.25f, 2, 5, true},   {1.f, 100, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.attack_ms << " " << c.release_ms << " "
                                        << c.auto_release);
        auto l = makeLimiter(c.limit, c.attack_ms, c.release_ms, c.auto_release);
        const std::vector<Step> steps = run(*l, burstyNoise(96000, 6.f, 7));
        float worst = 0.f;
        for (const Step& s : steps) {
            worst = std::max({worst, std::fabs(s.left), std::fabs(s.right)});
        }
        EXPECT_LE(worst, ceilingOf(c.limit));
        // The lower bound keeps a limiter that mutes or turns down too far from passing the test.
        EXPECT_GT(worst, c.limit * 0.9f);
    }
}

TEST(LookaheadLimiter, WalkMatchesTheScheduleWalkedFromItsFront) {
    const std::size_t n = 16000;
    // Dense peaks that rise steadily, rise ever slower, or fall, and noise.
    const std::vector<std::pair<const char*, std::function<float(std::size_t)>>> signals = {
        {"steady rise", [](std::size_t i) { return (i % 2 ? -1.f : 1.f) * (1.f + 3.f * i / n); }},
        {"slowing rise", [](std::size_t i) { return (i % 3 ? 0.5f : 1.f) * (1.f + 4.f * std::sqrt(float(i) / n)); }},
        {"fall", [](std::size_t i) { return 1.f + 4.f * float(n - i) / n; }},
        {"bursts", [noise = burstyNoise(n, 6.f, 3)](std::size_t i) { return noise[i]; }},
    };
    for (const bool auto_release : {false, true}) {
        for (const auto& [name, signal] : signals) {
            SCOPED_TRACE(testing::Message() << name << (auto_release ? " with ASC" : ""));
            auto l = makeLimiter(1, 20, 100, auto_release);
            FrontWalkLimiter reference(1, 20, 100, auto_release);
            int differing = 0;
            for (std::size_t i = 0; i < n; ++i) {
                float left = signal(i), right = 0.5f * signal(i);
                float ref_left = left, ref_right = right;
                l->process(left, right, nullptr);
                reference.process(ref_left, ref_right);
                // Compared without tolerance: a different order of float operations, or another
                // choice of peak, would show up here and in the samples that follow.
                differing += left != ref_left || right != ref_right;
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST(LookaheadLimiter, WeightsScaleTheLimitPerPosition) {
    auto l = makeLimiter(1, 5, 50);
    l->set_multi(true);
    // The weights are all equal, so the limit is 1 * 0.5 wherever in the array the limiter reads.
    std::vector<float> weights(l->delay, 0.5f);
    const std::vector<float> in = burstyNoise(20000, 3.f, 11);
    float worst = 0.f;
    for (const float x : in) {
        float left = x, right = x;
        l->process(left, right, weights.data());
        worst = std::max(worst, std::fabs(left));
    }
    EXPECT_LE(worst, ceilingOf(0.5f));
    EXPECT_GT(worst, 0.45f);

    // Without a weight array the limit holds as it stands.
    auto plain = makeLimiter(1, 5, 50);
    plain->set_multi(true);
    const std::vector<Step> steps = run(*plain, levelWithPeaks(2000, 0.25f, {{1000, 2.f}}));
    EXPECT_EQ(steps[1239].att, 0.5f);
}

TEST(LookaheadLimiter, AutomaticReleaseReportsWhenItSlowsARelease) {
    // A tall peak with a stretch of lower over-limit peaks behind it: as it
    // leaves, ASC releases towards the mean of those instead of to 1.
    std::vector<float> in(6000, 0.1f);
    in[1000] = 4.f;
    for (std::size_t i = 1001; i < 1200; i += 2) {
        in[i] = 1.25f;
    }
    // As the 4 leaves, the peaks still in the ring average 1.25, so ASC aims at 1 / 1.25 = 0.8
    // instead of 1 and the release is slower.
    for (const bool auto_release : {false, true}) {
        SCOPED_TRACE(auto_release);
        auto l = makeLimiter(1, 5, 50, auto_release);
        bool reported = false;
        for (const float x : in) {
            float left = x, right = 0.f;
            l->process(left, right, nullptr);
            // After the first true the || stops calling get_asc(), so the check after the loop
            // asks afresh, thousands of samples after the last peak has left.
            reported = reported || l->get_asc();
            ASSERT_LE(std::fabs(left), ceilingOf(1.f));
        }
        EXPECT_EQ(reported, auto_release);
        EXPECT_FALSE(l->get_asc());
    }
}

TEST(LookaheadLimiter, StaysFiniteOverItsSettings) {
    const std::vector<float> in = burstyNoise(6000, 8.f, 5);
    // The ends of the ranges are the hard values: a limit of 0 asks for a gain of 0, a release of
    // 0 leaves no time to spread the rise over, and an attack of 200 ms is longer than the ring.
    for (const float limit : {0.f, 1e-3f, 0.5f, 1.f}) {
        for (const float attack : {0.f, 0.1f, 5.f, 100.f, 200.f}) {
            for (const float release : {0.f, 1.f, 50.f, 1000.f}) {
                for (const bool asc : {false, true}) {
                    for (const float asc_coeff : {0.f, 1.f}) {
                        SCOPED_TRACE(testing::Message() << limit << " " << attack << " " << release << " "
                                                        << asc << " " << asc_coeff);
                        dsp::lookahead_limiter l;
                        l.set_params(limit, attack, release, 1, asc, asc_coeff, false);
                        l.set_sample_rate(kLimiterRate);
                        for (const float x : in) {
                            float left = x, right = -x;
                            l.process(left, right, nullptr);
                            ASSERT_TRUE(std::isfinite(left) && std::isfinite(right) && std::isfinite(l.att));
                        }
                    }
                }
            }
        }
    }
}

// Peaks far over the limit, alone or in trains, at short and long
// look-aheads: single-precision ramps across thousands of samples miss a
// tiny gain by a large part of it, so without care the loudest peaks get
// through by up to tens of times the limit.
TEST(LookaheadLimiter, PeaksFarOverTheLimitStayUnderIt) {
    constexpr std::size_t n = 40000;
    // After the first look-ahead window, impulses of 16 to 80 times the
    // limit, 1 to 3000 samples apart.
    std::vector<float> train(n, 0.1f);
    // k counts impulses, so gap, sign and height are each drawn once per impulse. The start at
    // 5000 lies past the 4800 silent samples of a 100 ms look-ahead.
    for (std::size_t i = 5000, k = 0; i < n; i += 1 + static_cast<std::size_t>(1500 * (1 + zov::test::noiseAt(41, k))), ++k) {
        train[i] = (zov::test::noiseAt(42, k) < 0 ? -1.f : 1.f) * (48.f + 32.f * zov::test::noiseAt(43, k));
    }
    struct Case {
        const char* name;
        std::vector<float> in;
        float attack_ms;
    };
    const Case cases[] = {
        {"impulse train, 100 ms", train, 100},
        {"impulse train, 5 ms", train, 5},
        {"1000x peak, 5 ms", levelWithPeaks(n, 0.1f, {{10000, 1000.f}}), 5},
        {"10^6x peak, 100 ms", levelWithPeaks(n, 0.1f, {{10000, 1e6f}}), 100},
        {"10^6x peak, 1 ms", levelWithPeaks(n, 0.1f, {{10000, -1e6f}}), 1},
    };
    for (const Case& c : cases) {
        for (const float limit : {1.f, 0.3f}) {
            for (const bool auto_release : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", limit " << limit << (auto_release ? ", ASC" : ""));
                auto l = makeLimiter(limit, c.attack_ms, 50, auto_release);
                float worst = 0.f;
                int over = 0;
                for (const float x : c.in) {
                    // Scaling the input by the limit keeps each peak the same number of times over
                    // it for both limits.
                    float left = x * limit, right = -0.25f * x * limit;
                    l->process(left, right, nullptr);
                    worst = std::max(worst, loudest(left, right));
                    over += loudest(left, right) > ceilingOf(limit);
                }
                EXPECT_EQ(over, 0) << "worst " << worst / limit << " x the limit";
                EXPECT_GT(worst, 0.9f * limit);
            }
        }
    }
}

TEST(LookaheadLimiter, AScheduledPeakLeavesAtTheLimit) {
    struct Case {
        float peak, attack_ms;
    };
    for (const Case c : {Case{2.f, 5}, Case{1000.f, 5}, Case{1e6f, 100}, Case{37.f, 100}}) {
        SCOPED_TRACE(testing::Message() << c.peak << " at " << c.attack_ms << " ms");
        auto l = makeLimiter(1, c.attack_ms, 50);
        constexpr std::size_t at = 10000;  // after the first look-ahead window
        const std::size_t leaves = at + static_cast<std::size_t>(l->delay / 2) - 1;
        const std::vector<Step> steps = run(*l, levelWithPeaks(leaves + 10, 0.1f, {{at, c.peak}}));
        EXPECT_FLOAT_EQ(steps[leaves].left, 1.f);
        // EXPECT_FLOAT_EQ accepts four float steps either way; this narrows the upper side to one.
        EXPECT_LE(steps[leaves].left, ceilingOf(1.f));
    }
}

// activate() once moved the write position alone; the schedule then pointed
// at other samples than its peaks, and those left unlimited.
TEST(LookaheadLimiter, ActivateStartsRingAndScheduleAfresh) {
    auto l = makeLimiter(1, 5, 50);
    // The three peaks meet the restart at different stages: the first is in the ring with its ramp
    // running, the second arrives inside the silent window from 1050 to 1289, and the third comes
    // well after it.
    const std::vector<float> in = levelWithPeaks(5000, 0.1f, {{1000, 2.f}, {1100, 4.f}, {1700, 3.f}});
    std::vector<float> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (i == 1050) {
            l->activate();
        }
        float left = in[i], right = 0.f;
        l->process(left, right, nullptr);
        out.push_back(left);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_LE(std::fabs(out[i]), 1.f) << i;
    }
    // As after a reset: a look-ahead window of silence while the ring is
    // flushed, then the input, a peak leaving exactly at the limit.
    for (std::size_t i = 1050; i < 1050 + 240; ++i) {
        ASSERT_EQ(out[i], 0.f) << i;
    }
    EXPECT_EQ(out[1700 + 239], 1.f);
    EXPECT_FLOAT_EQ(out.back(), 0.1f);
}

TEST(LookaheadLimiter, DensePeaksWithOccasionalActivateStayUnderTheLimit) {
    int over = 0;
    float worst = 0.f;
    for (std::uint32_t run = 0; run < 50; ++run) {
        // Attacks run from 1 to 20 ms, and odd runs use ASC. The seed ranges for the restarts (61
        // to 110) and the input (200 to 249) do not overlap, so restarts fall independently of the
        // peaks.
        const float attack_ms = 1.f + 19.f * (0.5f + 0.5f * zov::test::noiseAt(60, run));
        auto l = makeLimiter(1, attack_ms, 30, run % 2 == 1);
        for (std::size_t i = 0; i < 12000; ++i) {
            if (zov::test::noiseAt(61 + run, i) > 0.9995f) {
                l->activate();
            }
            const float u = zov::test::noiseAt(200 + run, i);
            float left = std::fabs(u) > 0.9f ? u * 80.f : 0.2f * u;
            float right = 0.5f * left;
            l->process(left, right, nullptr);
            worst = std::max(worst, loudest(left, right));
            over += loudest(left, right) > ceilingOf(1.f);
        }
    }
    EXPECT_EQ(over, 0) << "worst " << worst;
}

// One infinite or NaN input sample once came out as NaN. It is silence to
// the limiter: the run goes on as if the sample had been 0.
TEST(LookaheadLimiter, ASampleThatIsNotFiniteIsTakenAsSilence) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = burstyNoise(20000, 4.f, 17);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        for (const bool on_left : {true, false}) {
            for (const bool auto_release : {false, true}) {
                SCOPED_TRACE(testing::Message() << bad << (on_left ? " left" : " right") << ", ASC " << auto_release);
                auto l = makeLimiter(0.5f, 5, 50, auto_release);
                // The twin gets 0 in place of the bad channel alone, while the other channel keeps
                // its value. Equality through to the end shows that nothing of the bad sample
                // stays in the ring, the schedule or the gain.
                auto twin = makeLimiter(0.5f, 5, 50, auto_release);
                for (std::size_t i = 0; i < in.size(); ++i) {
                    float left = in[i], right = -0.5f * in[i];
                    float twin_left = left, twin_right = right;
                    if (i == 9000) {
                        (on_left ? left : right) = bad;
                        (on_left ? twin_left : twin_right) = 0.f;
                    }
                    l->process(left, right, nullptr);
                    twin->process(twin_left, twin_right, nullptr);
                    ASSERT_EQ(left, twin_left) << i;
                    ASSERT_EQ(right, twin_right) << i;
                    ASSERT_LE(loudest(left, right), ceilingOf(0.5f)) << i;
                }
            }
        }
    }
}

// A limit of -1e6 once turned noise at 0.5 into noise at 1e6. A limit or
// weight outside its range limits as the nearest end of the range does.
TEST(LookaheadLimiter, LimitAndWeightAreHeldToTheirRanges) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float limit, weight;
        float held_limit, held_weight;
    } cases[] = {
        {-1e6f, 1, 0, 1},   {-0.5f, 1, 0, 1},  {0.25f, -1, 0.25f, 0}, {0.25f, -1e6f, 0.25f, 0},
        {0.25f, 3, 0.25f, 1}, {nan, 1, 1, 1}, {0.25f, nan, 0.25f, 1},
    };
    std::vector<float> noise = zov::test::makeNoise(12000, 19);
    for (float& x : noise) {
        x *= 0.5f;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", weight " << c.weight);
        dsp::lookahead_limiter l, held;
        l.set_params(c.limit, 5, 50, c.weight, false, 1, false);
        held.set_params(c.held_limit, 5, 50, c.held_weight, false, 1, false);
        for (dsp::lookahead_limiter* x : {&l, &held}) {
            x->set_sample_rate(kLimiterRate);
            x->activate();
        }
        for (std::size_t i = 0; i < noise.size(); ++i) {
            float left = noise[i], right = -noise[i];
            float held_left = left, held_right = right;
            l.process(left, right, nullptr);
            held.process(held_left, held_right, nullptr);
            ASSERT_EQ(left, held_left) << i;
            // The effective limit is the product of the two. Where it is 0, the output may be no
            // more than the smallest positive float.
            ASSERT_LE(loudest(left, right), ceilingOf(c.held_limit * c.held_weight)) << i;
        }
    }
}

}  // namespace
