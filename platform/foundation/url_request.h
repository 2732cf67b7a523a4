#pragma once

#include "platform/foundation/url.h"

#include <optional>
#include <string>

namespace platform::foundation {

// A request for the contents of a location: where (a request may have no
// address), how the cache is used and how long to wait, in seconds.
struct URLRequest {
    enum class CachePolicy {
        useProtocolCachePolicy,  // the protocol's own rules (the default)
        reloadIgnoringLocalCacheData,
        returnCacheDataElseLoad,
        returnCacheDataDontLoad,
    };

    URLRequest() = default;
    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60.0)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    std::optional<URL> url;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    double timeoutInterval = 60.0;
    std::string httpMethod = "GET";
};

}  // namespace platform::foundation
