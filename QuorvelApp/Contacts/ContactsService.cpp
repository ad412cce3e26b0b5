#include "QuorvelApp/Contacts/ContactsService.h"

#include "QuorvelCore/Contacts/ContactsResponses.h"
#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>

namespace quorvel {

ContactsService::ContactsService(std::shared_ptr<ContactsAdapter> adapter)
    : adapter_(std::move(adapter)) {}

std::string ContactsService::searchJSON(const std::string& query) {
    std::vector<ContactSummary> contacts = adapter_->search(query);
    std::stable_sort(contacts.begin(), contacts.end(), [](const ContactSummary& a, const ContactSummary& b) {
        return unicode::compareText(a.name, b.name) < 0;
    });
    return ResponseEncoding::encode(ContactsSearchResponse(query, std::move(contacts)), TimeZone::current());
}

} // namespace quorvel
