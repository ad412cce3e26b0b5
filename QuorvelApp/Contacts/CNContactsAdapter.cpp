#include "QuorvelApp/Contacts/CNContactsAdapter.h"

#include "QuorvelCore/Contacts/ContactsAccessError.h"

#include <atomic>
#include <future>

namespace quorvel {

using platform::ContactAuthorizationStatus;
using platform::ContactKey;

CNContactsAdapter::CNContactsAdapter(std::shared_ptr<platform::ContactStore> store)
    : store_(std::move(store)) {}

const platform::ContactFetchRequest& CNContactsAdapter::fetchRequest() {
    static const platform::ContactFetchRequest request{
        {ContactKey::givenName, ContactKey::familyName, ContactKey::organizationName,
         ContactKey::emailAddresses, ContactKey::phoneNumbers, ContactKey::identifier}};
    return request;
}

void CNContactsAdapter::ensureAccess() {
    if (!store_->reachable()) {
        throw ContactsAccessError::unreachable();
    }
    switch (store_->authorizationStatus()) {
    case ContactAuthorizationStatus::authorized:
    case ContactAuthorizationStatus::limited:
        return;
    case ContactAuthorizationStatus::notDetermined: {
        // The answer may come on any thread, and only once; an error that comes with it does not count.
        struct Answer {
            std::promise<bool> promise;
            std::atomic_flag given;
        };
        auto answer = std::make_shared<Answer>();
        std::future<bool> granted = answer->promise.get_future();
        store_->requestAccess([answer](bool isGranted, const std::optional<platform::ContactStoreError>&) {
            if (!answer->given.test_and_set()) {
                answer->promise.set_value(isGranted);
            }
        });
        if (!granted.get()) {
            throw ContactsAccessError::denied();
        }
        return;
    }
    case ContactAuthorizationStatus::restricted:
    case ContactAuthorizationStatus::denied:
        break;
    }
    throw ContactsAccessError::denied();
}

std::vector<ContactSummary> CNContactsAdapter::search(const std::string& query) {
    ensureAccess();
    std::vector<ContactSummary> all;
    std::optional<platform::ContactStoreError> failure;
    {
        std::lock_guard lock(enumeration_);
        failure = store_->enumerateContacts(fetchRequest(), [&](const platform::Contact& contact, bool&) {
            all.push_back(summary(contact));
        });
    }
    if (failure) {
        throw ContactsAccessError::fetchFailed(failure->description);
    }
    std::vector<ContactSummary> matching;
    for (ContactSummary& contact : all) {
        if (contact.matches(query)) {
            matching.push_back(std::move(contact));
        }
    }
    return matching;
}

ContactSummary CNContactsAdapter::summary(const platform::Contact& contact) {
    ContactSummary out;
    out.id = contact.identifier;
    if (!contact.organizationName.empty()) {
        out.organization = contact.organizationName;
    }
    std::string name = contact.givenName;
    if (!contact.familyName.empty()) {
        if (!name.empty()) {
            name += ' ';
        }
        name += contact.familyName;
    }
    if (name.empty()) {
        name = out.organization.value_or("(no name)");
    }
    out.name = std::move(name);
    for (const auto& email : contact.emailAddresses) {
        out.emails.push_back(email.value);
    }
    for (const auto& phone : contact.phoneNumbers) {
        out.phones.push_back(phone.value.stringValue);
    }
    return out;
}

std::optional<std::string> CNContactsAdapter::unreachable() const {
    if (store_->reachable()) {
        return std::nullopt;
    }
    return ContactsAccessError::unreachable().what();
}

} // namespace quorvel
