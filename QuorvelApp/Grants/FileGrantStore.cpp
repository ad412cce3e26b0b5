// The apps switched on, as listed in a JSON file read at every call.
#include "QuorvelApp/Grants/FileGrantStore.h"

#include "Platform/System/FileIO.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Encoding/NestingLimitedJSON.h"
#include "QuorvelCore/Grants/GrantsFileError.h"
#include "QuorvelCore/Support/InWords.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

/// The whole file and its status, or why not: the system's reason, or its size.
std::string readGrantsFile(const std::string& path, struct stat& status) {
    std::optional<std::string> text;
    try {
        text = platform::FileIO::readAtMost(path, FileGrantStore::sizeLimit, status);
    } catch (const platform::FileIOError& error) {
        if (error.number() == EMFILE || error.number() == ENFILE) {
            throw GrantsFileError::outOfDescriptors(path);
        }
        throw GrantsFileError::unreadable(path, error.reason());
    }
    if (!text) {
        throw GrantsFileError::unreadable(path, "larger than the " +
                                                    InWords::bytes(FileGrantStore::sizeLimit) + " limit");
    }
    return std::move(*text);
}

} // namespace

FileGrantStore::FileGrantStore(std::filesystem::path file, Clock clock, WallClock wallClock)
    : file_(std::move(file))
    , unsettled_(retryPause, std::move(clock), std::move(wallClock)) {}

std::vector<std::string> FileGrantStore::entries() const {
    // The lock guards only the memory: the file is read and decoded, and the clock asked, outside it, so a
    // call held up there holds up no other.
    const std::string path = file_.string();
    struct stat status {};
    std::string text = readGrantsFile(path, status);
    std::string problem;
    try {
        std::vector<std::string> entries = parseNestingAtMost(text).get<std::vector<std::string>>();
        std::lock_guard guard(lock_);
        lastGood_ = entries;
        unsettled_.forget();
        return entries;
    } catch (const nlohmann::json::exception& error) {
        problem = jsonParserMessage(error);
    } catch (const JSONNestedTooDeeply& error) {
        problem = error.what();
    }
    {
        std::lock_guard guard(lock_);
        if (!lastGood_) {
            throw GrantsFileError::unreadable(path, problem);
        }
    }
    const auto now = unsettled_.now();
    std::lock_guard guard(lock_);
    if (unsettled_.settled({platform::FileStamp::of(status), std::move(text)}, now)) {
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
