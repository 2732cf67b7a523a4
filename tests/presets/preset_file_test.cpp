/*
 * Round-trips presets through real files in a temporary directory and checks what arrives on the
 * other side. Most of the success paths build a parameter tree from a list of floats, turn it into
 * a preset, save it, then load it while a recording delegate collects each parameter the reader
 * finds. One test hands the file to Python instead, as a second reader of the format. The failure
 * paths compare the exact printed lines and then confirm that the file on disk, or the preset in
 * memory, is as it was before the call. The delegate slot is static state of ZovPreset, so a
 * recording scope has to be open before the load whose reports are wanted.
 */
#include "platform/audiounit/au_parameter_tree.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/url.h"
#include "presets/zov_preset.h"
#include "tests/presets/preset_test_support.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/hostile_property_lists.h"
#include "tests/support/printed_lines.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace platform::audiounit;
using platform::foundation::URL;
using platform::plist::Dictionary;
using zov::PresetGroup;
using zov::ZovPreset;
using zov::test::RecordingScope;
using zov::test::TempDir;
using zov::test::xmlDocument;

class PresetFileTest : public testing::Test {
protected:
    // The main run loop is reached through a static accessor and so outlives a single test;
    // resetting it here keeps one test's state from reaching the next.
    void SetUp() override { platform::dispatch::RunLoop::main().reset(); }
    // Taking also clears what was captured, so each call gives only the lines printed since the
    // one before. The table of bad files depends on this to compare one line per case.
    std::vector<std::string> lines() { return printed_.take(); }
    URL url(const std::string& name) const { return URL::fileURL((dir_ / name).string()); }

    // GoogleTest builds a new fixture object for every test, so each test starts with its own
    // directory and its own capture.
    TempDir dir_;
    zov::test::PrintedLines printed_;
};

// Every 2^21-th bit pattern of the finite floats, both signs, with the
// smallest and largest of each kind. Negative zero is left out: the writer
// prints it as 0.0.
std::vector<float> sweepOfFloats() {
    std::vector<float> values;
    // Starting at 1 rather than 0 keeps the negated push from producing negative zero. The bound
    // 0x7F800000 is the pattern of infinity, so neither infinity nor a NaN gets in. A step of 2^21
    // gives four patterns per exponent, 1020 in all and 2040 values with both signs. The step is
    // even, so each pattern keeps its lowest mantissa bit set, which a writer that prints too few
    // digits would lose.
    for (std::uint64_t bits = 1; bits < 0x7F800000u; bits += 1u << 21) {
        values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
        values.push_back(-std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    }
    // Plain zero has to be added here because the loop skips it. The smallest normal and the
    // largest finite float also fall between the steps: the last pattern of the loop is
    // 0x7F600001, the largest float is 0x7F7FFFFF.
    for (const float edge : {0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 0.15f, 0.1f}) {
        values.push_back(edge);
    }
    return values;
}

// Builds a tree with a single group whose parameter i has address i and holds values[i], so a test
// can match the reports to its input by index. The declared range is 0 to 1 although callers pass
// values such as 255 or the largest float; the comparisons hold only while nothing on the way
// clamps to that range.
std::shared_ptr<AUParameterTree> treeWith(const std::vector<float>& values) {
    AUParameterGroup::Children children;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto parameter = AUParameterTree::createParameter(
            "p" + std::to_string(i), "P", i, 0.0f, 1.0f, kAudioUnitParameterUnit_Generic, std::nullopt,
            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable, std::nullopt, std::nullopt);
        parameter->setValue(values[i]);
        children.push_back(parameter);
    }
    return AUParameterTree::createTree({AUParameterTree::createGroup("kParameters", "Parameters", children)});
}

TEST_F(PresetFileTest, PresetFromATreeReadsBackEqualWithFloatsBitExact) {
    const auto values = sweepOfFloats();
    const auto tree = treeWith(values);
    ZovPreset written;
    written.setDescription({fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 2, 0}, 1,
                           "Zov Chorus Preset");
    written.makeFromTree(tree.get());
    ASSERT_TRUE(written.save(url("all.aupreset")));

    // Opened after the save, so the record holds what the load reports and nothing from building
    // the first preset. The count check below must stay fatal, because the loop indexes the
    // reports by the positions in values.
    RecordingScope recording;
    ZovPreset read;
    ASSERT_TRUE(read.load(url("all.aupreset")));
    EXPECT_EQ(read.getDictionary(), written.getDictionary());
    EXPECT_TRUE(read.checkDescription(written.componentDescription));
    ASSERT_EQ(recording.reports().size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Comparing the bits is stricter than comparing floats: 0.0 and -0.0 are equal as floats
        // but differ here.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(recording.reports()[i].value), std::bit_cast<std::uint32_t>(values[i]))
            << "param " << i;
    }
    EXPECT_TRUE(lines().empty());
}

// A host in a locale whose decimal sign is a comma, for its whole process
// or for the thread that reads, used to load a preset saved with Depth 0.75
// as 0, and saving it again wrote the 0. A preset saved in one locale loads
// exactly in any other, and saved again it is the same file.
TEST_F(PresetFileTest, APresetMeansTheSameInEveryLocale) {
    // -1.5e-7f is there for a number too small to be written sensibly without an exponent or many
    // zeros, 0.1f for one with no exact binary form.
    const std::vector<float> values{0.75f, 0.1f, -1.5e-7f, 255.0f};
    ZovPreset written;
    written.setDescription({fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 0, 0}, 1,
                           "Zov Chorus Preset");
    written.makeFromTree(treeWith(values).get());
    ASSERT_TRUE(written.save(url("c.aupreset")));
    // Read before any comma locale is set, so these bytes are the reference for every save made
    // inside the callback.
    const std::string inC = zov::test::readFile(dir_ / "c.aupreset");
    // The recorder and the preset are created inside the callback, so each run of it starts with
    // no reports and no groups. An ASSERT in the lambda leaves the lambda only, not the test
    // around it.
    zov::test::inDecimalCommaLocales([&] {
        RecordingScope recording;
        ZovPreset read;
        ASSERT_TRUE(read.load(url("c.aupreset")));
        ASSERT_EQ(recording.reports().size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(recording.reports()[i].value, values[i]) << "param " << i;
        }
        ASSERT_TRUE(read.save(url("again.aupreset")));
        EXPECT_EQ(zov::test::readFile(dir_ / "again.aupreset"), inC);
    });
}

TEST_F(PresetFileTest, WrittenFileOpensInPythonsPlistlib) {
    // The import is tried rather than just the program, so a missing python3 and one without
    // plistlib both lead to the skip.
    if (std::system("python3 -c 'import plistlib' > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const std::vector<float> values{0.15f, 0.6f, 1.0f, 16.0f, 255.0f};
    ZovPreset preset;
    preset.setDescription({fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"), 0, 0}, 1,
                          "Zov Chorus Preset");
    preset.makeFromTree(treeWith(values).get());
    ASSERT_TRUE(preset.save(url("py.aupreset")));

    const auto out = dir_ / "out.txt";
    // The script sits between double quotes on the shell command line, so it may use only single
    // quotes itself. Each value is packed as a 32-bit float and unpacked as an integer, which
    // compares bits and avoids any difference in how Python and C++ print floats: 1.0 comes out as
    // 1065353216.
    const std::string script =
        "import plistlib,sys,struct; d=plistlib.load(open(sys.argv[1],'rb')); g=d['group 0']; "
        "print(d['name'], d['type'], d['subtype'], d['manufacturer'], d['version'], d['count'], g['identifier'], "
        "[struct.unpack('<I', struct.pack('<f', g['param %d' % i]['value']))[0] for i in range(g['count'])])";
    // Errors go to the same file as the output, so when Python fails the assertion message shows
    // its traceback.
    const std::string command =
        "python3 -c \"" + script + "\" " + zov::test::shellQuoted(url("py.aupreset").path()) + " > " +
        zov::test::shellQuoted(out) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << zov::test::readFile(out);
    std::string bits;
    for (const float value : values) {
        bits += (bits.empty() ? "" : ", ") + std::to_string(std::bit_cast<std::uint32_t>(value));
    }
    // The codes are printed as numbers with the first letter in the top byte: 'aumf' is
    // 0x61756D66, which is 1635085670. The two ones after them are the version given to
    // setDescription and the number of groups.
    EXPECT_EQ(zov::test::readFile(out), "Zov Chorus Preset 1635085670 1886810737 1263948365 1 1 kParameters [" +
                                            bits + "]\n");
}

TEST_F(PresetFileTest, SavingReplacesTheFileWholeAndLeavesNothingBeside) {
    zov::test::writeFile(dir_ / "x.aupreset", "old content");
    ::chmod((dir_ / "x.aupreset").c_str(), 0640);
    ZovPreset preset;
    ASSERT_TRUE(preset.save(url("x.aupreset")));
    EXPECT_NE(zov::test::readFile(dir_ / "x.aupreset").find("<key>name</key>"), std::string::npos);
    EXPECT_EQ(fs::status(dir_ / "x.aupreset").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Listing the directory catches a temporary file left behind by the save, whatever its name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"x.aupreset"});
}

TEST_F(PresetFileTest, SaveFailuresAreLoggedAndChangeNothing) {
    ZovPreset preset;
    EXPECT_FALSE(preset.save(url("missing/x.aupreset")));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));

    zov::test::writeFile(dir_ / "keep.aupreset", "kept");
    // U+0001 is not a character XML 1.0 can hold, so serializing has to fail. The old content
    // surviving shows that the target is not emptied before the new bytes are ready.
    preset.patch.name = "bad\x01name";
    EXPECT_FALSE(preset.save(url("keep.aupreset")));
    EXPECT_EQ(zov::test::readFile(dir_ / "keep.aupreset"), "kept");

    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "ZovPreset::saveToFile() : ERROR: Could not save the file '" + url("missing/x.aupreset").path() +
                               "'. (Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or directory\")",
                           "ZovPreset::saveToFile() : ERROR: Could not serialize."}));
}

TEST_F(PresetFileTest, UnreadablePathsAreLoggedAndLeaveThePatchAlone) {
    fs::create_directory(dir_ / "folder.aupreset");
    // A link to nowhere counts as an existing path that cannot be read: its expected line is the
    // second kind, not "does not exist".
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.aupreset");
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here.
    // The load must turn it down without waiting, or the test hangs.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.aupreset").c_str(), 0600), 0);
    // The body is 1048576 characters of well-formed XML. If it were parsed, the complaint would be
    // that it is no dictionary, so the expected line shows that the file is refused before
    // parsing.
    zov::test::writeFile(dir_ / "huge.aupreset",
                         xmlDocument("<string>" + std::string(1 << 20, 'x') + "</string>"));

    RecordingScope recording;
    ZovPreset preset;
    preset.patch.name = "unchanged";
    for (const char* name : {"missing.aupreset", "folder.aupreset", "dangling.aupreset", "pipe.aupreset",
                             "huge.aupreset"}) {
        EXPECT_FALSE(preset.load(url(name))) << name;
    }
    const std::string notReadable = "ZovPreset::loadFromFile() : ERROR: The file is not readable.";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "ZovPreset::loadFromFile() : ERROR: The path " + url("missing.aupreset").path() +
                               " does not exist.",
                           notReadable, notReadable, notReadable, notReadable}));
    EXPECT_EQ(preset.patch.name, "unchanged");
    EXPECT_TRUE(recording.reports().empty());
}

// Container-level bad input: the parse line, nothing reported, nothing changed.
TEST_F(PresetFileTest, FilesThatAreNoPresetDictionaryAreRefusedWhole) {
    // A valid parameter goes into many of the bad documents on purpose: a reader that reported
    // values before the whole file was accepted would leave a report, and the test would fail.
    const std::string group = "<key>group 0</key><dict><key>param 0</key><dict><key>address</key>"
                              "<integer>3</integer><key>value</key><real>0.5</real></dict></dict>";
    const std::string typed = "<key>type</key><integer>1635085670</integer>" + group;
    struct Case {
        const char* name;
        std::string content;
        std::string reason;
        // Comes last with a default so that rows can leave it out; the binary row is the one that
        // sets it.
        const char* format = "xml";
    };
    const std::string deep = zov::test::nestedDictionaries(20, "<true/>");
    const Case cases[] = {
        {"empty", "", "No element found at line 1, column 1."},
        {"one byte", "x", "Syntax error at line 1, column 1."},
        {"text", "name = Preset;", "Syntax error at line 1, column 1."},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key><string>Pre",
         "Unexpected end of the document inside <string> at line 1, column 75."},
        {"cut inside a tag", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key",
         "Unclosed token at line 1, column 49."},
        {"array at the top", xmlDocument("<array><dict>" + typed + "</dict></array>"),
         "The property list is not a dictionary."},
        {"text at the top", xmlDocument("<string>preset</string>"), "The property list is not a dictionary."},
        {"integer at the top", xmlDocument("<integer>1</integer>"), "The property list is not a dictionary."},
        {"binary", "bplist00\xD1\x01\x02junk", "Binary property lists are not accepted.", "binary"},
        {"deep nesting", xmlDocument("<dict>" + typed + "<key>x</key>" + deep + "</dict>"),
         "The property list is nested deeper than 16 levels."},
        {"bad integer inside", xmlDocument("<dict>" + typed + "<key>number</key><integer>1x</integer></dict>"),
         "Malformed <integer> element."},
        {"invalid UTF-8 inside", xmlDocument("<dict>" + typed + "<key>name</key><string>\xC3</string></dict>"),
         "The property list holds text that is not valid UTF-8 at line 3, column 206."},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist version=\"1.0\"><dict>" + typed +
             "</dict></plist>",
         "Entity declaration at line 1, column 50; entity declarations are not accepted."},
        // Nesting behind a quoted "> <!-- ", which the reader's check took
        // for the start of a comment.
        {"depth hidden in an attribute", zov::test::propertyListHiding(typed + "<key>x</key>" +
                                                                       zov::test::nestedArrays(60000)),
         "Not well-formed (invalid token) at line 3, column 12."},
        {"depth hidden in the document type",
         zov::test::propertyListHiding(typed + "<key>x</key>" + zov::test::nestedArrays(60000),
                                       zov::test::Hiding::doctypeIdentifier),
         "The property list is nested deeper than 16 levels."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::writeFile(dir_ / "bad.aupreset", c.content);
        // Drops anything captured before the load, so the comparison below sees this case's line
        // alone.
        printed_.take();
        RecordingScope recording;
        ZovPreset preset;
        // A new preset already has default entries, so the dictionary is compared with this copy
        // and not with an empty one.
        const Dictionary before = preset.getDictionary();
        platform::Error error;
        EXPECT_FALSE(preset.load(url("bad.aupreset"), &error));
        EXPECT_EQ(lines(), std::vector<std::string>{"ZovPreset::loadFromFile() : ERROR: Could not read the file '" +
                                                    url("bad.aupreset").path() + "': " + c.reason +
                                                    ", Format: " + c.format});
        EXPECT_EQ(error.localizedDescription, c.reason) << "the caller is given the reason too";
        EXPECT_EQ(preset.getDictionary(), before);
        EXPECT_EQ(preset.componentDescription, AudioComponentDescription{});
        EXPECT_TRUE(recording.reports().empty());
    }
}

}  // namespace
