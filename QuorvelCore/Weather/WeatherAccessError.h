#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <string>

namespace quorvel {

enum class WeatherAccessCase { noSuchPlace, lookupFailed, unreachable };

/// A failure of the weather tools, worded for the user.
/// `detail()`: the place text of `noSuchPlace`, the detail of `lookupFailed`; empty for
/// `unreachable`.
class WeatherAccessError : public CaseError<WeatherAccessCase> {
public:
    /// No place goes by `place` (the text as asked).
    static WeatherAccessError noSuchPlace(std::string place);
    /// The place search or the weather source failed; `detail` ends the sentence unchanged.
    static WeatherAccessError lookupFailed(std::string detail);
    /// This system has no weather service Quorvel can reach.
    static WeatherAccessError unreachable();

    bool operator==(const WeatherAccessError& other) const { return sameCase(other); }

private:
    WeatherAccessError(Case kind, std::string payload, std::string sentence)
        : CaseError(kind, std::move(payload), std::move(sentence)) {}
};

} // namespace quorvel
