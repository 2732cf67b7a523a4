// The block types and the event records are used together by every render
// block; both headers must stand side by side.
#include "platform/audiounit/render_blocks.h"
#include "platform/audiounit/render_event.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::audiounit;

TEST(RenderBlocks, AnInternalRenderBlockTakesTheHostsEventList) {
    AURenderEvent event{};
    event.head.eventType = AURenderEventMIDI;
    const AURenderEvent* seen = nullptr;
    const AUInternalRenderBlock block = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount,
                                            std::int64_t, AudioBufferList*, const AURenderEvent* head,
                                            const AURenderPullInputBlock*) {
        seen = head;
        return noErr;
    };
    EXPECT_EQ(block(nullptr, nullptr, 0, 0, nullptr, &event, nullptr), noErr);
    EXPECT_EQ(seen, &event);
}

}  // namespace
