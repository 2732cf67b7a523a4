/*
 * Checks that a bundle made from a folder finds files there by name, extension and subfolder, and
 * that the main bundle can be redirected and restored.
 */
#include "platform/foundation/bundle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using platform::foundation::Bundle;
using platform::foundation::URL;
using zov::test::TempDir;

TEST(Bundle, FindsResourcesBesideTheExecutable) {
    TempDir dir;
    zov::test::writeFile(dir / "manual.pdf", "%PDF");
    zov::test::writeFile(dir / "Presets/Warm.aupreset", "<plist/>");

    const Bundle bundle(URL::fileURL(dir.str()));
    ASSERT_TRUE(bundle.resourceURL());
    EXPECT_EQ(bundle.resourceURL()->path(), dir.str());
    EXPECT_EQ(bundle.path("manual", "pdf"), dir.str() + "/manual.pdf");
    // An empty extension adds no dot, and a folder is found just as a file is.
    EXPECT_EQ(bundle.url("Presets", "")->path(), dir.str() + "/Presets");
    EXPECT_EQ(bundle.url("Warm", "aupreset", "Presets")->path(), dir.str() + "/Presets/Warm.aupreset");
    EXPECT_FALSE(bundle.url("help", "html"));
}

TEST(Bundle, MainBundleCanBePointedElsewhere) {
    TempDir dir;
    Bundle::setMainBundleURL(URL::fileURL(dir.str()));
    EXPECT_EQ(Bundle::main().bundlePath(), dir.str());
    // A folder that does not exist can be set, but then yields no resource URL.
    Bundle::setMainBundleURL(URL::fileURL(dir.str() + "/missing"));
    EXPECT_FALSE(Bundle::main().resourceURL());
    // The override outlives this test's folder, so it is cleared for later tests in the process.
    Bundle::setMainBundleURL(std::nullopt);
    EXPECT_TRUE(Bundle::main().resourceURL()) << "the test executable's own folder";
}

}  // namespace
