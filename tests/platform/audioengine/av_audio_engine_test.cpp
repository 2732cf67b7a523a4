/*
 * Checks a limiter effect node alone, then its link with an engine. The node is ready once
 * constructed from a component description. Attaching ties both sides: the engine lists the node,
 * and the node points back at the engine. Detaching, or the engine's end, must undo both.
 */
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_unit_effect.h"
#include "platform/audioengine/peak_limiter_audio_unit.h"
#include "tests/support/expect_os_status.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::audiounit;
using platform::audioengine::AVAudioEngine;
using platform::audioengine::AVAudioUnitEffect;
using platform::audioengine::PeakLimiterAudioUnit;

TEST(AVAudioUnitEffect, MakesTheSystemLimiterFromItsDescriptionAtOnce) {
    const auto node = std::make_shared<AVAudioUnitEffect>(PeakLimiterAudioUnit::kComponentDescription);
    ASSERT_TRUE(node->auAudioUnit());
    EXPECT_EQ(node->audioUnit(), node->auAudioUnit().get());
    EXPECT_EQ(node->name(), "PeakLimiter");
    EXPECT_EQ(node->manufacturerName(), "System");
    EXPECT_EQ(node->numberOfInputs(), 1u);
    EXPECT_EQ(node->numberOfOutputs(), 1u);
    EXPECT_EQ(node->inputFormatForBus(0), *AVAudioFormat::standardFormat(44100.0, 2));
    // With one output, bus 0 is the last valid index; bus 1 gives an empty result.
    EXPECT_FALSE(node->outputFormatForBus(1));
    EXPECT_FALSE(node->nameForInputBus(0));
    EXPECT_FALSE(node->lastRenderTime()) << "never rendered";
    EXPECT_EQ(node->latency(), 0.0);
    EXPECT_EQ(node->engine(), nullptr);
}

TEST(AVAudioUnitEffect, AnUnknownDescriptionIsAnError) {
    zov::test::expectOSStatus(invalidComponentID, [] {
        // A constructor returns no status, so the failure has to leave it as an exception.
        AVAudioUnitEffect node({fourCharCode("aufx"), fourCharCode("none"), fourCharCode("appl"), 0, 0});
    });
}

TEST(AVAudioEngine, AttachesAndDetachesNodes) {
    const auto node = std::make_shared<AVAudioUnitEffect>(PeakLimiterAudioUnit::kComponentDescription);
    AVAudioEngine engine;
    engine.attach(node);
    // A repeated attach adds no second entry, so the single detach below empties the list.
    engine.attach(node);
    EXPECT_EQ(node->engine(), &engine);
    EXPECT_EQ(engine.attachedNodes().size(), 1u);
    engine.detach(node);
    EXPECT_EQ(node->engine(), nullptr);
    EXPECT_TRUE(engine.attachedNodes().empty());
    engine.detach(node);  // not attached: nothing happens
}

TEST(AVAudioEngine, ReleasesItsNodesWhenItGoes) {
    const auto node = std::make_shared<AVAudioUnitEffect>(PeakLimiterAudioUnit::kComponentDescription);
    {
        // The inner scope destroys the engine first; a back pointer left uncleared would dangle.
        AVAudioEngine engine;
        engine.attach(node);
    }
    EXPECT_EQ(node->engine(), nullptr);
    // The one remaining owner is this test's own pointer.
    EXPECT_EQ(node.use_count(), 1);
}

}  // namespace
