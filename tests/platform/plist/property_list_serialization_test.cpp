#include "platform/plist/property_list_serialization.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/hostile_property_lists.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using platform::Error;
using platform::referenceDate;
using platform::plist::Array;
using platform::plist::Data;
using platform::plist::Dictionary;
using platform::plist::PropertyListFormat;
using platform::plist::PropertyListSerialization;
using platform::plist::Value;

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
const std::string kTail = "</plist>";

std::string text(const Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

std::string write(const Value& value) {
    Error error;
    const auto data = PropertyListSerialization::data(value, PropertyListFormat::xml, &error);
    EXPECT_TRUE(data) << error.localizedDescription;
    return data ? text(*data) : std::string();
}

struct ReadResult {
    std::optional<Value> value;
    PropertyListFormat format = PropertyListFormat::xml;
    Error error;
};

ReadResult read(std::string_view document) {
    ReadResult result;
    const Data input = bytes(document);
    result.value = PropertyListSerialization::propertyList(input, &result.format, &result.error);
    return result;
}

std::string nested(int depth, const std::string& open = "<dict><key>k</key>",
                   const std::string& close = "</dict>") {
    std::string doc = kHead;
    for (int i = 0; i < depth; ++i) {
        doc += open;
    }
    doc += "<string>x</string>";
    for (int i = 0; i < depth; ++i) {
        doc += close;
    }
    return doc + kTail;
}

platform::Date utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0) {
    using namespace std::chrono;
    return platform::Date(sys_days(std::chrono::year(year) / month / day)) + hours(hour) + minutes(minute) +
           seconds(second);
}

Dictionary everyKind() {
    Dictionary inner;
    inner.set("empty data", Data{});
    inner.set("array", Array{Value::integer(1), "two", Value::boolean(false)});
    Dictionary root;
    root.set("true", Value::boolean(true));
    root.set("negative", Value::integer(-3));
    root.set("int64 min", Value::integer(INT64_MIN));
    root.set("uint64 max", Value::unsignedInteger(UINT64_MAX));
    root.set("above int64", Value::unsignedInteger(9223372036854775808u));
    root.set("float", Value::real(static_cast<double>(0.1f)));
    root.set("tiny", Value::real(static_cast<double>(std::numeric_limits<float>::denorm_min())));
    root.set("NaN with a sign and payload", Value::real(std::bit_cast<double>(~std::uint64_t{0})));
    root.set("text", "Größe <&> \"quoted\" 'single' \t tab");
    root.set("line ends", "a\r\nb\rc\n");
    root.set("data", Data{0, 1, 2, 0xFF});
    root.set("date", referenceDate + std::chrono::days(1));
    root.set("distant future", utc(4001, 1, 1));
    root.set("distant past", utc(1, 1, 1));
    root.set("inner", inner);
    return root;
}

TEST(PropertyListSerializationTest, EveryKindReadsBackEqualInOrder) {
    const Dictionary original = everyKind();
    const auto back = read(write(original));
    ASSERT_TRUE(back.value) << back.error.localizedDescription;
    ASSERT_NE(back.value->asDictionary(), nullptr);
    const Dictionary& dict = *back.value->asDictionary();
    EXPECT_EQ(dict, original);
    auto expected = original.begin();
    for (const auto& [key, value] : dict) {
        EXPECT_EQ(key, expected->key) << "entries come back in the order written";
        ++expected;
    }
    EXPECT_EQ(back.format, PropertyListFormat::xml);
}

TEST(PropertyListSerializationTest, DatesAtTheEdgesOfTheFormatReadBackInWholeSeconds) {
    const auto first = utc(1, 1, 1);
    const auto last = utc(9999, 12, 31, 23, 59, 59);
    const Value dates(Array{first, last, last + std::chrono::milliseconds(999), first + std::chrono::microseconds(1)});
    const std::string xml = write(dates);
    EXPECT_NE(xml.find("<date>0001-01-01T00:00:00Z</date>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<date>9999-12-31T23:59:59Z</date>"), std::string::npos) << xml;
    const auto back = read(xml);
    ASSERT_TRUE(back.value) << back.error.localizedDescription;
    EXPECT_EQ(*back.value, Value(Array{first, last, last, first}));
}

// The library underneath hands dates back as 32-bit seconds from 2001: every
// date outside December 1932 to January 2069 was read as
// 1932-12-13T20:45:52Z, without a word, and a file written on other systems
// holds such dates (4001-01-01 stands for the distant future there). A date
// is read as the file has it, and written back as it stood, in every locale.
TEST(PropertyListSerializationTest, DatesAreReadInFullAndWrittenBackAsTheyStand) {
    struct Case {
        const char* text;
        platform::Date date;
    };
    const Case cases[] = {
        {"4001-01-01T00:00:00Z", utc(4001, 1, 1)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1)},
        {"2100-01-01T00:00:00Z", utc(2100, 1, 1)},
        {"1932-12-13T20:45:51Z", referenceDate - std::chrono::seconds((INT64_C(1) << 31) + 1)},
        {"2069-01-19T03:14:08Z", referenceDate + std::chrono::seconds(INT64_C(1) << 31)},
        {"1600-02-29T23:59:59Z", utc(1600, 2, 29, 23, 59, 59)},
        {"2024-05-06T07:08:09Z", utc(2024, 5, 6, 7, 8, 9)},
    };
    std::string document = kHead + "<dict>";
    for (const auto& c : cases) {
        document += "<key>" + std::string(c.text) + "</key><date>" + c.text + "</date>";
    }
    document += "<key>blanks around</key><date>\n\t2024-05-06T07:08:09Z </date></dict>" + kTail;
    const auto check = [&] {
        const auto back = read(document);
        ASSERT_TRUE(back.value) << back.error.localizedDescription;
        const Dictionary& dates = *back.value->asDictionary();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(*dates.find(c.text), Value(c.date));
        }
        EXPECT_EQ(*dates.find("blanks around"), Value(utc(2024, 5, 6, 7, 8, 9)));
        const std::string again = write(*back.value);
        for (const auto& c : cases) {
            EXPECT_NE(again.find("<date>" + std::string(c.text) + "</date>"), std::string::npos) << c.text;
        }
    };
    check();
    zov::test::inDecimalCommaLocales(check);
}

TEST(PropertyListSerializationTest, WritesTheXmlEveryPlatformToolReads) {
    Dictionary dict;
    dict.set("negative", Value::integer(-3));
    dict.set("uint64 max", Value::unsignedInteger(UINT64_MAX));
    dict.set("value", Value::real(static_cast<double>(0.1f)));
    const std::string xml = write(dict);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(xml.find("<plist version=\"1.0\">"), std::string::npos);
    EXPECT_NE(xml.find("<integer>-3</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>18446744073709551615</integer>"), std::string::npos)
        << "large unsigned numbers are not written as negative ones";
    EXPECT_NE(xml.find("<real>0.10000000149011612</real>"), std::string::npos)
        << "enough digits to give the float back";
}

// A host sets the locale of its process (setlocale(LC_ALL, "") for a user
// with LANG=de_DE.UTF-8) or of a thread (uselocale). Where the decimal sign
// is a comma, the XML library read every real as 0 (its atof read "0.75"
// up to the point), and so every preset value and setting; a multi-byte
// decimal sign would come out in what it writes. Reals read and write the
// same in every locale.
TEST(PropertyListSerializationTest, RealsReadAndWriteTheSameInEveryLocale) {
    Dictionary dict;
    dict.set("depth", Value::real(0.75));
    dict.set("float", Value::real(static_cast<double>(0.1f)));
    dict.set("small", Value::real(-1.5e-7));
    dict.set("large", Value::real(1e300));
    const std::string inC = write(dict);
    EXPECT_NE(inC.find("<real>0.75</real>"), std::string::npos);
    const std::string document = kHead + "<array><real>0.4</real><real>-2.5e-3</real><real>1E3</real></array>" + kTail;
    zov::test::inDecimalCommaLocales([&] {
        EXPECT_EQ(write(dict), inC);
        const auto back = read(inC);
        ASSERT_TRUE(back.value) << back.error.localizedDescription;
        EXPECT_EQ(*back.value, Value(dict));
        const auto numbers = read(document);
        ASSERT_TRUE(numbers.value) << numbers.error.localizedDescription;
        EXPECT_EQ(*numbers.value, Value(Array{Value::real(0.4), Value::real(-2.5e-3), Value::real(1000.0)}));
    });
}

TEST(PropertyListSerializationTest, PythonPlistlibReadsTheSameNumbers) {
    if (std::system("python3 -c 'import plistlib' > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    zov::test::TempDir dir;
    const auto file = dir / "every.plist";
    zov::test::writeFile(file, write(everyKind()));
    const auto out = dir / "out.txt";
    const std::string script =
        "import plistlib,sys,struct; d=plistlib.load(open(sys.argv[1],'rb')); "
        "print(d['negative'], d['int64 min'], d['uint64 max'], d['above int64'], "
        "struct.unpack('<I', struct.pack('<f', d['float']))[0], d['text'], d['data'].hex(), "
        "d['date'].isoformat(), d['distant future'].isoformat(), d['distant past'].isoformat(), "
        "d['inner']['array'], d['line ends'].encode().hex())";
    const std::string command =
        "python3 -c \"" + script + "\" " + zov::test::shellQuoted(file) + " > " + zov::test::shellQuoted(out) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << zov::test::readFile(out);
    EXPECT_EQ(zov::test::readFile(out),
              "-3 -9223372036854775808 18446744073709551615 9223372036854775808 " +
                  std::to_string(std::bit_cast<std::uint32_t>(0.1f)) +
                  " Größe <&> \"quoted\" 'single' \t tab 000102ff 2001-01-02T00:00:00 4001-01-01T00:00:00 "
                  "0001-01-01T00:00:00 [1, 'two', False] 610d0a620d630a\n");
}

TEST(PropertyListSerializationTest, AcceptsWhatRealFilesHold) {
    struct Case {
        const char* name;
        std::string document;
    };
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + kHead + "<string>x</string>" + kTail},
        {"doctype, comment", "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<!-- <dict> -->" +
                                  std::string("<plist version=\"1.0\"><dict/></plist>")},
        {"sixteen levels", nested(PropertyListSerialization::maximumDepth)},
        {"blanks around numbers", kHead + "<array><integer> 5 </integer><real>\n2.5e3\n</real></array>" + kTail},
        {"signed numbers", kHead + "<array><integer>+5</integer><integer>-9223372036854775808</integer>"
                                   "<real>-.5</real></array>" + kTail},
        {"special reals", kHead + "<array><real>nan</real><real>+infinity</real><real>-inf</real>"
                                  "<real>1e400</real></array>" + kTail},
        {"CDATA text", kHead + "<string><![CDATA[<dict>]]></string>" + kTail},
        // What XML lets hold a '>' or what looks like markup.
        {"quoted identifier", "<!DOCTYPE plist SYSTEM \"a>b[c]\"><plist version=\"1.0\"><dict/></plist>"},
        {"processing instructions", "<?xml version=\"1.0\"?><?note a > b <dict> ?><plist version=\"1.0\">"
                                    "<dict/></plist><?end?>"},
        {"single-quoted attributes", "<plist version='1.0' note='a > b'><dict/></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = read(c.document);
        EXPECT_TRUE(result.value) << result.error.localizedDescription;
    }
    const auto numbers = read(kHead + "<array><integer>+5</integer><integer>-9223372036854775808</integer>"
                                      "<real>1e400</real></array>" + kTail);
    ASSERT_TRUE(numbers.value);
    const Array& array = *numbers.value->asArray();
    EXPECT_EQ(array[0].asInteger()->signedValue(), 5);
    EXPECT_EQ(array[1].asInteger()->signedValue(), INT64_MIN);
    EXPECT_EQ(array[2].asReal(), std::numeric_limits<double>::infinity());
}

// A document that a reader which ends a tag or a declaration at its first
// '>' takes for a comment is read as XML reads it: what it holds is checked
// as anything else is, and its nesting refused at the limit however deep it
// goes. Its 60,000 levels passed as a comment, and the parser's tree of
// them took the process down.
TEST(PropertyListSerializationTest, WhatAQuotedValueSeemsToHideIsReadAsXmlReadsIt) {
    using zov::test::Hiding;
    using zov::test::nestedArrays;
    using zov::test::propertyListHiding;
    struct Case {
        const char* name;
        std::string entries;
        Hiding how;
        std::string refusal;
    };
    const std::string tooDeep = "The property list is nested deeper than 16 levels.";
    const Case cases[] = {
        // '<' stands in no attribute value of an XML document.
        {"60,000 levels as sent", "<key>a</key>" + nestedArrays(60000), Hiding::attributeValue,
         "Not well-formed (invalid token) at line 3, column 12."},
        {"a boolean as sent", "<key>a</key><true/>", Hiding::attributeValue,
         "Not well-formed (invalid token) at line 3, column 12."},
        {"60,000 levels", "<key>a</key>" + nestedArrays(60000), Hiding::doctypeIdentifier, tooDeep},
        {"seventeen levels", "<key>a</key>" + nestedArrays(16), Hiding::doctypeIdentifier, tooDeep},
        {"an integer with letters", "<key>a</key><integer>12abc</integer>", Hiding::doctypeIdentifier,
         "Malformed <integer> element."},
        {"a real that is a word", "<key>a</key><real>abc</real>", Hiding::doctypeIdentifier,
         "Malformed <real> element."},
        {"a date in another form", "<key>a</key><date>2024-05-06</date>", Hiding::doctypeIdentifier,
         "Malformed <date> element."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = read(propertyListHiding(c.entries, c.how));
        EXPECT_FALSE(result.value);
        EXPECT_EQ(result.error.localizedDescription, c.refusal);
    }
    Dictionary expected;
    expected.set("a", Array{Value(Array{Value("x")})});
    expected.set("when", utc(2024, 5, 6, 7, 8, 9));
    const auto shallow = read(propertyListHiding("<key>a</key>" + nestedArrays(2) +
                                                     "<key>when</key><date>2024-05-06T07:08:09Z</date>",
                                                 Hiding::doctypeIdentifier));
    ASSERT_TRUE(shallow.value) << shallow.error.localizedDescription;
    EXPECT_EQ(*shallow.value, Value(expected));
    const auto sixteen = read(propertyListHiding("<key>a</key>" + nestedArrays(15), Hiding::doctypeIdentifier));
    EXPECT_TRUE(sixteen.value) << sixteen.error.localizedDescription;
}

// A CDATA section, a comment or a quoted value that looks like markup is
// not markup.
TEST(PropertyListSerializationTest, MarkupInTextCommentsAndQuotesIsNotMarkup) {
    const auto result = read("<!DOCTYPE plist SYSTEM \"</plist><array>\"><plist version=\"1.0\" x='> -->'>"
                             "<array><string>a<![CDATA[</string><array>]]>b<!-- </string> -->c</string>"
                             "<!-- <array> --><string>&lt;d&gt;</string></array></plist>");
    ASSERT_TRUE(result.value) << result.error.localizedDescription;
    EXPECT_EQ(*result.value, Value(Array{Value("a</string><array>bc"), Value("<d>")}));
}

// Where the parser is lenient and nothing is at stake, its reading stands.
TEST(PropertyListSerializationTest, DuplicateAndDanglingKeys) {
    const auto result = read(kHead + "<dict><key>b</key><integer>1</integer><key>a</key><integer>2</integer>"
                                     "<key>b</key><integer>3</integer><key>c</key></dict>" + kTail);
    ASSERT_TRUE(result.value) << result.error.localizedDescription;
    const Dictionary& dict = *result.value->asDictionary();
    ASSERT_EQ(dict.size(), 2u) << "a key without a value is dropped";
    EXPECT_EQ(dict.begin()->key, "b");
    EXPECT_EQ(*dict.find("b"), Value::unsignedInteger(3)) << "the last value of a repeated key wins";
}

// `text` in UTF-16, in the byte order asked for.
std::string utf16(std::u16string_view text, std::endian order) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += order == std::endian::big ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Presets as other programs and people write them read as XML reads them,
// with the values Python's plistlib reads there, or are refused with a
// reason that says what and where. Before, most of these were refused for a
// NUL byte or text that was no UTF-8, or read with other values: 010 as 8,
// "&ampx;" as "&", a carriage return kept, the second of two keys as the
// value of the first.
TEST(PropertyListSerializationTest, ShapesOfXmlReadAsPlistlibReadsThem) {
    struct Case {
        const char* name;
        std::string document;
        std::optional<Value> value;  // as plistlib reads it; none where refused
        std::string reason = {};
    };
    const auto dictionary = [](std::string key, Value value) {
        Dictionary entries;
        entries.set(std::move(key), std::move(value));
        return Value(entries);
    };
    Dictionary repeated;
    repeated.set("b", Value::integer(3));
    repeated.set("a", Value::integer(2));
    // A document type declaring `count` attributes of "true", one a line.
    const auto declaring = [](int count) {
        std::string document = "<!DOCTYPE plist [\n<!ATTLIST true";
        for (int i = 0; i < count; ++i) {
            document += "\n a" + std::to_string(i) + " CDATA #IMPLIED";
        }
        return document + ">]><plist><true/></plist>";
    };
    const std::u16string utf16Preset =
        u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict><key>name</key>"
        u"<string>Caf\u00E9 Chorus</string></dict></plist>";
    const Case cases[] = {
        {"UTF-16, little-endian, with a byte-order mark", utf16(utf16Preset, std::endian::little),
         dictionary("name", "Café Chorus")},
        {"UTF-16, big-endian, with a byte-order mark", utf16(utf16Preset, std::endian::big),
         dictionary("name", "Café Chorus")},
        // The parser joined the high half to the 'x' after it: U+10078.
        {"UTF-16 with half of a surrogate pair",
         utf16(u"\uFEFF<plist>\r\n<string>a" + std::u16string(1, char16_t{0xD800}) + u"x</string></plist>",
               std::endian::big),
         std::nullopt, "The property list holds half of a UTF-16 surrogate pair at line 2, column 10."},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist version=\"1.0\"><string>Caf\xE9 Chorus"
                       "</string></plist>",
         Value("Café Chorus")},
        {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><plist><string>Chorus</string></plist>",
         Value("Chorus")},
        {"empty key", kHead + "<dict><key/><string>v</string></dict>" + kTail, dictionary("", "v")},
        {"long character reference", kHead + "<string>&#x0001F600;&#0000065;</string>" + kTail, Value("\U0001F600A")},
        {"internal subset without entities",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ELEMENT plist ANY><!ATTLIST plist version CDATA #IMPLIED>"
         "<!-- note -->]><plist><string>x</string></plist>",
         Value("x")},
        {"markup inside numbers",
         kHead + "<array><integer>1<!-- c -->2</integer><integer><![CDATA[12]]></integer><integer>&#49;2</integer>"
                 "<real>1.<!-- c -->5</real><real><![CDATA[1.5]]></real></array>" + kTail,
         Value(Array{Value::integer(12), Value::integer(12), Value::integer(12), Value::real(1.5), Value::real(1.5)})},
        {"leading zeros",
         kHead + "<array><integer>010</integer><integer>08</integer><integer>-010</integer></array>" + kTail,
         Value(Array{Value::integer(10), Value::integer(8), Value::integer(-10)})},
        {"hexadecimal", kHead + "<array><integer>0x10</integer><integer>0XfF</integer>"
                                "<integer>0xFFFFFFFFFFFFFFFF</integer></array>" + kTail,
         Value(Array{Value::integer(16), Value::integer(255), Value::unsignedInteger(UINT64_MAX)})},
        {"line ends in text", "<plist>\r\n<dict><key>a\r\nb</key><string>Warm\r\nPad\rLead</string></dict></plist>",
         dictionary("a\nb", "Warm\nPad\nLead")},
        {"numbers beyond the range of reals", kHead + "<array><real>1e-400</real><real>-1e400</real></array>" + kTail,
         Value(Array{Value::real(0.0), Value::real(-std::numeric_limits<double>::infinity())})},
        {"Base64 across lines, with a stray character", kHead + "<data>\n\tAA*EC\n\tAw==\n</data>" + kTail,
         Value(Data{0, 1, 2, 3})},
        {"Base64 without its padding", kHead + "<data>AAECAw</data>" + kTail, std::nullopt,
         "Malformed <data> element."},
        {"a carriage return by reference", kHead + "<string>a&#13;b</string>" + kTail, Value("a\rb")},
        {"repeated key", kHead + "<dict><key>b</key><integer>1</integer><key>a</key><integer>2</integer>"
                                 "<key>b</key><integer>3</integer></dict>" + kTail,
         Value(repeated)},
        {"undefined entity like &amp;", kHead + "<string>&ampx;</string>" + kTail, std::nullopt,
         "Undefined entity at line 2, column 30."},
        {"undefined entity like &lt;", kHead + "<string>a&ltfoo;</string>" + kTail, std::nullopt,
         "Undefined entity at line 2, column 31."},
        // Where the document type names an external subset, XML lets a
        // parser pass over an entity it does not know (plistlib reads "ab"):
        // it may stand for any text.
        {"undefined entity beside an external subset",
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
         "\n<plist><string>a&foo;b</string></plist>",
         std::nullopt, "Undefined entity at line 2, column 17."},
        {"entity declared", "<!DOCTYPE plist [\n<!ENTITY x \"y\">]><plist><string>&x;</string></plist>", std::nullopt,
         "Entity declaration at line 2, column 12; entity declarations are not accepted."},
        // The parser would add it to every element of the name: a few
        // thousand of each made billions of attributes.
        {"attribute default", "<!DOCTYPE plist [\n<!ATTLIST true a CDATA \"x\">]><plist><true/></plist>",
         std::nullopt, "Attribute default at line 2, column 24; attribute defaults are not accepted."},
        {"64 attributes declared", declaring(64), Value::boolean(true)},
        // The parser walks them all at every element of the name: 33,000
        // and 75,000 "<true/>" held a read of 1 MiB for 2.4 s.
        {"65 attributes declared", declaring(65), std::nullopt,
         "Attribute declaration at line 67, column 12; no more than 64 attributes may be declared."},
        {"two keys in a row", kHead + "<dict><key>a</key><key>b</key><string>x</string></dict>" + kTail,
         std::nullopt, "Unexpected <key> at line 2, column 40."},
        {"a value without its key", kHead + "<dict><string>x</string></dict>" + kTail, std::nullopt,
         "Unexpected <string> at line 2, column 28."},
        {"text beside values", kHead + "<dict>\n  junk<key>a</key><true/></dict>" + kTail, std::nullopt,
         "Unexpected text at line 3, column 3."},
        {"two values in the plist element", kHead + "<string>a</string><string>b</string>" + kTail, std::nullopt,
         "Unexpected <string> at line 2, column 40."},
        {"an empty plist element", kHead + kTail, std::nullopt, "Unexpected </plist> at line 2, column 22."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = read(c.document);
        EXPECT_EQ(result.value, c.value);
        EXPECT_EQ(result.error.localizedDescription, c.reason);
        EXPECT_EQ(result.format, PropertyListFormat::xml);
    }
}

// A preset names its encoding as the program that wrote it spells it:
// Python's ElementTree declares "utf8" where a script asked for that, and
// "utf-8-sig" (its UTF-8 after a byte-order mark) too. Each
// name of an encoding reads the preset as the encoding's own name does there
// (plistlib reads those of one byte a character so, and UTF-8 under another
// name only where it is ASCII), windows-1252 as windows-1252, and a name of
// no encoding known is refused with the name. Before, all but the parser's
// own names were refused as unknown.
TEST(PropertyListSerializationTest, EncodingsReadByEachOfTheirNames) {
    struct Case {
        const char* declared;
        const char* as;  // the parser's own name for the encoding, which reads the bytes so; none where it has none
        std::string name;  // the preset's name, as the document's bytes hold it
        std::optional<std::endian> utf16 = {};  // the document in UTF-16, its name's bytes widened
        std::optional<std::string> reads = {};  // the name read; none where refused
        std::string reason = {};
        bool marked = false;  // in UTF-8 after a byte-order mark
    };
    const std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::string latin1 = "Caf\xE9 \x80";
    const auto big = std::endian::big;
    const auto little = std::endian::little;
    const std::string incorrect = "Encoding specified in XML declaration is incorrect at line 1, column 31.";
    const Case cases[] = {
        {"UTF-8", "UTF-8", utf8, {}, "Café € \U0001F600"},
        {"utf8", "UTF-8", utf8, {}, "Café € \U0001F600"},
        {"UTF8", "UTF-8", utf8, {}, "Café € \U0001F600"},
        {"utf_8", "UTF-8", utf8, {}, "Café € \U0001F600"},
        {"csUTF8", "UTF-8", utf8, {}, "Café € \U0001F600"},
        // Python's codec that writes a byte-order mark first, and reads
        // past one where it stands.
        {"utf-8-sig", "UTF-8", utf8, {}, "Café € \U0001F600", {}, true},
        {"UTF_8_SIG", "UTF-8", utf8, {}, "Café € \U0001F600", {}, true},
        {"utf-8-sig", "UTF-8", utf8, {}, "Café € \U0001F600"},
        {"utf8", "UTF-8", "Caf\xE9", {}, std::nullopt,
         "The property list holds text that is not valid UTF-8 at line 2, column 54."},
        {"ISO-8859-1", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"latin1", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"latin-1", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"ISO_8859-1", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"iso8859-1", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"iso-ir-100", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"L1", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"IBM819", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"CP819", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"csISOLatin1", "ISO-8859-1", latin1, {}, "Café \u0080"},
        {"ASCII", "US-ASCII", "Chorus", {}, "Chorus"},
        {"us-ascii", "US-ASCII", "Chorus", {}, "Chorus"},
        {"ANSI_X3.4-1968", "US-ASCII", "Chorus", {}, "Chorus"},
        {"ascii", "US-ASCII", latin1, {}, std::nullopt,
         "The property list holds a byte that is not valid US-ASCII at line 2, column 54."},
        {"windows-1252", nullptr, "Caf\xE9 \x80 \x93x\x94", {}, "Café € \u201Cx\u201D"},
        {"cp1252", nullptr, "Caf\xE9 \x80 \x93x\x94", {}, "Café € \u201Cx\u201D"},
        // Left undefined by windows-1252, as by Python's codec.
        {"windows-1252", nullptr, "Caf\x81", {}, std::nullopt,
         "The property list holds a byte that is not valid windows-1252 at line 2, column 54."},
        {"utf16", "UTF-16", latin1, little, "Café \u0080"},
        {"UTF_16BE", "UTF-16BE", latin1, big, "Café \u0080"},
        {"csUTF16LE", "UTF-16LE", latin1, little, "Café \u0080"},
        // Names that do not fit the bytes, refused as the encodings' own.
        {"utf16", "UTF-16", "Chorus", {}, std::nullopt, incorrect},
        {"utf8", "UTF-8", "Chorus", big, std::nullopt, incorrect},
        {"latin1", "ISO-8859-1", "Chorus", little, std::nullopt, incorrect},
        {"utf-16le", "UTF-16LE", "Chorus", big, std::nullopt, incorrect},
        {"Shift_JIS", nullptr, "Chorus", {}, std::nullopt, "Unknown encoding \"Shift_JIS\" at line 1, column 31."},
        {"EBCDIC-US", nullptr, "Chorus", little, std::nullopt,
         "Unknown encoding \"EBCDIC-US\" at line 1, column 31."},
        {"utf-8-but-made-up", nullptr, "Chorus", {}, std::nullopt,
         "Unknown encoding \"utf-8-but-made-up\" at line 1, column 31."},
        {"an-encoding-of-a-name-too-long-to-show", nullptr, "Chorus", {}, std::nullopt,
         "Unknown encoding at line 1, column 31."},
    };
    const auto preset = [](const Case& c, std::string_view declared) {
        const std::string text = std::string(c.marked ? "\xEF\xBB\xBF" : "") + "<?xml version='1.0' encoding='" +
                                 std::string(declared) +
                                 "'?>\n<plist version=\"1.0\"><dict><key>name</key><string>" + c.name +
                                 "</string><key>version</key><integer>3</integer></dict></plist>";
        if (!c.utf16) {
            return text;
        }
        std::u16string wide;
        for (const char byte : text) {
            wide += static_cast<char16_t>(static_cast<unsigned char>(byte));
        }
        return utf16(wide, *c.utf16);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.declared) + (c.utf16 ? " in UTF-16" : "") + (c.marked ? " after a mark" : "") +
                     ": " + c.name);
        const auto result = read(preset(c, c.declared));
        std::optional<Value> value;
        if (c.reads) {
            Dictionary entries;
            entries.set("name", Value(*c.reads));
            entries.set("version", Value::integer(3));
            value = Value(entries);
        }
        EXPECT_EQ(result.value, value);
        EXPECT_EQ(result.error.localizedDescription, c.reason);
        if (c.as != nullptr) {
            const auto asNamed = read(preset(c, c.as));
            EXPECT_EQ(result.value, asNamed.value);
            EXPECT_EQ(result.error.localizedDescription, asNamed.error.localizedDescription);
        }
    }
}

// A byte to which the encoding a preset names gives no character (one of
// the five windows-1252 leaves undefined, any above 0x7F in US-ASCII) is
// refused as not of that encoding, wherever it stands, as a byte that is not
// UTF-8 is in a preset read as UTF-8: such a file is most often in another
// encoding than it says (UTF-8 named windows-1252 holds 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D in "Ł", "ō", "ŏ", "Ő" and "ŝ"), and the parser's own words
// for it, "not well-formed (invalid token)", sent a person looking for a
// fault in the markup. A character the encoding has where XML allows none
// is still refused in the parser's words.
TEST(PropertyListSerializationTest, AByteTheNamedEncodingLeavesUndefinedIsRefusedAsSuch) {
    struct Case {
        const char* declared;
        std::string body;  // the document's second line
        std::string reason;
    };
    const std::string invalid = "Not well-formed (invalid token)";
    const Case cases[] = {
        {"windows-1252", "<plist version=\"1.0\"><string>\xC5\x81</string></plist>",
         "The property list holds a byte that is not valid windows-1252 at line 2, column 31."},
        {"cp1252", "<plist version=\"1\x8D\"><dict/></plist>",
         "The property list holds a byte that is not valid windows-1252 at line 2, column 18."},
        {"WINDOWS-1252", "<!-- \x8F --><plist version=\"1.0\"><dict/></plist>",
         "The property list holds a byte that is not valid windows-1252 at line 2, column 6."},
        {"cswindows1252", "<plist\x90 version=\"1.0\"><dict/></plist>",
         "The property list holds a byte that is not valid windows-1252 at line 2, column 7."},
        {"windows-1252", "<plist version=\"1.0\"><string>\x9D</string></plist>",
         "The property list holds a byte that is not valid windows-1252 at line 2, column 30."},
        {"US-ASCII", "<plist version=\"1.0\"><string>Caf\xC3\xA9</string></plist>",
         "The property list holds a byte that is not valid US-ASCII at line 2, column 33."},
        {"ascii", "<plist version=\"1.0\"><key\xE9/></plist>",
         "The property list holds a byte that is not valid US-ASCII at line 2, column 26."},
        // Characters of the encoding that XML does not allow there.
        {"windows-1252", "<plist version=\"1.0\"><\x80/></plist>", invalid + " at line 2, column 23."},
        {"windows-1252", "<plist version=\"1.0\"><string>a\x01</string></plist>", invalid + " at line 2, column 31."},
        {"US-ASCII", "<plist version=\"1.0\"><string>a\x02</string></plist>", invalid + " at line 2, column 31."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.declared) + ": " + c.body);
        const auto result = read("<?xml version=\"1.0\" encoding=\"" + std::string(c.declared) + "\"?>\n" + c.body);
        EXPECT_FALSE(result.value);
        EXPECT_EQ(result.error.localizedDescription, c.reason);
    }
}

// A file of the largest size, made of what cost the most to read (a CDATA
// section of '<', which the reader wrote back as entities that the parser
// then moved the rest of the text over one by one; the entity itself; a
// dictionary of many keys), reads in time that grows with its length: it
// held the main thread for up to 53 s a read. How long it takes is for
// bench_preset_read to measure; the bound here is only far below that.
TEST(PropertyListSerializationTest, AFileOfTheLargestSizeReadsAtOnceWhateverItHolds) {
    const std::size_t size = PropertyListSerialization::maximumInputSize;
    const std::string open = kHead + "<string>";
    const std::string close = "</string>" + kTail;
    const std::size_t room = size - open.size() - close.size();
    const std::string cdata = open + "<![CDATA[" + std::string(room - 12, '<') + "]]>" + close;
    std::string references = open;
    for (std::size_t i = 0; i < room / 4; ++i) {
        references += "&lt;";
    }
    references += close;
    std::string keys = kHead + "<dict>";
    std::size_t count = 0;
    while (keys.size() + 40 + kTail.size() < size) {
        keys += "<key>k" + std::to_string(count++) + "</key><true/>";
    }
    keys += "</dict>" + kTail;
    struct Case {
        const char* name;
        const std::string& document;
    };
    const Case cases[] = {{"CDATA of '<'", cdata}, {"references to '<'", references}, {"many keys", keys}};
    const auto bound = zov::test::scaledBound(std::chrono::seconds(3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.document.size(), size);
        ASSERT_GT(c.document.size(), size - 40);
        const auto start = std::chrono::steady_clock::now();
        const auto result = read(c.document);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(result.value) << result.error.localizedDescription;
        EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (const auto* text = result.value->asString()) {
            EXPECT_EQ(*text, std::string(text->size(), '<'));
            EXPECT_GT(text->size(), size / 5);
        } else {
            EXPECT_EQ(result.value->asDictionary()->size(), count);
        }
    }
}

TEST(PropertyListSerializationTest, RefusesBadInputWithAReason) {
    struct Case {
        const char* name;
        std::string document;
        PropertyListFormat format = PropertyListFormat::xml;
    };
    const std::string deepArrays = nested(60000, "<array>", "</array>");
    const Case cases[] = {
        {"empty", ""},
        {"one byte", "<"},
        {"not XML", "hello, world"},
        {"truncated", kHead + "<dict><key>a</key><string>b"},
        {"unclosed dict", "<plist version=\"1.0\"><dict><key>a</key></plist>"},
        {"unknown element", kHead + "<foo/>" + kTail},
        {"binary", "bplist00\x01\x02junk", PropertyListFormat::binary},
        {"too large", kHead + "<string>" + std::string(PropertyListSerialization::maximumInputSize, 'x') +
                          "</string>" + kTail},
        {"seventeen levels", nested(PropertyListSerialization::maximumDepth + 1)},
        {"sixty thousand levels", deepArrays},
        {"mismatched close", kHead + "<dict></array></dict>" + kTail},
        {"integer with letters", kHead + "<integer>12abc</integer>" + kTail},
        {"integer hexadecimal with a sign", kHead + "<integer>-0x10</integer>" + kTail},
        {"integer hexadecimal without digits", kHead + "<integer>0x</integer>" + kTail},
        {"integer hexadecimal above 2^64", kHead + "<integer>0x10000000000000000</integer>" + kTail},
        {"integer with a digit separator", kHead + "<integer>1_000</integer>" + kTail},
        {"integer empty", kHead + "<integer></integer>" + kTail},
        {"integer self-closed", kHead + "<integer/>" + kTail},
        {"integer above 2^64", kHead + "<integer>18446744073709551616</integer>" + kTail},
        {"integer below -2^63", kHead + "<integer>-9223372036854775809</integer>" + kTail},
        {"real word", kHead + "<real>abc</real>" + kTail},
        {"real hexadecimal", kHead + "<real>0x1p3</real>" + kTail},
        {"real two signs", kHead + "<real>+-1</real>" + kTail},
        // The library read each of these as some date without a word: 1970
        // for most, a time in another zone as if in UTC.
        {"date word", kHead + "<date>soon</date>" + kTail},
        {"date empty", kHead + "<date></date>" + kTail},
        {"date self-closed", kHead + "<date/>" + kTail},
        {"date without a time", kHead + "<date>2024-05-06</date>" + kTail},
        {"date in another zone", kHead + "<date>2024-05-06T07:08:09+02:00</date>" + kTail},
        {"date with a fraction", kHead + "<date>2024-05-06T07:08:09.5Z</date>" + kTail},
        {"date of the 13th month", kHead + "<date>2024-13-01T00:00:00Z</date>" + kTail},
        {"date of a day the month lacks", kHead + "<date>2023-02-29T00:00:00Z</date>" + kTail},
        {"date at hour 24", kHead + "<date>2024-05-06T24:00:00Z</date>" + kTail},
        {"date in year 0", kHead + "<date>0000-12-31T00:00:00Z</date>" + kTail},
        {"date in year 10000", kHead + "<date>10000-01-01T00:00:00Z</date>" + kTail},
        {"date before the common era", kHead + "<date>-0001-01-01T00:00:00Z</date>" + kTail},
        {"invalid UTF-8 text", kHead + "<string>\xFF\xFE</string>" + kTail},
        {"invalid UTF-8 key", kHead + "<dict><key>\xC0\xAF</key><string>x</string></dict>" + kTail},
        {"control character", kHead + "<string>a\x01" "b</string>" + kTail},
        {"NUL character reference", kHead + "<string>a&#0;b</string>" + kTail},
        {"reference beyond Unicode", kHead + "<string>a&#x110000;b</string>" + kTail},
        {"reference to a surrogate", kHead + "<string>a&#xD800;b</string>" + kTail},
        {"HTML document", "<html><body><dict></dict></body></html>"},
        {"NUL byte", kHead + std::string("<string>a\0b</string>", 20) + kTail},
        {"UTF-16", std::string("<\0?\0x\0m\0l\0", 10)},
        {"entity declaration", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                               "<plist version=\"1.0\"><string>&x;</string></plist>"},
        {"unterminated comment", kHead + "<!-- <dict>" + kTail},
        {"text before the root", "junk" + kHead + "<dict/>" + kTail},
        {"text after the root", kHead + "<dict/>" + kTail + "junk"},
        {"a second root", kHead + "<dict/>" + kTail + "<dict/>"},
        {"attribute value with '<'", "<plist version=\"<1.0\"><dict/></plist>"},
        {"attribute value without quotes", "<plist version=1.0><dict/></plist>"},
        {"attribute value unterminated", "<plist version=\"1.0><dict/></plist>"},
        {"attribute without a blank before it", "<plist version=\"1.0\"x=\"y\"><dict/></plist>"},
        {"declaration after the root", kHead + "<dict/>" + kTail + "<!DOCTYPE plist>"},
        {"CDATA outside the root", kHead + kTail + "<![CDATA[x]]>"},
        {"quoted identifier unterminated", "<!DOCTYPE plist SYSTEM \"a><plist><dict/></plist>"},
        {"reference cut by a comment", kHead + "<string>&am<!-- -->p;</string>" + kTail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = read(c.document);
        EXPECT_FALSE(result.value);
        EXPECT_FALSE(result.error.localizedDescription.empty());
        EXPECT_EQ(result.error.domain, "NSCocoaErrorDomain");
        EXPECT_EQ(result.error.code, 3840);
        EXPECT_EQ(result.format, c.format);
    }
    EXPECT_EQ(read(nested(17)).error.localizedDescription,
              "The property list is nested deeper than 16 levels.");
    EXPECT_EQ(read("bplist00").error.localizedDescription, "Binary property lists are not accepted.");
    EXPECT_EQ(read(kHead + std::string("<string>a\0b</string>", 20) + kTail).error.localizedDescription,
              "The property list holds a NUL byte at line 2, column 31.");
    EXPECT_EQ(read(kHead + "<date>soon</date>" + kTail).error.localizedDescription, "Malformed <date> element.");
    // A reason says what is wrong and where, and what it quotes of the
    // file is short text: a person is shown it.
    const struct {
        std::string tag;
        std::string reason;
    } tags[] = {
        {"</array>", "Mismatched tag at line 2, column 30."},
        {"</" + std::string(5000, 'a') + ">", "Mismatched tag at line 2, column 30."},
        {"</\xFF\xFE\xC0>", "The property list holds text that is not valid UTF-8 at line 2, column 30."},
        {"<foo/>", "Unexpected <foo> at line 2, column 28."},
        {"<" + std::string(5000, 'a') + "/>", "Unexpected element at line 2, column 28."},
        {"<\xE2\x80\xA8/>", "Not well-formed (invalid token) at line 2, column 29."},
        {"<Caf\xC3\xA9/>", "Unexpected element at line 2, column 28."},
    };
    for (const auto& c : tags) {
        EXPECT_EQ(read(kHead + "<dict>" + c.tag + "</dict>" + kTail).error.localizedDescription, c.reason);
    }
}

TEST(PropertyListSerializationTest, RefusesToWriteWhatXmlCannotCarry) {
    struct Case {
        const char* name;
        Value value;
    };
    Value deep = Value::integer(1);
    for (int i = 0; i <= PropertyListSerialization::maximumDepth; ++i) {
        deep = Value(Array{deep});
    }
    Dictionary badKey;
    badKey.set("a\x02", Value::integer(1));
    const Case cases[] = {
        {"control character", Value("a\x01")},
        {"invalid UTF-8", Value("\xFF")},
        {"invalid UTF-8 key", Value(badKey)},
        {"seventeen levels", deep},
        {"date beyond the format", Value(utc(9999, 12, 31, 23, 59, 59) + std::chrono::seconds(1))},
        {"date before the format", Value(utc(1, 1, 1) - std::chrono::microseconds(1))},
        {"the clock's first date", Value(platform::Date::min())},
        {"the clock's last date", Value(platform::Date::max())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_FALSE(PropertyListSerialization::data(c.value, PropertyListFormat::xml, &error));
        EXPECT_FALSE(error.localizedDescription.empty());
    }
    Error error;
    EXPECT_FALSE(PropertyListSerialization::data(Value(), PropertyListFormat::binary, &error));
    EXPECT_EQ(error.localizedDescription,
              "Property lists are written in the XML format only, not as binary.");
}

}  // namespace

// The reader and the writer draw their limits at the same place: what one
// writes the other reads, and what one refuses the other refuses.
TEST(PropertyListSerializationTest, TheReaderReadsWhatTheWriterWritesUpToTheLimits) {
    const auto nestedAround = [](Value innermost, int levels) {
        for (int i = 1; i < levels; ++i) {
            innermost = Value(Array{innermost});
        }
        return innermost;
    };
    // A text that makes the written document exactly `size` bytes long.
    const auto documentOfSize = [](std::size_t size) {
        const std::size_t overhead = PropertyListSerialization::data(Value(""), PropertyListFormat::xml)->size();
        return Value(std::string(size - overhead, 'x'));
    };
    struct Case {
        const char* name;
        Value value;
        bool fits;
    };
    const Case cases[] = {
        {"sixteen levels ending in an empty dictionary", nestedAround(Value(Dictionary()), 16), true},
        {"sixteen levels ending in an empty array", nestedAround(Value(Array()), 16), true},
        {"seventeen levels ending in an empty dictionary", nestedAround(Value(Dictionary()), 17), false},
        {"seventeen levels ending in an empty array", nestedAround(Value(Array()), 17), false},
        {"exactly the largest document", documentOfSize(PropertyListSerialization::maximumInputSize), true},
        {"one byte more", documentOfSize(PropertyListSerialization::maximumInputSize + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        const auto written = PropertyListSerialization::data(c.value, PropertyListFormat::xml, &error);
        EXPECT_EQ(written.has_value(), c.fits) << error.localizedDescription;
        if (written) {
            EXPECT_EQ(PropertyListSerialization::propertyList(*written), c.value);
        }
    }
    // The same documents as another program would write them.
    std::string seventeen = kHead;
    for (int i = 0; i < 16; ++i) {
        seventeen += "<array>";
    }
    seventeen += "<dict/>";
    for (int i = 0; i < 16; ++i) {
        seventeen += "</array>";
    }
    EXPECT_EQ(read(seventeen + kTail).error.localizedDescription,
              "The property list is nested deeper than 16 levels.");
    Error error;
    PropertyListSerialization::data(documentOfSize(PropertyListSerialization::maximumInputSize + 1),
                                    PropertyListFormat::xml, &error);
    EXPECT_EQ(error.localizedDescription, "The property list would be larger than 1048576 bytes.");
}
