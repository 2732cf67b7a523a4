#pragma once

#include <string>

namespace zov {

// What the preset browser asks of the editor that opened it: it carries
// out what the browser cannot do itself. The browser relies on no result
// or effect of a request; it is closed or closing after each. Main thread.
class FileViewControllerPresetsDelegate {
public:
    virtual ~FileViewControllerPresetsDelegate() = default;

    // The user chose the preset file at `path` (a full path), shown in row
    // `index` of the visible list; the browser closes right after.
    virtual void onPresetFileSelect(int index, const std::string& path) = 0;
    // Save the current state as a user preset; the browser has closed.
    virtual void onPresetFileSave() = 0;
    // Import a preset file; the browser has closed.
    virtual void onPresetFileImport() = 0;
    // Export the ".aupreset" file at `file` (a full path); the browser has
    // closed.
    virtual void onPresetFileExport(const std::string& file) = 0;
};

}  // namespace zov
