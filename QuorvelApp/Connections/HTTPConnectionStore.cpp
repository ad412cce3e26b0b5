#include "QuorvelApp/Connections/HTTPConnectionStore.h"

#include "QuorvelCore/Access/AccessKeyStoreFile.h"

#include <filesystem>

namespace quorvel {

HTTPConnectionStoreError::HTTPConnectionStoreError(Case kind, std::string message, std::string path,
                                                   std::string underlying)
    : Error(std::move(message))
    , kind_(kind)
    , path_(std::move(path))
    , underlying_(std::move(underlying)) {}

HTTPConnectionStoreError HTTPConnectionStoreError::unreadable(std::string path, std::string underlying) {
    std::string message = "the saved connections could not be read from " + path + ": " + underlying;
    return HTTPConnectionStoreError(Case::unreadable, std::move(message), std::move(path),
                                    std::move(underlying));
}

HTTPConnectionStoreError HTTPConnectionStoreError::unwritable(std::string path, std::string underlying) {
    std::string message = "the connections could not be saved to " + path + ": " + underlying;
    return HTTPConnectionStoreError(Case::unwritable, std::move(message), std::move(path),
                                    std::move(underlying));
}

HTTPConnectionStore::HTTPConnectionStore(std::string_view socketPath)
    : file_((std::filesystem::path(socketPath).parent_path() / AccessKeyStoreFile::fileName).string()) {}

std::vector<HTTPConnection> HTTPConnectionStore::load() const {
    std::lock_guard guard(lock_);
    std::optional<std::string> text;
    try {
        text = file_.read();
    } catch (const platform::SecureFileError& error) {
        throw HTTPConnectionStoreError::unreadable(path(), error.underlying());
    }
    if (!text) {
        return {};
    }
    try {
        return AccessKeyStoreFile::decode(*text);
    } catch (const std::exception& error) {
        throw HTTPConnectionStoreError::unreadable(path(), error.what());
    }
}

void HTTPConnectionStore::save(const std::vector<HTTPConnection>& rows) const {
    std::lock_guard guard(lock_);
    try {
        file_.write(AccessKeyStoreFile::encode(rows));
    } catch (const std::exception& error) {
        throw HTTPConnectionStoreError::unwritable(path(), error.what());
    }
}

} // namespace quorvel
