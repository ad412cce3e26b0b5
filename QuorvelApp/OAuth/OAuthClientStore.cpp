/*
 * Moves the client list between memory and one file: the codec turns it into text and back, and
 * the secure file reads and writes that text. Codec failures are rethrown as SecureFileError with
 * the path and the reason. One mutex is held through each whole operation.
 */
#include "QuorvelApp/OAuth/OAuthClientStore.h"

#include "QuorvelCore/OAuth/OAuthClientStoreFile.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace quorvel {

OAuthClientStore::OAuthClientStore(std::string_view socketPath)
    : file_((std::filesystem::path(socketPath).parent_path() / OAuthClientStoreFile::fileName).string()) {}

std::vector<OAuthClient> OAuthClientStore::load() const {
    std::lock_guard guard(lock_);
    const std::optional<std::string> text = file_.read();
    if (!text) {
        return {};
    }
    try {
        return OAuthClientStoreFile::decode(*text);
    } catch (const std::exception& error) {
        throw platform::SecureFileError::unreadable(path(), error.what());
    }
}

void OAuthClientStore::save(const std::vector<OAuthClient>& clients) const {
    std::lock_guard guard(lock_);
    std::string text;
    try {
        // Encoding comes before the write, so a list that cannot be encoded leaves the file
        // untouched.
        text = OAuthClientStoreFile::encode(clients);
    } catch (const std::exception& error) {
        throw platform::SecureFileError::unwritable(path(), error.what());
    }
    file_.write(text);
}

void OAuthClientStore::removeAll() const {
    std::lock_guard guard(lock_);
    ::unlink(file_.sidePath().c_str());
    // A file that is already gone counts as removed.
    if (::unlink(path().c_str()) == 0 || errno == ENOENT) {
        return;
    }
    throw platform::SecureFileError::unwritable(path(), platform::SecureJSONFile::systemMessage(errno));
}

} // namespace quorvel
