#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"

#include "QuorvelCore/Shortcuts/ShortcutCatalog.h"

namespace quorvel {

ShortcutsAccessError::ShortcutsAccessError(Case errorCase, std::string message)
    : Error(std::move(message))
    , case_(errorCase) {}

ShortcutsAccessError ShortcutsAccessError::noSuchShortcut(std::string name,
                                                          std::vector<std::string> available) {
    ShortcutsAccessError error(Case::noSuchShortcut, ShortcutCatalog::notFoundMessage(name, available));
    error.name_ = std::move(name);
    error.available_ = std::move(available);
    return error;
}

ShortcutsAccessError ShortcutsAccessError::toolMissing(std::string path) {
    ShortcutsAccessError error(Case::toolMissing,
                               "This Mac has no " + path +
                                   ", so Quorvel cannot reach Shortcuts. It ships with macOS; a "
                                   "Mac missing it needs a system repair.");
    error.name_ = std::move(path);
    return error;
}

ShortcutsAccessError ShortcutsAccessError::runFailed(std::string name, std::string reason) {
    ShortcutsAccessError error(Case::runFailed, "The shortcut \"" + name + "\" failed: " + reason);
    error.name_ = std::move(name);
    error.reason_ = std::move(reason);
    return error;
}

ShortcutsAccessError ShortcutsAccessError::timedOut(std::string name, std::int64_t seconds) {
    ShortcutsAccessError error(
        Case::timedOut, "The shortcut \"" + name + "\" was still running after " + std::to_string(seconds) +
                            " seconds and was stopped. Shortcuts that wait for someone to "
                            "click something cannot be run this way.");
    error.name_ = std::move(name);
    error.number_ = seconds;
    return error;
}

ShortcutsAccessError ShortcutsAccessError::outputNotText(std::string name, std::int64_t bytes) {
    ShortcutsAccessError error(Case::outputNotText,
                               "The shortcut \"" + name + "\" returned " + std::to_string(bytes) +
                                   " bytes that are not text, so there is nothing to read back.");
    error.name_ = std::move(name);
    error.number_ = bytes;
    return error;
}

} // namespace quorvel
