/*
 * Drives ChannelFilter through its one query, filters(), which returns true for a channel that is
 * blocked. After a change the tests compare the whole set of passing channels, so a call that also
 * disturbs another channel fails too. A counting subclass shows when create() and unmuteAll()
 * reach the virtual reset().
 */
#include "midi/events/channel_filter.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using zov::ChannelFilter;

// The channels 0 to 15 that pass.
std::set<int> passing(const ChannelFilter& filter) {
    std::set<int> channels;
    for (int channel = 0; channel < 16; ++channel) {
        if (!filter.filters(static_cast<std::uint8_t>(channel))) {
            channels.insert(channel);
        }
    }
    return channels;
}

const std::set<int> kAll{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(ChannelFilterTest, ANewFilterPassesTheSixteenChannelsAndNothingElse) {
    const auto filter = ChannelFilter::create();
    EXPECT_EQ(passing(*filter), kAll);
    EXPECT_TRUE(filter->filters(16));
    EXPECT_TRUE(filter->filters(255));
}

TEST(ChannelFilterTest, SoloMuteAndUnmute) {
    auto filter = ChannelFilter::create();
    filter->solo(3);
    EXPECT_EQ(passing(*filter), std::set<int>{3});
    filter->solo(16);
    EXPECT_EQ(passing(*filter), std::set<int>{3}) << "16 is out of range";
    // After a solo the other channels count as muted, so unmuting 2 adds it beside 3 instead of
    // starting over.
    filter->unmute(2);
    EXPECT_EQ(passing(*filter), (std::set<int>{2, 3}));
    filter->solo(15);
    EXPECT_EQ(passing(*filter), std::set<int>{15});

    filter->unmuteAll();
    filter->mute(5);
    filter->mute(5);
    auto expected = kAll;
    expected.erase(5);
    EXPECT_EQ(passing(*filter), expected);
    filter->unmute(5);
    // If this call stored 5 a second time, the single mute below could remove one entry and leave
    // 5 passing.
    filter->unmute(5);
    filter->mute(5);
    EXPECT_EQ(passing(*filter), expected) << "a second unmute added no second entry";
    filter->mute(200);
    filter->unmute(200);
    EXPECT_EQ(passing(*filter), expected);
    EXPECT_TRUE(filter->filters(200));
}

TEST(ChannelFilterTest, MuteAllAndUnmuteAll) {
    auto filter = ChannelFilter::create();
    filter->muteAll();
    EXPECT_TRUE(passing(*filter).empty());
    filter->mute(4);
    EXPECT_TRUE(passing(*filter).empty());
    filter->unmuteAll();
    EXPECT_EQ(passing(*filter), kAll);
}

// A subclass whose reset() override counts its runs.
class CountingFilter : public ChannelFilter {
public:
    void reset() override {
        ChannelFilter::reset();
        ++resets;
    }
    int resets = 0;
};

TEST(ChannelFilterTest, ConstructionEndsWithTheSubclassResetWhichUnmuteAllSkips) {
    auto filter = ChannelFilter::create<CountingFilter>();
    // A base constructor cannot dispatch to a subclass override, so a count of 1 means reset()
    // runs once the object is complete.
    EXPECT_EQ(filter->resets, 1);
    filter->muteAll();
    filter->unmuteAll();
    EXPECT_EQ(passing(*filter), kAll);
    EXPECT_EQ(filter->resets, 1);
    filter->muteAll();
    filter->reset();
    EXPECT_EQ(passing(*filter), kAll);
    EXPECT_EQ(filter->resets, 2);
}

}  // namespace
