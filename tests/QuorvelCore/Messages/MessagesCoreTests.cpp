// The messages records and rules: dates, errors, text matching, the database path and ranking.
#include "QuorvelCore/Messages/AppleMessageDate.h"
#include "QuorvelCore/Messages/MessageTextMatcher.h"
#include "QuorvelCore/Messages/MessagesAccessError.h"
#include "QuorvelCore/Messages/MessagesDatabase.h"
#include "QuorvelCore/Messages/MessagesRanking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace quorvel {
namespace {

struct DateCase {
    std::int64_t stored;
    Instant expected;
};

TEST(AppleMessageDateTest, ReadsSecondsAndNanosecondsAfter2001) {
    const Instant reference = utcInstant(2001, 1, 1);
    const std::vector<DateCase> cases = {
        {0, reference},
        {700'000'000, utcInstant(2023, 3, 8, 20, 26, 40)},
        {700'000'000'000'000'000, utcInstant(2023, 3, 8, 20, 26, 40)},
        {99'999'999'999, reference + std::chrono::seconds(99'999'999'999)},
        {100'000'000'000, reference + std::chrono::seconds(100)},
        {-5, reference - std::chrono::seconds(5)},
        {-100'000'000'000, reference - std::chrono::seconds(100)},
        {700'000'000'500'000'000, utcInstant(2023, 3, 8, 20, 26, 40) + std::chrono::milliseconds(500)},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(AppleMessageDate::date(c.stored), c.expected) << c.stored;
    }
}

TEST(AppleMessageDateTest, TheMostNegativeValueReadsAsNanoseconds) {
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const double seconds = static_cast<double>(lowest) / 1e9;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(AppleMessageDate::date(lowest) -
                                                               AppleMessageDate::referenceDate)
                  .count(),
              static_cast<std::int64_t>(seconds));
}

TEST(MessagesAccessErrorTest, Sentences) {
    const std::string repick =
        "Click the Quorvel icon in the system tray (or in the \"Quorvel status\" window where there is no "
        "tray), choose Settings, switch Messages off and then on, and pick chat.db in the dialog that opens.";
    EXPECT_EQ(MessagesAccessError::repickInstruction, repick);
    EXPECT_EQ(
        std::string(MessagesAccessError::bookmarkUnusable("the file it points at is no longer there").what()),
        "Quorvel's link to the Messages database no longer works (the file it points at is no longer "
        "there). " +
            repick);
    EXPECT_EQ(std::string(MessagesAccessError::databaseUnreadable("/Users/me/chat.db").what()),
              "The system would not let Quorvel open the Messages database at /Users/me/chat.db. " + repick);
    EXPECT_STREQ(MessagesAccessError::noSuchConversation("iMessage;-;+1555").what(),
                 "No conversation has the id \"iMessage;-;+1555\". Ids come from messages_conversations.");
    EXPECT_STREQ(MessagesAccessError::queryFailed("disk I/O error").what(),
                 "The Messages database could not be read: disk I/O error");
    EXPECT_EQ(std::string(MessagesAccessError::noDatabaseChosen().what()),
              "Quorvel has not been given the Messages database to read. " + repick);
    EXPECT_EQ(MessagesAccessError::queryFailed("x"), MessagesAccessError::queryFailed("x"));
    EXPECT_FALSE(MessagesAccessError::queryFailed("x") == MessagesAccessError::queryFailed("y"));
}

TEST(MessagesAccessErrorTest, AHeadlessRunIsToldToNameTheDatabaseInItsDefaultsFile) {
    const std::string handOver =
        MessagesAccessError::headlessHandOver("/srv/config/com.orvantide.quorvel/defaults.json");
    EXPECT_EQ(
        handOver,
        "This headless run has no window to pick it in: stop Quorvel, set \"messages.databaseBookmark\" in "
        "/srv/config/com.orvantide.quorvel/defaults.json to {\"data\": \"<Base64 of {\"device\": 0, "
        "\"inode\": 0, \"path\": \"/absolute/path/to/chat.db\"}>\"} (the README's \"The Messages database "
        "in a headless run\" has a script that does it) and start Quorvel again.");
    EXPECT_EQ(std::string(MessagesAccessError::noDatabaseChosen(handOver).what()),
              "Quorvel has not been given the Messages database to read. " + handOver);
    EXPECT_EQ(
        std::string(MessagesAccessError::bookmarkUnusable("the stored link is damaged", handOver).what()),
        "Quorvel's link to the Messages database no longer works (the stored link is damaged). " + handOver);
    EXPECT_EQ(std::string(MessagesAccessError::databaseUnreadable("/srv/chat.db", handOver).what()),
              "The system would not let Quorvel open the Messages database at /srv/chat.db. " + handOver);
    EXPECT_EQ(handOver.find("tray"), std::string::npos);
}

TEST(MessagesDatabaseTest, FileUnderTheHomeFolder) {
    EXPECT_EQ(MessagesDatabase::filePath("/Users/ann"), "/Users/ann/Library/Messages/chat.db");
    EXPECT_EQ(MessagesDatabase::filePath("/Users/ann/"), "/Users/ann/Library/Messages/chat.db");
}

MessageRecord record(std::string id, Instant sentAt, std::optional<std::string> text = "t") {
    return MessageRecord{std::move(id), "c", "C", "me", true, std::move(text), sentAt};
}

MessagesConversation conversation(std::string id, std::optional<Instant> last) {
    return MessagesConversation{std::move(id), "n", {"p"}, std::nullopt, 1, last};
}

TEST(MessagesRankingTest, MessagesNewestFirstThenAscendingId) {
    const Instant early = utcInstant(2025, 1, 1);
    const Instant late = utcInstant(2025, 1, 2);
    std::vector<MessageRecord> messages = {record("b", early), record("z", late), record("a", early),
                                           record("y", late)};
    std::stable_sort(messages.begin(), messages.end(), MessagesRanking::newestFirst);
    std::vector<std::string> order;
    for (const auto& m : messages) {
        order.push_back(m.id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"y", "z", "a", "b"}));
    EXPECT_FALSE(MessagesRanking::newestFirst(record("a", early), record("a", early)));
}

TEST(MessagesRankingTest, ConversationsWithoutMessagesComeLast) {
    const Instant early = utcInstant(2025, 1, 1);
    const Instant late = utcInstant(2025, 1, 2);
    std::vector<MessagesConversation> conversations = {
        conversation("u2", std::nullopt), conversation("e", early), conversation("u1", std::nullopt),
        conversation("l2", late), conversation("l1", late)};
    std::stable_sort(conversations.begin(), conversations.end(), MessagesRanking::mostRecentFirst);
    std::vector<std::string> order;
    for (const auto& c : conversations) {
        order.push_back(c.id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"l1", "l2", "e", "u1", "u2"}));
}

struct MatchCase {
    std::optional<std::string> text;
    std::string query;
    bool matches;
};

TEST(MessageTextMatcherTest, LowerCasedSubstringOfTheText) {
    const std::vector<MatchCase> cases = {
        {"See you at the Caf\u00E9", "cAFé", true},
        {"See you at the Caf\u00E9", "see you", true},
        {"\u00C9COLE demain", "\u00E9cole", true},
        {"\u00E9cole demain", "\u00C9COLE", true},
        {"\u00C9COLE demain", "ecole", false},
        {"\u03A3\u039F\u03A6\u0399\u0391", "\u03C3\u03BF\u03C6\u03B9\u03B1", true},
        {"cafe\u0301", "caf\u00E9", true},
        {"caf\u00E9", "cafe\u0301", true},
        {"x\u0301", "x", false},
        {"50% off", "50%", true},
        {"500 off", "50%", false},
        {"a_c", "a_c", true},
        {"abc", "a_c", false},
        {"back\\slash", "k\\s", true},
        {"anything", "", false},
        {"", "", false},
        {std::nullopt, "any", false},
        {"\u00FCber", "\u00DCBER", true},
        {"K", "\u212A", true},
        {"fullwidth \uFF21", "a", false},
    };
    for (const MatchCase& c : cases) {
        const MessageRecord r = record("id", Instant{}, c.text);
        EXPECT_EQ(MessageTextMatcher::recordMatches(r, c.query), c.matches)
            << (c.text ? *c.text : "<nil>") << " / " << c.query;
    }
}

} // namespace
} // namespace quorvel
