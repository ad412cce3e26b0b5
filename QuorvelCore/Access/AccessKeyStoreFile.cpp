#include "QuorvelCore/Access/AccessKeyStoreFile.h"

#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Encoding/JsonReader.h"

#include <nlohmann/json.hpp>

namespace quorvel::AccessKeyStoreFile {
namespace {

/// nlohmann's message without its "[json.exception.kind.NNN] " tag.
std::string parserMessage(const nlohmann::json::exception& error) {
    std::string_view message = error.what();
    if (message.starts_with("[json.exception.")) {
        if (const auto end = message.find("] "); end != std::string_view::npos) {
            message.remove_prefix(end + 2);
        }
    }
    return std::string(message);
}

} // namespace

StoreFormatError::StoreFormatError(std::int64_t found)
    : DecodingError("the saved connections are version " + std::to_string(found) +
                    ", and this version of Quorvel reads version " + std::to_string(version))
    , found_(found) {}

std::string directoryPath(std::string_view home, std::optional<std::string_view> xdgDataHome) {
    return BridgeProtocol::applicationFolder(home, xdgDataHome);
}

std::string path(std::string_view home, std::optional<std::string_view> xdgDataHome) {
    return directoryPath(home, xdgDataHome) + "/" + std::string(fileName);
}

std::string encode(const std::vector<HTTPConnection>& rows) {
    nlohmann::json connections = nlohmann::json::array();
    for (const HTTPConnection& row : rows) {
        connections.push_back(row.toJson());
    }
    const nlohmann::json envelope = {{"connections", std::move(connections)}, {"version", version}};
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<HTTPConnection> decode(std::string_view text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(parserMessage(error));
    }
    const JsonReader reader(json, "the connections file");
    const std::int64_t found = reader.integer("version");
    std::vector<HTTPConnection> rows = reader.records<HTTPConnection>("connections");
    if (found != version) {
        throw StoreFormatError(found);
    }
    return rows;
}

} // namespace quorvel::AccessKeyStoreFile
