#include "QuorvelCore/Access/HTTPConnection.h"

#include "QuorvelCore/Access/SecureRandom.h"
#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <array>

namespace quorvel {
namespace {

std::string utcText(Instant instant) {
    if (!iso8601::writable(instant, 0)) {
        throw EncodingError("an instant outside the years 1 to 9999 cannot be saved");
    }
    return iso8601::format(instant, TimeZone::utc());
}

} // namespace

HTTPConnection HTTPConnection::endpoint(CredentialHash hash, Instant now) {
    return {std::string(endpointID),
            ConnectionName::other(""),
            CredentialKind::endpointToken,
            std::move(hash),
            now,
            std::nullopt};
}

HTTPConnection HTTPConnection::unkeyed(Instant now) {
    return {std::string(unkeyedID),
            ConnectionName::other(""),
            CredentialKind::unkeyed,
            CredentialHash::hashing(""),
            now,
            std::nullopt};
}

std::string HTTPConnection::newID() {
    return randomUUIDText();
}

nlohmann::json HTTPConnection::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    json["createdAt"] = utcText(createdAt);
    json["credential"] = std::string(rawValue(credential));
    json["credentialHash"] = credentialHash.hex();
    json["id"] = id;
    if (lastUsedAt) {
        json["lastUsedAt"] = utcText(*lastUsedAt);
    }
    json["name"] = name.toJson();
    return json;
}

HTTPConnection HTTPConnection::decode(const nlohmann::json& json) {
    const JsonReader reader(json, "HTTPConnection");
    std::string id = reader.string("id");
    ConnectionName name = reader.record<ConnectionName>("name");
    const std::string credentialText = reader.string("credential");
    const auto credential = credentialKindFromRawValue(credentialText);
    if (!credential) {
        reader.fail("credential", "is no credential kind (\"" + credentialText + "\")");
    }
    CredentialHash hash = reader.record<CredentialHash>("credentialHash");
    const Instant createdAt = reader.instant("createdAt");
    const std::optional<Instant> lastUsedAt = reader.optionalInstant("lastUsedAt");
    return {std::move(id), std::move(name), *credential, std::move(hash), createdAt, lastUsedAt};
}

} // namespace quorvel
