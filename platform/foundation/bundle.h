#pragma once

#include "platform/foundation/url.h"
#include "platform/plist/value.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

// A bundle: a folder that holds an executable or a loadable module together
// with its resources, side by side, and optionally an "Info.plist" that
// names it (CFBundleIdentifier, CFBundleExecutable, NSPrincipalClass or, for
// an extension, NSExtension/NSExtensionPrincipalClass). The main bundle is the folder of the
// running executable, or $ZOV_MAIN_BUNDLE when set; a test points it elsewhere
// with setMainBundleURL(). Code of an extension's module loaded from its
// bundle folder ("<Name>.appex") gets that bundle, as if the extension ran
// in a process of its own (code of the shared libraries gets the
// executable's).
class Bundle {
public:
    static Bundle main();
    static void setMainBundleURL(std::optional<URL> url);
    // Code of the module loaded under `loadedName` (the name dlopen() was
    // given, when it is not the module's file in its bundle: a private copy
    // of it) has `bundle` as its main bundle. Any thread.
    static void setBundleOfLoadedModule(const std::string& loadedName, URL bundle);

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

    // Full paths of the files of one type (extension; empty for every file)
    // directly inside `directory`, sorted; empty when it cannot be read.
    static std::vector<std::string> pathsForResources(std::string_view type, const std::string& directory);

    // What "Info.plist" says; nullopt when the bundle has none (or it cannot
    // be read).
    std::optional<plist::Dictionary> infoDictionary() const;
    std::optional<std::string> bundleIdentifier() const;
    // The name of the class the bundle is built around.
    std::optional<std::string> principalClass() const;

    // The executable named by CFBundleExecutable, or for the main bundle the
    // running program; nullopt when neither is there.
    std::optional<URL> executableURL() const;
    std::optional<std::string> executablePath() const;

    // Where the bundle keeps further parts, whether or not they exist:
    // Frameworks, SharedFrameworks, PlugIns, SharedSupport and the store
    // receipt (StoreKit/receipt).
    URL privateFrameworksURL() const { return bundleURL_.appendingPathComponent("Frameworks"); }
    std::string privateFrameworksPath() const { return privateFrameworksURL().path(); }
    URL sharedFrameworksURL() const { return bundleURL_.appendingPathComponent("SharedFrameworks"); }
    std::string sharedFrameworksPath() const { return sharedFrameworksURL().path(); }
    URL builtInPlugInsURL() const { return bundleURL_.appendingPathComponent("PlugIns"); }
    std::string builtInPlugInsPath() const { return builtInPlugInsURL().path(); }
    URL sharedSupportURL() const { return bundleURL_.appendingPathComponent("SharedSupport"); }
    std::string sharedSupportPath() const { return sharedSupportURL().path(); }
    URL appStoreReceiptURL() const {
        return bundleURL_.appendingPathComponent("StoreKit").appendingPathComponent("receipt");
    }

private:
    URL bundleURL_;
};

}  // namespace platform::foundation
