/*
 * Answers every contacts call at once with a fixed refusal. The completion runs on the calling
 * thread before `requestAccess` returns, and enumeration reports its error without ever calling
 * the visitor.
 */
#include "Platform/Contacts/UnavailableContactStore.h"

namespace quorvel::platform {

ContactAuthorizationStatus UnavailableContactStore::authorizationStatus() {
    return ContactAuthorizationStatus::restricted;
}

void UnavailableContactStore::requestAccess(AccessCompletion completion) {
    completion(false, ContactStoreError{message});
}

std::optional<ContactStoreError> UnavailableContactStore::enumerateContacts(const ContactFetchRequest&,
                                                                            const ContactVisitor&) {
    return ContactStoreError{message};
}

} // namespace quorvel::platform
