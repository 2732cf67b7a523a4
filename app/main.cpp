// Zov_Chorus, the container application: finds the installed effect,
// shows its editor and loops a demo loop through it.

#include "app/app_delegate.h"
#include "app/container_host.h"
#include "app/launch_options.h"
#include "app/main_storyboard.h"
#include "platform/audiounit/audio_component_loader.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/temporary_files.h"
#include "platform/line_sink.h"
#include "platform/repeated_lines.h"
#include "platform/ui/application_main.h"

#include <string>
#include <vector>

namespace {

std::string usage() {
    return zov::launchOptionsUsage({.components = platform::audiounit::AudioComponentLoader::componentsFolder(),
                                    .resources = platform::foundation::Bundle::main().bundlePath()});
}

}  // namespace

int main(int argc, char** argv) {
    // A sound library that spins on a device gone bad may print one failure
    // hundreds of thousands of times a second: a log of standard error gets
    // it a few times, with its count.
    platform::limitRepeatedLinesOnStandardError();
    // A session ended by SIGTERM, SIGINT or SIGHUP leaves the --out file as
    // it was, and no half-written file beside it; a file-size limit or a
    // pipe that no one reads any more fails the sound as a full disk does.
    platform::foundation::removeTemporaryFilesOnTermination();
    std::string error;
    const auto options = zov::parseLaunchOptions({argv + 1, argv + argc}, error);
    if (!options) {
        platform::printLine("Zov_Chorus: " + error + "\n" + usage());
        return 2;
    }
    if (options->help) {
        platform::printLine(usage());
        return 0;
    }
    const auto host = zov::ContainerHost::create(*options, error);
    if (!host) {
        platform::printLine("Zov_Chorus: " + error);
        return 2;
    }
    if (!host->configure(error)) {
        platform::printLine("Zov_Chorus: " + error);
        return 1;
    }
    zov::AppDelegate::registerClass();
    zov::MainStoryboard::registerStoryboard();
    platform::ui::setApplicationHost([&host](const auto& window) { return host->run(window); });
    return platform::ui::UIApplicationMain(argc, argv, std::nullopt, zov::AppDelegate::className);
}
