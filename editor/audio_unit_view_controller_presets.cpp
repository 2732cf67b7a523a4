// The editor's preset actions: it opens the preset browser and carries out
// what the browser asks for. The audio unit reads and writes the preset
// files; the editor finds free names, moves imported files into the user
// presets and reports with the banner and the message alert.

#include "editor/audio_unit_view_controller.h"

#include "common/folders.h"
#include "common/log.h"
#include "common/text_extensions.h"
#include "platform/audiounit/au_audio_unit_preset.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/ui/activity_view_controller.h"
#include "presets/browser/file_view_controller_presets.h"
#include "presets/browser/preset_browser_scene.h"
#include "presets/zov_preset.h"
#include "unit/preset_folders.h"

#include <cerrno>
#include <set>

namespace zov {

using namespace platform::ui;
using platform::printLine;
using platform::foundation::FileManager;
using platform::foundation::URL;

namespace {

constexpr const char* kShowPresets = "showPresets";
constexpr const char* kQuickSaveName = "New Preset";
// Each attempt finds a name free that another process took meanwhile; so
// many in a row means something else is wrong.
constexpr int kQuickSaveAttempts = 100;
constexpr const char* kAnyFile = "public.data";
constexpr const char* kImportFailed = "IMPORT PRESET";
constexpr const char* kLoadFailed = "LOAD PRESET";
constexpr const char* kLoadFailedMessage =
    "Could not load this preset. Are you sure that this preset belongs to this audio unit?";

bool exists(const URL& url) { return FileManager::defaultManager().fileExists(url.path()); }

bool isImportable(const std::string& extension) {
    const std::string upperCase = uppercased(extension);
    return upperCase == "AUPRESET" || upperCase == "PLIST";
}

// Whether the file reads as a preset, of any unit; applies nothing. The
// reader logs why it does not.
bool isReadablePreset(const URL& url) {
    ZovPreset preset;
    const ZovPreset::ScopedDelegate inspecting(nullptr);
    return preset.load(url);
}

}  // namespace

void AudioUnitViewController::prepare(UIStoryboardSegue& segue, UIResponder* /*sender*/) {
    if (!segue.identifier().empty()) {
        printLine(segue.identifier());
    }
    if (segue.identifier() == kShowPresets) {
        if (const auto browser = std::dynamic_pointer_cast<FileViewControllerPresets>(segue.destination())) {
            browser->delegate = self();
        }
    }
}

void AudioUnitViewController::onPresetFileSelect(int /*index*/, const std::string& path) {
    const auto unit = audioUnit();
    if (unit && unit->loadPresetFile(URL::fileURL(path))) {
        showInfo("A preset was loaded.");
    }
}

void AudioUnitViewController::onPresetFileSave() {
    const auto unit = audioUnit();
    // Not while a dialog is up (the prompt or alert of a save before, say):
    // this save's prompt could not be shown over it, and a preset would be
    // made that the person was never asked about.
    if (!unit || presentedViewController()) {
        return;
    }
    // Saved at once under the generated name, whatever the prompt's answer,
    // and as a new file: never over a preset the person has. A name that
    // another process took after it was found free is given up for the
    // next free one.
    std::string name;
    platform::Error error;
    bool saved = false;
    for (int attempt = 0; attempt < kQuickSaveAttempts && !saved; ++attempt) {
        name = testForPresetName(kQuickSaveName);
        saved = unit->saveNewPreset(name, &error);
        if (!saved && !(error.domain == "NSPOSIXErrorDomain" && error.code == EEXIST)) {
            break;
        }
    }
    // A preset that could not be written is told instead: asking for its
    // name would say it was kept.
    if (!saved) {
        alert("SAVE PRESET", "The preset could not be saved: " + error.localizedDescription + ".");
        return;
    }
    alertFileName("preset", name);
}

std::string AudioUnitViewController::testForPresetName(const std::string& name) {
    const auto folder = userPresetsURL();
    if (!folder) {
        return name;
    }
    // A preset file's extension counts in any case, as the save sees it;
    // and a name is taken by whatever the file system finds for it, which,
    // where it does not tell capital from small letters, is also the file
    // of another preset ("new preset.aupreset" for "New Preset").
    const std::set<std::string> listed = platform::audiounit::presetNames(*folder);
    const auto taken = [&](const std::string& candidate) {
        return listed.contains(candidate) || exists(folder->appendingPathComponent(candidate + ".aupreset"));
    };
    if (!taken(name)) {
        return name;
    }
    debugprint("AudioUnitViewController::testForPresetName() : WARNING: The destination for preset '" + name +
               "' file already exists.");
    for (std::int64_t number = 1;; ++number) {
        const std::string numbered = name + " (" + std::to_string(number) + ")";
        if (!taken(numbered)) {
            return numbered;
        }
    }
}

void AudioUnitViewController::onPresetFileImport() {
    reasonForImport = "import";
    openFilePicker();
}

void AudioUnitViewController::onPresetFileExport(const std::string& file) {
    reasonForImport = "export";
    openFilePicker({URL::fileURL(file)});
}

void AudioUnitViewController::openFilePicker() {
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{kAnyFile},
                                                                   UIDocumentPickerMode::import);
    // Dressed as the browser it is opened from.
    picker->appearance = presetBrowserPickerAppearance();
    picker->title = "IMPORT";
    picker->delegate = self();
    picker->allowsMultipleSelection = false;
    present(picker, true);
}

void AudioUnitViewController::openFilePicker(const std::vector<URL>& urls) {
    auto picker = std::make_shared<UIDocumentPickerViewController>(urls, true);
    picker->appearance = presetBrowserPickerAppearance();
    picker->title = "EXPORT";
    picker->delegate = self();
    picker->shouldShowFileExtensions = true;
    present(picker, true);
}

void AudioUnitViewController::documentPicker(UIDocumentPickerViewController& /*controller*/,
                                             const std::vector<URL>& didPickDocumentsAt) {
    printLine("documentPicker: " +
              describeList(didPickDocumentsAt, [](const URL& url) { return url.absoluteString(); }));
    if (reasonForImport != "import" || !audioUnit() || didPickDocumentsAt.empty()) {
        return;
    }
    const URL& source = didPickDocumentsAt.front();
    printLine(source.path());
    if (!exists(source)) {
        debugprint("AudioUnitViewController::documentPicker() : ERROR: The source file does not exist.");
        return;
    }
    importPreset(source);
}

void AudioUnitViewController::documentPicker(UIDocumentPickerViewController& controller,
                                             const URL& didPickDocumentAt) {
    printLine("documentPicker: " + didPickDocumentAt.absoluteString());
    documentPicker(controller, std::vector<URL>{didPickDocumentAt});
}

void AudioUnitViewController::documentPickerWasCancelled(UIDocumentPickerViewController& /*controller*/) {
    printLine("The document picker was canceled.");
}

void AudioUnitViewController::importPreset(const URL& sourceURL) {
    if (!exists(sourceURL)) {
        debugprint("AudioUnitViewController::importPreset() : ERROR: The source file does not exist.");
        return;
    }
    const std::string extension = sourceURL.pathExtension();
    if (!isImportable(extension)) {
        showInfo("The file extension (" + extension + ") is not supported for import.");
        return;
    }
    const auto folder = userPresetsURL();
    if (!folder) {
        return;  // no documents folder at all
    }
    // Built from the source's last path component, so the name stays one
    // file of the user presets.
    const std::string name = testForPresetName(sourceURL.deletingPathExtension().lastPathComponent());
    const URL destination = folder->appendingPathComponent(name + "." + extension);
    printLine(destination.path());
    if (exists(destination)) {
        alert("FILE EXISTS", "A file with such name already exists. Please delete it first manually.");
        return;
    }
    printLine(sourceURL.absoluteString());
    printLine(destination.absoluteString());
    // A file that cannot be read as a preset at all (too large, too deep,
    // not a property list) is refused where it lies: moved first, it would
    // be gone from the person's folder and listed among the presets.
    if (!isReadablePreset(sourceURL)) {
        alert(kLoadFailed, kLoadFailedMessage);
        return;
    }
    // A fresh install has no user presets yet; the import makes the folder.
    ensureDirectoryExists(*folder, "AudioUnitViewController::importPreset()");
    // A failed import is told to the person, as a refused one is; the lines
    // alone reach only a developer.
    platform::Error error;
    if (!FileManager::defaultManager().moveItem(sourceURL, destination, &error)) {
        debugprint("AudioUnitViewController::importPreset() : ERROR: The file could not be imported : '" +
                   error.localizedDescription + "'");
        printLine(error.localizedDescription);
        alert(kImportFailed, "The file could not be imported: " + error.localizedDescription + ".");
        return;
    }
    if (!exists(destination)) {
        debugprint("AudioUnitViewController::importPreset() : ERROR: The file could not be copied.");
        alert(kImportFailed, "The file could not be copied.");
        return;
    }
    const auto unit = audioUnit();
    if (!unit || !unit->loadPreset(destination.lastPathComponent())) {
        alert(kLoadFailed, kLoadFailedMessage);
        return;
    }
    showInfo("Loaded imported file '" + destination.lastPathComponent() + "'.");
}

void AudioUnitViewController::shareFile(const URL& url) {
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<URL>{url});
    sheet->title = "Share Preset File";
    sheet->excludedActivityTypes = {};
    sheet->modalPresentationStyle = UIModalPresentationStyle::popover;
    if (auto* popover = sheet->popoverPresentationController()) {
        popover->sourceView = view();
        popover->sourceRect = view()->frame();
    }
    present(sheet, true);
}

}  // namespace zov
