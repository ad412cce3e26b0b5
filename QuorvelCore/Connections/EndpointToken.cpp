#include "QuorvelCore/Connections/EndpointToken.h"

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

namespace quorvel {

EndpointToken EndpointToken::mint(Instant now) {
    return {AccessKey::mint().presented, now};
}

std::string EndpointToken::masked() {
    std::string text(AccessKey::prefix);
    for (int i = 0; i < 16; ++i) {
        text += "\u2022";
    }
    return text;
}

std::string EndpointToken::encodeFile() const {
    if (!iso8601::writable(issuedAt, 0)) {
        throw EncodingError("an instant outside the years 1 to 9999 cannot be saved");
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["secret"] = secret;
    json["issuedAt"] = iso8601::format(issuedAt, TimeZone::utc());
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

EndpointToken EndpointToken::decodeFile(std::string_view text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError("the endpoint token is not JSON: " + jsonParserMessage(error));
    }
    const JsonReader reader(json, "EndpointToken");
    std::string secret = reader.string("secret");
    const Instant issuedAt = reader.instant("issuedAt");
    return {std::move(secret), issuedAt};
}

} // namespace quorvel
