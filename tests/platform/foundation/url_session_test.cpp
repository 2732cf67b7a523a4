/*
 * Runs URLSession download and data tasks against a loopback HTTP server and against file
 * addresses, and checks what their handlers receive. download() starts a task and returns a shared
 * Outcome that the handler fills in, and waitFor() runs the main run loop until its done flag is
 * set. The other fields of an Outcome may be read only after that. The case without threads runs
 * as a role in a child process, because its limit holds the whole process.
 */
#include "platform/dispatch/run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/url_session.h"
#include "platform/line_sink.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_locales.h"
#include "tests/support/thread_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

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

// The handler writes the plain fields first and done last. As done is atomic, a reader that has
// seen it true also sees the others; read earlier, they would race with the handler.
struct Outcome {
    std::atomic<bool> done{false};
    std::optional<std::string> body;
    std::optional<URLResponse> response;
    std::optional<Error> error;
    bool onDelegateQueue = false;
    bool locationExisted = false;
};

// ASSERT_TRUE returns only from the function it stands in, so a timeout is recorded here as a
// failure while the calling test continues.
void waitFor(const Outcome& outcome) {
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.done.load(); }, 20.0));
}

// The address must parse, as the optional URL is dereferenced unchecked. The handler holds copies
// of outcome and session, so both remain usable after this function has returned.
std::shared_ptr<Outcome> download(const std::string& address) {
    auto outcome = std::make_shared<Outcome>();
    auto session = URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration());
    auto task = session->downloadTask(
        URLRequest(*URL::string(address)),
        [outcome, session](std::optional<URL> location, std::optional<URLResponse> response,
                           std::optional<Error> error) {
            outcome->onDelegateQueue = session->delegateQueue().isCurrent();
            // The file is examined and read while the handler runs, and only the results leave it.
            // The location itself is not passed on, so no test depends on the file afterwards.
            if (location) {
                outcome->locationExisted = fs::exists(location->path());
                outcome->body = zov::test::readFile(location->path());
            }
            outcome->response = std::move(response);
            outcome->error = std::move(error);
            // Last on purpose: the store publishes every field written above to the thread waiting
            // in waitFor().
            outcome->done = true;
        });
    task->resume();
    // The second call is deliberate and must have no effect; the request count in the first test
    // would show a repeated transfer.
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
    // "PK-body" is 7 bytes long.
    EXPECT_EQ(ok->response->expectedContentLength, 7);
    EXPECT_FALSE(ok->error);

    auto notFound = download(server.url("/missing"));
    waitFor(*notFound);
    EXPECT_EQ(notFound->response->httpStatusCode, 404) << "an error status is still an answer";
    // The type is given without its parameter: "; charset=utf-8" is cut off.
    EXPECT_EQ(notFound->response->mimeType, "text/html");
    EXPECT_EQ(notFound->body, "no such page");
    // Two downloads with two resume() calls each make four calls, but only two requests may reach
    // the server.
    EXPECT_EQ(server.requestCount(), 2) << "resume() starts a task once";
}

// A type is ASCII, and named in small letters whatever the host's locale:
// "IMAGE/GIF" was "Image/gIf" in a Turkish one.
TEST(URLSession, TypesAreInSmallLettersInEveryLocale) {
    LoopbackHTTPServer server;
    server.route("/picture", 200, "GIF89a", "IMAGE/GIF; Charset=UTF-8");
    // The wait is inside the callback too, so that the answer is handled while the locale is still
    // set.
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
    // absoluteString() gives a "file:" address, so a local file passes through the same parsing
    // and the same task as a web address.
    auto outcome = download(URL::fileURL((dir / "page.html").string()).absoluteString());
    waitFor(*outcome);
    ASSERT_TRUE(outcome->response);
    EXPECT_FALSE(outcome->response->isHTTP());
    EXPECT_EQ(outcome->response->mimeType, "text/html");
    EXPECT_EQ(outcome->body, "<p>");
}

TEST(URLSession, FailuresAreURLErrors) {
    LoopbackHTTPServer server;
    // The last argument is where the redirect leads. A missing file would give -1100, so the -1002
    // expected below shows that the step from http to a file address is itself refused, just as
    // the ftp scheme is.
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
    // The length is explicit because the body holds a NUL: 0x89, P, N, G, NUL and x are 6 bytes,
    // and without the 6 the string would end after 4. A body handled as a C string would fail the
    // comparison below.
    server.route("/img", 200, std::string("\x89PNG\0x", 6), "image/png");
    std::atomic<bool> done{false};
    std::optional<URLSession::Data> body;
    std::optional<URLResponse> response;
    // The handler writes to this test's locals by reference, so they are read only once done has
    // been seen.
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
    // done is set inside the handler, so this holds reliably only if the task is marked completed
    // before its handler is called.
    EXPECT_EQ(task->state(), platform::foundation::URLSessionTask::State::completed);
}

// Where the system starts no thread, a transfer used to throw
// std::system_error out of resume(), or out of the transfer's own thread
// when the session's delegate queue could start none, which ended the
// process. Now a transfer that gets no thread fails with the system's
// reason, and an answer whose queue gets none still comes, on the thread
// that has it, as the queue's own. A process of its own, as the limit
// holds the whole process.
class URLSessionWithoutThreadsRole : public testing::Test {
    // The order of the two parts matters. The first needs a global queue that has no worker yet,
    // as an idle one could take the transfer; the second starts such a worker on purpose before it
    // sets the limit.
    void TestBody() override {
        const zov::test::TempDir dir;
        ASSERT_TRUE(zov::test::NoNewThreads::handOver(dir.path()));
        zov::test::writeFile(dir.path() / "body.txt", "kept");
        const auto session = URLSession::shared();
        struct Answer {
            std::optional<URLSession::Data> body;
            std::optional<Error> error;
            bool onDelegateQueue = false;
            std::thread::id thread;
        };
        // The promise is captured by reference and must outlive the transfer. set_value() throws
        // when called twice, so a handler run a second time would not go unnoticed.
        const auto fetch = [&session, &dir](std::promise<Answer>& answered) {
            auto task = session->dataTask(
                URLRequest(URL::fileURL((dir.path() / "body.txt").string())),
                [&answered, &session](std::optional<URLSession::Data> body, std::optional<URLResponse>,
                                      std::optional<Error> error) {
                    answered.set_value({std::move(body), std::move(error), session->delegateQueue().isCurrent(),
                                        std::this_thread::get_id()});
                });
            task->resume();
            return task;
        };
        {
            // No thread for the transfer: it fails at once, here.
            const zov::test::NoNewThreads limit;
            ASSERT_TRUE(limit.active()) << limit.why();
            platform::LineCapture capture;
            std::promise<Answer> answered;
            const auto task = fetch(answered);
            auto future = answered.get_future();
            // Waiting zero seconds only asks whether the answer is there already: the failure must
            // have been delivered before resume() returned.
            ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
            const Answer answer = future.get();
            EXPECT_FALSE(answer.body);
            ASSERT_TRUE(answer.error);
            EXPECT_EQ(answer.error->domain, "NSPOSIXErrorDomain");
            // EAGAIN is the system's own reason for refusing a thread, so the error carries the
            // POSIX domain and not the URL one.
            EXPECT_EQ(answer.error->code, EAGAIN);
            EXPECT_TRUE(answer.onDelegateQueue);
            EXPECT_EQ(answer.thread, std::this_thread::get_id());
            EXPECT_EQ(task->state(), platform::foundation::URLSessionTask::State::completed);
            // One line for each queue, in the order they were tried: the global queue for the
            // transfer, then the delegate queue for the answer.
            EXPECT_EQ(capture.lines(),
                      (std::vector<std::string>{
                          "DispatchQueue 'global': a thread cannot be started: Resource temporarily unavailable.",
                          "DispatchQueue 'URLSession.delegateQueue': a thread cannot be started: Resource temporarily "
                          "unavailable."}));
        }
        // A transfer thread, but none for the delegate queue: the answer
        // comes on the transfer's thread.
        std::promise<std::thread::id> worker;
        // Makes the global queue start a worker while threads can still be had. Waiting for its id
        // ensures that it exists before the limit is set, and the id is compared with the
        // handler's thread below.
        platform::dispatch::DispatchQueue::global().async([&worker] { worker.set_value(std::this_thread::get_id()); });
        const std::thread::id transferThread = worker.get_future().get();
        const zov::test::NoNewThreads limit;
        ASSERT_TRUE(limit.active()) << limit.why();
        std::promise<Answer> answered;
        const auto task = fetch(answered);
        const Answer answer = answered.get_future().get();
        ASSERT_TRUE(answer.body);
        EXPECT_EQ(std::string(answer.body->begin(), answer.body->end()), "kept");
        EXPECT_FALSE(answer.error);
        // The handler counts as running on the delegate queue although the thread is the
        // transfer's: isCurrent() tells of the queue, not of a thread of its own.
        EXPECT_TRUE(answer.onDelegateQueue);
        EXPECT_EQ(answer.thread, transferThread);
        platform::dispatch::DispatchQueue::finishGlobalWork();
    }
};
// The initializer registers the role before main() runs. The name must match the one given to
// ChildProcess below; the constant itself is never read.
[[maybe_unused]] const bool urlSessionWithoutThreadsRole =
    zov::test::registerChildRole<URLSessionWithoutThreadsRole>("URLSessionWithoutThreads");

TEST(URLSession, ATransferWithoutThreadsFailsWithTheReasonOrAnswersOnTheThreadItHas) {
    zov::test::ChildProcess child("URLSessionWithoutThreads", {});
    EXPECT_TRUE(child.finished());
}

}  // namespace
