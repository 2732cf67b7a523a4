/*
 * Tests FileEnumerator's download into the shared container against an HTTP server on the loopback
 * address, a file address and a closed port. The fixture puts the container home into a temporary
 * folder, so target_ is the file a download would replace. download() runs one download on a
 * manual clock and hands back the lines it printed; the tests compare these with what then lies at
 * target_. The run loop, container home and default file manager outlive a test, so their state is
 * reset or taken back.
 */
#include "common/files/file_enumerator.h"
#include "common/persistent_app_data.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::dispatch::ManualClockScope;
using platform::dispatch::RunLoop;
using platform::foundation::FileManager;
using platform::foundation::URL;
using zov::FileEnumerator;
using zov::test::LoopbackHTTPServer;
using zov::test::TempDir;

// Printed last whether the download worked or failed, so waiting for it covers each outcome tested
// here.
constexpr const char* kDownloadClosingLine = "Asynchroner Download...";

class FileDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        // The main run loop outlives a test; work left in it by an earlier one must not run in
        // this one.
        RunLoop::main().reset();
        FileManager::setContainerHome(home_.str());
        target_ = home_ / "Group Containers" / zov::PersistentAppData::sharedContainer() / "download.zip";
    }
    void TearDown() override { FileManager::setContainerHome(std::nullopt); }

    // Starts the download, lets the second pass and waits for the last line.
    std::vector<std::string> download(const std::string& address) {
        // The wait below searches all captured text, so a closing line left from an earlier
        // download would end it at once.
        capture_.clear();
        ManualClockScope clock;
        // The enumerator is a temporary and is gone at the end of this statement, before the
        // second has passed, so the download has to go on without it. The address must be one that
        // URL::string can parse, since the result is dereferenced here.
        FileEnumerator().downloadFile(*URL::string(address));
        RunLoop::main().run(1.0);
        EXPECT_TRUE(RunLoop::main().runUntil(
            [this] { return capture_.text().find(kDownloadClosingLine) != std::string::npos; }, 20.0));
        return capture_.lines();
    }

    TempDir home_;
    fs::path target_;
    platform::LineCapture capture_;
};

TEST_F(FileDownloadTest, StartsOneSecondLater) {
    LoopbackHTTPServer server;
    server.route("/a.zip", 200, "zip");
    ManualClockScope clock;
    FileEnumerator().downloadFile(*URL::string(server.url("/a.zip")));
    EXPECT_EQ(capture_.lines(),
              std::vector<std::string>{"Download von '" + server.url("/a.zip") + "' wurde gestartet."});
    // Runs what is already queued at 0 s and again at 0.9 s, with no request by then; the last 0.1
    // s brings the clock to the full second.
    RunLoop::main().runUntilIdle();
    platform::dispatch::Clock::advance(0.9);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(server.requestCount(), 0);
    RunLoop::main().run(0.1);
    EXPECT_TRUE(RunLoop::main().runUntil(
        [this] { return capture_.text().find(kDownloadClosingLine) != std::string::npos; }, 20.0));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(FileDownloadTest, ASuccessfulAnswerReplacesTheFile) {
    LoopbackHTTPServer server;
    server.route("/a.zip", 200, "new body");
    zov::test::writeFile(target_, "old body");

    const auto lines = download(server.url("/a.zip"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Download von '" + server.url("/a.zip") + "' wurde gestartet.");
    // The path of the temporary file between the quotes is not known beforehand, so only the text
    // around it is compared.
    EXPECT_TRUE(lines[1].starts_with("Die Datei (" + server.url("/a.zip") + ") wurde als 'file:///"));
    EXPECT_TRUE(lines[1].ends_with("' heruntergeladen mit Status Code: 200")) << lines[1];
    EXPECT_EQ(lines[2], "Eine Datei mit diesem Namen existiert bereits, die Datei wird entfernt...");
    EXPECT_EQ(lines[3], "Temporäre Download Datei kopiert nach: '" +
                            URL::fileURL(target_.string()).absoluteString() + "'.");
    EXPECT_EQ(lines[4], "Download nach '" + target_.string() + "' war erfolgreich.");
    EXPECT_EQ(lines[5], kDownloadClosingLine);
    EXPECT_EQ(zov::test::readFile(target_), "new body");
    EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 1)
        << "nothing else is left in the container";
}

// Only a whole file (200) replaces the old one: not an error page, not a
// part of the file, not an empty answer.
TEST_F(FileDownloadTest, AnswersOtherThanAWholeFileKeepTheOldFile) {
    struct Case {
        int status;
        const char* body;
    };
    const Case cases[] = {{404, "<html>not here</html>"}, {500, "oops"}, {206, "part"}, {204, ""}, {201, "made"}};
    LoopbackHTTPServer server;
    zov::test::writeFile(target_, "old body");
    // The same old file faces all five answers in turn. 201, 204 and 206 are success codes too, so
    // a check for 2xx alone would fail here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/" + std::to_string(c.status) + ".zip";
        server.route(path, c.status, c.body, "text/html");
        const auto lines = download(server.url(path));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_TRUE(lines[1].ends_with("heruntergeladen mit Status Code: " + std::to_string(c.status))) << lines[1];
        EXPECT_EQ(lines[2], "FEHLER: Der Server hat mit Status Code " + std::to_string(c.status) +
                                " geantwortet, die Datei wird nicht übernommen.");
        EXPECT_EQ(lines[3], kDownloadClosingLine);
        EXPECT_EQ(zov::test::readFile(target_), "old body");
    }
}

// The disk fills up while the download is copied into place: the old file
// stays, and no part of the new one is left in the container.
TEST_F(FileDownloadTest, ACopyCutShortKeepsTheOldFileAndLeavesNothingBehind) {
    // The body reaches the session's temporary file whole; the disk is full
    // from the moment it is copied on.
    class FillsTheDiskOnCopy : public platform::foundation::FileManagerDelegate {
    public:
        // The manager asks its delegate before it copies, which makes this the moment to set the
        // limit: 4096 against a body of 65536 bytes, so the copy breaks off partway.
        bool shouldCopyItemAt(FileManager&, const URL&, const URL&) override {
            limit.emplace(4096);
            return true;
        }
        std::optional<zov::test::FileSizeLimit> limit;
    } fullDisk;
    LoopbackHTTPServer server;
    server.route("/large.zip", 200, std::string(64 * 1024, 'z'));
    zov::test::writeFile(target_, "old body");
    FileManager::defaultManager().setDelegate(&fullDisk);
    const auto lines = download(server.url("/large.zip"));
    // The default manager would otherwise keep a pointer to the local fullDisk. Taking it back and
    // lifting the limit come before the ASSERT lines, which may leave the test early.
    FileManager::defaultManager().setDelegate(nullptr);
    fullDisk.limit.reset();

    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[3].starts_with("FEHLER: Die Datei konnte nicht in das Zielverzeichnis '")) << lines[3];
    EXPECT_EQ(zov::test::readFile(target_), "old body");
    EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 1)
        << "no staging copy is left in the container";
}

TEST_F(FileDownloadTest, FileAddressesAndFailures) {
    TempDir source;
    zov::test::writeFile(source / "local.zip", "local");
    const std::string fileAddress = URL::fileURL((source / "local.zip").string()).absoluteString();
    auto lines = download(fileAddress);
    EXPECT_EQ(lines, (std::vector<std::string>{"Download von '" + fileAddress + "' wurde gestartet.",
                                               kDownloadClosingLine}))
        << "no HTTP answer: nothing is copied";
    EXPECT_FALSE(fs::exists(target_));

    // Nothing listens on this port, so the connection is refused: start, error and closing line,
    // with no status line between.
    const std::string refused = "http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/x.zip";
    lines = download(refused);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "FEHLER: Während des Downloads der Datei (" + refused +
                            ") ist folgender Fehler aufgetreten: %@ Could not connect to the server.");
    EXPECT_EQ(lines[2], kDownloadClosingLine);
}

}  // namespace
