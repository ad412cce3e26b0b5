/*
 * Obtains the user's grant for one database file and tells whether it still works. A request goes
 * from explanation to file dialog, checks the choice, stores it in the bookmark and ends with the
 * same probe that status() uses, so granted means the database was just reached through the stored
 * grant. Failures to store or reach it become denied instead of exceptions.
 */
#include "QuorvelApp/Permissions/MessagesDatabasePermissionRequester.h"

#include <system_error>

namespace quorvel {

MessagesDatabasePermissionRequester::MessagesDatabasePermissionRequester(
    std::shared_ptr<MessagesDatabaseBookmark> bookmark, std::shared_ptr<MessagesDatabaseHandOver> handOver,
    std::filesystem::path home, bool showsExplanation)
    : bookmark_(std::move(bookmark))
    , handOver_(std::move(handOver))
    , home_(std::move(home))
    , showsExplanation_(showsExplanation) {}

std::string MessagesDatabasePermissionRequester::deniedGuidance(ManagedApp) const {
    return std::string("Quorvel still needs the Messages database. Press \u201CChoose ") + databaseName +
           "\u2026\u201D and pick " + databaseName + " in your Home folder under " + databaseDirectory + ".";
}

PermissionStatus MessagesDatabasePermissionRequester::status() {
    try {
        // The empty callback is enough, since only reaching the database matters here; a failure
        // arrives as an exception.
        bookmark_->withDatabase([](const std::string&) {});
        return PermissionStatus::granted;
    } catch (const std::exception&) {
        return PermissionStatus::denied;
    }
}

bool MessagesDatabasePermissionRequester::databaseInPlace() const {
    // With home /Users/me the dialog starts at /Users/me/Library/Messages/chat.db when that exists
    // and at /Users/me otherwise, so any start other than home means the database was found.
    return fileDialog(home_).start != home_;
}

PermissionStatus MessagesDatabasePermissionRequester::request() {
    if (!handOver_) {
        return PermissionStatus::denied;
    }
    if (showsExplanation_ && !handOver_->confirm(explanationAlert())) {
        return PermissionStatus::denied;
    }
    // Dropped before the dialog opens, so that cancelling or choosing well does not show the name
    // refused last time.
    refusedChoice_.reset();
    const std::optional<std::filesystem::path> chosen = handOver_->chooseFile(fileDialog(home_));
    if (chosen && chosen->filename() != databaseName) {
        refusedChoice_ = chosen->filename().string();
    }
    std::error_code error;
    // A folder named chat.db passes the name test but is stopped here, with no refused name
    // recorded because its name was right. The error code overload turns a path that cannot be
    // examined into false instead of a throw.
    if (!chosen || chosen->filename() != databaseName || !std::filesystem::is_regular_file(*chosen, error)) {
        return PermissionStatus::denied;
    }
    try {
        bookmark_->remember(chosen->string());
    } catch (const std::exception&) {
        return PermissionStatus::denied;
    }
    return status();
}

std::optional<std::string> MessagesDatabasePermissionRequester::refusedChoice() const {
    return refusedChoice_;
}

MessagesHandOverAlert MessagesDatabasePermissionRequester::explanationAlert() {
    return {
        "Choose the Messages database",
        std::string("Quorvel reads your messages straight from the file Messages keeps them in, and it can "
                    "only do that for a file you hand it.\n\nThe next dialog opens at ") +
            databaseDirectory + " in your Home folder with " + databaseName +
            " already selected \u2014 click Open. Nothing leaves this computer.",
        std::string("Choose ") + databaseName + "\u2026", "Cancel"};
}

MessagesHandOverDialog MessagesDatabasePermissionRequester::fileDialog(const std::filesystem::path& home) {
    const std::filesystem::path database = home / databaseDirectory / databaseName;
    std::error_code ignored;
    return {"Choose the Messages database",
            std::string("Select ") + databaseName + ". Quorvel reads this one file and nothing else.", "Open",
            std::filesystem::exists(database, ignored) ? database : home};
}

bool MessagesDatabasePermissionRequester::canChoose(const std::filesystem::path& item) {
    std::error_code error;
    const std::filesystem::file_status found = std::filesystem::status(item, error);
    if (error || !std::filesystem::exists(found)) {
        return false;
    }
    // Folders must stay choosable so the user can walk down to the database; request() still
    // denies a folder as the final choice.
    if (std::filesystem::is_directory(found)) {
        return true;
    }
    return item.filename() == databaseName;
}

} // namespace quorvel
