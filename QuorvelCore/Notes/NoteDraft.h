#pragma once

#include <optional>
#include <string>

namespace quorvel {

/// A note to create: its heading, its plain-text body (one block per line) and, when given, the folder to put
/// it in (absent: the default folder).
struct NoteDraft {
    std::string title;
    std::string body;
    std::optional<std::string> folder;

    bool operator==(const NoteDraft&) const = default;
};

} // namespace quorvel
