#pragma once

#include "QuorvelApp/Contacts/ContactsAdapter.h"

#include <filesystem>
#include <vector>

namespace quorvel {

/// The contacts adapter of fake runs: the contacts of "contacts/contacts.json", fixed at construction.
class FixtureContactsAdapter final : public ContactsAdapter {
public:
    /// Reads the contacts file under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureContactsAdapter(const std::filesystem::path& fixtureDirectory);

    /// The contacts for which `ContactSummary::matches(query)` holds, in file order. Never fails.
    std::vector<ContactSummary> search(const std::string& query) override;

private:
    const std::vector<ContactSummary> all_;
};

} // namespace quorvel
