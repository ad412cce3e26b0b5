#pragma once

#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"
#include "QuorvelApp/Permissions/MessagesDatabaseHandOver.h"
#include "QuorvelApp/Permissions/PermissionRequester.h"

#include <filesystem>
#include <memory>

namespace quorvel {

/// The permission of the Messages app: the user's hand-over of the database file, kept by the bookmark store.
/// `status()` is granted while the stored grant resolves to a readable file and denied otherwise (nothing
/// stored included); it is never notDetermined or unknown.
class MessagesDatabasePermissionRequester final : public PermissionRequester {
public:
    static constexpr const char* databaseDirectory = "Library/Messages";
    static constexpr const char* databaseName = "chat.db";

    /// `handOver` may be null for a requester that only reads the state; its `request()` then answers denied.
    MessagesDatabasePermissionRequester(std::shared_ptr<MessagesDatabaseBookmark> bookmark,
                                        std::shared_ptr<MessagesDatabaseHandOver> handOver,
                                        std::filesystem::path home, bool showsExplanation);

    std::string deniedGuidance(ManagedApp app) const override;
    PermissionStatus status() override;
    /// Whether a database sits in its usual place in the home folder, where the file dialog then opens with
    /// it selected. Looks at the file system: off the interface thread.
    bool databaseInPlace() const;
    /// The alert (when `showsExplanation`; any answer but yes is denied, with no dialog), then the dialog;
    /// the chosen file's name is checked again and must be exactly "chat.db", and it must be a file. Stores
    /// the grant of that file and answers `status()`; cancelled, another name or a file that cannot be
    /// examined is denied with nothing stored.
    PermissionStatus request() override;
    std::optional<std::string> refusedChoice() const override;

    static MessagesHandOverAlert explanationAlert();
    /// The dialog for the user whose home folder is `home`.
    static MessagesHandOverDialog fileDialog(const std::filesystem::path& home);
    /// The dialog's filter: a folder, or an existing file named exactly "chat.db"; nothing that does not
    /// exist.
    static bool canChoose(const std::filesystem::path& item);

private:
    std::shared_ptr<MessagesDatabaseBookmark> bookmark_;
    std::shared_ptr<MessagesDatabaseHandOver> handOver_;
    std::filesystem::path home_;
    bool showsExplanation_;
    std::optional<std::string> refusedChoice_;
};

} // namespace quorvel
