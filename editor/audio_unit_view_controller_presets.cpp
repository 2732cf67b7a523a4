// The editor's preset actions: it opens the preset browser and carries out
// what the browser asks for. The audio unit reads and writes the preset
// files; the editor finds free names, moves imported files into the user
// presets and reports with the banner and the message alert.

#include "editor/audio_unit_view_controller.h"

#include "common/folders.h"
#include "common/log.h"
#include "common/text_extensions.h"
#include "platform/audiounit/au_audio_unit_preset.h"
#include "platform/foundation/apple_double.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/ui/activity_view_controller.h"
#include "platform/utf8.h"
#include "presets/browser/file_view_controller_presets.h"
#include "presets/browser/preset_browser_scene.h"
#include "presets/zov_preset.h"
#include "unit/preset_folders.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace zov {

using namespace platform::ui;
using platform::printLine;
using platform::foundation::FileManager;
using platform::foundation::URL;
using platform::plist::PropertyListSerialization;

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

constexpr const char* kLargerThanAPreset = "It is larger than a preset may be (1 MiB).";
// What the picker gives for a file larger than it may copy.
constexpr int kFileReadTooLargeError = 263;

bool exists(const URL& url) { return FileManager::defaultManager().fileExists(url.path()); }

// `text` ending in a full stop, as the alerts' messages do.
std::string sentence(const std::string& text) { return text.ends_with('.') ? text : text + "."; }

// The name of `file` on one line, as an alert shows it. A file's name may
// hold any bytes but '/': what is no character, a control character (a line
// feed) or a line or paragraph separator shows as '?', as ls shows it, so
// that a name of many lines cannot push the alert's button off the screen.
std::string shownName(const URL& file) {
    const std::string name = file.lastPathComponent();
    const auto shows = [](std::uint32_t code) {
        return code >= 0x20 && !(code >= 0x7F && code <= 0x9F) && code != 0x2028 && code != 0x2029;
    };
    std::string shown;
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::string_view character = std::string_view(name).substr(at, length);
        if (character.size() == length && platform::isValidUtf8(character)) {
            shown += platform::eachUtf8CodePoint(character, shows) ? std::string(character) : "?";
            at += length;
        } else {
            shown += '?';
            ++at;
        }
    }
    return shown;
}

// The message of an import's failure: the file as the person named it,
// what could not be done and why.
std::string importFailure(const URL& file, const std::string& what, const std::string& why) {
    return "The file '" + shownName(file) + "' could not be " + what + ": " + sentence(why);
}

bool isImportable(const std::string& extension) {
    const std::string upperCase = uppercased(extension);
    return upperCase == "AUPRESET" || upperCase == "PLIST";
}

// Why the file does not read as a preset, of any unit, as a sentence;
// nothing when it does. Applies nothing; the reader logs it too.
std::optional<std::string> presetProblem(const URL& url) {
    // Read, it would be told as XML that is not well-formed, which says
    // nothing to the person who has the file from a Mac.
    if (platform::foundation::isAppleDoubleFile(url.path())) {
        return "It holds what a Mac keeps beside the file '" + shownName(url).substr(2) + "', not a preset.";
    }
    ZovPreset preset;
    const ZovPreset::ScopedDelegate inspecting(nullptr);
    platform::Error error;
    if (preset.load(url, &error)) {
        return std::nullopt;
    }
    // Reading stops where the file passes what a preset may hold.
    if (error.domain == "NSPOSIXErrorDomain" && error.code == EFBIG) {
        return std::string(kLargerThanAPreset);
    }
    return sentence(error.localizedDescription);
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
    // What no preset can be is not copied at all: a click on a disk image
    // would write all of it into the temporary folder first.
    picker->maximumFileSize = PropertyListSerialization::maximumInputSize;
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

bool AudioUnitViewController::documentPickerShouldImport(UIDocumentPickerViewController& /*controller*/,
                                                         const URL& document) {
    if (reasonForImport != "import" || !audioUnit()) {
        return false;  // nothing would take it
    }
    const std::string extension = document.pathExtension();
    if (!isImportable(extension)) {
        showInfo("The file extension (" + extension + ") is not supported for import.");
        return false;
    }
    // Read where it lies, so that what is said of it names the person's
    // file; the copy is read again before it is moved.
    if (const auto problem = presetProblem(document)) {
        alert(kImportFailed, importFailure(document, "imported", *problem));
        return false;
    }
    return true;
}

void AudioUnitViewController::documentPickerCouldNotImport(UIDocumentPickerViewController& /*controller*/,
                                                           const URL& document, const platform::Error& error) {
    const bool tooLarge = error.domain == "NSCocoaErrorDomain" && error.code == kFileReadTooLargeError;
    alert(kImportFailed, tooLarge ? importFailure(document, "imported", kLargerThanAPreset)
                                  : importFailure(document, "copied", error.localizedDescription));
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
    if (const auto problem = presetProblem(sourceURL)) {
        alert(kImportFailed, importFailure(sourceURL, "imported", *problem));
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
        alert(kImportFailed, importFailure(sourceURL, "imported", error.localizedDescription));
        return;
    }
    if (!exists(destination)) {
        debugprint("AudioUnitViewController::importPreset() : ERROR: The file could not be copied.");
        alert(kImportFailed, "The file '" + shownName(sourceURL) + "' could not be copied.");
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
