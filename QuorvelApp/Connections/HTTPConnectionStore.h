// The file of the stored HTTP connections, and the error of reading or writing it.
#pragma once

#include "Platform/System/SecureJSONFile.h"
#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The connections file cannot be read or written.
class HTTPConnectionStoreError : public Error {
public:
    enum class Case : std::uint8_t { unreadable, unwritable };

    /// "the saved connections could not be read from <path>: <underlying>"
    static HTTPConnectionStoreError unreadable(std::string path, std::string underlying);
    /// "the connections could not be saved to <path>: <underlying>"
    static HTTPConnectionStoreError unwritable(std::string path, std::string underlying);

    Case kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& underlying() const { return underlying_; }

private:
    HTTPConnectionStoreError(Case kind, std::string message, std::string path, std::string underlying);

    Case kind_;
    std::string path_;
    std::string underlying_;
};

/// "http-connections.json" beside the socket: loads and saves the whole list of stored connections, one file
/// operation at a time.
class HTTPConnectionStore {
public:
    /// The file in the folder of `socketPath`. Touches no file.
    explicit HTTPConnectionStore(std::string_view socketPath);
    HTTPConnectionStore(const HTTPConnectionStore&) = delete;
    HTTPConnectionStore& operator=(const HTTPConnectionStore&) = delete;

    const std::string& path() const { return file_.path(); }

    /// The stored rows; none when there is no file. Any other failure to read the file, and a file that does
    /// not decode (a malformed row, another version), throw `unreadable`; the file is left as it is.
    std::vector<HTTPConnection> load() const;
    /// Replaces the file with `rows`. Throws `unwritable`, the previous file then untouched.
    void save(const std::vector<HTTPConnection>& rows) const;

private:
    platform::SecureJSONFile file_;
    mutable std::mutex lock_;
};

} // namespace quorvel
