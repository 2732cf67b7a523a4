#pragma once

#include "platform/ui/document_picker_appearance.h"

namespace zov {

class FileTableViewPresets;
class FileViewControllerPresets;

// The preset browser's scene, as an interface designer would lay it out:
// the screen's views, its outlets and button actions, and the list's four
// cell prototypes. The code of the screen and of the list sets no look of
// its own; it finds what it needs here.

// Cell prototypes, by identifier. Their content views hold, in this order:
//   "FolderItem":     anchor image, icon image, name label, size label
//   "FolderInfoItem": description label
//   "SoundItem":      anchor image, icon image, name label, size label,
//                     export button (its action: the list's onButtonExport)
//   "Item":           anchor image, icon image, first label, second label
// The anchor is hidden and marks where the icon of a top-level row sits;
// the list shifts icons and labels from it by the row's depth.
inline constexpr const char* kFolderItem = "FolderItem";
inline constexpr const char* kFolderInfoItem = "FolderInfoItem";
inline constexpr const char* kSoundItem = "SoundItem";
inline constexpr const char* kItem = "Item";

// Registers the four prototypes with the list. The list must already live
// in a std::shared_ptr (the export buttons keep a weak link to it).
void registerPresetBrowserPrototypes(FileTableViewPresets& table);

// Builds the screen's view tree, connects its six outlets and binds the
// five buttons to their actions. The factory and user buttons start
// hidden; the screen shows them when its view has loaded.
void buildPresetBrowserScene(FileViewControllerPresets& screen);

// The document picker dressed as the browser: its bar and buttons, its
// rows' fonts, and its icons (a preset's, a folder's, a plain page for
// other files), so that the pickers the browser leads to look like it.
platform::ui::UIDocumentPickerAppearance presetBrowserPickerAppearance();

}  // namespace zov
