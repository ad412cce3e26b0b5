#include "QuorvelCore/Contacts/ContactsResponses.h"

#include <nlohmann/json.hpp>

namespace quorvel {

ContactsSearchResponse::ContactsSearchResponse(std::string query, std::vector<ContactSummary> contacts)
    : query(std::move(query))
    , count(static_cast<std::int64_t>(contacts.size()))
    , contacts(std::move(contacts)) {}

void ContactsSearchResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("contacts", contacts);
    w.field("count", count);
    w.field("query", query);
    w.endObject();
}

ContactsSearchResponse ContactsSearchResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "ContactsSearchResponse");
    ContactsSearchResponse response(r.string("query"), r.records<ContactSummary>("contacts"));
    response.count = r.integer("count");
    return response;
}

} // namespace quorvel
