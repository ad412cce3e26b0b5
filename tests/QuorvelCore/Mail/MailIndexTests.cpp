// The index of message bodies: what it counts, finds and ranks.
#include "QuorvelCore/Mail/MailIndex.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const Instant builtAt = utcInstant(2026, 3, 14, 9, 0, 0);

MailIndexEntry entry(std::string id, std::string mailbox, Instant date, std::string body,
                     std::optional<std::string> account = std::nullopt) {
    return MailIndexEntry{MailHeader{std::move(id), std::move(account), std::move(mailbox),
                                     "Ann <ann@example.com>", "Subject", date, false},
                          std::move(body)};
}

std::vector<std::string> idsOf(const MailSearchOutcome& outcome) {
    std::vector<std::string> ids;
    for (const MailSearchHit& hit : outcome.hits) {
        ids.push_back(hit.id);
    }
    return ids;
}

TEST(MailIndexTest, TheFirstMessageOfAnIdWinsAndEveryMessageIsCounted) {
    MailIndex index({entry("dup", "INBOX", builtAt, "first copy apple"),
                     entry("dup", "Archive", builtAt, "second pear"),
                     entry("other", "INBOX", builtAt, "pear")},
                    builtAt);
    EXPECT_EQ(index.totalMessages(), 3);
    EXPECT_EQ(index.indexedMessages(), 2);
    EXPECT_EQ(index.contentSearch("apple", std::nullopt, 10).totalMatches, 1);
    EXPECT_EQ(idsOf(index.contentSearch("pear", std::nullopt, 10)), (std::vector<std::string>{"other"}));
    EXPECT_EQ(index.coverage(builtAt), (MailIndexCoverage{2, 3, 0}));
}

TEST(MailIndexTest, HitsAreNewestFirstWithEqualDatesByAscendingIdAndLimited) {
    MailIndex index({entry("m3", "INBOX", builtAt - seconds(30), "report"),
                     entry("m9", "INBOX", builtAt - seconds(10), "report"),
                     entry("m1", "INBOX", builtAt - seconds(10), "report"),
                     entry("m5", "Work", builtAt - seconds(50), "report"),
                     entry("m7", "INBOX", builtAt - seconds(20), "report"),
                     entry("x", "INBOX", builtAt, "other")},
                    builtAt);
    const MailSearchOutcome one = index.contentSearch("report", std::nullopt, 1);
    EXPECT_EQ(one.totalMatches, 5);
    EXPECT_EQ(idsOf(one), (std::vector<std::string>{"m1"}));
    EXPECT_EQ(idsOf(index.contentSearch("report", std::nullopt, 100)),
              (std::vector<std::string>{"m1", "m9", "m7", "m3", "m5"}));
    const MailSearchOutcome none = index.contentSearch("report", std::nullopt, 0);
    EXPECT_EQ(none.totalMatches, 5);
    EXPECT_TRUE(none.hits.empty());
}

TEST(MailIndexTest, TheMailboxFilterIsExactAndCaseSensitive) {
    MailIndex index({entry("a", "INBOX", builtAt, "invoice"), entry("b", "Archive", builtAt, "invoice")},
                    builtAt);
    EXPECT_EQ(idsOf(index.contentSearch("invoice", std::string("Archive"), 10)),
              (std::vector<std::string>{"b"}));
    for (const char* mailbox : {"archive", "Nowhere"}) {
        const MailSearchOutcome outcome = index.contentSearch("invoice", std::string(mailbox), 10);
        EXPECT_EQ(outcome.totalMatches, 0) << mailbox;
        EXPECT_TRUE(outcome.hits.empty()) << mailbox;
    }
}

TEST(MailIndexTest, HitsCarryTheHeaderAndASnippetOfTheBody) {
    const std::string body = std::string(100, 'a') + " meeting " + std::string(100, 'b');
    MailIndex index({entry("id-1", "INBOX", builtAt, body, std::string("Work"))}, builtAt);
    const MailSearchOutcome outcome = index.contentSearch("Meeting", std::nullopt, 5);
    ASSERT_EQ(outcome.hits.size(), 1u);
    const MailSearchHit& hit = outcome.hits.front();
    EXPECT_EQ(hit.id, "id-1");
    EXPECT_EQ(hit.account, std::optional<std::string>("Work"));
    EXPECT_EQ(hit.mailbox, "INBOX");
    EXPECT_EQ(hit.from, "Ann <ann@example.com>");
    EXPECT_EQ(hit.date, builtAt);
    EXPECT_EQ(hit.snippet, "\u2026" + std::string(79, 'a') + " meeting " + std::string(79, 'b') + "\u2026");
}

TEST(MailIndexTest, OnlyBodiesAreIndexed) {
    MailIndex index({entry("a", "INBOX", builtAt, "nothing here")}, builtAt);
    EXPECT_EQ(index.contentSearch("subject", std::nullopt, 10).totalMatches, 0);
    EXPECT_EQ(index.contentSearch("ann", std::nullopt, 10).totalMatches, 0);
}

TEST(MailIndexTest, QueriesWithoutTokensFindNothing) {
    MailIndex index({entry("a", "INBOX", builtAt, "text, with punctuation!")}, builtAt);
    for (const char* query : {"", " ", ",!"}) {
        EXPECT_EQ(index.contentSearch(query, std::nullopt, 10), MailSearchOutcome{}) << query;
    }
}

TEST(MailIndexTest, AnIndexOfNoMessagesFindsNothing) {
    MailIndex index(std::vector<MailIndexEntry>{}, builtAt);
    EXPECT_EQ(index.contentSearch("anything", std::nullopt, 25), MailSearchOutcome{});
    EXPECT_EQ(index.coverage(builtAt + seconds(5)), (MailIndexCoverage{0, 0, 5}));
}

TEST(MailIndexTest, CoverageAgeIsCutTowardZeroAndNeverNegative) {
    MailIndex index({entry("a", "INBOX", builtAt, "x")}, builtAt);
    EXPECT_EQ(index.coverage(builtAt + milliseconds(299'900)).ageSeconds, 299);
    EXPECT_EQ(index.coverage(builtAt + milliseconds(300'000)).ageSeconds, 300);
    EXPECT_EQ(index.coverage(builtAt + milliseconds(999)).ageSeconds, 0);
    EXPECT_EQ(index.coverage(builtAt - seconds(42)).ageSeconds, 0);
    EXPECT_EQ(index.builtAt(), builtAt);
}

} // namespace
} // namespace quorvel
