#include "QuorvelApp/Grants/FileGrantStore.h"

#include "Platform/System/FileIO.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Grants/GrantsFileError.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace quorvel {
namespace {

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

FileGrantStore::FileGrantStore(std::filesystem::path file, Clock clock)
    : file_(std::move(file))
    , clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

std::vector<std::string> FileGrantStore::entries() const {
    const std::string path = file_.string();
    std::lock_guard guard(lock_);
    struct stat status {};
    std::string text = readGrantsFile(path, status);
    std::string problem;
    try {
        lastGood_ = nlohmann::json::parse(text).get<std::vector<std::string>>();
        unsettled_.reset();
        return *lastGood_;
    } catch (const nlohmann::json::exception& error) {
        problem = jsonParserMessage(error);
    }
    if (!lastGood_) {
        throw GrantsFileError::unreadable(path, problem);
    }
    const auto now = clock_();
    if (unsettled_ && unsettled_->text == text && sameVersion(unsettled_->status, status)) {
        if (now - unsettled_->since >= retryPause) {
            throw GrantsFileError::unreadable(path, problem);
        }
    } else {
        unsettled_ = Unsettled{std::move(text), status, now};
    }
    // Perhaps half written: the list last read stays in force until the text settles.
    return *lastGood_;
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
