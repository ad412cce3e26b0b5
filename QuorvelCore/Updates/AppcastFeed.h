// The update feed read strictly, and the release it announces that is newer than this one.
#pragma once

#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/Instant.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// One release the update feed announces.
struct AppcastRelease {
    /// Dotted decimals.
    std::string version;
    Instant published;
    /// An https address on the product's web host; opened only when the user asks.
    std::string page;

    bool operator==(const AppcastRelease&) const = default;
};

/// A feed Quorvel does not accept. `what()` is one plain sentence for the user.
class AppcastError : public Error {
public:
    using Error::Error;
};

/// The update feed: UTF-8 XML without a DTD, at most `SoftwareUpdate::maxFeedBytes`, exactly
///   <appcast format="1"><release version="0.2.0" published="2026-05-01T00:00:00Z"
///   page="https://…"/></appcast>
/// with any number of empty `release` elements. An XML declaration (UTF-8 only), comments and white space
/// between elements are allowed; anything else is refused.
namespace AppcastFeed {

/// The releases in feed order; throws `AppcastError`.
std::vector<AppcastRelease> parse(std::string_view bytes);

/// The newest release of the feed when it is newer than `currentVersion`; nothing when the feed holds none.
/// Throws `AppcastError` for a feed `parse` refuses.
std::optional<AppcastRelease> newerRelease(std::string_view bytes, std::string_view currentVersion);

} // namespace AppcastFeed
} // namespace quorvel
