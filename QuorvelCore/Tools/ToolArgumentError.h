#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>
#include <string_view>

namespace quorvel {

/// A tool name outside the catalogue, or an argument a reader refuses; the message is the whole sentence.
class ToolArgumentError : public Error {
public:
    explicit ToolArgumentError(std::string message)
        : Error(std::move(message)) {}

    /// `text`, given as the instant `key`, is not one the tools read.
    static ToolArgumentError notAnInstant(std::string_view text, std::string_view key) {
        return ToolArgumentError(
            "\"" + std::string(text) + "\" is not an ISO 8601 instant; \"" + std::string(key) +
            "\" needs an explicit offset, e.g. 2026-03-14T09:00:00Z or 2026-03-14T09:00:00+01:00.");
    }
};

} // namespace quorvel
