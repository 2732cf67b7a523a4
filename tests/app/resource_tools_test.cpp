// The build's resource tools, run as a person might run them: they answer
// for help with their usage, write only into a folder that is new, empty or
// theirs, and refuse any other without touching it.

#include "resources/manual/source_date.h"
#include "tests/support/pdf_dates.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Runs `tool` with `argument` in the folder `from`; `environment` ("NAME=value ")
// goes before the tool's name.
zov::test::ProgramRun runTool(const std::string& tool, const std::string& argument, const fs::path& from,
                              const std::string& environment = "") {
    return zov::test::runProgram("cd '" + from.string() + "' && " + environment + "'" + tool + "' " + argument +
                                 " < /dev/null");
}

std::size_t entries(const fs::path& folder) { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})); }

// Both tools: a folder named like an option is never written (the one the
// test made holds another tool's work), --help gives the usage, anything but
// one folder the usage and 2, and a folder that holds what the tool does not
// make, a link named like what it makes among them, is refused as it is,
// before anything is made.
TEST(ResourceTools, AnswerForHelpAndRefuseAFolderThatIsNotTheirs) {
    struct Case {
        std::string tool;
        std::string made;  // the name of a file the tool makes
    };
    for (const auto& [tool, made] :
         {Case{ZOV_MAKE_DEMO_LOOPS, "1.m4a"}, Case{ZOV_MAKE_FACTORY_PRESETS, "Paris Chorus.aupreset"}}) {
        const std::string name = fs::path(tool).filename();
        SCOPED_TRACE(name);
        zov::test::TempDir dir;
        zov::test::writeFile(dir / "--help" / "1.m4a", "a loop another tool made");
        zov::test::writeFile(dir / "mine" / "notes.txt", "a person's notes");
        zov::test::writeFile(dir / "elsewhere", "a person's file");
        fs::create_directory(dir / "linked");
        fs::create_symlink(dir / "elsewhere", dir / "linked" / made);

        const auto help = runTool(tool, "--help", dir.path());
        EXPECT_EQ(help.status, 0) << help.output;
        EXPECT_THAT(help.output, testing::StartsWith("usage: " + name + " FOLDER\n"));
        EXPECT_EQ(zov::test::readFile(dir / "--help" / "1.m4a"), "a loop another tool made");
        for (const std::string wrong : {"", "-x"}) {
            SCOPED_TRACE(wrong);
            const auto run = runTool(tool, wrong, dir.path());
            EXPECT_EQ(run.status, 2) << run.output;
            EXPECT_THAT(run.output, HasSubstr("usage: " + name + " FOLDER"));
        }
        EXPECT_FALSE(fs::exists(dir / "-x"));

        const auto refused = runTool(tool, "mine", dir.path());
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_THAT(refused.output, HasSubstr(name + ": mine holds notes.txt, which this tool does not make; name an "
                                                     "empty folder or a new one."));
        EXPECT_EQ(zov::test::readFile(dir / "mine" / "notes.txt"), "a person's notes");
        EXPECT_EQ(entries(dir / "mine"), 1u);

        const auto linked = runTool(tool, "linked", dir.path());
        EXPECT_EQ(linked.status, 1) << linked.output;
        EXPECT_THAT(linked.output, HasSubstr(name + ": linked holds " + made + ", which this tool does not make"));
        EXPECT_EQ(zov::test::readFile(dir / "elsewhere"), "a person's file");
        EXPECT_EQ(entries(dir / "linked"), 1u);
    }
}

// The presets go into a folder of presets they made before, replacing them;
// a folder that also holds a preset of another name is refused.
TEST(ResourceTools, ThePresetsReplaceTheirOwnFolderOnly) {
    zov::test::TempDir dir;
    const std::string tool = ZOV_MAKE_FACTORY_PRESETS;
    zov::test::writeFile(dir / "own" / "Paris Chorus.aupreset", "an older Paris");
    const auto made = runTool(tool, "own", dir.path());
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_GT(entries(dir / "own"), 100u);
    EXPECT_NE(zov::test::readFile(dir / "own" / "Paris Chorus.aupreset"), "an older Paris");

    zov::test::writeFile(dir / "own" / "My Chorus.aupreset", "a person's preset");
    const std::size_t before = entries(dir / "own");
    const auto refused = runTool(tool, "own", dir.path());
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("holds My Chorus.aupreset, which this tool does not make"));
    EXPECT_EQ(zov::test::readFile(dir / "own" / "My Chorus.aupreset"), "a person's preset");
    EXPECT_EQ(entries(dir / "own"), before);
}

// The presets are made in a scratch folder among the temporary files; a
// TMPDIR that is missing used to end the tool with an uncaught exception.
TEST(ResourceTools, ThePresetsAreMadeWhereverTMPDIRPoints) {
    zov::test::TempDir dir;
    const auto made = runTool(ZOV_MAKE_FACTORY_PRESETS, "presets", dir.path(),
                              "TMPDIR='" + (dir / "missing").string() + "' ");
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_GT(entries(dir / "presets"), 100u);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The date of a built file: the one SOURCE_DATE_EPOCH gives where it is
// digits alone up to the last second a document's date can carry, and
// otherwise (unset or empty, or any other value, which is said) the fixed one.
TEST(ResourceTools, TheSourceDateIsTakenOnlyWhenItIsValid) {
    using namespace std::chrono;
    struct Case {
        const char* given;
        sys_seconds date;
        bool said;
    };
    const sys_seconds fixed = sys_days{year(2026) / 12 / 12};
    const Case cases[] = {
        {nullptr, fixed, false},
        {"1234567890", sys_seconds{1234567890s}, false},
        {"0", sys_seconds{}, false},
        {"253402300799", sys_days{year(9999) / 12 / 31} + 23h + 59min + 59s, false},
        {"0001234567890", sys_seconds{1234567890s}, false},
        {"253402300800", fixed, true},
        {"99999999999999999999999", fixed, true},
        {"", fixed, false},
        {"-5", fixed, true},
        {"+5", fixed, true},
        {" 5", fixed, true},
        {"5 ", fixed, true},
        {"12a", fixed, true},
        {"1.5", fixed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(unset)");
        std::string complaint = "from before";
        EXPECT_EQ(zov::resources::sourceDate(c.given, complaint), c.date);
        if (c.said) {
            EXPECT_EQ(complaint, "SOURCE_DATE_EPOCH \"" + std::string(c.given) +
                                     "\" is no count of seconds from 0 to 253402300799; the date "
                                     "2026-12-12T00:00:00Z is taken instead");
        } else {
            EXPECT_EQ(complaint, "");
        }
    }
}

// The manual is the same bytes whenever it is typeset: its dates (made and
// last changed) are the source date, never the clock's, which cairo takes
// by itself. An unusable SOURCE_DATE_EPOCH is said on the way.
TEST(ResourceTools, TheManualIsTheSameBytesWheneverItIsTypeset) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "manual.txt", "# Manual\n\n## Section\n\nA paragraph.\n- An item.\n");
    const auto typeset = [&](const std::string& environment, const std::string& name) {
        const auto made = runTool(ZOV_MAKE_MANUAL, "manual.txt " + name, dir.path(), environment);
        EXPECT_EQ(made.status, 0) << made.output;
        return made.output;
    };
    EXPECT_EQ(typeset("env -u SOURCE_DATE_EPOCH ", "unset.pdf"), "");
    EXPECT_EQ(typeset("SOURCE_DATE_EPOCH=1234567890 ", "given.pdf"), "");
    EXPECT_THAT(typeset("SOURCE_DATE_EPOCH=12a ", "unusable.pdf"),
                HasSubstr("make_manual: SOURCE_DATE_EPOCH \"12a\" is no count of seconds"));

    const std::string unset = zov::test::readFile(dir / "unset.pdf");
    EXPECT_EQ(zov::test::pdfDate(unset, "CreationDate"), "20261212000000Z");
    EXPECT_EQ(zov::test::pdfDate(unset, "ModDate"), "20261212000000Z");
    EXPECT_EQ(zov::test::readFile(dir / "unusable.pdf"), unset) << "typeset later, with the same date";
    const std::string given = zov::test::readFile(dir / "given.pdf");
    EXPECT_EQ(zov::test::pdfDate(given, "CreationDate"), "20090213233130Z");
    EXPECT_EQ(zov::test::pdfDate(given, "ModDate"), "20090213233130Z");
}

}  // namespace
