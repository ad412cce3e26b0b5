#include "QuorvelCore/OAuth/OAuthClientStoreFile.h"

#include "QuorvelCore/Encoding/JsonReader.h"

#include <nlohmann/json.hpp>

namespace quorvel::OAuthClientStoreFile {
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
    : DecodingError("the saved registrations are version " + std::to_string(found) +
                    ", and this version of Quorvel reads version " + std::to_string(version))
    , found_(found) {}

std::string encode(const std::vector<OAuthClient>& clients) {
    nlohmann::json list = nlohmann::json::array();
    for (const OAuthClient& client : clients) {
        list.push_back(client.toJson());
    }
    const nlohmann::json envelope = {{"clients", std::move(list)}, {"version", version}};
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<OAuthClient> decode(std::string_view text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(parserMessage(error));
    }
    const JsonReader reader(json, "the registrations file");
    const std::int64_t found = reader.integer("version");
    std::vector<OAuthClient> clients = reader.records<OAuthClient>("clients");
    if (found != version) {
        throw StoreFormatError(found);
    }
    return clients;
}

} // namespace quorvel::OAuthClientStoreFile
