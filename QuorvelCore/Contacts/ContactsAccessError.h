#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <string>

namespace quorvel {

enum class ContactsAccessCase { fetchFailed, denied, unreachable };

/// Why the contacts adapter could not answer; `what()` is the sentence the user reads.
/// `detail()`: the store's error text for `fetchFailed`; empty for `denied`.
class ContactsAccessError : public CaseError<ContactsAccessCase> {
public:
    /// The store could not be enumerated; `text` is the store's own error text.
    static ContactsAccessError fetchFailed(std::string text);
    /// The user has not given (or cannot give) access to contacts.
    static ContactsAccessError denied();
    /// This system has no contacts Quorvel can reach.
    static ContactsAccessError unreachable();

private:
    ContactsAccessError(Case kind, std::string detail, std::string message);
};

} // namespace quorvel
