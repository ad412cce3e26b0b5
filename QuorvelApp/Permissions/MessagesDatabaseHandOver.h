#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

/// What the Messages hand-over shows: the explanation alert and the file dialog. The texts are the
/// requester's; an implementation shows them as given.
struct MessagesHandOverAlert {
    std::string message;
    std::string informativeText;
    /// The first button is the only one that counts as yes.
    std::string confirmButton;
    std::string cancelButton;
    bool operator==(const MessagesHandOverAlert&) const = default;
};

struct MessagesHandOverDialog {
    std::string title;
    std::string message;
    std::string prompt;
    /// The database file in the home folder when it exists (opened with it selected), else the home folder.
    std::filesystem::path start;
    bool operator==(const MessagesHandOverDialog&) const = default;
};

/// The user's part of handing the Messages database over: an alert, then a file dialog in which only folders
/// and files named exactly "chat.db" can be chosen (`MessagesDatabasePermissionRequester::canChoose`). Both
/// are modal and shown on the main thread; the calls block until the user has answered.
class MessagesDatabaseHandOver {
public:
    virtual ~MessagesDatabaseHandOver() = default;

    /// Whether the user pressed the alert's first button.
    virtual bool confirm(const MessagesHandOverAlert& alert) = 0;
    /// The chosen file, or none when the dialog was cancelled.
    virtual std::optional<std::filesystem::path> chooseFile(const MessagesHandOverDialog& dialog) = 0;
};

} // namespace quorvel
