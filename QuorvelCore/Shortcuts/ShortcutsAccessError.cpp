#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"

#include "QuorvelCore/Shortcuts/ShortcutCatalog.h"
#include "QuorvelCore/Support/SystemReach.h"

namespace quorvel {

ShortcutsAccessError::ShortcutsAccessError(Case kind, std::string name, std::string message)
    : CaseError(kind, std::move(name), std::move(message)) {}

ShortcutsAccessError ShortcutsAccessError::noSuchShortcut(std::string name,
                                                          std::vector<std::string> available) {
    std::string message = ShortcutCatalog::notFoundMessage(name, available);
    ShortcutsAccessError error(Case::noSuchShortcut, std::move(name), std::move(message));
    error.available_ = std::move(available);
    return error;
}

ShortcutsAccessError ShortcutsAccessError::toolMissing(std::string path) {
    std::string message = SystemReach::cannotReach("Shortcuts", "it has no " + path);
    return ShortcutsAccessError(Case::toolMissing, std::move(path), std::move(message));
}

ShortcutsAccessError ShortcutsAccessError::runFailed(std::string name, std::string reason) {
    ShortcutsAccessError error(Case::runFailed, name, "The shortcut \"" + name + "\" failed: " + reason);
    error.reason_ = std::move(reason);
    return error;
}

ShortcutsAccessError ShortcutsAccessError::timedOut(std::string name, std::int64_t seconds) {
    ShortcutsAccessError error(Case::timedOut, name,
                               "The shortcut \"" + name + "\" was still running after " +
                                   std::to_string(seconds) +
                                   " seconds and was stopped. Shortcuts that wait for someone to "
                                   "click something cannot be run this way.");
    error.number_ = seconds;
    return error;
}

ShortcutsAccessError ShortcutsAccessError::outputNotText(std::string name, std::int64_t bytes) {
    ShortcutsAccessError error(Case::outputNotText, name,
                               "The shortcut \"" + name + "\" returned " + std::to_string(bytes) +
                                   " bytes that are not text, so there is nothing to read back.");
    error.number_ = bytes;
    return error;
}

} // namespace quorvel
