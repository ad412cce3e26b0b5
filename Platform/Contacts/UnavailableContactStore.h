#pragma once

#include "Platform/Contacts/ContactStore.h"

namespace quorvel::platform {

/// The Linux store: this system keeps no contacts database an application may be granted, so access is
/// restricted, a request is refused and an enumeration fails.
class UnavailableContactStore final : public ContactStore {
public:
    static constexpr const char* message = "contacts are not available on this system";

    bool reachable() const override { return false; }
    ContactAuthorizationStatus authorizationStatus() override;
    void requestAccess(AccessCompletion completion) override;
    std::optional<ContactStoreError> enumerateContacts(const ContactFetchRequest& request,
                                                       const ContactVisitor& visitor) override;
};

} // namespace quorvel::platform
