#pragma once

#include "Platform/System/SecureJSONFile.h"
#include "QuorvelCore/OAuth/OAuthClient.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// "oauth-clients.json" beside the socket: the registered clients, loaded at start, saved after each
/// registration and removed when the invitation is cancelled, one file operation at a time.
class OAuthClientStore {
public:
    /// The file in the folder of `socketPath`. Touches no file.
    explicit OAuthClientStore(std::string_view socketPath);
    OAuthClientStore(const OAuthClientStore&) = delete;
    OAuthClientStore& operator=(const OAuthClientStore&) = delete;

    const std::string& path() const { return file_.path(); }

    /// The saved clients; none when there is no file. Any other failure to read it, and a file that does not
    /// decode (malformed, another version), throw `platform::SecureFileError::unreadable` with the path and
    /// the reason; the file is left as it is.
    std::vector<OAuthClient> load() const;
    /// Replaces the file with `clients`. Throws `platform::SecureFileError::unwritable`.
    void save(const std::vector<OAuthClient>& clients) const;
    /// Removes the file (and a side file an interrupted save left); a missing file is fine. Throws
    /// `platform::SecureFileError::unwritable`.
    void removeAll() const;

private:
    platform::SecureJSONFile file_;
    mutable std::mutex lock_;
};

} // namespace quorvel
