/*
 * Runs URL transfers with libcurl and hands each outcome to a completion handler. A factory method
 * of the session makes a suspended task; resume() moves it to a global queue thread, where run()
 * blocks in perform() while a sink collects the body in memory or in a temporary file. The result
 * then travels through deliver() to the one queue that all sessions share, where the task is
 * marked completed before its handler is called. If no worker thread can be had, fail() takes the
 * place of run() and ends in the same way.
 */
#include "platform/foundation/url_session.h"

#include "platform/ascii.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/made_for_folder_owner.h"
#include "platform/foundation/writer_temporaries.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// What perform() returns has exactly one of the two set: a response for a finished transfer, or an
// error. The download task keeps to this when it turns a finished transfer into a failure.
struct Transfer {
    std::optional<URLResponse> response;
    std::optional<Error> error;
};

Error urlError(int code, const char* description) { return {"NSURLErrorDomain", code, description}; }

// Folds libcurl's many results into the few codes callers know; a reset while receiving and a body
// cut short both become -1005, for instance. A result without a case of its own gets -1 with
// libcurl's own text.
Error errorFor(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return urlError(-1002, "unsupported URL");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return urlError(-1003, "A server with the specified hostname could not be found.");
        case CURLE_COULDNT_CONNECT:
            return urlError(-1004, "Could not connect to the server.");
        case CURLE_OPERATION_TIMEDOUT:
            return urlError(-1001, "The request timed out.");
        case CURLE_TOO_MANY_REDIRECTS:
            return urlError(-1007, "too many HTTP redirects");
        case CURLE_FILE_COULDNT_READ_FILE:
            return urlError(-1100, "The requested URL was not found on this server.");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return urlError(-1200, "An SSL error has occurred and a secure connection to the server cannot be made.");
        // This is what libcurl reports when a sink takes fewer bytes than it was given, as
        // appendToFile() does on a full disk.
        case CURLE_WRITE_ERROR:
            return urlError(-3003, "The file could not be written.");
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return urlError(-1005, "The network connection was lost.");
        default:
            return urlError(-1, curl_easy_strerror(code));
    }
}

void initialiseCurl() {
    // Several transfers may start at once on different threads. call_once lets one of them set up
    // libcurl and makes the others wait until that is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Sink = size_t (*)(char*, size_t, size_t, void*);

// Runs one transfer of `request`, handing the body to `sink`.
Transfer perform(const URLSessionConfiguration& configuration, const URLRequest& request, Sink sink,
                 void* context) {
    Transfer transfer;
    // Other schemes, and a request without a URL, are turned away before libcurl is involved. The
    // code below may therefore dereference request.url.
    if (!request.url || (request.url->scheme() != "http" && request.url->scheme() != "https" &&
                         !request.url->isFileURL())) {
        transfer.error = urlError(-1002, "unsupported URL");
        return transfer;
    }
    initialiseCurl();
    // The handle owns the strings that curl_easy_getinfo() returns further down, so they must be
    // copied before this pointer goes out of scope.
    const std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        transfer.error = urlError(-1, "The transfer could not be started.");
        return transfer;
    }
    const std::string address = request.url->absoluteString();
    const double idle = request.timeoutInterval > 0 ? request.timeoutInterval
                                                    : configuration.timeoutIntervalForRequest;
    // libcurl takes whole seconds, and 0 would mean its default or no limit instead of a short
    // one. An interval of 0.5 is cut to 0 and then raised to 1. The upper bound is applied before
    // the cast, as converting a double that is too large for a long is undefined.
    const long idleSeconds = std::max(1L, static_cast<long>(std::min(idle, 1.0e6)));
    const long wholeSeconds =
        std::max(1L, static_cast<long>(std::min(configuration.timeoutIntervalForResource, 1.0e9)));
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A server must not send a client to a local file.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed inside curl_easy_perform(), so the caller sees only the last answer.
    // After 16 of them the next one ends the transfer with -1007.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 16L);
    // Keeps libcurl from using signals for its timeouts, which would not be sound here, where
    // transfers run on several threads at once.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    // Together with the next option this is the idle timeout: a transfer that averages less than
    // one byte a second for idleSeconds is aborted. A slow transfer that keeps moving is not,
    // until wholeSeconds have passed. Both limits end in -1001.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, wholeSeconds);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "ZovChorus/1.0");
    if (!request.httpMethod.empty() && request.httpMethod != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, context);

    const CURLcode result = curl_easy_perform(handle);
    // Only a failed transfer is an error. An HTTP status such as 404 still gives CURLE_OK and
    // reaches the handler as a response with its body.
    if (result != CURLE_OK) {
        transfer.error = errorFor(result);
        return transfer;
    }

    URLResponse response;
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    // After redirects this is the address that answered in the end, which may differ from the one
    // requested.
    response.url = effective != nullptr ? URL::string(effective) : request.url;
    // libcurl also gives -1 when the length is not known, which matches the meaning of -1 in
    // URLResponse.
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.expectedContentLength = length;
    const bool http = response.url && (response.url->scheme() == "http" || response.url->scheme() == "https");
    if (http) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        response.httpStatusCode = static_cast<int>(status);
        char* type = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
        std::string mime = type != nullptr ? type : "";
        // Parameters are dropped: "Text/HTML; charset=utf-8" is cut to "Text/HTML" here and ends
        // as "text/html". Without a semicolon find() returns npos and the whole text stays.
        mime = mime.substr(0, mime.find(';'));
        std::erase_if(mime, [](unsigned char c) { return std::isspace(c) != 0; });
        mime = asciiLowercased(std::move(mime));
        response.mimeType = mime.empty() ? "application/octet-stream" : mime;
    } else {
        // A file URL brings no Content-Type header, so the type is taken from the extension in the
        // path.
        response.mimeType = mimeTypeForPathExtension(request.url->pathExtension());
    }
    transfer.response = std::move(response);
    return transfer;
}

// A sink must return the number of bytes it was given; libcurl takes any other number as a failed
// write and ends the transfer. `context` is the vector that run() passed to perform().
size_t appendToData(char* bytes, size_t size, size_t count, void* context) {
    auto* data = static_cast<URLSession::Data*>(context);
    data->insert(data->end(), bytes, bytes + size * count);
    return size * count;
}

// fwrite() counts items, so the result is multiplied back into bytes. A short write then gives a
// smaller number than libcurl expects and stops the transfer.
size_t appendToFile(char* bytes, size_t size, size_t count, void* context) {
    return std::fwrite(bytes, size, count, static_cast<std::FILE*>(context)) * size;
}

}  // namespace

void URLSessionTask::resume() {
    State expected = State::suspended;
    // The exchange succeeds only from suspended, so of several callers, even on different threads,
    // just one starts the transfer, and a completed task cannot be started again.
    if (!state_.compare_exchange_strong(expected, State::running)) {
        return;
    }
    try {
        // The captured pointer keeps the task alive while it waits and runs, even if the caller
        // has dropped its own.
        dispatch::DispatchQueue::global().async([self = shared_from_this()] { self->run(); });
    } catch (const std::system_error& refused) {
        // No thread for the transfer (the queue has said so).
        fail(Error::fromErrorCode(refused.code()));
    }
}

void URLSessionTask::deliver(const std::function<void()>& answer) const {
    auto& queue = session_->delegateQueue();
    try {
        queue.async(answer);
    } catch (const std::system_error&) {
        // The queue has said so. A serial queue that can start no thread
        // runs what is given to sync() on the caller's thread.
        queue.sync(answer);
    }
}

std::shared_ptr<URLSession> URLSession::shared() {
    static const auto session = std::make_shared<URLSession>(URLSessionConfiguration::defaultSessionConfiguration());
    return session;
}

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(URLSessionConfiguration configuration) {
    return std::make_shared<URLSession>(configuration);
}

dispatch::DispatchQueue& URLSession::delegateQueue() const {
    // One queue for every session: a queue owned by a session could be
    // released from its own thread by the last handler holding the session.
    // Never destroyed: transfers run on the global queue, whose threads may
    // still hand their completion to it while the process ends.
    static dispatch::DispatchQueue* const queue = new dispatch::DispatchQueue("URLSession.delegateQueue");
    return *queue;
}

// The task holds the session through shared_from_this(), which throws std::bad_weak_ptr for a
// session that no shared_ptr owns. Nothing is transferred until resume() is called.
std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataCompletion completion) {
    return std::make_shared<URLSessionDataTask>(shared_from_this(), std::move(request), std::move(completion));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request,
                                                                 DownloadCompletion completion) {
    return std::make_shared<URLSessionDownloadTask>(shared_from_this(), std::move(request),
                                                    std::move(completion));
}

void URLSessionDataTask::run() {
    auto body = std::make_shared<URLSession::Data>();
    auto transfer = std::make_shared<Transfer>(perform(session_->configuration(), request_, appendToData, body.get()));
    // std::function needs a closure that can be copied, so body and result are held by shared
    // pointers: copying the closure does not copy the data.
    deliver([self = std::static_pointer_cast<URLSessionDataTask>(shared_from_this()), body, transfer] {
        self->finished();
        if (self->completion_) {
            // After an error the handler gets no body at all, even if some bytes had arrived.
            self->completion_(transfer->error ? std::nullopt : std::optional(std::move(*body)),
                              transfer->response, transfer->error);
        }
    });
}

void URLSessionDataTask::fail(const Error& error) {
    deliver([self = std::static_pointer_cast<URLSessionDataTask>(shared_from_this()), error] {
        self->finished();
        if (self->completion_) {
            self->completion_(std::nullopt, std::nullopt, error);
        }
    });
}

void URLSessionDownloadTask::run() {
    // The body goes to a file of its own in the temporary folder, of a name
    // no one else has (as mkstemps() names one), made in the folder open
    // here: it is given to the folder's owner where that is a person's (see
    // made_for_folder_owner.h), judged by the very folder it is made in.
    const std::string folderPath = FileManager::defaultManager().temporaryDirectory().path();
    const FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string path;
    int fd = -1;
    // Only a name that is already taken is worth another try; any other failure ends the loop, as
    // does a folder that could not be opened.
    for (int attempt = 0; folder.isOpen() && fd < 0 && attempt < 100; ++attempt) {
        const std::string name = "CFNetworkDownload_" + uniqueSuffix() + ".tmp";
        // release() gives up ownership of the descriptor. From here it is closed by fclose() once
        // fdopen() has taken it, or by hand if fdopen() fails.
        fd = makeFileIn(folder.get(), name, O_RDWR, 0600).release();
        path = folderPath + "/" + name;
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    auto transfer = std::make_shared<Transfer>();
    if (file == nullptr) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
        transfer->error = urlError(-3000, "The file could not be created.");
    } else {
        *transfer = perform(session_->configuration(), request_, appendToFile, file);
        // fclose() writes out what is still buffered, so a full disk may show only now. It comes
        // first in the condition so that the file is closed in every case, and an error from the
        // transfer itself is kept over this one.
        if (std::fclose(file) != 0 && !transfer->error) {
            transfer->error = urlError(-3003, "The file could not be written.");
            transfer->response.reset();
        }
        if (transfer->error) {
            ::unlink(path.c_str());
        }
    }
    deliver([self = std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()), transfer, path] {
        self->finished();
        const std::optional<URL> location =
            transfer->error ? std::nullopt : std::optional(URL::fileURL(path));
        if (self->completion_) {
            self->completion_(location, transfer->response, transfer->error);
        }
        // The file is the handler's to copy while it runs, and no longer.
        if (location) {
            ::unlink(path.c_str());
        }
    });
}

// Reached from resume() in place of run(), so there is no temporary file to remove.
void URLSessionDownloadTask::fail(const Error& error) {
    deliver([self = std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()), error] {
        self->finished();
        if (self->completion_) {
            self->completion_(std::nullopt, std::nullopt, error);
        }
    });
}

}  // namespace platform::foundation
