#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zov::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that fetches
// addresses: it answers each GET with the reply set for its path (404 for
// unknown paths), one connection at a time, and stops with the object.
class LoopbackHTTPServer {
public:
    LoopbackHTTPServer();
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    // What to answer for `path`; `location` is sent as a Location header
    // when set.
    void route(const std::string& path, int status, std::string body,
               std::string contentType = "application/octet-stream", std::string location = {});
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;
    int requestCount() const { return requests_.load(); }

    // A loopback port on which nothing listens.
    static int closedPort();

private:
    struct Reply {
        int status = 404;
        std::string body = "not found";
        std::string contentType = "text/plain";
        std::string location;
    };

    void serve();
    void answer(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::map<std::string, Reply> routes_;
    std::thread thread_;
};

}  // namespace zov::test
