#include "platform/ui/document_picker.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;
using platform::foundation::URL;

class PickRecorder : public UIDocumentPickerDelegate {
public:
    void documentPicker(UIDocumentPickerViewController& picker, const std::vector<URL>& urls) override {
        picked = urls;
        presentedWhenTold = picker.presentingViewController() != nullptr;
    }
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override { cancelled = true; }
    std::vector<URL> picked;
    bool presentedWhenTold = true;
    bool cancelled = false;
};

TEST(DocumentPickerTest, PickingDismissesThenTellsTheDelegateOneFileUnlessMoreAreAllowed) {
    auto screen = std::make_shared<UIViewController>();
    auto recorder = std::make_shared<PickRecorder>();
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                    UIDocumentPickerMode::import);
    picker->delegate = recorder;
    screen->present(picker, false);
    picker->pick({URL::fileURL("/tmp/a.aupreset"), URL::fileURL("/tmp/b.aupreset")});
    ASSERT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(recorder->picked[0].lastPathComponent(), "a.aupreset");
    EXPECT_FALSE(recorder->presentedWhenTold);
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    auto exporter = std::make_shared<UIDocumentPickerViewController>(std::vector<URL>{URL::fileURL("/tmp/a")}, true);
    exporter->delegate = recorder;
    EXPECT_EQ(exporter->mode(), UIDocumentPickerMode::exportToService);
    screen->present(exporter, false);
    exporter->cancel();
    EXPECT_TRUE(recorder->cancelled);
}

}  // namespace
