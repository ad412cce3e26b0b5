// The Messages permission: the hand-over of the database file and the bookmark that keeps it.
#include "QuorvelApp/Permissions/MessagesDatabasePermissionRequester.h"

#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvel {
namespace {

/// Answers the alert and the dialog as scripted and records what was shown.
class ScriptedMessagesHandOver final : public MessagesDatabaseHandOver {
public:
    bool confirms = true;
    // Left empty, this plays a person who cancels the dialog.
    std::optional<std::filesystem::path> choice;

    std::vector<MessagesHandOverAlert> alertsShown;
    std::vector<MessagesHandOverDialog> dialogsShown;

    bool confirm(const MessagesHandOverAlert& alert) override {
        alertsShown.push_back(alert);
        return confirms;
    }
    std::optional<std::filesystem::path> chooseFile(const MessagesHandOverDialog& dialog) override {
        dialogsShown.push_back(dialog);
        return choice;
    }
};

// Builds a throwaway home folder holding the real database path and two decoys, and wires a
// requester to an in-memory bookmark and a scripted hand-over. The constructor body can already
// use the folder because members are initialised before it runs. The bookmark is built from the
// defaults, so it has to stay declared after them.
class MessagesHandOverTest : public ::testing::Test {
protected:
    MessagesHandOverTest() {
        std::filesystem::create_directories(home() / "Library" / "Messages");
        database = home() / "Library" / "Messages" / "chat.db";
        // These few bytes are enough: the tests reach granted with them, so the requester needs an
        // existing file named chat.db, not a readable database.
        std::ofstream(database) << "SQLite format 3";
        copyElsewhere = home() / "chat-copy.db";
        // A directory whose name passes the name check, so only a test of the file type can refuse
        // it.
        folderNamedLikeTheDatabase = home() / "Archive" / "chat.db";
        std::filesystem::create_directories(folderNamedLikeTheDatabase);
        std::filesystem::copy_file(database, copyElsewhere);
    }

    std::filesystem::path home() const { return folder.path(); }
    MessagesDatabasePermissionRequester requester(bool showsExplanation = true) {
        // The hand-over is passed as it is at this moment. A test that replaces the handOver
        // member has to do so before calling this.
        return MessagesDatabasePermissionRequester(bookmark, handOver, home(), showsExplanation);
    }
    bool somethingStored() const {
        // Looks at the raw defaults entry instead of asking the bookmark for a path, so an entry
        // that no longer resolves would still count as stored.
        return defaults->objectForKey(MessagesDatabaseBookmark::defaultsKey).has_value();
    }

    testing::TemporaryFolder folder;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<MessagesDatabaseBookmark> bookmark = std::make_shared<MessagesDatabaseBookmark>(defaults);
    std::shared_ptr<ScriptedMessagesHandOver> handOver = std::make_shared<ScriptedMessagesHandOver>();
    std::filesystem::path database;
    std::filesystem::path copyElsewhere;
    std::filesystem::path folderNamedLikeTheDatabase;
};

// With no bookmark there is no system question left open, so the state is denied even before
// anyone was asked. Code that waits for notDetermined before offering the hand-over would never
// offer it.
TEST_F(MessagesHandOverTest, NothingStoredIsDeniedNotUndetermined) {
    EXPECT_EQ(requester().status(), PermissionStatus::denied);
}

TEST_F(MessagesHandOverTest, ChoosingChatDatabaseStoresItAndGrants) {
    handOver->choice = database;
    // One requester serves both the request and the later readings, which shows that status
    // follows the bookmark and the file and not the answer given earlier.
    auto messages = requester();
    EXPECT_EQ(messages.request(), PermissionStatus::granted);
    EXPECT_EQ(bookmark->resolvedPath(), database.string());
    EXPECT_EQ(messages.status(), PermissionStatus::granted);
    ASSERT_EQ(handOver->alertsShown.size(), 1u);
    EXPECT_EQ(handOver->alertsShown[0], MessagesDatabasePermissionRequester::explanationAlert());
    ASSERT_EQ(handOver->dialogsShown.size(), 1u);
    EXPECT_EQ(handOver->dialogsShown[0].start, database) << "opens with the database selected";

    // A file deleted later is denied at the next reading.
    std::filesystem::remove(database);
    EXPECT_EQ(messages.status(), PermissionStatus::denied);
}

// Runs each way a hand-over can fail. All end in denied with nothing stored, and they differ in
// whether the dialog was reached and whether a refused name is reported.
TEST_F(MessagesHandOverTest, RefusalsStoreNothing) {
    struct HandOverRefusalRow {
        const char* what;
        bool confirms;
        std::optional<std::filesystem::path> choice;
        std::size_t dialogs;
        // The name a person is told was refused: only a file chosen under another name.
        std::optional<std::string> refusedChoice;
    };
    // The first row scripts a valid file but cancels the alert, so its 0 dialogs show that the
    // choice is never asked for. The last row fails because the fixture puts no chat.db directly
    // in the home folder.
    const HandOverRefusalRow rows[] = {
        {"cancel in the alert", false, database, 0, std::nullopt},
        {"cancel in the dialog", true, std::nullopt, 1, std::nullopt},
        {"a copy under another name", true, copyElsewhere, 1, "chat-copy.db"},
        {"a folder named chat.db", true, folderNamedLikeTheDatabase, 1, std::nullopt},
        {"a chat.db that does not exist", true, home() / "chat.db", 1, std::nullopt},
    };
    for (const HandOverRefusalRow& row : rows) {
        // A fresh hand-over per row restarts the dialog count at zero. The defaults are shared by
        // all rows, so a row that stored something would make the later rows fail too.
        handOver = std::make_shared<ScriptedMessagesHandOver>();
        handOver->confirms = row.confirms;
        handOver->choice = row.choice;
        // Kept in a variable because refusedChoice belongs to the requester that ran the request;
        // a second requester would not know it.
        auto asked = requester();
        EXPECT_EQ(asked.request(), PermissionStatus::denied) << row.what;
        EXPECT_EQ(handOver->dialogsShown.size(), row.dialogs) << row.what;
        EXPECT_FALSE(somethingStored()) << row.what;
        EXPECT_EQ(asked.refusedChoice(), row.refusedChoice) << row.what;
    }
}

TEST_F(MessagesHandOverTest, WithoutExplanationTheDialogComesFirst) {
    handOver->choice = database;
    EXPECT_EQ(requester(false).request(), PermissionStatus::granted);
    EXPECT_TRUE(handOver->alertsShown.empty());
    EXPECT_EQ(handOver->dialogsShown.size(), 1u);
}

TEST_F(MessagesHandOverTest, WithoutAHandOverARequestIsDenied) {
    // A null hand-over is a valid setup: the request answers denied without showing anything.
    MessagesDatabasePermissionRequester reader(bookmark, nullptr, home(), false);
    EXPECT_EQ(reader.request(), PermissionStatus::denied);
    EXPECT_FALSE(somethingStored());
}

// The start path depends on whether the file exists at the time of the call. Once it is removed
// the dialog falls back to the home folder itself, although Library/Messages is still there.
TEST_F(MessagesHandOverTest, DialogStartsAtTheDatabaseElseTheHome) {
    EXPECT_EQ(MessagesDatabasePermissionRequester::fileDialog(home()).start, database);
    std::filesystem::remove(database);
    const MessagesHandOverDialog dialog = MessagesDatabasePermissionRequester::fileDialog(home());
    EXPECT_EQ(dialog.start, home());
    EXPECT_EQ(dialog.title, "Choose the Messages database");
    EXPECT_EQ(dialog.message, "Select chat.db. Quorvel reads this one file and nothing else.");
    EXPECT_EQ(dialog.prompt, "Open");
}

// Any existing folder passes here, whereas a request refuses a folder even when it is named
// chat.db. Passing this check alone is therefore not enough to be granted.
TEST_F(MessagesHandOverTest, OnlyFoldersAndExistingChatDatabasesCanBeChosen) {
    EXPECT_TRUE(MessagesDatabasePermissionRequester::canChoose(database));
    EXPECT_TRUE(MessagesDatabasePermissionRequester::canChoose(home() / "Library"));
    EXPECT_FALSE(MessagesDatabasePermissionRequester::canChoose(copyElsewhere));
    EXPECT_FALSE(MessagesDatabasePermissionRequester::canChoose(home() / "chat.db"));
    // This file exists and is a regular file, so the capital C is the only reason left to refuse
    // it: the name is compared with case.
    std::ofstream(home() / "Chat.db") << "x";
    EXPECT_FALSE(MessagesDatabasePermissionRequester::canChoose(home() / "Chat.db"));
}

TEST(MessagesHandOverTexts, ExplanationAlert) {
    const MessagesHandOverAlert alert = MessagesDatabasePermissionRequester::explanationAlert();
    EXPECT_EQ(alert.message, "Choose the Messages database");
    EXPECT_EQ(
        alert.informativeText,
        "Quorvel reads your messages straight from the file Messages keeps them in, and it can only do that "
        "for a file you hand it.\n\nThe next dialog opens at Library/Messages in your Home folder with "
        "chat.db already selected \u2014 click Open. Nothing leaves this computer.");
    EXPECT_EQ(alert.confirmButton, "Choose chat.db\u2026");
    EXPECT_EQ(alert.cancelButton, "Cancel");
}

} // namespace
} // namespace quorvel
