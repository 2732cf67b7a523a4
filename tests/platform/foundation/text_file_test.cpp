/*
 * Checks how a text file's bytes become UTF-8 text and which encoding is reported, then how a read
 * fails. Bytes that are valid UTF-8 are kept; otherwise the whole file is taken as Latin-1 and
 * converted.
 */
#include "platform/foundation/text_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using platform::foundation::Error;
using platform::foundation::StringEncoding;
using platform::foundation::stringWithContentsOfFile;
using platform::foundation::URL;
using zov::test::TempDir;
using zov::test::writeFile;

TEST(TextFile, DetectsUtf8AndFallsBackToLatin1) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        StringEncoding encoding;
    };
    // In Latin-1 each byte from 0x80 up becomes two: 0xE9 turns into C3 A9. One bad sequence
    // decides for the whole file, so the cut-off E2 80 becomes C3 A2 C2 80. ED A0 80 would encode
    // the surrogate U+D800, which UTF-8 forbids.
    const Case cases[] = {
        {"ascii", "Chorus presets", "Chorus presets", StringEncoding::utf8},
        {"utf-8", "Z\xC3\xBCrich \xE2\x80\x93 bright", "Z\xC3\xBCrich \xE2\x80\x93 bright", StringEncoding::utf8},
        {"byte-order mark dropped", "\xEF\xBB\xBFhello", "hello", StringEncoding::utf8},
        {"empty", "", "", StringEncoding::utf8},
        {"latin 1", "Z\xFCrich caf\xE9", "Z\xC3\xBCrich caf\xC3\xA9", StringEncoding::isoLatin1},
        {"cut-off sequence", "ab\xE2\x80", "ab\xC3\xA2\xC2\x80", StringEncoding::isoLatin1},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", StringEncoding::isoLatin1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "info.txt";
        writeFile(path, c.bytes);
        StringEncoding encoding{};
        const auto text = stringWithContentsOfFile(URL::fileURL(path.string()), 1024, &encoding);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
        EXPECT_EQ(encoding, c.encoding);
    }
}

TEST(TextFile, FailsLikeAWholeFileRead) {
    TempDir dir;
    writeFile(dir / "big.txt", std::string(20, 'x'));
    Error error;
    EXPECT_FALSE(stringWithContentsOfFile(URL::fileURL((dir / "missing.txt").string()), 1024, nullptr, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(stringWithContentsOfFile(URL::fileURL(dir.str()), 1024, nullptr, &error));
    // The file's 20 bytes exceed the limit of 10, and the read fails instead of returning the
    // first 10.
    EXPECT_FALSE(stringWithContentsOfFile(URL::fileURL((dir / "big.txt").string()), 10, nullptr, &error));
    EXPECT_EQ(error.code, EFBIG);
}

}  // namespace
