#pragma once

#include "Platform/Contacts/ContactStore.h"
#include "QuorvelApp/Contacts/ContactsAdapter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

/// The contacts adapter over the system's contact store. Reads the authorization at every search (asking the
/// user when they have not decided), then enumerates the whole store and filters it. Searches enumerate one
/// at a time; a search waiting for the user's answer does not hold up the others.
class CNContactsAdapter final : public ContactsAdapter {
public:
    explicit CNContactsAdapter(std::shared_ptr<platform::ContactStore> store);

    /// What the platform object behind it says of this system.
    std::optional<std::string> unreachable() const override;
    /// Throws `ContactsAccessError` (`denied` without access, `fetchFailed` when the store cannot be read).
    std::vector<ContactSummary> search(const std::string& query) override;

    /// The summary of one contact: given and family name joined by a space (each left out when empty), else
    /// the organization, else "(no name)".
    static ContactSummary summary(const platform::Contact& contact);

    /// The properties every search fetches, in order.
    static const platform::ContactFetchRequest& fetchRequest();

private:
    void ensureAccess();

    const std::shared_ptr<platform::ContactStore> store_;
    std::mutex enumeration_;
};

} // namespace quorvel
