#pragma once

#include "QuorvelCore/Contacts/ContactSummary.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// Where the contacts service finds contacts. Implementations are safe to call from several threads at once.
class ContactsAdapter {
public:
    virtual ~ContactsAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }
    /// Every contact for which `ContactSummary::matches(query)` holds, in the store's own order, without a
    /// limit.
    virtual std::vector<ContactSummary> search(const std::string& query) = 0;
};

} // namespace quorvel
