/*
 * Checks property lists written to disk and read back, and the errors reported when either
 * direction fails. Values are built in memory, written with writePropertyListFile and compared
 * after readPropertyListFile, while malformed text goes straight to propertyListFromXML. Refused
 * text gives code 3840; a missing file or folder gives the system's ENOENT.
 */
#include "platform/foundation/property_list_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::PropertyListObject;
namespace detail = platform::foundation::detail;
using zov::test::TempDir;

TEST(PropertyListFile, EveryKindRoundTrips) {
    PropertyListObject::Dictionary inner;
    PropertyListObject::set(inner, "left", PropertyListObject::real(10.5));
    PropertyListObject::Dictionary root;
    PropertyListObject::set(root, "bool", PropertyListObject::boolean(true));
    PropertyListObject::set(root, "negative", PropertyListObject::integer(-5));
    PropertyListObject::set(root, "big", PropertyListObject::integer(INT64_MAX));
    // Letters outside ASCII test the encoding, and < and & would break XML markup if written
    // unescaped.
    PropertyListObject::set(root, "text", PropertyListObject::string("Grüße <&>"));
    PropertyListObject::set(root, "data", PropertyListObject::data({0, 255, 7}));
    // A whole second, so the equality check below does not depend on fractions of a second
    // surviving the file.
    PropertyListObject::set(root, "date", PropertyListObject::date(std::chrono::system_clock::from_time_t(1704467045)));
    PropertyListObject::set(root, "array", PropertyListObject::array({PropertyListObject::integer(1),
                                                                      PropertyListObject::dictionary(inner)}));
    const auto value = PropertyListObject::dictionary(root);

    TempDir dir;
    const std::string path = (dir / "values.plist").string();
    ASSERT_TRUE(detail::writePropertyListFile(path, value));
    const auto read = detail::readPropertyListFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, value);
    EXPECT_EQ(read->asDictionary()->front().first, "bool") << "entries keep their order";
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "values.plist")
        << "no temporary file is left";
}

TEST(PropertyListFile, RefusesBadInput) {
    // The 200 arrays are opened and closed in balance, so the nesting depth, not a missing tag, is
    // what is wrong with this text.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<array>";
    for (int i = 0; i < 200; ++i) deep += "</array>";
    const std::string cases[] = {
        "",
        "not a property list",
        "<plist version=\"1.0\"><dict><key>a</key></plist>",
        "<plist version=\"1.0\">" + deep + "</plist>",
        std::string(detail::kMaximumPropertyListSize + 1, ' '),
    };
    for (const auto& text : cases) {
        // The last case is one character longer than the size limit, so the trace shows just the
        // start of the text.
        SCOPED_TRACE(text.substr(0, 40));
        Error error;
        EXPECT_FALSE(detail::propertyListFromXML(text, &error));
        EXPECT_EQ(error.code, 3840);
    }
    Error error;
    EXPECT_FALSE(detail::readPropertyListFile("/nonexistent/x.plist", &error));
    EXPECT_EQ(error.code, ENOENT);
}

TEST(PropertyListFile, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = (dir / "keep.plist").string();
    ASSERT_TRUE(detail::writePropertyListFile(path, PropertyListObject::integer(1)));
    // A date the writer must refuse. The path already holds the integer 1, and reading it back
    // afterwards shows that the failed write neither truncated nor replaced it.
    const auto farFuture = std::chrono::system_clock::from_time_t(4102444800);  // 2100
    Error error;
    EXPECT_FALSE(detail::writePropertyListFile(path, PropertyListObject::date(farFuture), &error));
    EXPECT_EQ(*detail::readPropertyListFile(path), PropertyListObject::integer(1));
    // The writer does not create a missing parent folder; it fails and passes on ENOENT.
    EXPECT_FALSE(detail::writePropertyListFile((dir / "missing/x.plist").string(),
                                               PropertyListObject::integer(1), &error));
    EXPECT_EQ(error.code, ENOENT);
}

}  // namespace
