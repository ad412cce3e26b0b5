#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// Why the contacts adapter could not answer; `what()` is the sentence the user reads.
class ContactsAccessError : public Error {
public:
    enum class Case { fetchFailed, denied };

    /// The store could not be enumerated; `text` is the store's own error text.
    static ContactsAccessError fetchFailed(std::string text);
    /// The user has not given (or cannot give) access to contacts.
    static ContactsAccessError denied();

    Case errorCase() const { return case_; }
    /// The store's error text for `fetchFailed`; empty for `denied`.
    const std::string& detail() const { return detail_; }

private:
    ContactsAccessError(Case errorCase, std::string detail, std::string message);
    Case case_;
    std::string detail_;
};

} // namespace quorvel
