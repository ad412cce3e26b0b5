#pragma once

#include "QuorvelCore/Support/Error.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quorvel {

/// A request leaving this computer: https only, the peer's certificate and name verified, no redirect
/// followed, no proxy, bounded in time and size.
struct CurlRequest {
    std::string url;
    /// Empty: GET; otherwise POST of `body`.
    std::string body;
    std::vector<std::string> headers;
    /// A PEM file of trusted certificates; empty: the system's.
    std::string caBundle;
    std::chrono::milliseconds timeout{10000};
    std::size_t maxResponseBytes = 1024 * 1024;
    /// "host:port:address" entries that stand in for name resolution (tests).
    std::vector<std::string> resolve;
};

struct CurlResponse {
    /// The HTTP status as received; a 3xx is returned as it is, never followed.
    long status = 0;
    std::string body;
};

/// A transfer that did not complete. `what()` is one plain sentence.
class CurlTransferError : public Error {
public:
    using Error::Error;
};

/// Performs the request on the calling thread; throws `CurlTransferError`.
CurlResponse performCurl(const CurlRequest& request);

} // namespace quorvel
