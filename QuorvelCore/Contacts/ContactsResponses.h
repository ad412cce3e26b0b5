// The answer of the contacts tool.
#pragma once

#include "QuorvelCore/Contacts/ContactSummary.h"

#include <cstdint>

namespace quorvel {

/// The answer of `contacts_search`.
struct ContactsSearchResponse {
    std::string query;
    std::int64_t count = 0;
    std::vector<ContactSummary> contacts;

    ContactsSearchResponse(std::string query, std::vector<ContactSummary> contacts);
    void encode(JsonWriter& writer) const;
    static ContactsSearchResponse decode(const nlohmann::json& json);
    bool operator==(const ContactsSearchResponse&) const = default;
};

} // namespace quorvel
