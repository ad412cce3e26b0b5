#pragma once

#include "Platform/System/SecureJSONFile.h"
#include "QuorvelCore/Access/CredentialHash.h"
#include "QuorvelCore/Connections/EndpointToken.h"
#include "QuorvelCore/Support/Logger.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The shared endpoint token and its file "endpoint-token.json" beside the socket. Used on the main thread
/// only; the HTTP endpoint reads the token's hash from a `TokenHashBox`. After start-up nothing here throws:
/// file trouble is logged at level error with "path" and "error".
class EndpointTokenStore {
public:
    static constexpr std::string_view fileName = "endpoint-token.json";
    using Clock = std::function<Instant()>;

    /// A token just minted, and whether the file holds it.
    struct Minted {
        EndpointToken token;
        /// Why the file does not hold the token (the running application uses it all the same); nothing when
        /// it was saved.
        std::optional<std::string> failure;

        bool saved() const { return !failure; }
    };

    /// Reads the file in the folder of `socketPath` at once. No file: no token. A file that is not a token
    /// document: no token, logged "endpoint token not read", the file left until the next save. Any other
    /// failure to read the file throws `platform::SecureFileError::unreadable`, and then no store exists, so
    /// that a file that could not be read is never overwritten.
    EndpointTokenStore(std::string_view socketPath, Logger logger, Clock now = currentInstant);
    EndpointTokenStore(const EndpointTokenStore&) = delete;
    EndpointTokenStore& operator=(const EndpointTokenStore&) = delete;

    const std::string& path() const { return file_.path(); }
    /// The current token; nothing when there is none.
    const std::optional<EndpointToken>& cached() const { return cached_; }
    /// The hash of the current token's whole text; nothing when there is none.
    std::optional<CredentialHash> currentHash() const;

    /// The current token; when there is none, a new one minted now and saved (a failed save is logged
    /// "endpoint token not saved" and the token used all the same).
    EndpointToken ensure();
    /// Replaces the token with a new one minted now, whether or not there was one, and saves it. A failed
    /// save is logged and reported in the result; the new token is the current one all the same.
    Minted reissue();
    /// Forgets the token and removes the file; a missing file is fine, any other failure is logged
    /// ("endpoint token not removed").
    void clear();

private:
    Minted mintAndSave();

    platform::SecureJSONFile file_;
    Logger logger_;
    Clock now_;
    std::optional<EndpointToken> cached_;
};

/// The hash of the current endpoint token, which the HTTP endpoint's request tasks read on any thread while
/// the main thread replaces it. The mutex is held only for the copy or the assignment.
class TokenHashBox {
public:
    explicit TokenHashBox(std::optional<CredentialHash> stored = std::nullopt)
        : stored_(std::move(stored)) {}
    TokenHashBox(const TokenHashBox&) = delete;
    TokenHashBox& operator=(const TokenHashBox&) = delete;

    std::optional<CredentialHash> stored() const {
        std::lock_guard guard(lock_);
        return stored_;
    }
    void replace(std::optional<CredentialHash> hash) {
        std::lock_guard guard(lock_);
        stored_ = std::move(hash);
    }

private:
    mutable std::mutex lock_;
    std::optional<CredentialHash> stored_;
};

} // namespace quorvel
