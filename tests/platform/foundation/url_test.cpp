/*
 * Checks how URL builds, splits and parses file and web addresses, which names
 * isSinglePathComponent() accepts, and how extensions map to MIME types. path() gives decoded text
 * without a trailing slash, while absoluteString() gives the percent-encoded form. The locale test
 * repeats the parsing under Turkish rules, where the C library lower-cases "I" differently.
 */
#include "platform/foundation/url.h"
#include "platform/foundation/url_response.h"
#include "tests/support/test_locales.h"

#include <gtest/gtest.h>

namespace {

using platform::foundation::isSinglePathComponent;
using platform::foundation::URL;

TEST(URL, FileURLPathsAndComponents) {
    const URL folder = URL::fileURL("/tmp/My Presets/");
    EXPECT_EQ(folder.path(), "/tmp/My Presets");
    EXPECT_TRUE(folder.isFileURL());
    EXPECT_EQ(folder.absoluteString(), "file:///tmp/My%20Presets");

    const URL file = folder.appendingPathComponent("Warm.aupreset");
    EXPECT_EQ(file.path(), "/tmp/My Presets/Warm.aupreset");
    EXPECT_EQ(file.lastPathComponent(), "Warm.aupreset");
    EXPECT_EQ(file.pathExtension(), "aupreset");
    EXPECT_EQ(file.deletingPathExtension().lastPathComponent(), "Warm");
    // Equal although the folder was made from "/tmp/My Presets/", because its trailing slash was
    // dropped at the start.
    EXPECT_EQ(file.deletingLastPathComponent(), folder);
    // The parent of an item at the top is the root, not an empty path.
    EXPECT_EQ(URL::fileURL("/a").deletingLastPathComponent().path(), "/");
    EXPECT_EQ(folder.appendingPathComponent("x").appendingPathExtension("zip").path(),
              "/tmp/My Presets/x.zip");
    // A leading dot belongs to the name and starts no extension.
    EXPECT_EQ(URL::fileURL("/a/.hidden").pathExtension(), "");
}

TEST(URL, ParsesAbsoluteTextAndRefusesTextWithoutScheme) {
    const auto web = URL::string("https://example.org/help/index.html?x=1#top");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->scheme(), "https");
    EXPECT_EQ(web->host(), "example.org");
    // The query and the fragment are not part of the path, but absoluteString() keeps them.
    EXPECT_EQ(web->path(), "/help/index.html");
    EXPECT_EQ(web->absoluteString(), "https://example.org/help/index.html?x=1#top");

    const auto file = URL::string("file:///tmp/a%20b/");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->path(), "/tmp/a b");

    EXPECT_FALSE(URL::string("no scheme here"));
    // A colon alone is not enough: the scheme before it is empty.
    EXPECT_FALSE(URL::string(":/x"));
}

// Schemes and extensions are ASCII: "FILE:" is a file address and "GIF" an
// image in every locale. In a Turkish one, lower-cased by the C library,
// they were "fIle" and "gIf": no file, no image.
TEST(URL, SchemesAndExtensionsAreTheSameInEveryLocale) {
    zov::test::inLocales(zov::test::kTurkishLocale, [] {
        const auto file = URL::string("FILE:///tmp/Mix.aupreset");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->scheme(), "file");
        EXPECT_TRUE(file->isFileURL());
        EXPECT_EQ(file->path(), "/tmp/Mix.aupreset");
        const auto web = URL::string("HTTPS://example.org/Index.HTML");
        ASSERT_TRUE(web);
        EXPECT_EQ(web->scheme(), "https");
        // The extension is passed on as "HTML", so the lookup must ignore case by itself.
        EXPECT_EQ(platform::foundation::mimeTypeForPathExtension(web->pathExtension()), "text/html");
        EXPECT_EQ(platform::foundation::mimeTypeForPathExtension("GIF"), "image/gif");
        EXPECT_EQ(platform::foundation::mimeTypeForPathExtension("Zip"), "application/zip");
    });
}

TEST(URL, SinglePathComponentsAreNamesThatStayInTheirFolder) {
    struct Case {
        std::string name;
        bool single;
    };
    // Only the whole names "." and ".." are refused, so "..." and "..a" pass. The last name has an
    // explicit length of 3 to keep its NUL; cut there, it would be "a", a valid name.
    const Case cases[] = {
        {"Warm Chorus.aupreset", true}, {".hidden", true}, {"...", true}, {"..a", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"../escape", false},
        {"/", false}, {"trailing/", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSinglePathComponent(c.name), c.single);
    }
}

}  // namespace
