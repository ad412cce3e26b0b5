// Whether a text is valid TOML, and the texts of one of its tables.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::TOMLSyntax {

/// Why `text` is not a valid TOML document: "line 1, column 9: " and the parser's description; nothing when
/// it is valid. Only checks: nothing is kept of what was read.
std::optional<std::string> problem(std::string_view text);

/// The texts of one table of a TOML document, read and nothing else.
struct TableTexts {
    /// Why the document does not parse (as `problem` says it); the rest is empty then.
    std::optional<std::string> problem;
    /// The table is in the document.
    bool present = false;
    /// Each text value of the table by its key; a value in a table inside it by the keys joined with "."
    /// ("http_headers.Authorization"); an array by its first element when that is a text.
    std::map<std::string, std::string> texts;
};

/// The table at `path` (its keys from the document's root, `{"mcp_servers", "quorvel"}`) of `text`.
TableTexts tableTexts(std::string_view text, const std::vector<std::string>& path);

} // namespace quorvel::TOMLSyntax
