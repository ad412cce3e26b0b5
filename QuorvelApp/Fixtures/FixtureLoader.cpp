/*
 * Reads a whole fixture file and parses it as JSON, turning a failure of either step into a
 * `FixtureError` that names the file.
 */
#include "QuorvelApp/Fixtures/FixtureLoader.h"

#include "Platform/System/FileIO.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"

namespace quorvel {

nlohmann::json readFixtureJSON(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = platform::FileIO::readWhole(file.string());
    } catch (const platform::FileIOError& error) {
        throw FixtureError::unreadable(file.string(), error.reason());
    }
    // Parsed in a separate `try`, since parser errors get their wording from `jsonParserMessage`.
    try {
        return nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& error) {
        throw FixtureError::unreadable(file.string(), jsonParserMessage(error));
    }
}

} // namespace quorvel
