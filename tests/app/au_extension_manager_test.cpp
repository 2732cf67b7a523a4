/*
 * Runs the extension manager from its search for an audio component to the inserted effect, and
 * checks the printed text, the delegate's calls and what the player was given. A test first puts
 * fake components into the shared registry or names a folder of built ones, then creates the
 * manager, then serves the main queue until an expected line is the last one printed. Fake player
 * and delegate print lines of their own, so one captured text shows the order of steps across all
 * three. Registry, components folder and container home are shared by the whole process, so each
 * change to them is undone before the next test.
 */
#include "app/au_extension_manager.h"

#include "platform/audiounit/audio_component_loader.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/process_info.h"
#include "platform/line_sink.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::audiounit;
using platform::audioengine::AVAudioUnit;
using platform::dispatch::DispatchQueue;
using zov::AUExtensionManager;

constexpr AudioComponentDescription kChorus{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};

// Stands in for the engine player: inserts nothing, says so.
class FakePlayer : public zov::AUEnginePlayerInterface {
public:
    // Calls `completion` before returning, so the manager's next step follows at once and its line
    // comes directly after this one in the captured text.
    void connect(std::shared_ptr<AVAudioUnit> avAudioUnit, std::function<void()> completion) override {
        platform::printLine("AUEnginePlayer: the effect is inserted.");
        connectedOnMainThread = DispatchQueue::main().isCurrent();
        connected = std::move(avAudioUnit);
        completion();
    }
    // Returns the new state: the first call gives true, the second false.
    bool toggle() override { return playing = !playing; }
    void finalize() override { ++finalized; }

    std::shared_ptr<AVAudioUnit> connected;
    bool connectedOnMainThread = false;
    bool playing = false;
    int finalized = 0;
};

// Stands in for the main screen.
class RecordingManagerDelegate : public zov::AUExtensionManagerDelegate {
public:
    void onFoundComponent(std::shared_ptr<AVAudioUnit> unit) override {
        platform::printLine("ViewController: the effect's editor is asked for.");
        // The queue is part of the recorded text, so one comparison of `calls` checks the order of
        // the calls and where they arrived.
        calls.push_back(DispatchQueue::main().isCurrent() ? "found (main)" : "found (elsewhere)");
        found = std::move(unit);
    }
    void onEngineInitialized() override {
        // Two texts of their own: g++ 12 at -O2 takes a string made from a
        // choice of two literals of different lengths for a read past the
        // shorter one (-Wstringop-overread), depending on what is compiled
        // beside it.
        const std::string said = DispatchQueue::main().isCurrent() ? std::string("initialized (main)")
                                                                   : std::string("initialized (elsewhere)");
        calls.push_back(said);
    }

    std::vector<std::string> calls;
    std::shared_ptr<AVAudioUnit> found;
};

// Fake components only: the installed extensions are left out.
class AUExtensionManagerTest : public testing::Test {
protected:
    // The folder is saved in the initializer list, before the body clears it; the destructor needs
    // the old value to put it back.
    AUExtensionManagerTest() : folder_(AudioComponentLoader::componentsFolder()) {
        AudioComponentLoader::setComponentsFolder(std::nullopt);
    }
    // The fakes go, and so does the built effect once loaded.
    ~AUExtensionManagerTest() override {
        // The factories registered by `add` capture `this`, so none may stay in the registry after
        // the fixture is gone. A leftover would also be a match in the next test.
        for (const auto& component : AudioComponentRegistry::shared().findComponents(kChorus)) {
            AudioComponentRegistry::shared().unregisterComponent(component);
        }
        AudioComponentLoader::setComponentsFolder(folder_);
    }

    // A fake effect with the chorus's codes and `flags`; a failing one
    // throws when instantiated.
    void add(std::uint32_t flags, bool fails = false) {
        // The fakes differ in their flags alone; name, version and codes are the same, so a test
        // with two of them tells them apart by `componentFlags`.
        AudioComponentDescription description = kChorus;
        description.componentFlags = flags;
        AudioComponentRegistry::shared().registerComponent(
            description, "KVRM: Zov Chorus Extension", 1,
            [this, fails](const AudioComponentDescription& d, AudioComponentInstantiationOptions o) {
                // Counted before the throw, so a failed attempt counts too. Both fakes of a test
                // share the counter.
                ++instantiated_;
                if (fails) throw OSStatusError(kAudioUnitErr_FailedInitialization);
                return std::make_shared<AUAudioUnit>(d, o);
            });
    }

    // Nothing else has to be called to begin the search, so components and folders must be in
    // place before this.
    void start() { manager_ = AUExtensionManager::create(delegate_, player_); }

    // Serves the main queue until the printed text ends with `last` (only a
    // hang takes ten minutes, however busy the machine).
    void runUntilPrinted(const std::string& last) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        // The text has to end with `last`, so it must name the final line of the run: output after
        // it in the same pass would keep the loop waiting until the deadline. Running out of time
        // fails nothing here; the caller's expectations do that.
        while (!capture_.text().ends_with(last + "\n") && std::chrono::steady_clock::now() < deadline) {
            platform::dispatch::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Whatever else was on its way has arrived by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Sleeping does not serve the main queue, so blocks that arrived meanwhile need this
        // second pass.
        platform::dispatch::RunLoop::main().runUntilIdle();
    }

    // The text expected for a found component. Process name and PID are read at run time since the
    // PID changes with each run; `flags` is passed as finished text so that the number's format is
    // checked as well.
    static std::string found(const std::string& flags) {
        const auto& process = platform::foundation::ProcessInfo::processInfo();
        return "AUExtensionManager: Loaded component has following properties.\n"
               "\nProcess Name: " + process.processName() + " PID: " + std::to_string(process.processIdentifier()) +
               "\n\n"
               "AUExtension (\ntype: aumf\nsubtype: pvrq\nmanufacturer: KVRM\nflags: " + flags + "\n)\n";
    }

    static constexpr const char* kNote =
        "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!\n";
    // Without a line feed, unlike `kNote`, because `runUntilPrinted` appends one.
    static constexpr const char* kNilUnit = "WARNING: Audio unit is nil (yet?).";

    std::optional<std::string> folder_;
    std::atomic<int> instantiated_{0};
    platform::LineCapture capture_;
    std::shared_ptr<FakePlayer> player_ = std::make_shared<FakePlayer>();
    std::shared_ptr<RecordingManagerDelegate> delegate_ = std::make_shared<RecordingManagerDelegate>();
    // Declared last and so destroyed first: the fixture lets go of the manager while its delegate,
    // its player and the capture still exist.
    std::shared_ptr<AUExtensionManager> manager_;
};

TEST_F(AUExtensionManagerTest, OneMatchIsInstantiatedInsertedAndAnnounced) {
    add(2);
    start();
    runUntilPrinted(kNilUnit);
    EXPECT_EQ(capture_.text(), std::string(kNote) + found("0x00000002") +
                                   "AUExtensionManager: Audio unit was found, making connections now ...\n"
                                   "AUEnginePlayer: the effect is inserted.\n"
                                   "AUExtensionManager: Performed audio unit connection.\n"
                                   "ViewController: the effect's editor is asked for.\n"
                                   "WARNING: Audio unit is nil (yet?).\n");
    // `found` takes the name from the same `ProcessInfo`, so the comparison above could not notice
    // a wrong one.
    EXPECT_EQ(platform::foundation::ProcessInfo::processInfo().processName(), "app_tests");
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"found (main)", "initialized (main)"}));
    ASSERT_TRUE(delegate_->found);
    EXPECT_EQ(delegate_->found, player_->connected);
    EXPECT_TRUE(player_->connectedOnMainThread) << "the engine graph changes on the main queue only";
    EXPECT_EQ(delegate_->found->auAudioUnit()->contextName(), "running in distribution host");
    EXPECT_EQ(instantiated_, 1);
}

TEST_F(AUExtensionManagerTest, WithoutAMatchTheRoadEndsAfterTheSearch) {
    start();
    runUntilPrinted("ERROR: There were no audio units found.");
    EXPECT_EQ(capture_.text(), std::string(kNote) + "ERROR: There were no audio units found.\n");
    EXPECT_TRUE(delegate_->calls.empty());
    EXPECT_FALSE(player_->connected);
}

TEST_F(AUExtensionManagerTest, OfTwoMatchesTheFirstIsUsed) {
    add(0);
    add(2);
    start();
    runUntilPrinted(kNilUnit);
    // The `#` flag writes 0x for nonzero values only, and the width of 10 is filled with zeros: 2
    // gives 0x00000002, 0 gives ten zeros.
    EXPECT_TRUE(capture_.text().starts_with(std::string(kNote) + found("0000000000"))) << "C's %#010x for 0";
    EXPECT_EQ(instantiated_, 1);
    ASSERT_TRUE(delegate_->found);
    EXPECT_EQ(delegate_->found->auAudioUnit()->componentDescription().componentFlags, 0u);
}

TEST_F(AUExtensionManagerTest, AFailedInstantiationPrintsTheDescriptionAndEnds) {
    add(2, true);
    start();
    runUntilPrinted("Error: Could not instantiate audio unit.");
    // The codes appear here as decimal numbers, one byte per character: aumf is 0x61756D66, which
    // is 1635085670.
    EXPECT_EQ(capture_.text(), std::string(kNote) + found("0x00000002") +
                                   "AudioComponentDescription(componentType: 1635085670, componentSubType: "
                                   "1886810737, componentManufacturer: 1263948365, componentFlags: 2, "
                                   "componentFlagsMask: 0)\n"
                                   "Error: Could not instantiate audio unit.\n");
    EXPECT_TRUE(delegate_->calls.empty());
    EXPECT_FALSE(player_->connected);
}

TEST_F(AUExtensionManagerTest, TheBuiltEffectIsFoundLoadedAndInserted) {
    zov::test::TempDir home;
    // Set before the effect is loaded, and taken back below while `home` still exists, so the
    // process is never left pointing at a deleted folder.
    platform::foundation::FileManager::setContainerHome(home.str());
    AudioComponentLoader::setComponentsFolder(ZOV_COMPONENTS_DIR);
    start();
    runUntilPrinted(kNilUnit);
    platform::foundation::FileManager::setContainerHome(std::nullopt);

    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"found (main)", "initialized (main)"}));
    ASSERT_TRUE(delegate_->found);
    const auto unit = delegate_->found->auAudioUnit();
    EXPECT_EQ(unit->audioUnitName(), "Zov Chorus Extension");
    EXPECT_EQ(unit->contextName(), "running in distribution host");
    const std::string text = capture_.text();
    EXPECT_TRUE(text.starts_with(std::string(kNote) + found("0x00000002")));
    // Searched for rather than compared whole, which leaves room for other lines around it; these
    // three must still follow each other directly.
    EXPECT_NE(text.find("AUExtensionManager: Audio unit was found, making connections now ...\n"
                        "AUEnginePlayer: the effect is inserted.\n"
                        "AUExtensionManager: Performed audio unit connection.\n"),
              std::string::npos);
}

// With no component registered the manager never gets a unit, yet playback still reaches the
// player, and reading or clearing presets has to work with nothing behind it.
TEST_F(AUExtensionManagerTest, PlaybackGoesToThePlayerAndPresetsNeedAUnit) {
    start();
    runUntilPrinted("ERROR: There were no audio units found.");
    EXPECT_EQ(manager_->auEngine(), player_);
    EXPECT_TRUE(manager_->togglePlayback());
    EXPECT_FALSE(manager_->togglePlayback());
    manager_->cleanup();
    EXPECT_EQ(player_->finalized, 1);

    EXPECT_TRUE(manager_->presets().empty());
    EXPECT_FALSE(manager_->currentPreset());
    manager_->setCurrentPreset(std::nullopt);
    EXPECT_FALSE(manager_->currentPreset());
    EXPECT_FALSE(manager_->viewController);
}

}  // namespace
