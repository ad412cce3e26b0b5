#pragma once

#include "QuorvelApp/Contacts/ContactsAdapter.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The JSON layer of `contacts_search`. Keeps no state of its own; safe to call from several threads at once.
class ContactsService {
public:
    explicit ContactsService(std::shared_ptr<ContactsAdapter> adapter);

    /// The matching contacts sorted by name (text order, stable), as the tool's JSON. Adapter errors pass
    /// through unchanged.
    std::string searchJSON(const std::string& query);

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    std::shared_ptr<ContactsAdapter> adapter_;
};

} // namespace quorvel
