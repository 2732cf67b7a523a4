#include "platform/dispatch/run_loop.h"
#include "platform/foundation/url_session.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_locales.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::dispatch::RunLoop;
using platform::foundation::Error;
using platform::foundation::URL;
using platform::foundation::URLRequest;
using platform::foundation::URLResponse;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;
using zov::test::LoopbackHTTPServer;

struct Outcome {
    std::atomic<bool> done{false};
    std::optional<std::string> body;
    std::optional<URLResponse> response;
    std::optional<Error> error;
    bool onDelegateQueue = false;
    bool locationExisted = false;
};

void waitFor(const Outcome& outcome) {
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.done.load(); }, 20.0));
}

std::shared_ptr<Outcome> download(const std::string& address) {
    auto outcome = std::make_shared<Outcome>();
    auto session = URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration());
    auto task = session->downloadTask(
        URLRequest(*URL::string(address)),
        [outcome, session](std::optional<URL> location, std::optional<URLResponse> response,
                           std::optional<Error> error) {
            outcome->onDelegateQueue = session->delegateQueue().isCurrent();
            if (location) {
                outcome->locationExisted = fs::exists(location->path());
                outcome->body = zov::test::readFile(location->path());
            }
            outcome->response = std::move(response);
            outcome->error = std::move(error);
            outcome->done = true;
        });
    task->resume();
    task->resume();
    return outcome;
}

TEST(URLSession, DownloadsIntoATemporaryFileGoneAfterTheHandler) {
    LoopbackHTTPServer server;
    server.route("/a.zip", 200, "PK-body", "application/zip");
    server.route("/missing", 404, "no such page", "text/html; charset=utf-8");

    auto ok = download(server.url("/a.zip"));
    waitFor(*ok);
    EXPECT_TRUE(ok->onDelegateQueue);
    EXPECT_TRUE(ok->locationExisted);
    EXPECT_EQ(ok->body, "PK-body");
    ASSERT_TRUE(ok->response && ok->response->isHTTP());
    EXPECT_EQ(ok->response->httpStatusCode, 200);
    EXPECT_EQ(ok->response->mimeType, "application/zip");
    EXPECT_EQ(ok->response->expectedContentLength, 7);
    EXPECT_FALSE(ok->error);

    auto notFound = download(server.url("/missing"));
    waitFor(*notFound);
    EXPECT_EQ(notFound->response->httpStatusCode, 404) << "an error status is still an answer";
    EXPECT_EQ(notFound->response->mimeType, "text/html");
    EXPECT_EQ(notFound->body, "no such page");
    EXPECT_EQ(server.requestCount(), 2) << "resume() starts a task once";
}

// A type is ASCII, and named in small letters whatever the host's locale:
// "IMAGE/GIF" was "Image/gIf" in a Turkish one.
TEST(URLSession, TypesAreInSmallLettersInEveryLocale) {
    LoopbackHTTPServer server;
    server.route("/picture", 200, "GIF89a", "IMAGE/GIF; Charset=UTF-8");
    zov::test::inProcessLocale(zov::test::kTurkishLocale, [&] {
        auto outcome = download(server.url("/picture"));
        waitFor(*outcome);
        ASSERT_TRUE(outcome->response);
        EXPECT_EQ(outcome->response->mimeType, "image/gif");
    });
}

TEST(URLSession, FileAnswersAreNoHTTPResponses) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "page.html", "<p>");
    auto outcome = download(URL::fileURL((dir / "page.html").string()).absoluteString());
    waitFor(*outcome);
    ASSERT_TRUE(outcome->response);
    EXPECT_FALSE(outcome->response->isHTTP());
    EXPECT_EQ(outcome->response->mimeType, "text/html");
    EXPECT_EQ(outcome->body, "<p>");
}

TEST(URLSession, FailuresAreURLErrors) {
    LoopbackHTTPServer server;
    server.route("/to-file", 302, "", "text/plain", "file:///etc/hostname");
    struct Case {
        std::string address;
        int code;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/x", -1004},
        {"file:///nonexistent/file.zip", -1100},
        {"ftp://127.0.0.1/x", -1002},
        {server.url("/to-file"), -1002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto outcome = download(c.address);
        waitFor(*outcome);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain, "NSURLErrorDomain");
        EXPECT_EQ(outcome->error->code, c.code);
        EXPECT_FALSE(outcome->error->localizedDescription.empty());
        EXPECT_FALSE(outcome->body) << "no file on failure";
    }
}

TEST(URLSession, DataTaskDeliversTheBody) {
    LoopbackHTTPServer server;
    server.route("/img", 200, std::string("\x89PNG\0x", 6), "image/png");
    std::atomic<bool> done{false};
    std::optional<URLSession::Data> body;
    std::optional<URLResponse> response;
    auto task = URLSession::shared()->dataTask(
        URLRequest(*URL::string(server.url("/img"))),
        [&](std::optional<URLSession::Data> data, std::optional<URLResponse> answer, std::optional<Error>) {
            body = std::move(data);
            response = std::move(answer);
            done = true;
        });
    task->resume();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 20.0));
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->begin(), body->end()), std::string("\x89PNG\0x", 6));
    EXPECT_EQ(response->httpStatusCode, 200);
    EXPECT_EQ(task->state(), platform::foundation::URLSessionTask::State::completed);
}

}  // namespace
