// One check of the update feed: fetched, verified and compared with this version.
#pragma once

#include "QuorvelCore/Updates/AppcastFeed.h"

#include <optional>
#include <string>

namespace quorvel {

class UpdateFeedFetcher;

/// What one check of the update feed found.
struct UpdateCheckResult {
    enum class Kind { upToDate, available, failed };

    Kind kind = Kind::upToDate;
    /// The newer release, for `available`.
    std::optional<AppcastRelease> release;
    /// One plain sentence, for `failed`.
    std::string reason;

    bool operator==(const UpdateCheckResult&) const = default;
};

/// One check: the feed and its detached signature, each fetched once without following a redirect; the
/// signature verified over the exact feed bytes before anything of the feed is read; then the newest release,
/// when it is newer than `currentVersion`. Blocking: run it off the interface's thread. Never throws.
namespace UpdateCheck {

UpdateCheckResult run(UpdateFeedFetcher& fetcher, const std::string& feedURL, const std::string& publicKey,
                      const std::string& currentVersion);

} // namespace UpdateCheck
} // namespace quorvel
