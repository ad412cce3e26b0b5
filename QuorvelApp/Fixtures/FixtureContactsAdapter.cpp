#include "QuorvelApp/Fixtures/FixtureContactsAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"

namespace quorvel {

FixtureContactsAdapter::FixtureContactsAdapter(const std::filesystem::path& fixtureDirectory)
    : all_(loadFixture<std::vector<ContactSummary>>(fixtureDirectory, "contacts", "contacts.json")) {}

std::vector<ContactSummary> FixtureContactsAdapter::search(const std::string& query) {
    std::vector<ContactSummary> found;
    for (const ContactSummary& contact : all_) {
        if (contact.matches(query)) {
            found.push_back(contact);
        }
    }
    return found;
}

} // namespace quorvel
