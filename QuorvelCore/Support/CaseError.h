#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// An error with a fixed set of cases: which `Case` happened, the text the case names (a name, an id, a
/// system's message; empty for a case that names nothing) and `what()`, the sentence the user reads. An error
/// with more to say adds its own fields.
template <typename CaseType> class CaseError : public Error {
public:
    using Case = CaseType;

    Case kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

protected:
    CaseError(Case kind, std::string detail, std::string sentence)
        : Error(std::move(sentence))
        , kind_(kind)
        , detail_(std::move(detail)) {}

    /// The same case naming the same text; the sentence follows from them.
    bool sameCase(const CaseError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

private:
    Case kind_;
    std::string detail_;
};

} // namespace quorvel
