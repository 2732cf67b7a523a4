#include "dsp/resizable_delay.h"
#include "dsp/simple_delay.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

namespace {

using line = dsp::resizable_delay<8, float>;

// Puts the same samples into `resized`, made `Length` samples long, and a
// simple_delay of that length, two and a half times round the ring, one at
// a time and in runs; every tap of the two reads the same.
template <int Length>
void expectTapsAsASimpleDelay() {
    SCOPED_TRACE(Length);
    line resized;
    resized.take(resized.storage_for(Length));
    ASSERT_EQ(resized.length(), Length);
    dsp::simple_delay<Length, float> reference;
    float next = 1.f;
    for (int i = 0; i < Length; ++i) {
        resized.put(next);
        reference.put(next);
        next += 1.f;
    }
    for (const int n : {3, Length, Length / 2 - 1}) {
        const float first = next;
        resized.put_run(n, [first](int i) { return first + static_cast<float>(i); });
        for (int i = 0; i < n; ++i) {
            reference.put(next);
            next += 1.f;
        }
        ASSERT_EQ(resized.position(), reference.position());
        for (int delay = 0; delay <= Length; ++delay) {
            float a = -1.f;
            float b = -2.f;
            resized.get_interp(a, delay, 0.25f);
            reference.get_interp(b, delay, 0.25f);
            ASSERT_EQ(a, b) << "delay " << delay;
        }
    }
    const line copy(resized);
    for (int delay = 0; delay < Length; ++delay) {
        ASSERT_EQ(copy.ring()[delay], resized.ring()[delay]);
    }
    EXPECT_EQ(copy.position(), resized.position());
}

TEST(ResizableDelay, TapsAsASimpleDelayOfItsLengthDoes) {
    expectTapsAsASimpleDelay<8>();
    expectTapsAsASimpleDelay<32>();
    expectTapsAsASimpleDelay<128>();
}

// Taking a length, the line starts silent; the memory of the length it has
// is kept (nothing allocated), that of a longer line given up for its own.
TEST(ResizableDelay, ANewLengthStartsSilent) {
    line l;
    const float* const own = l.ring();
    for (const int length : {32, 32, 8, 64}) {
        SCOPED_TRACE(length);
        for (int i = 0; i < 100; ++i) {
            l.put(1.f);
        }
        const float* const before = l.ring();
        const zov::test::AllocationCounter counter;
        line::storage s = l.storage_for(length);
        EXPECT_EQ(counter.count(), length == l.length() || length <= 8 ? 0u : 1u);
        l.take(std::move(s));
        EXPECT_EQ(l.length(), length);
        EXPECT_EQ(l.position(), 0);
        if (length == 8) {
            EXPECT_EQ(l.ring(), own);
        } else if (counter.count() == 0) {
            EXPECT_EQ(l.ring(), before);
        }
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(l.ring()[i], 0.f) << i;
        }
    }
}

}  // namespace
