#pragma once

#include "QuorvelApp/Permissions/MessagesDatabaseHandOver.h"

namespace quorvel {

/// The Messages hand-over in Qt: the explanation as a plain-text `QMessageBox`, then Qt's own file dialog
/// (never the desktop's), hidden files shown, in which only folders and files named exactly "chat.db" are
/// offered. The dialog keeps no saved state: Qt writes no history file for it. Callable from any thread: the
/// windows are shown on the interface's thread and the call waits for the user.
class QtMessagesHandOver final : public MessagesDatabaseHandOver {
public:
    bool confirm(const MessagesHandOverAlert& alert) override;
    std::optional<std::filesystem::path> chooseFile(const MessagesHandOverDialog& dialog) override;
};

} // namespace quorvel
