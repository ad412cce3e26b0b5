#pragma once

#include "QuorvelApp/Shortcuts/ShortcutsAdapter.h"
#include "QuorvelCore/Support/Instant.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The JSON layer of the shortcuts tools. Keeps no state of its own; safe to call from several threads at
/// once.
class ShortcutsService {
public:
    /// `fixedNow`, when given, stands for the moment of every run (fixture runs).
    explicit ShortcutsService(std::shared_ptr<ShortcutsAdapter> adapter,
                              std::optional<Instant> fixedNow = std::nullopt);

    /// Every shortcut, sorted by name (text order, stable).
    std::string listJSON();
    /// Runs the shortcut and answers with its output (cut to the first 4000 characters) and the moment the
    /// run finished.
    std::string runJSON(const std::string& name, const std::optional<std::string>& input);

    /// Why this system gives no way to reach the app; nothing when it may be reached.
    std::optional<std::string> unreachable() const { return adapter_->unreachable(); }

private:
    std::shared_ptr<ShortcutsAdapter> adapter_;
    std::optional<Instant> fixedNow_;
};

} // namespace quorvel
