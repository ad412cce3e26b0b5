#include "QuorvelCore/Encoding/TOMLSyntax.h"

#include <toml++/toml.h>

namespace quorvel::TOMLSyntax {

std::optional<std::string> problem(std::string_view text) {
    try {
        (void)toml::parse(text);
        return std::nullopt;
    } catch (const toml::parse_error& error) {
        const toml::source_position begin = error.source().begin;
        return "line " + std::to_string(begin.line) + ", column " + std::to_string(begin.column) + ": " +
               std::string(error.description());
    }
}

} // namespace quorvel::TOMLSyntax
