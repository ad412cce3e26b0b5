#include "QuorvelApp/Grants/FileGrantStore.h"

#include "Platform/System/FileIO.h"
#include "QuorvelCore/Grants/GrantsFileError.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

/// The whole file, or the system's reason why not.
std::string readGrantsFile(const std::string& path) {
    try {
        return platform::FileIO::readWhole(path);
    } catch (const platform::FileIOError& error) {
        throw GrantsFileError::unreadable(path, error.reason());
    }
}

/// nlohmann's message without its "[json.exception.kind.NNN] " tag.
std::string decoderMessage(const nlohmann::json::exception& error) {
    std::string_view message = error.what();
    if (message.starts_with("[json.exception.")) {
        if (const auto end = message.find("] "); end != std::string_view::npos) {
            message.remove_prefix(end + 2);
        }
    }
    return std::string(message);
}

std::vector<std::string> readEntries(const std::string& path) {
    const std::string text = readGrantsFile(path);
    try {
        return nlohmann::json::parse(text).get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception& error) {
        throw GrantsFileError::unreadable(path, decoderMessage(error));
    }
}

} // namespace

bool FileGrantStore::isEnabled(ManagedApp app) const {
    const std::vector<std::string> entries = readEntries(file_.string());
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
