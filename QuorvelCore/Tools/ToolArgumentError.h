#pragma once

#include "QuorvelCore/Support/Error.h"

namespace quorvel {

/// A tool name outside the catalogue, or an argument a reader refuses; the message is the whole sentence.
class ToolArgumentError : public Error {
public:
    explicit ToolArgumentError(std::string message) : Error(std::move(message)) {}
};

} // namespace quorvel
