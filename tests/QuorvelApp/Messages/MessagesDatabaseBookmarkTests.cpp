// The user's grant of the Messages database file, kept in user defaults.
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"

#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelCore/Messages/MessagesAccessError.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

using messagestests::TemporaryFolder;

// Truncating an existing file keeps its inode, so a test that needs a replaced file must write
// another one and rename it into place.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The structure starts zeroed, so a path that cannot be read gives 0.
std::uint64_t inodeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Each test starts with a real file at path and nothing in the defaults. The order of the fields
// matters: path is built from folder, and bookmark from defaults.
class MessagesDatabaseBookmarkTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::string path = folder.file("chat.db");
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    MessagesDatabaseBookmark bookmark{defaults};

    void SetUp() override { writeFile(path, "database"); }

    // Reads the defaults directly, past the bookmark. Empty means either that no data is stored or
    // that it does not decode.
    std::optional<MessagesDatabaseBookmark::Grant> stored() const {
        const auto data = defaults->dataForKey(MessagesDatabaseBookmark::defaultsKey);
        return data ? MessagesDatabaseBookmark::decode(*data) : std::nullopt;
    }
    // Turns a throw into a value that can be compared. An empty result means the call succeeded,
    // which equals no error; an exception of another type goes through and fails the test.
    template <typename F> std::optional<MessagesAccessError> errorOf(F&& call) {
        try {
            call();
        } catch (const MessagesAccessError& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(MessagesDatabaseBookmarkTest, RemembersThePathAndIdentityOfThePickedFile) {
    bookmark.remember(path);
    const auto grant = stored();
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->path, path);
    EXPECT_EQ(grant->inode, inodeOf(path));
    // The body is given the path, and what it returns comes back to the caller.
    EXPECT_EQ(bookmark.withDatabase([](const std::string& p) { return p + "!"; }), path + "!");
}

// A relative path has to be completed when it is remembered. Resolving happens from another
// working directory, where "chat.db" alone would point elsewhere.
TEST_F(MessagesDatabaseBookmarkTest, ARelativePickIsStoredAbsolute) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    bookmark.remember("chat.db");
    // The working directory belongs to the whole process, so it is put back before the check.
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(bookmark.resolvedPath(), path);
}

TEST_F(MessagesDatabaseBookmarkTest, NothingStoredMeansNoDatabaseChosen) {
    EXPECT_EQ(errorOf([&] { bookmark.resolvedPath(); }), MessagesAccessError::noDatabaseChosen());
}

// The second argument becomes the last sentence of the errors, telling the user how to hand the
// file over in this kind of run. It is expected both with nothing stored and with a link that
// broke.
TEST_F(MessagesDatabaseBookmarkTest, ItsErrorsEndWithTheHandOverOfItsRun) {
    MessagesDatabaseBookmark headless(defaults, "Write it into the defaults file.");
    EXPECT_STREQ(
        errorOf([&] { headless.resolvedPath(); })->what(),
        "Quorvel has not been given the Messages database to read. Write it into the defaults file.");
    headless.remember(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_STREQ(
        errorOf([&] { headless.resolvedPath(); })->what(),
        "Quorvel's link to the Messages database no longer works (the file it points at is no longer "
        "there). Write it into the defaults file.");
}

TEST_F(MessagesDatabaseBookmarkTest, StoredDataThatDoesNotReadMakesTheLinkUnusable) {
    // In turn: text that is not JSON, an empty path, a missing device, and an array where an
    // object is needed. Each must give the same error, and none may pass for a database that was
    // never chosen.
    for (const std::string& bad :
         {std::string("not json"), std::string("{\"path\":\"\",\"device\":1,\"inode\":2}"),
          std::string("{\"path\":\"/x\",\"inode\":2}"), std::string("[]")}) {
        defaults->setData(MessagesDatabaseBookmark::defaultsKey,
                          platform::UserDefaults::Bytes(bad.begin(), bad.end()));
        EXPECT_EQ(errorOf([&] { bookmark.resolvedPath(); }),
                  MessagesAccessError::bookmarkUnusable("the stored link is damaged"))
            << bad;
    }
    // A string under the key counts as no data at all, so the answer is that nothing was chosen,
    // not that the link is damaged.
    defaults->setString(MessagesDatabaseBookmark::defaultsKey, "a string, not data");
    EXPECT_EQ(errorOf([&] { bookmark.resolvedPath(); }), MessagesAccessError::noDatabaseChosen());
}

// The link follows the path and not the file: after the rename the same inode still exists under
// another name, yet the link is broken.
TEST_F(MessagesDatabaseBookmarkTest, AFileMovedAwayOrDeletedBreaksTheLink) {
    bookmark.remember(path);
    ASSERT_EQ(::rename(path.c_str(), folder.file("elsewhere.db").c_str()), 0);
    const auto gone = MessagesAccessError::bookmarkUnusable("the file it points at is no longer there");
    EXPECT_EQ(errorOf([&] { bookmark.resolvedPath(); }), gone);
    ASSERT_EQ(::unlink(folder.file("elsewhere.db").c_str()), 0);
    // A body that ran would leave errorOf empty, so this also shows that the file is checked
    // first.
    EXPECT_EQ(errorOf([&] { bookmark.withDatabase([](const std::string&) { return 1; }); }), gone);
}

TEST_F(MessagesDatabaseBookmarkTest, AReplacedFileIsStaleResolvesAndIsRefreshed) {
    bookmark.remember(path);
    const auto before = stored();
    writeFile(folder.file("replacement"), "new database");
    // Both files exist until this rename, so their inodes must differ. Deleting the old file first
    // could let the new one take over its number.
    ASSERT_EQ(::rename(folder.file("replacement").c_str(), path.c_str()), 0);
    // Resolving also writes: it finds another inode at the path, accepts the file and stores its
    // new identity, which is why the grant is read again afterwards.
    EXPECT_EQ(bookmark.resolvedPath(), path);
    const auto after = stored();
    ASSERT_TRUE(before && after);
    EXPECT_NE(after->inode, before->inode);
    EXPECT_EQ(after->inode, inodeOf(path));
    EXPECT_EQ(after->path, path);
}

// The file's identity still matches the grant, so resolving must leave the stored bytes as they
// are.
TEST_F(MessagesDatabaseBookmarkTest, AFreshGrantIsNotRewritten) {
    bookmark.remember(path);
    defaults->setData(MessagesDatabaseBookmark::defaultsKey, MessagesDatabaseBookmark::encode(*stored()));
    const auto data = defaults->dataForKey(MessagesDatabaseBookmark::defaultsKey);
    bookmark.resolvedPath();
    EXPECT_EQ(defaults->dataForKey(MessagesDatabaseBookmark::defaultsKey), data);
}

TEST_F(MessagesDatabaseBookmarkTest, TheBodysErrorsPassThrough) {
    bookmark.remember(path);
    EXPECT_EQ(errorOf([&] {
                  // The return type is spelled out because a body that only throws would be
                  // deduced as void. The error carries the path the body received, so the
                  // comparison checks that too.
                  bookmark.withDatabase(
                      [](const std::string& p) -> int { throw MessagesAccessError::databaseUnreadable(p); });
              }),
              MessagesAccessError::databaseUnreadable(path));
}

TEST_F(MessagesDatabaseBookmarkTest, RememberingAMissingFileFails) {
    EXPECT_EQ(errorOf([&] { bookmark.remember(folder.file("missing.db")); })->kind(),
              MessagesAccessError::Case::bookmarkUnusable);
    // A failed pick must leave no grant behind for a later call to find.
    EXPECT_FALSE(stored());
}

TEST(MessagesDatabaseBookmarkGrantTest, EncodesAndDecodes) {
    // The inode is above 4294967295, the largest 32-bit value, so a round trip through a narrower
    // number would change it.
    const MessagesDatabaseBookmark::Grant grant{"/Users/ann/Library/Messages/chat.db", 16777220,
                                                123456789012};
    EXPECT_EQ(MessagesDatabaseBookmark::decode(MessagesDatabaseBookmark::encode(grant)), grant);
}

} // namespace
} // namespace quorvel
