#pragma once

#include "platform/dispatch/queue.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/foundation/url_request.h"
#include "platform/foundation/url_response.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::foundation {

// Settings of a session's transfers, in seconds.
struct URLSessionConfiguration {
    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }

    // How long a transfer may stand still before it fails; a request's own
    // timeout takes its place when set.
    double timeoutIntervalForRequest = 60.0;
    // How long a whole transfer may take.
    double timeoutIntervalForResource = 7.0 * 24.0 * 3600.0;
};

class URLSession;

// One transfer of a session. It is made suspended and starts with
// resume(); the session's transfer and its completion handler keep the task
// (and the session) alive until the handler has run.
class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { running, suspended, completed };

    virtual ~URLSessionTask() = default;
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    // Starts the transfer on a background thread; later calls do nothing.
    // Where the system starts no thread for it (a limit on threads; a line
    // says so), the task fails at once with the system's reason, a POSIX
    // error, delivered as every answer is.
    void resume();
    State state() const { return state_.load(); }
    const URLRequest& originalRequest() const { return request_; }

protected:
    URLSessionTask(std::shared_ptr<URLSession> session, URLRequest request)
        : session_(std::move(session)), request_(std::move(request)) {}

    // Runs the transfer on a worker thread, then hands the result to the
    // session's delegate queue.
    virtual void run() = 0;
    // Completes the task with `error` and nothing else (see deliver()).
    virtual void fail(const Error& error) = 0;
    void finished() { state_.store(State::completed); }

    // Hands the task's answer to the session's delegate queue. Where that
    // queue has no thread and the system starts none, the answer still
    // comes, on the calling thread as the queue's own, one answer at a time.
    void deliver(const std::function<void()>& answer) const;

    std::shared_ptr<URLSession> session_;
    URLRequest request_;

private:
    std::atomic<State> state_{State::suspended};
};

class URLSessionDataTask;
class URLSessionDownloadTask;

// Transfers over HTTP, HTTPS and from file URLs (libcurl).
//
// Completion handlers run on the session's delegate queue, a serial
// background queue that every session of the process shares, never on the
// caller's thread (but where the system starts no thread for that queue).
// A redirect may lead to HTTP or HTTPS only. An answer from a file URL is
// no HTTP response (it has no status code). Errors are in the
// platform's URL error domain ("NSURLErrorDomain": -1001 timed out, -1003
// host not found, -1004 could not connect, …) with their usual wording.
class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    using Data = std::vector<std::uint8_t>;
    // body, response, error
    using DataCompletion =
        std::function<void(std::optional<Data>, std::optional<URLResponse>, std::optional<Error>)>;
    // temporary file holding the body (removed once the handler returns),
    // response, error
    using DownloadCompletion =
        std::function<void(std::optional<URL>, std::optional<URLResponse>, std::optional<Error>)>;

    static std::shared_ptr<URLSession> shared();
    static std::shared_ptr<URLSession> sessionWithConfiguration(URLSessionConfiguration configuration);

    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataCompletion completion);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request,
                                                         DownloadCompletion completion);

    const URLSessionConfiguration& configuration() const { return configuration_; }
    dispatch::DispatchQueue& delegateQueue() const;

    explicit URLSession(URLSessionConfiguration configuration)
        : configuration_(configuration) {}

private:
    URLSessionConfiguration configuration_;
};

class URLSessionDataTask : public URLSessionTask {
public:
    URLSessionDataTask(std::shared_ptr<URLSession> session, URLRequest request,
                       URLSession::DataCompletion completion)
        : URLSessionTask(std::move(session), std::move(request)), completion_(std::move(completion)) {}

private:
    void run() override;
    void fail(const Error& error) override;
    URLSession::DataCompletion completion_;
};

class URLSessionDownloadTask : public URLSessionTask {
public:
    URLSessionDownloadTask(std::shared_ptr<URLSession> session, URLRequest request,
                           URLSession::DownloadCompletion completion)
        : URLSessionTask(std::move(session), std::move(request)), completion_(std::move(completion)) {}

private:
    void run() override;
    void fail(const Error& error) override;
    URLSession::DownloadCompletion completion_;
};

}  // namespace platform::foundation
