#include "QuorvelApp/Updates/UpdateCheck.h"

#include "QuorvelApp/Updates/UpdateFeedFetcher.h"
#include "QuorvelCore/Updates/AppcastSignature.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"

#include <exception>

namespace quorvel::UpdateCheck {

namespace {

UpdateCheckResult failed(std::string reason) {
    return {UpdateCheckResult::Kind::failed, std::nullopt, std::move(reason)};
}

std::string statusSentence(const char* what, long status) {
    if (status >= 300 && status < 400) {
        return std::string(what) + " answered with a redirect (status " + std::to_string(status) +
               "), which Quorvel does not follow.";
    }
    return std::string(what) + " answered with status " + std::to_string(status) + ".";
}

bool succeeded(long status) {
    return status >= 200 && status < 300;
}

/// The signature file's text without the line end an editor leaves after it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

UpdateCheckResult run(UpdateFeedFetcher& fetcher, const std::string& feedURL, const std::string& publicKey,
                      const std::string& currentVersion) {
    try {
        const UpdateFeedResponse feed = fetcher.fetch(feedURL);
        if (!succeeded(feed.status)) {
            return failed(statusSentence("The update feed", feed.status));
        }
        if (feed.body.size() > SoftwareUpdate::maxFeedBytes) {
            return failed("The update feed is larger than 1 MiB.");
        }
        const UpdateFeedResponse signature = fetcher.fetch(SoftwareUpdate::signatureURL(feedURL));
        if (!succeeded(signature.status)) {
            return failed(statusSentence("The update feed's signature", signature.status));
        }
        if (!AppcastSignature::isValid(trimmed(signature.body), feed.body, publicKey)) {
            return failed("The update feed's signature does not match it, so Quorvel did not read it.");
        }
        const std::optional<AppcastRelease> newer = AppcastFeed::newerRelease(feed.body, currentVersion);
        if (!newer) {
            return {UpdateCheckResult::Kind::upToDate, std::nullopt, {}};
        }
        return {UpdateCheckResult::Kind::available, newer, {}};
    } catch (const std::exception& error) {
        return failed(error.what());
    }
}

} // namespace quorvel::UpdateCheck
