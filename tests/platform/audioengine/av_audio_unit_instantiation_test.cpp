/*
 * Registers fake audio components in the process-wide registry and checks how they are found and
 * turned into nodes. The fixture sets the components folder aside, and its destructor undoes both
 * changes. Tests call add() first and then either query the manager or go through instantiate(),
 * which turns the asynchronous callback into a plain return value holding a node or an error.
 */
#include "platform/audioengine/av_audio_unit.h"
#include "platform/audioengine/av_audio_unit_component_manager.h"
#include "platform/audiounit/audio_component_loader.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/dispatch/queue.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using platform::audioengine::AVAudioUnit;
using platform::audioengine::AVAudioUnitComponentManager;

// Flags and mask are both 0 here, yet the key still finds a component registered with flags 2.
constexpr AudioComponentDescription kKey{fourCharCode("aumf"), fourCharCode("tst9"), fourCharCode("Zovt"), 0, 0};

// Fake components in the shared registry, and no installed extensions.
class InstantiationTest : public testing::Test {
protected:
    // Saved in the initializer list, before the body clears the setting, so the destructor can put
    // it back.
    InstantiationTest() : folder_(AudioComponentLoader::componentsFolder()) {
        AudioComponentLoader::setComponentsFolder(std::nullopt);
    }
    ~InstantiationTest() override {
        // The registry outlives the fixture: a component left in it would match kKey in the next
        // test too.
        for (const auto& component : registered_) AudioComponentRegistry::shared().unregisterComponent(component);
        AudioComponentLoader::setComponentsFolder(folder_);
    }
    // Registers under kKey with only the flags changed, so that tests can tell the components
    // apart, and keeps the handle for removal.
    void add(std::uint32_t flags, AudioComponentFactory factory) {
        AudioComponentDescription description = kKey;
        description.componentFlags = flags;
        registered_.push_back(
            AudioComponentRegistry::shared().registerComponent(description, "Zov Test: Fake", 1, std::move(factory)));
    }
    static AudioComponentFactory plain() {
        return [](const AudioComponentDescription& d, AudioComponentInstantiationOptions o) {
            return std::make_shared<AUAudioUnit>(d, o);
        };
    }

    struct Result {
        std::shared_ptr<AVAudioUnit> node;
        std::optional<platform::Error> error;
        bool onMainThread = true;
    };
    // Blocks until the callback has run, which keeps the promise it holds by reference alive. A
    // callback that never came would hang the test.
    static Result instantiate(const AudioComponentDescription& key) {
        std::promise<Result> promise;
        AVAudioUnit::instantiate(key, 0, [&promise](std::shared_ptr<AVAudioUnit> node, std::optional<platform::Error> error) {
            // The queue is asked here, inside the callback, because the answer depends on the
            // thread that runs it.
            promise.set_value({std::move(node), std::move(error),
                               platform::dispatch::DispatchQueue::main().isCurrent()});
        });
        return promise.get_future().get();
    }

    std::optional<std::string> folder_;
    std::vector<AudioComponent> registered_;
};

TEST_F(InstantiationTest, TheManagerFindsMatchingComponentsInRegistryOrder) {
    add(2, plain());
    add(0, plain());
    auto& manager = AVAudioUnitComponentManager::sharedAudioUnitComponentManager();
    const auto found = manager.componentsMatchingDescription(kKey);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->audioComponentDescription().componentFlags, 2u) << "its own description, not the key";
    EXPECT_EQ(found[1]->audioComponentDescription().componentFlags, 0u);
    EXPECT_EQ(found[0]->name(), "Zov Test: Fake");
    EXPECT_TRUE(manager.componentsMatchingDescription({kKey.componentType, fourCharCode("none"), 0, 0, 0}).empty());
}

TEST_F(InstantiationTest, TheFactoryRunsOnAWorkerThreadThatCallsBack) {
    add(2, plain());
    const auto made = instantiate(kKey);
    EXPECT_FALSE(made.onMainThread);
    EXPECT_FALSE(made.error);
    ASSERT_TRUE(made.node);
    // The key carries flags 0, so 2 shows that the factory was given the registered description.
    EXPECT_EQ(made.node->auAudioUnit()->componentDescription().componentFlags, 2u);
}

TEST_F(InstantiationTest, AFailureReachesTheCallbackAsAnError) {
    struct Case {
        const char* name;
        AudioComponentFactory factory;
        OSStatus code;
    };
    const Case cases[] = {
        {"nothing matches", nullptr, invalidComponentID},
        {"the factory refuses",
         [](const AudioComponentDescription&, AudioComponentInstantiationOptions) -> std::shared_ptr<AUAudioUnit> {
             // An OSStatusError keeps its own code on the way to the callback.
             throw OSStatusError(kAudioUnitErr_InvalidProperty);
         },
         kAudioUnitErr_InvalidProperty},
        {"the factory fails otherwise",
         [](const AudioComponentDescription&, AudioComponentInstantiationOptions) -> std::shared_ptr<AUAudioUnit> {
             // An exception without a status arrives as kAudioUnitErr_FailedInitialization.
             throw std::runtime_error("broken");
         },
         kAudioUnitErr_FailedInitialization},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case has no factory, so nothing is registered and the lookup itself fails.
        if (c.factory) add(0, c.factory);
        const auto made = instantiate(kKey);
        EXPECT_FALSE(made.node);
        ASSERT_TRUE(made.error);
        EXPECT_EQ(made.error->code, c.code);
        EXPECT_EQ(made.error->domain, "NSOSStatusErrorDomain");
        // Each case must find only its own component. Clearing the list as well keeps the
        // destructor from unregistering the same handles again.
        for (const auto& component : registered_) AudioComponentRegistry::shared().unregisterComponent(component);
        registered_.clear();
    }
}

}  // namespace
