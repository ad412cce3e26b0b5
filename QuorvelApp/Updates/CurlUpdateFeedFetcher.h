#pragma once

#include "QuorvelApp/Updates/UpdateFeedFetcher.h"

#include <chrono>
#include <string>
#include <vector>

namespace quorvel {

/// The fetcher over libcurl: every address passes `NetworkPledge::checkUpdateFeed` before its request; https
/// only, TLS verified, no redirect followed, at most 1 MiB within 15 s.
class CurlUpdateFeedFetcher final : public UpdateFeedFetcher {
public:
    struct Options {
        /// A PEM file of trusted certificates; empty: the system's.
        std::string caBundle;
        std::chrono::milliseconds timeout{15000};
        /// "host:port:address" entries that stand in for name resolution (tests).
        std::vector<std::string> resolve;
    };

    CurlUpdateFeedFetcher()
        : CurlUpdateFeedFetcher(Options{}) {}
    explicit CurlUpdateFeedFetcher(Options options)
        : options_(std::move(options)) {}

    UpdateFeedResponse fetch(const std::string& url) override;

private:
    Options options_;
};

} // namespace quorvel
