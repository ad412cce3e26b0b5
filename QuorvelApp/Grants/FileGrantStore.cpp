#include "QuorvelApp/Grants/FileGrantStore.h"

#include "Platform/System/FileIO.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Grants/GrantsFileError.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

constexpr int kReadAttempts = 5;

/// The whole file and its status, or the system's reason why not.
std::string readGrantsFile(const std::string& path, struct stat& status) {
    try {
        return platform::FileIO::readWhole(path, status);
    } catch (const platform::FileIOError& error) {
        throw GrantsFileError::unreadable(path, error.reason());
    }
}

bool sameVersion(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

FileGrantStore::FileGrantStore(std::filesystem::path file, Pause pause)
    : file_(std::move(file))
    , pause_(pause ? std::move(pause) : [] { std::this_thread::sleep_for(retryPause); }) {}

std::vector<std::string> FileGrantStore::entries() const {
    const std::string path = file_.string();
    std::lock_guard guard(lock_);
    std::optional<std::string> failedText;
    struct stat failedStatus {};
    std::string problem;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        struct stat status {};
        std::string text = readGrantsFile(path, status);
        try {
            lastGood_ = nlohmann::json::parse(text).get<std::vector<std::string>>();
            return *lastGood_;
        } catch (const nlohmann::json::exception& error) {
            problem = jsonParserMessage(error);
        }
        if (failedText && *failedText == text && sameVersion(failedStatus, status)) {
            throw GrantsFileError::unreadable(path, problem);
        }
        failedText = std::move(text);
        failedStatus = status;
        pause_();
    }
    // The file kept changing: the list last read stays in force until it settles.
    if (lastGood_) {
        return *lastGood_;
    }
    throw GrantsFileError::unreadable(path, problem);
}

bool FileGrantStore::isEnabled(ManagedApp app) const {
    const std::vector<std::string> entries = this->entries();
    bool listed = false;
    for (const std::string& entry : entries) {
        const auto named = ManagedApp::fromRawValue(entry);
        if (!named) {
            throw GrantsFileError::unknownApp(entry);
        }
        listed = listed || *named == app;
    }
    return listed;
}

} // namespace quorvel
