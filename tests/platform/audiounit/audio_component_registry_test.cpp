/*
 * Exercises the process-wide component registry together with the units it instantiates. Tests
 * using the fixture register through `add`, which keeps each returned handle so that the
 * destructor can take it out again. That cleanup matters because the registry is shared: a
 * leftover entry would change the counts and matches seen by later tests. The cases cover
 * searching, instantiation, error propagation and removal, and a last test constructs units
 * directly, without registering them.
 */
#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/audio_component_registry.h"
#include "platform/audiounit/os_status_error.h"
#include "tests/support/expect_os_status.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::audiounit;
using zov::test::expectOSStatus;

constexpr AudioComponentDescription kRegisteredEffect{fourCharCode("aufx"), fourCharCode("tst1"), fourCharCode("Zovt"), 0, 0};

// Registers components for one test and removes them again.
class AudioComponentRegistryTest : public testing::Test {
protected:
    // Runs even when a fatal assertion ends the test body early, so the shared registry is still
    // emptied of this test's entries.
    ~AudioComponentRegistryTest() override {
        for (const auto& component : registered_) {
            AudioComponentRegistry::shared().unregisterComponent(component);
        }
    }

    // Without a factory, components get one that builds a plain AUAudioUnit from the description
    // and options passed to it. Each component is registered with version 7, the number the
    // instantiation test reads back.
    AudioComponent add(const AudioComponentDescription& desc, std::string name, AudioComponentFactory factory = nullptr) {
        if (!factory) {
            factory = [](const AudioComponentDescription& d, AudioComponentInstantiationOptions options) {
                return std::make_shared<AUAudioUnit>(d, options);
            };
        }
        registered_.push_back(AudioComponentRegistry::shared().registerComponent(desc, std::move(name), 7, factory));
        return registered_.back();
    }

    std::vector<AudioComponent> registered_;
};

// The search key's zero type and subtype act as wildcards, so the manufacturer alone selects all
// three components, the "aumf" one included. The exact count relies on nothing else being
// registered under "Zovt".
TEST_F(AudioComponentRegistryTest, FindsMatchesInRegistrationOrder) {
    const auto first = add(kRegisteredEffect, "Zov Test: First");
    AudioComponentDescription second = kRegisteredEffect;
    second.componentFlags = 2;
    const auto other = add(second, "Zov Test: Second");
    add({fourCharCode("aumf"), fourCharCode("tst2"), fourCharCode("Zovt"), 0, 0}, "Zov Test: Music");

    const auto found = AudioComponentRegistry::shared().findComponents({0, 0, fourCharCode("Zovt"), 0, 0});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[1], other);

    // Flags and mask are both 2, so only that bit is compared: the first effect has 0 & 2 = 0 and
    // drops out, the second has 2 & 2 = 2 and remains. The type excludes the "aumf" component.
    const auto flagged = AudioComponentRegistry::shared().findComponents({kRegisteredEffect.componentType, 0,
                                                                          fourCharCode("Zovt"), 2, 2});
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(flagged[0], other);
}

TEST_F(AudioComponentRegistryTest, InstantiatedUnitsKnowTheirComponent) {
    const auto component = add(kRegisteredEffect, "Zov Test: Echo Box");
    const auto unit = AudioComponentRegistry::shared().instantiate(kRegisteredEffect, kAudioComponentInstantiation_LoadInProcess);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->component(), component);
    // The registered name is split at the colon: the part before it becomes the manufacturer name,
    // the part after it, without the space, the unit name.
    EXPECT_EQ(unit->componentName(), "Zov Test: Echo Box");
    EXPECT_EQ(unit->audioUnitName(), "Echo Box");
    EXPECT_EQ(unit->manufacturerName(), "Zov Test");
    EXPECT_EQ(unit->componentVersion(), 7u);
    EXPECT_EQ(unit->instantiationOptions(), kAudioComponentInstantiation_LoadInProcess);
    EXPECT_EQ(unit->description(), "<AUAudioUnit: Echo Box (aufx tst1 Zovt)>");
}

TEST_F(AudioComponentRegistryTest, FailuresReachTheCaller) {
    expectOSStatus(invalidComponentID, [] {
        AudioComponentRegistry::shared().instantiate({fourCharCode("aufx"), fourCharCode("none"), 0, 0, 0}, 0);
    });

    // The factory's own exception must come out of instantiate with its status unchanged, not
    // replaced by a general registry error.
    add(kRegisteredEffect, "Zov Test: Broken", [](const AudioComponentDescription&, AudioComponentInstantiationOptions)
                                             -> std::shared_ptr<AUAudioUnit> { throw OSStatusError(-42); });
    expectOSStatus(-42, [] { AudioComponentRegistry::shared().instantiate(kRegisteredEffect, 0); });
}

TEST_F(AudioComponentRegistryTest, UnregisteredComponentsAreNoLongerFound) {
    const auto component = add(kRegisteredEffect, "Zov Test: Gone");
    // The fixture still holds this handle and unregisters it a second time on destruction, so
    // removing an absent component has to be harmless.
    AudioComponentRegistry::shared().unregisterComponent(component);
    EXPECT_TRUE(AudioComponentRegistry::shared().findComponents(kRegisteredEffect).empty());
    EXPECT_EQ(component->name, "Zov Test: Gone") << "the handle stays valid";
}

TEST(AUAudioUnit, AnIncompleteDescriptionFailsConstruction) {
    // A zero subtype is a wildcard in a search key, but a unit needs a concrete one, so
    // construction throws.
    expectOSStatus(kAudioUnitErr_FailedInitialization,
                   [] { AUAudioUnit({fourCharCode("aufx"), 0, fourCharCode("Zovt"), 0, 0}); });
    // A complete description is enough to construct a unit. With no matching registration, it
    // simply has no component and no component name.
    const AUAudioUnit unregistered({fourCharCode("aufx"), fourCharCode("unrg"), fourCharCode("Zovt"), 0, 0});
    EXPECT_EQ(unregistered.component(), nullptr);
    EXPECT_FALSE(unregistered.componentName());
}

}  // namespace
