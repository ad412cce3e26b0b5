// What fetches the update feed and its signature, and what a request came back with.
#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// What one request for the feed or its signature came back with.
struct UpdateFeedResponse {
    /// A 3xx is not followed; anything but a 2xx is a failed check.
    long status = 0;
    std::string body;

    bool operator==(const UpdateFeedResponse&) const = default;
};

/// A request that got no answer. `what()` is one plain sentence.
class UpdateFetchError : public Error {
public:
    using Error::Error;
};

/// Fetches the update feed and its signature; the update controller calls it off the GUI thread.
class UpdateFeedFetcher {
public:
    virtual ~UpdateFeedFetcher() = default;
    /// Throws `UpdateFetchError`, and `PledgeViolation` for an address the pledge refuses.
    virtual UpdateFeedResponse fetch(const std::string& url) = 0;
};

} // namespace quorvel
