#include "QuorvelCore/Contacts/ContactsAccessError.h"

#include "QuorvelCore/Support/SystemReach.h"

namespace quorvel {

ContactsAccessError::ContactsAccessError(Case kind, std::string detail, std::string message)
    : CaseError(kind, std::move(detail), std::move(message)) {}

ContactsAccessError ContactsAccessError::fetchFailed(std::string text) {
    std::string message = "Contacts could not be searched: " + text;
    return ContactsAccessError(Case::fetchFailed, std::move(text), std::move(message));
}

ContactsAccessError ContactsAccessError::denied() {
    return ContactsAccessError(Case::denied, {},
                               "Quorvel does not have Contacts access. " + SystemReach::askAgain("Contacts") +
                                   " Then try again.");
}

ContactsAccessError ContactsAccessError::unreachable() {
    return ContactsAccessError(Case::unreachable, {}, SystemReach::cannotReach("Contacts"));
}

} // namespace quorvel
