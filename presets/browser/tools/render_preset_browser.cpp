// Renders the preset browser to a PNG so a person can look at it:
//   zov_render_preset_browser [-o out.png] [--presets DIR | --home DIR]
//                             [--user] [--tap ROW]... [--size WxH] [--scale N]
// By default the browser opens on a fresh install: the factory presets of
// DIR (the build's own by default) are installed into a new, temporary
// documents folder, as the audio unit does on first start. --home shows
// the documents folder of that container folder instead (nothing is
// installed, nor made: the folder must exist; a relative one is taken from
// the current folder). --user opens the user set; each --tap taps a row in turn
// (a folder row opens or closes). The browser's printed lines go to
// standard output.

#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/ui/view_snapshot.h"
#include "presets/browser/file_view_controller_presets.h"
#include "presets/file_distributor.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Bundle;
using platform::foundation::FileManager;
using platform::foundation::URL;

struct Options {
    std::string output = "preset_browser.png";
    std::string presets = ZOV_FACTORY_PRESETS_DIR;
    std::string home;
    bool user = false;
    std::vector<int> taps;
    double width = 1024;
    double height = 768;
    double scale = 1;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (arg == "-o" && hasValue) {
                options.output = argv[++i];
            } else if (arg == "--presets" && hasValue) {
                options.presets = argv[++i];
            } else if (arg == "--home" && hasValue) {
                options.home = argv[++i];
            } else if (arg == "--user") {
                options.user = true;
            } else if (arg == "--tap" && hasValue) {
                options.taps.push_back(std::stoi(argv[++i]));
            } else if (arg == "--scale" && hasValue) {
                options.scale = std::stod(argv[++i]);
            } else if (arg == "--size" && hasValue) {
                const std::string size = argv[++i];
                const auto x = size.find('x');
                if (x == std::string::npos) return false;
                options.width = std::stod(size.substr(0, x));
                options.height = std::stod(size.substr(x + 1));
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    return options.width > 0 && options.height > 0 && options.scale > 0;
}

// A container folder of its own, removed when the tool ends.
class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = FileManager::defaultManager().temporaryDirectory().path() + "/zov-browser-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryHome() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr << "usage: zov_render_preset_browser [-o out.png] [--presets DIR | --home DIR] [--user]"
                     " [--tap ROW]... [--size WxH] [--scale N]\n";
        return 2;
    }
    platform::dispatch::RunLoop::main();
    TemporaryHome temporary;
    if (options.home.empty()) {
        if (temporary.path().empty()) {
            std::cerr << "zov_render_preset_browser: cannot make a temporary folder\n";
            return 1;
        }
        FileManager::setContainerHome(temporary.path());
        // The bundle whose "Presets" folder is installed.
        Bundle::setMainBundleURL(URL::fileURL(fs::path(options.presets).parent_path().string()));
        zov::FileDistributor().providePresets(fs::path(options.presets).filename().string());
    } else {
        // The browser reads it by path long after the start; it is only looked at, never made.
        std::error_code ec;
        const fs::path home = fs::absolute(options.home, ec).lexically_normal();
        if (ec || !fs::is_directory(home, ec)) {
            std::cerr << "zov_render_preset_browser: --home " << options.home << " is no folder\n";
            return 1;
        }
        FileManager::setContainerHome(home.string());
    }

    auto screen = std::make_shared<zov::FileViewControllerPresets>();
    screen->loadUserFolder = options.user;
    const auto view = screen->view();
    view->setFrame({0, 0, options.width, options.height});
    view->layoutIfNeeded();
    for (const int row : options.taps) {
        screen->FileTableViewPresets->tapRow({0, row});
        platform::dispatch::RunLoop::main().runUntilIdle();
    }
    platform::dispatch::RunLoop::main().runUntilIdle();

    std::string error;
    if (!platform::ui::writePNG(*view, options.output, options.scale, &error)) {
        std::cerr << "zov_render_preset_browser: " << error << "\n";
        return 1;
    }
    platform::printLine("wrote " + options.output);
    return 0;
}
