#pragma once

#include "QuorvelCore/Contacts/ContactSummary.h"

#include <string>
#include <vector>

namespace quorvel {

/// Where the contacts service finds contacts. Implementations are safe to call from several threads at once.
class ContactsAdapter {
public:
    virtual ~ContactsAdapter() = default;
    /// Every contact for which `ContactSummary::matches(query)` holds, in the store's own order, without a
    /// limit.
    virtual std::vector<ContactSummary> search(const std::string& query) = 0;
};

} // namespace quorvel
