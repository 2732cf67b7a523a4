/*
 * Serves canned replies over real TCP sockets from one background thread. The constructor binds
 * and listens before it starts the thread, so a client can connect as soon as it returns. The
 * thread then polls, accepts and answers in turn. Routes are shared with the test's threads under
 * a mutex, the stop flag and the request count as atomics.
 */
#include "tests/support/loopback_http_server.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zov::test {

namespace {

int boundSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket");
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 has the kernel pick a free port; getsockname() below reads back which.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

LoopbackHTTPServer::LoopbackHTTPServer() {
    listener_ = boundSocket(port_);
    // No destructor runs for a constructor that throws, so the listener is closed by hand.
    if (::listen(listener_, 8) != 0) {
        ::close(listener_);
        throw std::runtime_error("listen");
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    // Set before the join, which would otherwise never return; the listener is closed after it, so
    // the thread never polls a closed descriptor.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

int LoopbackHTTPServer::closedPort() {
    int port = 0;
    ::close(boundSocket(port));
    return port;
}

void LoopbackHTTPServer::route(const std::string& path, int status, std::string body,
                               std::string contentType, std::string location) {
    std::lock_guard lock(mutex_);
    routes_[path] = Reply{status, std::move(body), std::move(contentType), std::move(location)};
}

std::string LoopbackHTTPServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHTTPServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 20 ms limit has an idle thread look at the stop flag again.
        if (::poll(&waiting, 1, 20) <= 0) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            answer(connection);
            ::close(connection);
        }
    }
}

void LoopbackHTTPServer::answer(int connection) {
    // Bounds each receive, so that a silent client cannot hold the only thread, and the
    // destructor's join, for good.
    timeval timeout{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request;
    char buffer[4096];
    // The headers may come in several pieces; the blank line ends them, and no body is waited for.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // Unknown paths count too, but not a connection that ends before its headers do.
    ++requests_;
    const auto firstSpace = request.find(' ');
    const auto secondSpace = request.find(' ', firstSpace + 1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4: "/a".
    const std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    Reply reply;
    {
        // Copied under the lock, so that route() need not wait for a slow send.
        std::lock_guard lock(mutex_);
        if (const auto found = routes_.find(path); found != routes_.end()) {
            reply = found->second;
        }
    }
    const std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                                 "\r\nContent-Type: " + reply.contentType +
                                 "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                 (reply.location.empty() ? "" : "\r\nLocation: " + reply.location) +
                                 "\r\nConnection: close\r\n\r\n" + reply.body;
    std::size_t sent = 0;
    while (sent < response.size()) {
        // May take only part of the response; MSG_NOSIGNAL turns a closed connection into an error
        // instead of SIGPIPE.
        const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace zov::test
