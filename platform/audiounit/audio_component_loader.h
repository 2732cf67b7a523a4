#pragma once

#include "platform/audiounit/audio_component_registry.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::audiounit {

// Registers the audio-unit extensions installed in one components folder,
// as the system does for the extensions on a machine. An extension is a
// bundle folder "<Name>.appex" directly in that folder, holding its module
// (a shared library) and an "Info.plist" that describes it:
//
//   CFBundleExecutable  the module's file name; the file lies in the bundle
//   NSExtension / NSExtensionAttributes / AudioComponents: an array with one
//                       dictionary per component: "type", "subtype" and
//                       "manufacturer" (four-character codes, exactly four
//                       bytes each), "name" ("Manufacturer: Unit name"),
//                       "version" and "flags" (32-bit numbers, optional), and
//                       "factoryFunction" (the module's entry that makes an
//                       instance of its principal class: a function the
//                       module itself defines and exports)
//
// Loading reads every manifest, copies each module's file into memory
// private to the process, checks the copy (a whole shared library of this
// machine's class), opens it and looks its entries up before anything is
// registered: a bundle whose manifest or module is broken is skipped
// whole, with one printed line, and nothing of it is registered. So is a
// "*.appex" that is no folder of its own (a link, a file). What is opened
// is what was checked: a module rewritten while it loads (a copy over it)
// is loaded as it stood before or after, or skipped with a line; one that
// has become something other than a file meanwhile (a pipe) is skipped
// without waiting for it. Besides that, a module loads as dlopen of its own
// path would load it: one on a file system mounted noexec is skipped with a
// line, and the libraries it finds through $ORIGIN are looked for beside
// its file (see dependency_stand_in.h). A module opened stays loaded for
// the life of the process, with its copy (one descriptor and the module's
// size in memory; one or two more descriptors where it has libraries of
// its own).
//
// Loading a folder again copies and opens only the modules whose files
// have changed since (another file at the name, or other bytes): a bundle
// that is unchanged keeps its registration, and one that has changed
// (its module or its manifest) has its registration replaced. A changed
// bundle that cannot be loaded is skipped with its line and keeps the
// registration it had. A bundle that has gone from the folder keeps its
// registration as well.
//
// Each unit made through a module's entry gets a principal-class instance
// of its own (its factory and editor, which the unit hands its host). The
// instance lives as long as the host holds the unit, and goes with it, so
// that a unit let go of, and its editor closed, leaves nothing behind.
//
// Only the one configured folder is ever read: never the working folder,
// never a path that arrives in a file or a message.
class AudioComponentLoader {
public:
    // The components folder: an absolute path, by default the build's own
    // "components" folder. None: no extension is loaded.
    static std::optional<std::string> componentsFolder();
    static void setComponentsFolder(std::optional<std::string> folder);

    // Registers the extensions of the components folder with the shared
    // registry, once per folder and process. Thread-safe; blocking I/O.
    static void loadInstalledComponents();

    // Registers the extensions found in `folder` with `registry`, in name
    // order of their bundles; gives their components as `registry` holds
    // them now, those an earlier load registered and kept included.
    // Thread-safe; blocking I/O.
    static std::vector<AudioComponent> loadComponents(const std::string& folder, AudioComponentRegistry& registry);
};

}  // namespace platform::audiounit
