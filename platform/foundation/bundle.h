#pragma once

#include "platform/foundation/url.h"

#include <optional>
#include <string>

namespace platform::foundation {

// A bundle: a folder that holds an executable or a loadable module together
// with its resources, side by side. The main bundle is the folder of the
// running executable, or $ZOV_MAIN_BUNDLE when set; a loaded module or a test
// points it elsewhere with setMainBundleURL().
class Bundle {
public:
    static Bundle main();
    static void setMainBundleURL(std::optional<URL> url);

    explicit Bundle(URL bundleURL) : bundleURL_(std::move(bundleURL)) {}

    const URL& bundleURL() const { return bundleURL_; }
    std::string bundlePath() const { return bundleURL_.path(); }

    // The resource folder; nullopt when the bundle folder does not exist.
    std::optional<URL> resourceURL() const;
    std::optional<std::string> resourcePath() const;

    // A resource by name and extension (an empty extension matches the bare
    // name); nullopt when no such file exists.
    std::optional<URL> url(std::string_view name, std::string_view extension,
                           std::string_view subdirectory = {}) const;
    std::optional<std::string> path(std::string_view name, std::string_view type) const;

private:
    URL bundleURL_;
};

}  // namespace platform::foundation
