#include "QuorvelCore/OAuth/OAuthClient.h"

#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/OAuth/OAuthConsent.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

namespace quorvel {

std::string OAuthClient::displayName() const {
    return name.empty() ? std::string(OAuthConsent::unnamedClient) : name;
}

std::optional<Assistant> OAuthClient::assistant() const {
    return Assistant::fromRegisteredName(name);
}

std::string OAuthClient::registrationResponse() const {
    JSONText::Array uris;
    for (const std::string& uri : redirectURIs) {
        uris.push_back(JSONText::string(uri));
    }
    const auto issuedAt = std::chrono::duration_cast<std::chrono::seconds>(registeredAt.time_since_epoch());
    const auto one = [](std::string_view value) {
        return JSONText::array({JSONText::string(std::string(value))});
    };
    return JSONText::object({
                                {"client_id", JSONText::string(id)},
                                {"client_id_issued_at", JSONText::number(std::to_string(issuedAt.count()))},
                                {"client_name", JSONText::string(name)},
                                {"redirect_uris", JSONText::array(std::move(uris))},
                                {"grant_types", one(OAuthDoor::grantType)},
                                {"response_types", one(OAuthDoor::responseType)},
                                {"token_endpoint_auth_method",
                                 JSONText::string(std::string(OAuthDoor::tokenEndpointAuthMethod))},
                            })
        .encoded(true, 0);
}

nlohmann::json OAuthClient::toJson() const {
    if (!iso8601::writable(registeredAt, 0)) {
        throw EncodingError("an instant outside the years 1 to 9999 cannot be saved");
    }
    nlohmann::json json = nlohmann::json::object();
    json["id"] = id;
    json["name"] = name;
    json["redirectURIs"] = redirectURIs;
    json["registeredAt"] = iso8601::format(registeredAt, TimeZone::utc());
    return json;
}

OAuthClient OAuthClient::decode(const nlohmann::json& json) {
    const JsonReader reader(json, "OAuthClient");
    std::string id = reader.string("id");
    std::string name = reader.string("name");
    std::vector<std::string> redirectURIs = reader.strings("redirectURIs");
    const Instant registeredAt = reader.instant("registeredAt");
    return {std::move(id), std::move(name), std::move(redirectURIs), registeredAt};
}

} // namespace quorvel
