#include "QuorvelCore/Contacts/ContactSummary.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace quorvel {

bool ContactSummary::matches(std::string_view query) const {
    const std::string needle = unicode::lowercased(query);
    if (needle.empty()) {
        return false;
    }
    auto lowerContains = [&](std::string_view field) {
        return unicode::containsCharacters(unicode::lowercased(field), needle);
    };
    if (lowerContains(name)) {
        return true;
    }
    if (organization && lowerContains(*organization)) {
        return true;
    }
    for (const std::string& email : emails) {
        if (lowerContains(email)) {
            return true;
        }
    }
    for (const std::string& phone : phones) {
        if (unicode::containsCharacters(phone, needle)) {
            return true;
        }
    }
    return false;
}

void ContactSummary::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("emails", emails);
    w.field("id", id);
    w.field("name", name);
    w.field("organization", organization);
    w.field("phones", phones);
    w.endObject();
}

ContactSummary ContactSummary::decode(const nlohmann::json& json) {
    JsonReader r(json, "ContactSummary");
    return ContactSummary{r.string("id"), r.string("name"), r.optionalString("organization"),
                          r.strings("emails"), r.strings("phones")};
}

} // namespace quorvel
