/*
 * Checks where FileManager and Bundle find things on disk: the standard folders of each domain,
 * group containers, listings, the temporary folder and the contents of a bundle. Tests on the
 * fixture point the container home, which is shared by the whole process, at a fresh folder and
 * reset it afterwards. The others build a small tree in a TempDir. Results are mostly compared as
 * whole paths or whole lists, so the order of the entries is checked along with their names.
 */
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "tests/support/environment_variable.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Bundle;
using platform::foundation::FileManager;
using platform::foundation::SearchPathDirectory;
using platform::foundation::SearchPathDomainMask;
using platform::foundation::URL;
using zov::test::TempDir;
using zov::test::writeFile;

// Keeps the order in which the manager gives the URLs, so the comparisons below also fix which
// domain's folder comes first.
std::vector<std::string> paths(SearchPathDirectory directory, SearchPathDomainMask domains) {
    std::vector<std::string> found;
    for (const auto& url : FileManager::defaultManager().urls(directory, domains)) {
        found.push_back(url.path());
    }
    return found;
}

class SearchPathsTest : public testing::Test {
protected:
    void SetUp() override { FileManager::setContainerHome(home_.str()); }
    // Without this reset, later tests in the same process would still resolve folders below a home
    // that has been removed.
    void TearDown() override { FileManager::setContainerHome(std::nullopt); }
    // As a member it is made before SetUp and removed only after TearDown, so the manager never
    // points at a folder already gone.
    TempDir home_;
};

TEST_F(SearchPathsTest, FoldersOfEachDomain) {
    const std::string h = home_.str();
    // Sets the low sixteen bits to ask for several domains in one call, which is how the user,
    // local and system folders come back together below.
    const auto all = static_cast<SearchPathDomainMask>(0xFFFF);
    EXPECT_EQ(paths(SearchPathDirectory::documentDirectory, all), std::vector<std::string>{h + "/Documents"});
    EXPECT_EQ(paths(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::userDomainMask),
              std::vector<std::string>{h + "/Library/Caches"});
    EXPECT_EQ(paths(SearchPathDirectory::libraryDirectory, all),
              (std::vector<std::string>{h + "/Library", "/usr/local/share", "/usr/share"}));
    EXPECT_EQ(paths(SearchPathDirectory::allLibrariesDirectory, SearchPathDomainMask::systemDomainMask),
              (std::vector<std::string>{"/usr/share", "/usr/lib"}));
    EXPECT_EQ(paths(SearchPathDirectory::allApplicationsDirectory, SearchPathDomainMask::userDomainMask).size(), 4u);
    EXPECT_EQ(paths(SearchPathDirectory::userDirectory, all), std::vector<std::string>{"/home"});
    // A kind with no fixed folder, or a domain without that kind, gives an empty list.
    EXPECT_TRUE(paths(SearchPathDirectory::itemReplacementDirectory, all).empty());
    EXPECT_TRUE(paths(SearchPathDirectory::documentDirectory, SearchPathDomainMask::networkDomainMask).empty());
    // Every number of the platform names some kind, even when it has no folder here.
    for (const unsigned number : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u,
                                  17u, 18u, 19u, 20u, 21u, 22u, 99u, 100u, 101u}) {
        SCOPED_TRACE(number);
        // A kind without a folder passes because the body never runs; a relative path would fail
        // on its first character.
        for (const auto& path : paths(static_cast<SearchPathDirectory>(number), all)) {
            EXPECT_EQ(path.front(), '/');
        }
    }
}

TEST_F(SearchPathsTest, GroupContainerIsMadeOnDemand) {
    const auto container =
        FileManager::defaultManager().containerURLForSecurityApplicationGroupIdentifier("group.a.b");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->path(), home_.str() + "/Group Containers/group.a.b");
    EXPECT_TRUE(fs::is_directory(container->path()));
    // An empty name would give the parent folder itself, ".." would climb out of it and "a/b"
    // would nest. The explicit length 3 keeps the null byte: built from the literal alone, the
    // string would stop at "a", an ordinary name.
    for (const std::string& bad : std::vector<std::string>{"", "..", "a/b", std::string("a\0b", 3)}) {
        EXPECT_FALSE(FileManager::defaultManager().containerURLForSecurityApplicationGroupIdentifier(bad));
    }
}

TEST(FileManagerListing, SubpathsAndTemporaryFolder) {
    TempDir dir;
    writeFile(dir / "b", "");
    writeFile(dir / "A/x", "");
    FileManager manager;
    // Two files give three entries, since the folder A counts too. Paths are relative to the
    // folder asked about, and a folder comes before what it holds.
    EXPECT_EQ(manager.subpaths(dir.str()), (std::vector<std::string>{"A", "A/x", "b"}));
    EXPECT_EQ(manager.subpathsOfDirectory(dir.str()), manager.subpaths(dir.str()));
    platform::foundation::Error error;
    EXPECT_FALSE(manager.subpathsOfDirectory((dir / "missing").string(), &error));
    EXPECT_EQ(error.code, ENOENT);
    // A plain file gives no list at all, which differs from the empty list of an empty folder.
    EXPECT_FALSE(manager.subpaths((dir / "b").string()));
    EXPECT_TRUE(fs::is_directory(manager.temporaryDirectory().path()));
}

// TMPDIR names the folder for temporary files only where it is one: one
// that is missing, a file or relative is passed over for /tmp, as the
// system's own tools pass it over. The application, given a pipe as
// --out, and the rendering tools used to end with an uncaught exception
// of the standard library's own search there.
TEST(FileManagerListing, TheTemporaryFolderIsTMPDIROnlyWhereThatIsAFolder) {
    TempDir dir;
    writeFile(dir / "file", "");
    struct Case {
        const char* what;
        std::optional<std::string> tmpdir;
        std::string folder;
    };
    // "missing" and "below a file" fail differently in the system (ENOENT and ENOTDIR), and both
    // must lead to /tmp.
    const Case cases[] = {
        {"a folder", dir.str(), dir.str()},
        {"missing", (dir / "missing").string(), "/tmp"},
        {"a file", (dir / "file").string(), "/tmp"},
        {"below a file", (dir / "file" / "sub").string(), "/tmp"},
        {"relative", "relative", "/tmp"},
        {"empty", "", "/tmp"},
        {"unset", std::nullopt, "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const zov::test::EnvironmentVariable tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(FileManager::defaultManager().temporaryDirectory().path(), c.folder);
    }
}

TEST(BundleInfo, ReadsItsInformationDictionary) {
    TempDir dir;
    writeFile(dir / "Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>com.example.unit</string>"
              "<key>CFBundleExecutable</key><string>unit.so</string>"
              "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key>"
              "<string>AudioUnitViewController</string></dict></dict></plist>");
    writeFile(dir / "unit.so", "");
    writeFile(dir / "a.png", "");
    writeFile(dir / "b.PNG", "");
    writeFile(dir / "c.png", "");
    fs::create_directory(dir / "d.png");

    const Bundle bundle(URL::fileURL(dir.str()));
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.unit");
    EXPECT_EQ(bundle.principalClass(), "AudioUnitViewController");
    EXPECT_EQ(bundle.executablePath(), dir.str() + "/unit.so");
    // Only top-level keys count: the identifier, the executable and NSExtension. The principal
    // class sits inside the last and is no fourth entry.
    EXPECT_EQ(bundle.infoDictionary()->size(), 3u);
    // No PlugIns folder was made here, so the path is given whether or not the folder exists.
    EXPECT_EQ(bundle.builtInPlugInsPath(), dir.str() + "/PlugIns");
    // The extension is matched letter for letter, which leaves out b.PNG, and d.png is left out
    // because it is a folder.
    EXPECT_EQ(Bundle::pathsForResources("png", dir.str()),
              (std::vector<std::string>{dir.str() + "/a.png", dir.str() + "/c.png"}));

    // A bundle can be constructed for a folder that does not exist; the lack shows only in the
    // empty answers of its getters.
    const Bundle bare(URL::fileURL((dir / "elsewhere").string()));
    EXPECT_FALSE(bare.infoDictionary());
    EXPECT_FALSE(bare.bundleIdentifier());
    EXPECT_FALSE(bare.principalClass());
    EXPECT_FALSE(bare.executableURL());
}

}  // namespace
