#pragma once

#include "QuorvelCore/Shortcuts/ShortcutListing.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// Where the shortcuts service lists and runs shortcuts. Implementations are safe to call from several
/// threads at once.
class ShortcutsAdapter {
public:
    virtual ~ShortcutsAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }
    /// Every shortcut that can be run, in any order.
    virtual std::vector<ShortcutListing> shortcuts() = 0;
    /// Runs the shortcut named exactly `name` with `input` when given; returns its output text, or nothing
    /// when it produced none. Throws when no shortcut has that name (carrying the names that exist) and on
    /// every other failure.
    virtual std::optional<std::string> run(const std::string& name,
                                           const std::optional<std::string>& input) = 0;
};

} // namespace quorvel
