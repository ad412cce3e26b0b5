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

} // namespace

FileGrantStore::FileGrantStore(std::filesystem::path file, Clock clock)
    : file_(std::move(file))
    , unsettled_(retryPause, std::move(clock)) {}

std::vector<std::string> FileGrantStore::entries() const {
    const std::string path = file_.string();
    std::lock_guard guard(lock_);
    struct stat status {};
    std::string text = readGrantsFile(path, status);
    std::string problem;
    try {
        lastGood_ = nlohmann::json::parse(text).get<std::vector<std::string>>();
        unsettled_.forget();
        return *lastGood_;
    } catch (const nlohmann::json::exception& error) {
        problem = jsonParserMessage(error);
    }
    if (!lastGood_) {
        throw GrantsFileError::unreadable(path, problem);
    }
    if (unsettled_.settled({platform::FileStamp::of(status), std::move(text)})) {
        throw GrantsFileError::unreadable(path, problem);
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
