// The editor's dialogs (a message, a yes/no question, the file-name
// prompts) and the information banner that zooms and fades in, then out.

#include "editor/audio_unit_view_controller.h"

#include "common/folders.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/ui/alert_controller.h"

namespace zov {

using namespace platform::ui;
using platform::printLine;
using platform::foundation::FileManager;

namespace {

// Frames times the interval give the length of a phase: 320 x 0.009 s = 2.88 s to show, 120 x
// 0.009 s = 1.08 s to hide.
constexpr std::int64_t kShowFrames = 320;
constexpr std::int64_t kHideFrames = 120;
constexpr float kBannerInterval = 0.009f;  // seconds per frame

void printAlert(const std::string& caption, const std::string& text) {
    printLine("Alert: " + caption + " : " + text);
}

}  // namespace

void AudioUnitViewController::alert(const std::string& caption, const std::string& message,
                                    std::function<void()> completion) {
    auto dialog = std::make_shared<UIAlertController>(caption, message, UIAlertControllerStyle::alert);
    dialog->addAction({"OK", UIAlertActionStyle::defaultStyle, [](const UIAlertAction&) {
                           printLine("Alert was accepted.");
                       }});
    printAlert(caption, message);
    // The completion belongs to the presentation, not to the button: the OK action only prints its
    // line, so work that depends on the user's tap cannot go here.
    present(dialog, true, std::move(completion));
}

void AudioUnitViewController::alertQuestion(const std::string& caption, const std::string& question,
                                            std::function<void()> completion) {
    // No reason has an answer attached ("load preset" is the one the answers
    // would know): both only say what they were.
    auto dialog = std::make_shared<UIAlertController>(caption, question, UIAlertControllerStyle::alert);
    dialog->addAction({"Yes", UIAlertActionStyle::defaultStyle, [](const UIAlertAction&) {
                           printLine("Answer was YES.");
                       }});
    dialog->addAction({"No", UIAlertActionStyle::cancel, [](const UIAlertAction&) {
                           printLine("Answer was NO.");
                       }});
    printAlert(caption, question);
    // As in alert(), the completion goes to present() and learns nothing about which answer was
    // chosen.
    present(dialog, true, std::move(completion));
}

void AudioUnitViewController::alertFileName(const std::string& _for, const std::string& defaultName) {
    askFileName(_for, defaultName, "Please enter the file name for the current file: ");
}

// Differs from alertFileName() in the message alone. checkFileName() comes back here after each
// unusable name, so the prompts repeat until a usable name is entered or the user cancels.
void AudioUnitViewController::alertFileName2(const std::string& _for, const std::string& defaultName) {
    askFileName(_for, defaultName, "The file already exists. Please type in another file name: ");
}

void AudioUnitViewController::askFileName(const std::string& _for, const std::string& defaultName,
                                          const std::string& message) {
    auto dialog = std::make_shared<UIAlertController>("File name", message, UIAlertControllerStyle::alert);
    // defaultName is captured by reference, which holds only while this handler runs before
    // askFileName() returns; the OK action below outlives the call and therefore copies its
    // strings.
    dialog->addTextField([&defaultName](UITextField& field) {
        field.placeholder = "file name";
        field.setText(defaultName);
    });
    // front() needs the field added just above. The weak pointers keep the action from prolonging
    // the life of the field or the controller while the dialog is open.
    const std::weak_ptr<UITextField> field = dialog->textFields().front();
    const std::weak_ptr<AudioUnitViewController> weakSelf = self();
    dialog->addAction({"OK", UIAlertActionStyle::defaultStyle, [weakSelf, field, _for, defaultName](const UIAlertAction&) {
                           const auto controller = weakSelf.lock();
                           const auto text = field.lock();
                           // Without the controller the tap does nothing; without the field the
                           // text counts as empty, and checkFileName() then falls back on the
                           // default name.
                           if (controller) {
                               controller->checkFileName(_for, text ? text->text() : "", defaultName);
                           }
                       }});
    // Cancelling ends the chain of prompts: checkFileName() is not called and no further dialog
    // opens.
    dialog->addAction({"Cancel", UIAlertActionStyle::cancel, [](const UIAlertAction&) {
                           printLine("Save action was canceled.");
                       }});
    present(dialog, true);
}

void AudioUnitViewController::checkFileName(const std::string& _for, const std::string& typed,
                                            const std::string& defaultName) {
    // An emptied field means the default name, which then goes through the same checks as a typed
    // one.
    const std::string name = typed.empty() ? defaultName : typed;
    // The name is looked for as one file of the documents folder: a name
    // that would reach into another folder cannot be used, so it is asked
    // for again.
    if (!isSinglePathComponent(name)) {
        // The refused name is dropped and the next prompt offers the earlier default again.
        alertFileName2(_for, defaultName);
        return;
    }
    const auto documents = lookUpDocumentsURL();
    // Without a documents folder there is nothing to compare the name with, so the prompt ends
    // here.
    if (!documents) {
        return;
    }
    const auto location = documents->appendingPathComponent(name);
    if (FileManager::defaultManager().fileExists(location.path())) {
        // The taken name becomes the next default: if "Pad" exists, the new prompt opens with
        // "Pad" filled in for the user to alter, and confirming it unchanged asks again.
        alertFileName2(_for, location.lastPathComponent());
    }
    // A free name ends the prompt: the state was saved under its generated
    // name already.
}

void AudioUnitViewController::showInfo(const std::string& string) {
    infoMessage->setText(string);
    infoView->setHidden(false);
    // Made transparent before the animation starts, so the banner does not flash at full strength;
    // the start value read below is therefore 0.
    infoView->setAlpha(0.0);
    // The end of this phase starts hideInfo(), so one call runs the whole cycle. The weak
    // reference lets the controller go while the banner is still animating.
    animateInfo(static_cast<float>(infoView->alpha()), 1.0f, kShowFrames, EnumEasing::EASING_easeOutExpo,
                [weakSelf = std::weak_ptr(self())] {
                    if (const auto controller = weakSelf.lock()) {
                        controller->hideInfo();
                    }
                });
}

void AudioUnitViewController::hideInfo() {
    // Starts from the banner's present alpha rather than a fixed 1, so the fade continues from
    // what is on screen.
    animateInfo(static_cast<float>(infoView->alpha()), 0.0f, kHideFrames, EnumEasing::EASING_easeInExpo,
                [weakSelf = std::weak_ptr(self())] {
                    if (const auto controller = weakSelf.lock()) {
                        // Hidden and emptied only when the fade has ended; doing so earlier would
                        // cut the animation short.
                        controller->infoView->setHidden(true);
                        controller->infoMessage->setText("");
                    }
                });
}

void AudioUnitViewController::animateInfo(float from, float to, std::int64_t frames, EnumEasing easing,
                                          std::function<void()> finished) {
    // The running timer keeps the animator alive; the phase ends by itself.
    auto animator = Animator::create(from, to, frames, kBannerInterval, easing);
    const std::weak_ptr<UIView> banner = infoView;
    // One value drives both opacity and scale: at 0.5 the banner is half transparent and half its
    // size. If the view is gone, the remaining frames do nothing.
    animator->onAnimation = [banner](Animator&, float value) {
        if (const auto view = banner.lock()) {
            view->setAlpha(value);
            view->setTransform(CGAffineTransform::makeScale(value, value));
        }
    };
    // finished is called without a test, so it must not be empty: an empty std::function throws
    // std::bad_function_call. Both callers pass one.
    animator->onFinished = [finished = std::move(finished)](Animator&, float) { finished(); };
    animator->start();
}

}  // namespace zov
