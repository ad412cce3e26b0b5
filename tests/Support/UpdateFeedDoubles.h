#pragma once

// Header only: the update tests of the application and of the windowed application share these.

#include "QuorvelApp/Updates/UpdateFeedFetcher.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"
#include "Support/FeedSigningKey.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::testing {

/// A feed of the one form the updater reads, with one release.
inline std::string appcastWithRelease(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<appcast format=\"1\"><release version=\"" + version +
           "\" published=\"2026-05-01T00:00:00Z\" page=\"https://quorvel.orvantide.com/download/" + version +
           "\"/></appcast>\n";
}

/// Answers each address with what the test put there, and records every request. Safe from any thread.
class ScriptedFeedFetcher final : public UpdateFeedFetcher {
public:
    /// The feed at `SoftwareUpdate::feedURL` and its signature beside it.
    void serve(const std::string& feed, const std::string& signature, long status = 200) {
        std::lock_guard guard(lock_);
        answers_[std::string(SoftwareUpdate::feedURL)] = {status, feed};
        answers_[SoftwareUpdate::signatureURL(SoftwareUpdate::feedURL)] = {200, signature};
    }
    void answer(const std::string& url, UpdateFeedResponse response) {
        std::lock_guard guard(lock_);
        answers_[url] = std::move(response);
    }
    /// Every request fails as if the network were down.
    void goOffline() {
        std::lock_guard guard(lock_);
        offline_ = true;
    }

    UpdateFeedResponse fetch(const std::string& url) override {
        std::lock_guard guard(lock_);
        requests_.push_back(url);
        if (offline_) {
            throw UpdateFetchError("Quorvel could not reach its update feed: the network is down.");
        }
        const auto found = answers_.find(url);
        return found != answers_.end() ? found->second : UpdateFeedResponse{404, ""};
    }

    std::vector<std::string> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    mutable std::mutex lock_;
    std::map<std::string, UpdateFeedResponse> answers_;
    std::vector<std::string> requests_;
    bool offline_ = false;
};

} // namespace quorvel::testing
