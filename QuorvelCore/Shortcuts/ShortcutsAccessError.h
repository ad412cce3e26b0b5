#pragma once

#include "QuorvelCore/Support/CaseError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

enum class ShortcutsAccessCase { noSuchShortcut, toolMissing, runFailed, timedOut, outputNotText };

/// Why a shortcut could not be listed or run; `what()` is the sentence the user reads. `detail()`: the
/// shortcut's name (the failure name), or the tool's path for `toolMissing`.
class ShortcutsAccessError : public CaseError<ShortcutsAccessCase> {
public:
    /// No shortcut has exactly `name`; `available` holds every listed name in the tool's order.
    static ShortcutsAccessError noSuchShortcut(std::string name, std::vector<std::string> available);
    /// The command-line tool at `path` is not there, so this system has no Shortcuts to reach.
    static ShortcutsAccessError toolMissing(std::string path);
    /// The tool could not be started or ended with a failure.
    static ShortcutsAccessError runFailed(std::string name, std::string reason);
    /// The tool was still running after its time-out of `seconds` whole seconds.
    static ShortcutsAccessError timedOut(std::string name, std::int64_t seconds);
    /// The shortcut wrote `bytes` bytes that are not UTF-8 text.
    static ShortcutsAccessError outputNotText(std::string name, std::int64_t bytes);

    /// The same as `detail()`.
    const std::string& name() const { return detail(); }
    /// The listed names (`noSuchShortcut` only).
    const std::vector<std::string>& available() const { return available_; }
    /// The failure reason (`runFailed` only).
    const std::string& reason() const { return reason_; }
    /// The time-out in seconds (`timedOut`) or the output's size in bytes (`outputNotText`).
    std::int64_t number() const { return number_; }

private:
    ShortcutsAccessError(Case kind, std::string name, std::string message);

    std::vector<std::string> available_;
    std::string reason_;
    std::int64_t number_ = 0;
};

} // namespace quorvel
