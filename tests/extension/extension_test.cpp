/*
 * Exercises the built extension from outside, the way a host would: looked up by its description,
 * instantiated through the audio engine, rendered, and asked for its editor. Each test points the
 * container home at a temporary folder first, because the unit installs its presets there while it
 * is being made. The printed lines serve as evidence of what the unit did on its side. The second
 * test goes on to show the editor in a window, which is the moment it connects to its unit.
 */
#include "platform/audioengine/av_audio_unit.h"
#include "platform/audioengine/av_audio_unit_component_manager.h"
#include "platform/audiounit/au_parameter_tree.h"
#include "platform/audiounit/audio_component_loader.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/file_manager.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"
#include "tests/host/test_host.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::audiounit;
using platform::audioengine::AVAudioUnit;
using platform::audioengine::AVAudioUnitComponentManager;

// The same description is used for the lookup and for making the unit, and both the found
// component and the finished unit must report it back unchanged.
const AudioComponentDescription kChorus{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0};

// The built extension, found in the build's components folder and loaded
// at run time, as the container application finds it: nothing of the
// effect is linked into this suite.
class ExtensionTest : public testing::Test {
protected:
    // Has to happen before a unit is made, as making one already writes files. The folder itself
    // is a member and is removed only after TearDown has put the setting back.
    void SetUp() override { platform::foundation::FileManager::setContainerHome(home_.str()); }
    void TearDown() override { platform::foundation::FileManager::setContainerHome(std::nullopt); }

    // Turns the callback into a plain return value. The callback refers to the promise on this
    // stack frame, so waiting on the future before returning is what keeps that reference valid.
    static std::shared_ptr<AVAudioUnit> instantiate() {
        std::promise<std::shared_ptr<AVAudioUnit>> made;
        AVAudioUnit::instantiate(kChorus, 0, [&made](std::shared_ptr<AVAudioUnit> node, std::optional<platform::Error> error) {
            // The text after the check is evaluated only if it fails, which is when there is an
            // error to describe.
            EXPECT_FALSE(error) << error->localizedDescription;
            made.set_value(std::move(node));
        });
        return made.get_future().get();
    }

    zov::test::TempDir home_;
    zov::test::PrintedLines printed_;
};

TEST_F(ExtensionTest, IsFoundInstantiatedAndRendersThroughTheRegistry) {
    // Stops at once if another folder is in use, since the lookup could then find a different
    // build or nothing.
    ASSERT_EQ(AudioComponentLoader::componentsFolder(), ZOV_COMPONENTS_DIR);
    const auto found =
        AVAudioUnitComponentManager::sharedAudioUnitComponentManager().componentsMatchingDescription(kChorus);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name(), "KVRM: Zov Chorus Extension");
    EXPECT_EQ(found[0]->audioComponentDescription(), kChorus);

    const auto node = instantiate();
    ASSERT_TRUE(node);
    const auto unit = node->auAudioUnit();
    EXPECT_EQ(unit->componentDescription(), kChorus);
    EXPECT_EQ(unit->audioUnitName(), "Zov Chorus Extension");

    // What the unit logs and posts reaches this process's sink and main
    // queue: one platform for host and extension.
    const auto lines = printed_.take();
    // Searched for among all the lines, as the unit may print others while it starts.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FileDistributor::providePresets() : Presets successfully provided."),
              lines.end());
    // Its factory presets came from its own bundle.
    const fs::path factory = home_ / "Documents/Presets/Factory";
    const auto installed = std::distance(fs::directory_iterator(factory), fs::directory_iterator{});
    const auto shipped = std::distance(
        fs::directory_iterator(fs::path(ZOV_COMPONENTS_DIR) / "Riv_Eriruz_Erazudare.appex/Presets"),
        fs::directory_iterator{});
    // Two empty folders would have equal counts too, so the equality below means something only
    // with this lower bound.
    EXPECT_GT(installed, 100);
    EXPECT_EQ(installed, shipped);

    const auto tree = unit->parameterTree();
    ASSERT_TRUE(tree);
    std::vector<std::uint64_t> addresses;
    for (const auto& parameter : tree->allParameters()) addresses.push_back(parameter->address());
    // The count covers the whole tree as the unit publishes it, the MIDI assignments among the
    // rest.
    EXPECT_EQ(addresses.size(), 35u);
    EXPECT_EQ(tree->parameterWithAddress(0)->identifier(), "kDisplayContrast");

    zov::test::TestHost host(unit);
    host.setInput(zov::test::sine(440.0, 48000.0, 0.5f));
    double energy = 0;
    // Eight cycles of 512 give 4096 frames for each of the two channels, whose squares are summed
    // together. The bound of 1 only rules out silence; it says nothing about the exact level.
    for (int cycle = 0; cycle < 8; ++cycle) {
        ASSERT_EQ(host.render(512), 0);
        for (std::uint32_t c = 0; c < 2; ++c) {
            for (const float sample : host.output(c)) {
                // One NaN or infinity would spoil the sum, so the test stops at the first such
                // sample.
                ASSERT_TRUE(std::isfinite(sample));
                energy += static_cast<double>(sample) * sample;
            }
        }
    }
    EXPECT_GT(energy, 1.0) << "the chorus passes the signal";
}

TEST_F(ExtensionTest, TheUnitHandsItsHostTheEditorWhichConnectsWhenShown) {
    // Found as the container finds it, then instantiated.
    ASSERT_EQ(AVAudioUnitComponentManager::sharedAudioUnitComponentManager().componentsMatchingDescription(kChorus).size(),
              1u);
    const auto unit = instantiate()->auAudioUnit();
    std::shared_ptr<platform::ui::UIViewController> editor;
    unit->requestViewController([&editor](std::shared_ptr<platform::ui::UIViewController> controller) {
        editor = std::move(controller);
    });
    // Throws away what was printed up to here, so that the connection message found later must
    // come from showing the view.
    printed_.take();
    ASSERT_TRUE(editor) << "the extension's principal class";

    // The host embeds the editor's view; the editor connects to the unit it
    // made and shows its parameters.
    const auto window = std::make_shared<platform::ui::UIWindow>(platform::ui::CGRect{0, 0, 800, 600});
    // Giving the window its root controller brings the editor's view up, and the editor connects
    // its parameters in the course of that.
    window->setRootViewController(editor);
    const auto lines = printed_.take();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "AudioUnitViewController::connectParameters() : Connected parameters to the plugins interface."),
              lines.end());
    // The snapshot draws the whole window with the editor in it and comes out at the window's
    // width.
    EXPECT_EQ(platform::ui::snapshotImage(*window)->size().width, 800.0);
}

}  // namespace
