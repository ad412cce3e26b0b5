#include "QuorvelApp/Connections/EndpointTokenStore.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace quorvel {

EndpointTokenStore::EndpointTokenStore(std::string_view socketPath, Logger logger, Clock now)
    : file_((std::filesystem::path(socketPath).parent_path() / fileName).string())
    , logger_(std::move(logger))
    , now_(std::move(now)) {
    const std::optional<std::string> text = file_.read();
    if (!text) {
        return;
    }
    try {
        cached_ = EndpointToken::decodeFile(*text);
    } catch (const std::exception& error) {
        logger_.error("endpoint token not read", {{"path", path()}, {"error", error.what()}});
    }
}

std::optional<CredentialHash> EndpointTokenStore::currentHash() const {
    if (!cached_) {
        return std::nullopt;
    }
    return CredentialHash::hashing(cached_->secret);
}

EndpointToken EndpointTokenStore::ensure() {
    if (cached_) {
        return *cached_;
    }
    return mintAndSave().token;
}

EndpointTokenStore::Minted EndpointTokenStore::reissue() {
    return mintAndSave();
}

EndpointTokenStore::Minted EndpointTokenStore::mintAndSave() {
    Minted minted{EndpointToken::mint(now_()), std::nullopt};
    cached_ = minted.token;
    try {
        file_.write(minted.token.encodeFile());
    } catch (const std::exception& error) {
        minted.failure = error.what();
        logger_.error("endpoint token not saved", {{"path", path()}, {"error", error.what()}});
    }
    return minted;
}

void EndpointTokenStore::clear() {
    cached_.reset();
    // A side file left by an interrupted save holds a token too.
    ::unlink(file_.sidePath().c_str());
    if (::unlink(path().c_str()) == 0) {
        return;
    }
    const int number = errno;
    if (number == ENOENT) {
        return;
    }
    const platform::SecureFileError error =
        platform::SecureFileError::unwritable(path(), platform::SecureJSONFile::systemMessage(number));
    logger_.error("endpoint token not removed", {{"path", path()}, {"error", error.what()}});
}

} // namespace quorvel
