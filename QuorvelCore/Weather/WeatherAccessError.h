#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// A failure of the weather tools, worded for the user.
class WeatherAccessError : public Error {
public:
    enum class Case { noSuchPlace, lookupFailed };

    /// No place goes by `place` (the text as asked).
    static WeatherAccessError noSuchPlace(std::string place);
    /// The place search or the weather source failed; `detail` ends the sentence unchanged.
    static WeatherAccessError lookupFailed(std::string detail);

    Case kind() const { return kind_; }
    /// The place text of `noSuchPlace`, the detail of `lookupFailed`.
    const std::string& payload() const { return payload_; }

    bool operator==(const WeatherAccessError& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    WeatherAccessError(Case kind, std::string payload, std::string sentence)
        : Error(std::move(sentence))
        , kind_(kind)
        , payload_(std::move(payload)) {}

    Case kind_;
    std::string payload_;
};

} // namespace quorvel
