/*
 * Checks the diagnostic report that FileEnumerator prints, line by line, against two temporary
 * folders. The fixture redirects the container home and the main bundle there, and report()
 * captures the printed lines. Tests then look up a section by its German label with indexOf and
 * read the lines after it by fixed offsets, so one line more or less in a section breaks the
 * checks behind it. Two smaller tests cover the examination of a missing file and the padding of
 * numbers.
 */
#include "common/files/file_enumerator.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::foundation::Bundle;
using platform::foundation::FileManager;
using platform::foundation::URL;
using zov::FileEnumerator;
using zov::test::TempDir;
using zov::test::writeFile;

// Index of the first line equal to `text` at or after `from`; fails the
// test when there is none.
std::size_t indexOf(const std::vector<std::string>& lines, const std::string& text, std::size_t from = 0) {
    const auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), text);
    EXPECT_NE(found, lines.end()) << "missing line: " << text;
    return static_cast<std::size_t>(found - lines.begin());
}

// The folders and the enumerator are members, so they are constructed before SetUp and destroyed
// after TearDown. The folders therefore exist for as long as the global overrides point to them.
class FileDiagnosticsTest : public testing::Test {
protected:
    void SetUp() override {
        FileManager::setContainerHome(home_.str());
        Bundle::setMainBundleURL(URL::fileURL(bundle_.str()));
    }
    // Both overrides are static and would otherwise carry over into later tests of the same
    // process.
    void TearDown() override {
        Bundle::setMainBundleURL(std::nullopt);
        FileManager::setContainerHome(std::nullopt);
    }
    // The capture covers this one run only, and the lines are returned by value because it ends
    // with the function.
    std::vector<std::string> report() {
        platform::LineCapture capture;
        enumerator_.testFileManager();
        return capture.lines();
    }
    TempDir home_;
    TempDir bundle_;
    FileEnumerator enumerator_;
};

TEST_F(FileDiagnosticsTest, ReportOnAFlatResourceFolder) {
    writeFile(bundle_ / "a.png", "png");
    writeFile(bundle_ / "b.txt", "text");
    const std::string r = bundle_.str();
    const auto lines = report();

    // Every label, in order, each on a line of its own.
    std::size_t at = 0;
    for (const char* label : {
             "Der temporäre Ordner ist: ", "Das momentane Wurzelverzeichnis ist: ",
             "Die Resourcen befinden sich im Ordner: ", "Der Hauptordner ist: ",
             "Die Identifikation ist: ", "Die Hauptklasse ist: ", "Die ausführbare Datei ist: ",
             "Private Rahmenwerke sind in: ", "Gemeinsame Rahmenwerke sind in: ",
             "Die Plugins befinden sich in: ", "Der Ordner für den gemeisamen Support ist: ",
             "Die AppStore Quittungen liegen in: ", "Der Inhalt des 'Resources' Ordners ist: ",
             "Komplette Struktur des 'Resources' Ordners ist: ",
             "Alle Pfade des 'Resources' Ordners sind: ",
             "Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: ",
             "Alle *.png Dateien im 'Resources' Ordners sind: ",
             "Folgende globale Ordner sind definiert: "}) {
        // Searching on from the line after the last match is what enforces the order; a label that
        // only occurs earlier is reported as missing.
        at = indexOf(lines, label, at) + 1;
    }

    // The same folder appears twice, first as a URL and then as a plain path.
    const std::size_t resources = indexOf(lines, "Die Resourcen befinden sich im Ordner: ");
    EXPECT_EQ(lines[resources + 1], "file://" + r);
    EXPECT_EQ(lines[resources + 2], r);
    // Offset 2 is skipped because it holds the next label, the one for the main class.
    const std::size_t identity = indexOf(lines, "Die Identifikation ist: ");
    EXPECT_EQ(lines[identity + 1], "empty (bundleIdentifier)");
    EXPECT_EQ(lines[identity + 3], "empty (principalClass)");
    EXPECT_EQ(lines[identity + 4], "empty (infoDictionary)");

    // One expected text serves three sections, because without subfolders the content, the
    // structure and the list of paths are the same.
    const std::string names = "[\"a.png\", \"b.txt\"]";
    EXPECT_EQ(lines[indexOf(lines, "Der Inhalt des 'Resources' Ordners ist: ") + 1], names);
    EXPECT_EQ(lines[indexOf(lines, "Komplette Struktur des 'Resources' Ordners ist: ") + 1], names);
    EXPECT_EQ(lines[indexOf(lines, "Alle Pfade des 'Resources' Ordners sind: ") + 1], names);

    // Each file takes ten lines: a blank one, name, path, six flag lines and the attributes. a.png
    // fills offsets 1 to 10 and b.txt 11 to 20, so the closing line is at 21.
    const std::size_t examination = indexOf(lines, "Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: ");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(examination) + 1,
                                       lines.begin() + static_cast<std::ptrdiff_t>(examination) + 10),
              (std::vector<std::string>{" ", "a.png", r + "/a.png", " - file exists: true",
                                        " - file exist / is directory: true / false",
                                        " - file is writable: true", " - file is readeble: true",
                                        " - file is executable: false", " - file is deletable: true"}));
    // Only the first key is compared, and two are accepted; the attribute values depend on the
    // machine and the time of the run.
    EXPECT_TRUE(lines[examination + 10].starts_with("[NSFileCreationDate") ||
                lines[examination + 10].starts_with("[NSFileGroupOwnerAccount"))
        << lines[examination + 10];
    EXPECT_EQ(lines[examination + 11], " ");
    EXPECT_EQ(lines[examination + 12], "b.txt");
    EXPECT_EQ(lines[examination + 21], "empty (object)");
    // The listing of step 17 prints its own closing line.
    EXPECT_EQ(lines[examination + 22], "WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.");
    // Offset 23 is the label of the *.png section. Its list holds full paths, unlike the name
    // lists above, and leaves out b.txt.
    EXPECT_EQ(lines[examination + 24], "[\"" + r + "/a.png\"]");
    // The tree built during the report stays with the enumerator and is rooted at the resource
    // folder.
    EXPECT_EQ(enumerator_.fileTree->basePath, r);

    // The table: 26 labels, each followed by its list.
    const std::size_t table = indexOf(lines, "Folgende globale Ordner sind definiert: ");
    // The exact size shows that the table comes last, and it protects the fixed offsets below.
    // Label number k is at table + 2k - 1 with its list on the next line, so offset 19 is the
    // tenth label and 51 the last.
    ASSERT_EQ(lines.size(), table + 1 + 2 * 26);
    EXPECT_EQ(lines[table + 1], "Dokumenten Ordner: ");
    EXPECT_EQ(lines[table + 2], "[file://" + home_.str() + "/Documents]");
    EXPECT_EQ(lines[table + 19], "Dokument Ordner");
    EXPECT_EQ(lines[table + 20], lines[table + 2]) << "documents twice";
    EXPECT_EQ(lines[table + 47], "Element Austausch Ordner: ");
    EXPECT_EQ(lines[table + 48], "[]");
    EXPECT_EQ(lines[table + 51], "Alle Resourcen Ordner : ");
}

// Nothing is written to the bundle folder, so each listing has to print an empty list instead of
// skipping its line.
TEST_F(FileDiagnosticsTest, ReportOnAnEmptyResourceFolder) {
    const auto lines = report();
    for (const char* label : {"Der Inhalt des 'Resources' Ordners ist: ",
                              "Komplette Struktur des 'Resources' Ordners ist: ",
                              "Alle Pfade des 'Resources' Ordners sind: ",
                              "Alle *.png Dateien im 'Resources' Ordners sind: "}) {
        EXPECT_EQ(lines[indexOf(lines, label) + 1], "[]") << label;
    }
    const std::size_t examination = indexOf(lines, "Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: ");
    // With no file blocks in between, the closing line that stood at offset 21 above follows the
    // label directly.
    EXPECT_EQ(lines[examination + 1], "empty (object)");
}

// A missing file still yields the full block of ten lines. The flags read false, and the system
// error takes the place of the attributes.
TEST_F(FileDiagnosticsTest, ExaminingAMissingItem) {
    platform::LineCapture capture;
    enumerator_.examineFile("a.png", "/x");
    const auto lines = capture.lines();
    // The fixed indexes up to 9 are valid only if this holds, so the test stops here otherwise.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], "a.png");
    EXPECT_EQ(lines[2], "/x/a.png");
    EXPECT_EQ(lines[3], " - file exists: false");
    EXPECT_EQ(lines[4], " - file exist / is directory: false / false");
    EXPECT_EQ(lines[8], " - file is deletable: false");
    EXPECT_EQ(lines[9], "Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or directory\"");
}

// The zero goes in front of any number below 10 without regard to the sign or the width, so -1
// becomes "0-1". From 10 upwards the digits stay as they are.
TEST(FormatNumber, PadsNumbersBelowTen) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {7, "07"}, {0, "00"}, {9, "09"}, {10, "10"}, {123, "123"}, {-1, "0-1"}, {-3, "0-3"}};
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(FileEnumerator::formatNumber(number), text) << number;
    }
}

}  // namespace
