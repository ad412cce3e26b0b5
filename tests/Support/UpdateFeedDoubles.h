#pragma once

// Header only: the update tests of the application and of the windowed application share these.

#include "QuorvelApp/Updates/UpdateFeedFetcher.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"

#include <openssl/evp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::testing {

/// An Ed25519 key pair made at run time: its public key and signatures, both as Base64.
class FeedSigningKey {
public:
    FeedSigningKey()
        : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

    std::string publicKey() const {
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return AssistantSetup::base64(raw);
    }

    std::string sign(std::string_view data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return AssistantSetup::base64(signature);
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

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
