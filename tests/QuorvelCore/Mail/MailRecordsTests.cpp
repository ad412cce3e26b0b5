// The mail records and rules: errors, account scopes, script recovery, header matches and ranking.
#include "QuorvelCore/Mail/MailAccessError.h"
#include "QuorvelCore/Mail/MailAccountScope.h"
#include "QuorvelCore/Mail/MailHeaderQuery.h"
#include "QuorvelCore/Mail/MailRanking.h"
#include "QuorvelCore/Mail/MailScriptRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

MailHeader inboxHeader(std::string id, Instant date, std::string subject = "", std::string from = "") {
    return MailHeader{std::move(id), std::nullopt, "INBOX", std::move(from), std::move(subject), date, false};
}

TEST(MailAccessErrorTest, SentencesNameTheValue) {
    EXPECT_STREQ(MailAccessError::noSuchMailbox("Work \"old\"").what(),
                 "There is no mailbox named \"Work \"old\"\". Mailbox names come from mail_mailboxes.");
    EXPECT_STREQ(MailAccessError::noSuchMessage("A1@x").what(),
                 "No message has the id \"A1@x\". Ids come from mail_list and mail_search results.");
    EXPECT_STREQ(MailAccessError::scriptFailed("timed out").what(), "Mail could not be reached: timed out");
    EXPECT_STREQ(
        MailAccessError::automationDenied().what(),
        "Quorvel is not allowed to control Mail. Click the Quorvel icon in the system tray (or in the "
        "\"Quorvel status\" window "
        "where there is no tray), choose Settings, and switch Mail off and on again to ask once more. "
        "Then try again.");
    EXPECT_EQ(MailAccessError::noSuchMailbox("x").kind(), MailAccessError::Case::noSuchMailbox);
    EXPECT_EQ(MailAccessError::noSuchMailbox("x"), MailAccessError::noSuchMailbox("x"));
    EXPECT_FALSE(MailAccessError::noSuchMailbox("x") == MailAccessError::noSuchMessage("x"));
}

TEST(MailScriptRecoveryTest, OnlyNotRunningNumbersCallForALaunch) {
    EXPECT_TRUE(MailScriptRecovery::meansMailIsNotRunning(-600));
    EXPECT_TRUE(MailScriptRecovery::meansMailIsNotRunning(-609));
    EXPECT_FALSE(MailScriptRecovery::meansMailIsNotRunning(-1743));
    EXPECT_FALSE(MailScriptRecovery::meansMailIsNotRunning(600));
    EXPECT_FALSE(MailScriptRecovery::meansMailIsNotRunning(std::nullopt));
}

TEST(MailHeaderQueryTest, MatchesSubjectOrSenderIgnoringCase) {
    const MailHeader h =
        inboxHeader("1", Instant{}, "Quarterly Report \u00C9T\u00C9", "Bob Smith <bob@example.com>");
    EXPECT_TRUE(MailHeaderQuery::matches(h, "REPORT"));
    EXPECT_TRUE(MailHeaderQuery::matches(h, "quarterly report"));
    EXPECT_TRUE(MailHeaderQuery::matches(h, "\u00E9t\u00E9"));
    EXPECT_TRUE(MailHeaderQuery::matches(h, "bob@EXAMPLE"));
    EXPECT_FALSE(MailHeaderQuery::matches(h, "alice"));
    EXPECT_FALSE(MailHeaderQuery::matches(h, "report  "));
}

TEST(MailHeaderQueryTest, AnEmptyQueryMatchesNothing) {
    EXPECT_FALSE(MailHeaderQuery::matches(inboxHeader("1", Instant{}, "anything", "anyone"), ""));
    EXPECT_FALSE(MailHeaderQuery::matches(inboxHeader("1", Instant{}, "", ""), ""));
}

TEST(MailHeaderQueryTest, HeaderOfAMessageDropsRecipientsAndBody) {
    const MailMessage message{"id",   std::string("Work"),    "INBOX", "a@x", {"b@x"}, "Hi",
                              "Body", utcInstant(2026, 1, 2), true};
    EXPECT_EQ(MailHeaderQuery::headerOf(message),
              (MailHeader{"id", std::string("Work"), "INBOX", "a@x", "Hi", utcInstant(2026, 1, 2), true}));
}

TEST(MailRankingTest, NewestFirstThenAscendingIdStably) {
    const Instant early = utcInstant(2026, 1, 1);
    const Instant late = utcInstant(2026, 1, 2);
    std::vector<MailHeader> headers = {inboxHeader("b", early), inboxHeader("c", late),
                                       inboxHeader("a", early), inboxHeader("a", late, "x"),
                                       inboxHeader("a", late, "y")};
    std::stable_sort(headers.begin(), headers.end(), MailRanking::newestFirst);
    std::vector<std::string> order;
    for (const MailHeader& h : headers) {
        order.push_back(h.id + h.subject);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ax", "ay", "c", "a", "b"}));
    EXPECT_FALSE(MailRanking::newestFirst(inboxHeader("a", late), inboxHeader("a", late)));
    EXPECT_TRUE(MailRanking::newestFirst(inboxHeader("B", late), inboxHeader("a", late)));
}

TEST(MailAccountScopeTest, ScopesOfArgumentsAndMailboxes) {
    EXPECT_EQ(MailAccountScope::fromArgument(std::nullopt), MailAccountScope::any());
    EXPECT_EQ(MailAccountScope::fromArgument(std::string("Work")), MailAccountScope::account("Work"));
    EXPECT_EQ(MailAccountScope::of(MailboxSummary{std::nullopt, "Archive", 1, 0}), MailAccountScope::none());
    EXPECT_EQ(MailAccountScope::of(MailboxSummary{std::string("Home"), "INBOX", 1, 0}),
              MailAccountScope::account("Home"));
    EXPECT_EQ(MailAccountScope::account("Home").recordedAccount(), std::optional<std::string>("Home"));
    EXPECT_EQ(MailAccountScope::any().recordedAccount(), std::nullopt);
    EXPECT_EQ(MailAccountScope::none().recordedAccount(), std::nullopt);
}

} // namespace
} // namespace quorvel
