#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// One contact, as every contacts adapter reports it.
struct ContactSummary {
    std::string id;
    std::string name;
    std::optional<std::string> organization;
    std::vector<std::string> emails;
    std::vector<std::string> phones;

    /// Whether this contact answers a search: the Unicode lower-cased query occurs, as whole characters, in
    /// the lower-cased name, organization or an e-mail address, or in a phone number exactly as stored. An
    /// empty query matches nothing.
    bool matches(std::string_view query) const;

    void encode(JsonWriter& writer) const;
    static ContactSummary decode(const nlohmann::json& json);
    bool operator==(const ContactSummary&) const = default;
};

} // namespace quorvel
