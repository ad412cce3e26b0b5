/*
 * Checks the Messages adapter against real SQLite files in a temporary folder. The main fixture
 * fills one database, closes it and records its path in a bookmark kept in in-memory defaults; the
 * adapter finds the file through that bookmark on its calls. Tests then read and search the known
 * rows, or disturb the file, the bookmark or the defaults and compare the error text. A second
 * fixture starts without a file so that its tests can control the write-ahead log, and the last
 * tests use the read-only connection directly.
 */
#include "QuorvelApp/Messages/SQLiteMessagesAdapter.h"

#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Messages/ReadOnlyDatabase.h"
#include "QuorvelCore/Messages/AppleMessageDate.h"
#include "QuorvelCore/Messages/AttributedBodyBlobs.h"
#include "QuorvelCore/Messages/MessagesAccessError.h"
#include "Support/ChatDatabaseBuilder.h"
#include "TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvel {
namespace {

using messagestests::TemporaryFolder;
using testing::ChatDatabaseBuilder;
using ::testing::ElementsAre;

// The factor between the two stored units. The largest product here is about 7 * 10^17, well
// inside a signed 64-bit integer.
constexpr std::int64_t nanos = 1'000'000'000;
// Stored dates: older rows in seconds, newer ones in nanoseconds, all after 2001-01-01.
constexpr std::int64_t t1 = 700'000'000;         // seconds
// One hundred seconds after t1, although the stored number is about a billion times larger. A
// reader that took both in the same unit would misplace one of them by far.
constexpr std::int64_t t2 = 700'000'100 * nanos; // nanoseconds
constexpr std::int64_t t3 = 700'000'200 * nanos;
constexpr std::int64_t t4 = 700'000'300 * nanos;
constexpr std::int64_t t5 = 700'000'400 * nanos;

// Expected dates come from the same conversion the app uses, so these comparisons check which row
// was picked. The two utcInstant checks further down pin the conversion itself.
Instant appleDate(std::int64_t stored) {
    return AppleMessageDate::date(stored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Reduces results to their ids in the order returned, so one ElementsAre checks selection and
// sorting together.
std::vector<std::string> idsOf(const std::vector<MessageRecord>& messages) {
    std::vector<std::string> ids;
    for (const MessageRecord& m : messages) {
        ids.push_back(m.id);
    }
    return ids;
}

// Member order matters: `path` is built from `folder`, `bookmark` from `defaults` and `adapter`
// from `bookmark`. Destruction runs the other way, so the adapter is gone before the folder is
// deleted.
class SQLiteMessagesAdapterTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::string path = folder.file("chat.db");
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<MessagesDatabaseBookmark> bookmark = std::make_shared<MessagesDatabaseBookmark>(defaults);
    SQLiteMessagesAdapter adapter{bookmark};

    // The inner block destroys the builder before the path is remembered, so the tests start with
    // the writer gone.
    void SetUp() override {
        {
            ChatDatabaseBuilder db(path);
            fill(db);
        }
        bookmark->remember(path);
    }

    // Ten messages in four chats, plus one chat with none. The rows are chosen for their edge
    // cases: missing names, equal dates, unreadable bodies and senders without a handle row.
    static void fill(ChatDatabaseBuilder& db) {
        const auto h1 = db.handle("+15550001");
        const auto h2 = db.handle("ann@example.com");
        const auto h3 = db.handle("+15550003");
        const auto direct = db.chat("iMessage;-;+15550001", "+15550001", std::nullopt, "iMessage", {h1});
        // The display name is empty rather than NULL, and the handles are linked as h3, h2,
        // against the order of their row ids.
        const auto group = db.chat("iMessage;+;chat123", "chat123", "", "iMessage", {h3, h2});
        const auto family = db.chat("SMS;-;Family", "Family", "Family", "SMS");
        db.chat("iMessage;-;empty", "empty", std::nullopt, "iMessage", {h2});
        // With no identifier, display name, service or handles, this chat leaves only its guid to
        // show.
        const auto bare = db.chat("any;-;bare", std::nullopt, std::nullopt, std::nullopt);

        db.message(direct, "m1", "Hello there", std::nullopt, t1, false, h1);
        db.message(direct, "m2", "Reply from me", std::nullopt, t2, true, 0);
        db.message(direct, "m3", std::nullopt, mailtests::archivedBody("\u00C9cole demain?"), t3, false, h1);
        // These four bytes are no readable body and there is no plain text either, so the message
        // counts but has no text. It shares t3 with m3, which also tests the order of equal dates.
        db.message(direct, "m4", std::nullopt, ChatDatabaseBuilder::Blob{0x04, 0x0B, 0x01, 0x02}, t3, false,
                   h1);
        db.message(direct, "m5", "", std::nullopt, t4, true, 0);
        db.message(group, "g1", "50% off, use code a_b", std::nullopt, t2, false, h2);
        db.message(group, "g2", "500 off with abc", std::nullopt, t3, false, h3);
        // No handle row 99 exists, so the sender has to come from somewhere else.
        db.message(group, "g3", "path C:\\temp and \u00C9COLE", std::nullopt, t4, false, 99);
        db.message(family, "n1", "dinner?", std::nullopt, t1, false, 0);
        db.message(bare, "x1", "lonely", std::nullopt, t5, false, 0);
    }

    // Catches only MessagesAccessError; another exception escapes and fails the test. The "no
    // error" result makes a call that wrongly succeeds show up in the comparison.
    template <typename F> std::string errorOf(F&& call) {
        try {
            call();
        } catch (const MessagesAccessError& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(SQLiteMessagesAdapterTest, ConversationsWithMessagesMostRecentFirst) {
    const MessagesConversationsResult result = adapter.conversations(100);
    // Five chats exist, but the one without messages is not counted.
    EXPECT_EQ(result.total, 4);
    // Each fallback shows here: the bare chat uses its guid as name and participant, the group
    // with an empty display name joins its participants, and Family, which has no handles, lists
    // its identifier. The group and the direct chat both end at t4, and the group comes first
    // although it was inserted second.
    EXPECT_THAT(
        result.conversations,
        ElementsAre(
            MessagesConversation{"any;-;bare", "any;-;bare", {"any;-;bare"}, std::nullopt, 1, appleDate(t5)},
            MessagesConversation{"iMessage;+;chat123",
                                 "+15550003, ann@example.com",
                                 {"+15550003", "ann@example.com"},
                                 "iMessage",
                                 3,
                                 appleDate(t4)},
            MessagesConversation{
                "iMessage;-;+15550001", "+15550001", {"+15550001"}, "iMessage", 5, appleDate(t4)},
            MessagesConversation{"SMS;-;Family", "Family", {"Family"}, "SMS", 1, appleDate(t1)}));
}

TEST_F(SQLiteMessagesAdapterTest, ConversationsLimitKeepsTheTotal) {
    const MessagesConversationsResult result = adapter.conversations(1);
    // The total is counted before the limit: one conversation comes back, yet four exist.
    EXPECT_EQ(result.total, 4);
    ASSERT_EQ(result.conversations.size(), 1u);
    EXPECT_EQ(result.conversations[0].id, "any;-;bare");
}

TEST_F(SQLiteMessagesAdapterTest, AConversationWithoutMessagesCanStillBeRead) {
    // The listing leaves this chat out, but its id is still valid. The count is 0 and the last
    // date is absent, not some zero date.
    const MessagesReadResult result = adapter.messages("iMessage;-;empty", 25);
    EXPECT_EQ(result.conversation,
              (MessagesConversation{
                  "iMessage;-;empty", "empty", {"ann@example.com"}, "iMessage", 0, std::nullopt}));
    EXPECT_EQ(result.totalMessages, 0);
    EXPECT_TRUE(result.messages.empty());
}

TEST_F(SQLiteMessagesAdapterTest, AnUnknownConversationFails) {
    EXPECT_EQ(errorOf([&] { adapter.messages("iMessage;-;nobody", 25); }),
              "No conversation has the id \"iMessage;-;nobody\". Ids come from messages_conversations.");
}

TEST_F(SQLiteMessagesAdapterTest, ReadGivesTheNewestMessagesWithTheirSendersAndTexts) {
    const MessagesReadResult all = adapter.messages("iMessage;-;+15550001", 100);
    EXPECT_EQ(all.totalMessages, 5);
    EXPECT_EQ(all.conversation.messageCount, 5);
    // m3 and m4 have the same date, and m3, inserted first, comes first. A limit that cuts through
    // equal dates depends on this order being stable.
    EXPECT_THAT(idsOf(all.messages), ElementsAre("m5", "m3", "m4", "m2", "m1"));
    // m5 was stored with an empty text, which must come back as "" and not as nullopt. Its sender
    // is "me" because the row is marked as sent, whatever its handle says.
    EXPECT_EQ(all.messages[0],
              (MessageRecord{"m5", "iMessage;-;+15550001", "+15550001", "me", true, "", appleDate(t4)}));
    EXPECT_EQ(all.messages[1], (MessageRecord{"m3", "iMessage;-;+15550001", "+15550001", "+15550001", false,
                                              "\u00C9cole demain?", appleDate(t3)}));
    // m4 stays in the list with no text; dropping it would make the list disagree with the total
    // of 5.
    EXPECT_EQ(all.messages[2].text, std::nullopt);
    // m2 is stored in nanoseconds and m1 in seconds. Read in their own units they lie 100 seconds
    // apart, from 20:26:40 to 20:28:20.
    EXPECT_EQ(all.messages[3].sentAt, utcInstant(2023, 3, 8, 20, 28, 20));
    EXPECT_EQ(all.messages[4].sentAt, utcInstant(2023, 3, 8, 20, 26, 40));

    const MessagesReadResult newest = adapter.messages("iMessage;-;+15550001", 3);
    EXPECT_EQ(newest.totalMessages, 5);
    EXPECT_THAT(idsOf(newest.messages), ElementsAre("m5", "m3", "m4"));
}

TEST_F(SQLiteMessagesAdapterTest, SendersFallBackToTheChatIdentifierThenUnknown) {
    // A limit of 1 picks g3, the newest message, whose handle id 99 matches no row, so the chat
    // identifier stands in. The bare chat has no identifier either and ends at "unknown".
    EXPECT_EQ(adapter.messages("iMessage;+;chat123", 1).messages.at(0).sender, "chat123");
    EXPECT_EQ(adapter.messages("SMS;-;Family", 1).messages.at(0).sender, "Family");
    const MessageRecord lonely = adapter.messages("any;-;bare", 1).messages.at(0);
    EXPECT_EQ(lonely.sender, "unknown");
    EXPECT_EQ(lonely.conversationName, "");
}

TEST_F(SQLiteMessagesAdapterTest, SearchTakesLikeSpecialCharactersLiterally) {
    // As a LIKE wildcard, "50%" would also match "500 off with abc" and "a_c" would match its
    // "abc". Taken literally, the first finds only g1 and the second finds nothing.
    EXPECT_THAT(idsOf(adapter.search("50%", 25).messages), ElementsAre("g1"));
    EXPECT_THAT(idsOf(adapter.search("a_b", 25).messages), ElementsAre("g1"));
    EXPECT_THAT(idsOf(adapter.search("a_c", 25).messages), ElementsAre());
    EXPECT_THAT(idsOf(adapter.search("C:\\temp", 25).messages), ElementsAre("g3"));
    // An unescaped percent sign would match every text.
    EXPECT_THAT(idsOf(adapter.search("%", 25).messages), ElementsAre("g1"));
}

TEST_F(SQLiteMessagesAdapterTest, SearchIgnoresCaseBeyondAsciiAndReadsAttributedBodies) {
    const MessagesSearchResult lower = adapter.search("\u00E9cole", 25);
    // m3 holds its text only in the attributed body and g3 has it in capitals, so finding both
    // needs decoding and Unicode case folding. Accents still count: "ecole" finds neither.
    EXPECT_EQ(lower.total, 2);
    EXPECT_THAT(idsOf(lower.messages), ElementsAre("g3", "m3"));
    EXPECT_THAT(idsOf(adapter.search("\u00C9COLE DEMAIN", 25).messages), ElementsAre("m3"));
    EXPECT_THAT(idsOf(adapter.search("ecole", 25).messages), ElementsAre());
}

TEST_F(SQLiteMessagesAdapterTest, SearchCountsEveryMatchAndReturnsTheNewest) {
    // Of the ten messages, "dinner?" has no letter o, m5 is empty and m4 has no readable text,
    // which leaves seven. The limit of 1 trims the list and not the total.
    const MessagesSearchResult result = adapter.search("O", 1);
    // "Hello there", "Reply from me", "École demain?", "50% off…", "500 off…", "…ÉCOLE", "lonely"
    EXPECT_EQ(result.total, 7);
    EXPECT_THAT(idsOf(result.messages), ElementsAre("x1"));
}

TEST_F(SQLiteMessagesAdapterTest, AnEmptyQueryFindsNothing) {
    // An empty string is contained in every text, so this case needs its own rule to give no
    // matches.
    const MessagesSearchResult result = adapter.search("", 25);
    EXPECT_EQ(result.total, 0);
    EXPECT_TRUE(result.messages.empty());
}

TEST_F(SQLiteMessagesAdapterTest, TheDatabaseFileIsNeverWritten) {
    const std::string before = readFile(path);
    adapter.conversations(25);
    adapter.search("hello", 25);
    adapter.messages("iMessage;-;+15550001", 25);
    // Compares the whole file byte for byte after one call of each kind.
    EXPECT_EQ(readFile(path), before);
}

TEST_F(SQLiteMessagesAdapterTest, CallsMayRunAtOnce) {
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed. The start value -1 cannot be
    // mistaken for a real total if a slot is never filled.
    std::vector<std::int64_t> totals(8, -1);
    for (std::size_t n = 0; n < totals.size(); ++n) {
        // `n` is captured by value because the loop changes it while earlier threads may still be
        // running.
        threads.emplace_back([&, n] { totals[n] = adapter.search("o", 100).total; });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_THAT(totals, ::testing::Each(7));
}

TEST_F(SQLiteMessagesAdapterTest, WithoutAChosenDatabaseEveryCallFails) {
    // Removing the stored key affects the adapter already built, which shows that it consults the
    // defaults at call time.
    defaults->removeObjectForKey(MessagesDatabaseBookmark::defaultsKey);
    const std::string expected = MessagesAccessError::noDatabaseChosen().what();
    EXPECT_EQ(errorOf([&] { adapter.conversations(25); }), expected);
    EXPECT_EQ(errorOf([&] { adapter.search("x", 25); }), expected);
    // "x" is not a conversation id, yet the missing database is reported first.
    EXPECT_EQ(errorOf([&] { adapter.messages("x", 25); }), expected);
}

TEST_F(SQLiteMessagesAdapterTest, AMissingFileBreaksTheLink) {
    // The file still exists under another name, but the link is expected to break rather than
    // follow it.
    ASSERT_EQ(::rename(path.c_str(), folder.file("moved.db").c_str()), 0);
    EXPECT_EQ(errorOf([&] { adapter.conversations(25); }),
              MessagesAccessError::bookmarkUnusable("the file it points at is no longer there").what());
}

TEST_F(SQLiteMessagesAdapterTest, AFileTheProcessMayNotReadIsReportedWithItsPath) {
    // The injected check answers false for a file that is in fact readable, so the refusal can be
    // tested without changing permissions.
    SQLiteMessagesAdapter refused(bookmark, [](const std::string&) { return false; });
    EXPECT_EQ(errorOf([&] { refused.search("x", 25); }),
              MessagesAccessError::databaseUnreadable(path).what());
}

TEST_F(SQLiteMessagesAdapterTest, AnUnreadableFileIsReportedWithTheHandOverOfItsRun) {
    // The second argument supplies the advice that ends the message, after the path.
    auto headless = std::make_shared<MessagesDatabaseBookmark>(defaults, "Write it into the defaults file.");
    SQLiteMessagesAdapter refused(headless, [](const std::string&) { return false; });
    EXPECT_EQ(errorOf([&] { refused.search("x", 25); }),
              "The system would not let Quorvel open the Messages database at " + path +
                  ". Write it into the defaults file.");
}

TEST_F(SQLiteMessagesAdapterTest, AFileWithoutReadPermissionIsReportedWithItsPath) {
    // The superuser can read a file of mode 0, so the expected error would not occur.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind the superuser";
    }
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(errorOf([&] { adapter.conversations(25); }),
              MessagesAccessError::databaseUnreadable(path).what());
}

TEST_F(SQLiteMessagesAdapterTest, AReplacedFileIsReadAndTheGrantRefreshed) {
    const auto before =
        MessagesDatabaseBookmark::decode(*defaults->dataForKey(MessagesDatabaseBookmark::defaultsKey));
    // The replacement is created while the old file still exists, so the two cannot share an inode
    // number. The rename then puts it at the remembered path.
    const std::string replacement = folder.file("new.db");
    {
        ChatDatabaseBuilder db(replacement);
        const auto chat = db.chat("iMessage;-;new", "new", std::nullopt, "iMessage");
        db.message(chat, "fresh", "fresh start", std::nullopt, t5, true, 0);
    }
    ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
    // One conversation instead of four proves that the new file was read. Afterwards the stored
    // grant must carry the same path and the new inode.
    EXPECT_EQ(adapter.conversations(25).total, 1);
    const auto after =
        MessagesDatabaseBookmark::decode(*defaults->dataForKey(MessagesDatabaseBookmark::defaultsKey));
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->path, before->path);
    EXPECT_NE(after->inode, before->inode);
}

TEST_F(SQLiteMessagesAdapterTest, AFileThatIsNotADatabaseFailsAsAQuery) {
    {
        // Truncating keeps the same file at the same path, so the bookmark still fits and only the
        // content is wrong. SQLite reads the header at first use, which is why this surfaces as a
        // failed query.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << std::string(4096, 'x');
    }
    EXPECT_EQ(errorOf([&] { adapter.conversations(25); }),
              MessagesAccessError::queryFailed("file is not a database").what());
}

TEST_F(SQLiteMessagesAdapterTest, ADatabaseWithoutTheExpectedTablesFailsAsAQuery) {
    const std::string other = folder.file("other.db");
    {
        sqlite3* db = nullptr;
        sqlite3_open(other.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE unrelated (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    bookmark->remember(other);
    EXPECT_EQ(errorOf([&] { adapter.search("x", 25); }),
              MessagesAccessError::queryFailed("no such table: message").what());
}

// Has no SetUp that fills a file: each test chooses the journal mode and how long the writer
// lives, and calls remember once the file exists.
class SQLiteWriteAheadLogTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::string path = folder.file("chat.db");
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    std::shared_ptr<MessagesDatabaseBookmark> bookmark = std::make_shared<MessagesDatabaseBookmark>(defaults);
    SQLiteMessagesAdapter adapter{bookmark};
};

TEST_F(SQLiteWriteAheadLogTest, RecentMessagesStillInTheLogAreSeen) {
    // The writer must stay open for the whole test. Closing the last connection would move the log
    // into the main file and remove it, leaving nothing to prove.
    ChatDatabaseBuilder writer(path, ChatDatabaseBuilder::Journal::writeAheadLog);
    const auto chat = writer.chat("iMessage;-;live", "live", std::nullopt, "iMessage");
    writer.message(chat, "recent", "just arrived", std::nullopt, t5, false, 0);
    struct stat log {};
    ASSERT_EQ(::stat((path + "-wal").c_str(), &log), 0);
    // An empty log would mean that the rows are already in the main file, so the test stops here
    // if the setup did not work.
    ASSERT_GT(log.st_size, 0);
    bookmark->remember(path);

    // An immutable connection assumes a file that does not change, so it must not be chosen while
    // a usable log exists.
    EXPECT_FALSE(ReadOnlyDatabase(path).isImmutable());
    const MessagesSearchResult found = adapter.search("arrived", 25);
    EXPECT_THAT(idsOf(found.messages), ElementsAre("recent"));

    // Written after a first search, this row shows that the adapter does not keep answering from
    // an old snapshot.
    writer.message(chat, "later", "arrived later", std::nullopt, t5 + nanos, false, 0);
    EXPECT_EQ(adapter.search("arrived", 25).total, 2);
}

TEST_F(SQLiteWriteAheadLogTest, WhenTheLogCannotBeOpenedTheFileIsReadAsImmutable) {
    {
        ChatDatabaseBuilder writer(path, ChatDatabaseBuilder::Journal::writeAheadLog);
        const auto chat = writer.chat("iMessage;-;kept", "kept", std::nullopt, "iMessage");
        writer.message(chat, "kept", "checkpointed text", std::nullopt, t5, false, 0);
        // Moves the rows into the main file, so that they survive the removal of the log below.
        writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    // A folder in the log's place cannot be opened as a file, while the database header still asks
    // for write-ahead logging. Only the immutable mode can then read the rows.
    ASSERT_EQ(::mkdir((path + "-wal").c_str(), 0700), 0);
    bookmark->remember(path);

    EXPECT_TRUE(ReadOnlyDatabase(path).isImmutable());
    EXPECT_THAT(idsOf(adapter.search("checkpointed", 25).messages), ElementsAre("kept"));
}

TEST(ReadOnlyDatabaseTest, UriIsAPercentEncodedFileUrlOpenedReadOnly) {
    EXPECT_EQ(ReadOnlyDatabase::uri("/Users/ann/Library/Messages/chat.db", false),
              "file:///Users/ann/Library/Messages/chat.db?mode=ro");
    // A bare ? or # would end the path part of the URI and a bare % would start an escape, so all
    // three are encoded, as is the space. Slashes stay as they are.
    EXPECT_EQ(ReadOnlyDatabase::uri("/tmp/a b/c?#%.db", true),
              "file:///tmp/a%20b/c%3F%23%25.db?mode=ro&immutable=1");
}

TEST(ReadOnlyDatabaseTest, PathsWithReservedCharactersOpen) {
    TemporaryFolder folder;
    const std::string path = folder.file("odd name ?#%.db");
    {
        ChatDatabaseBuilder db(path);
        db.handle("h");
    }
    ReadOnlyDatabase database(path);
    // Starts at -1 so that a row callback that never ran cannot pass for a count.
    std::int64_t count = -1;
    database.each("SELECT COUNT(*) FROM handle", {},
                  [&](const ReadOnlyDatabase::Row& row) { count = row.integer(0); });
    EXPECT_EQ(count, 1);
}

TEST(ReadOnlyDatabaseTest, BindsTextAndIntegersAndReadsNulls) {
    TemporaryFolder folder;
    const std::string path = folder.file("x.db");
    {
        ChatDatabaseBuilder db(path);
        db.handle("h1");
    }
    ReadOnlyDatabase database(path);
    std::vector<std::string> seen;
    // The last column forces the bytes 61 FF 62 to be text. FF is not valid UTF-8, so it is
    // expected back as U+FFFD between "a" and "b".
    database.each("SELECT ?1, ?2, NULL, x'', x'0102', CAST(x'61FF62' AS TEXT)",
                  {SQLiteBinding::text("t\u00E9xt"), SQLiteBinding::integer(-42)},
                  [&](const ReadOnlyDatabase::Row& row) {
                      seen.push_back(*row.text(0));
                      seen.push_back(std::to_string(row.integer(1)));
                      seen.push_back(row.text(2) ? "text" : "null");
                      // Reading NULL as an integer gives 0, so a caller that must tell NULL from
                      // zero has to ask isNull.
                      seen.push_back(std::to_string(row.integer(2)));
                      seen.push_back(std::to_string(row.blob(3).size()));
                      seen.push_back(std::to_string(row.blob(4).size()));
                      seen.push_back(row.isNull(2) && !row.isNull(4) ? "nulltest" : "?");
                      seen.push_back(*row.text(5));
                  });
    EXPECT_THAT(seen, ElementsAre("t\u00E9xt", "-42", "null", "0", "0", "2", "nulltest", "a\uFFFDb"));
    EXPECT_THROW(database.each("SELEC nonsense", {}, [](const auto&) {}), MessagesAccessError);
    // One placeholder and two values: the surplus binding must be reported, not ignored.
    EXPECT_THROW(database.each("SELECT ?1", {SQLiteBinding::integer(1), SQLiteBinding::integer(2)},
                               [](const auto&) {}),
                 MessagesAccessError);
    // An exception thrown by the row callback passes through `each` with its own type and is not
    // turned into a MessagesAccessError.
    struct RowError {};
    EXPECT_THROW(database.each("SELECT 1", {}, [](const auto&) { throw RowError{}; }), RowError);
}

} // namespace
} // namespace quorvel
