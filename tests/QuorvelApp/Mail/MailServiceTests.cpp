/*
 * Checks the mail service's JSON answers and error texts, and also which adapter calls it makes to
 * get them. Each test fills the fake adapter's `boxes`, calls the service, parses the answer and
 * often compares the recorded calls, whose "mailbox@account" texts show the scope that was asked
 * for. Time comes from a counter in the fixture that moves only when a test advances it, so index
 * ages are exact. The later tests follow the content index through building, reuse, expiry,
 * failure and a rebuild that blocks on another thread.
 */
#include "QuorvelApp/Mail/MailService.h"

#include "FakeMailAdapter.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace quorvel {
namespace {

using mailtests::FakeMailAdapter;
using mailtests::FakeMailbox;
using nlohmann::json;
using ::testing::ElementsAre;

// Both the message dates and the fixture's clock count from this instant, so no test depends on
// the real time.
const Instant start = utcInstant(2026, 3, 14, 9, 0, 0);

// A larger `minutesAgo` means an older message, which puts it later in a newest-first list.
// Mailbox and account stay empty because the fake fills them in from the request.
MailMessage mail(std::string id, int minutesAgo, bool read = false, std::string subject = "Hello",
                 std::string body = "", std::string from = "Ann <ann@example.com>") {
    return MailMessage{std::move(id),
                       std::nullopt,
                       "",
                       std::move(from),
                       {"me@example.com"},
                       std::move(subject),
                       std::move(body),
                       start - std::chrono::minutes(minutesAgo),
                       read};
}

std::vector<std::string> messageIdsIn(const json& list) {
    std::vector<std::string> ids;
    for (const json& item : list) {
        ids.push_back(item.at("id").get<std::string>());
    }
    return ids;
}

// The adapter and the clock value are declared before `service`, so they exist when it is
// constructed and are destroyed after it.
class MailServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeMailAdapter> adapter = std::make_shared<FakeMailAdapter>();
    // Atomic because a search on a second thread may read the clock while the test thread is
    // running.
    std::atomic<std::int64_t> nowMicros{start.time_since_epoch().count()};
    MailService service{adapter, [this] { return Instant(std::chrono::microseconds(nowMicros.load())); }};

    // A negative duration turns the clock back, which one of the index tests relies on.
    void advance(std::chrono::microseconds by) { nowMicros += by.count(); }
    // Returns "no error" when nothing is thrown, so a missing failure shows up as a text mismatch.
    // Exceptions not derived from `Error` pass through and fail the test.
    template <typename F> std::string errorOf(F&& call) {
        try {
            call();
        } catch (const Error& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(MailServiceTest, MailboxesAreSortedByNameThenAccountWithNoAccountFirst) {
    adapter->boxes = {{std::string("Work"), "INBOX", {mail("a", 1)}},
                      {std::nullopt, "archive", {}},
                      {std::string("Home"), "INBOX", {mail("b", 1, true), mail("c", 2)}},
                      {std::nullopt, "INBOX", {}},
                      {std::string("Home"), "Archive", {}}};
    const json answer = json::parse(service.mailboxesJSON());
    EXPECT_EQ(answer.at("count"), 5);
    std::vector<std::string> order;
    for (const json& box : answer.at("mailboxes")) {
        order.push_back(box.at("name").get<std::string>() + "/" + box.value("account", "-"));
    }
    // The order is by character code, so capitals come before small letters: "Archive" is first
    // and "archive" last, after every "INBOX". Among the equal names, the one without an account
    // leads.
    EXPECT_THAT(order, ElementsAre("Archive/Home", "INBOX/-", "INBOX/Home", "INBOX/Work", "archive/-"));
    // Index 2 is Home's INBOX, which holds "b" (read) and "c" (unread): two messages, one unread.
    EXPECT_EQ(answer.at("mailboxes")[2].at("messages"), 2);
    EXPECT_EQ(answer.at("mailboxes")[2].at("unread"), 1);
    EXPECT_FALSE(answer.at("mailboxes")[1].contains("account"));
}

TEST_F(MailServiceTest, ListDefaultsToInboxAndTwentyFiveAndNamesTheAccountItListed) {
    FakeMailbox inbox{std::string("Work"), "INBOX", {}};
    for (int n = 0; n < 30; ++n) {
        // Message n is n minutes old, so m0 is the newest and the default limit of 25 ends the
        // list at m24.
        inbox.messages.push_back(mail("m" + std::to_string(n), n));
    }
    // The mailbox of no account stands first on purpose: picking simply the first INBOX would list
    // "local" instead of Work's thirty messages.
    adapter->boxes = {{std::nullopt, "INBOX", {mail("local", 1)}}, inbox, {std::string("Home"), "INBOX", {}}};
    const json answer = json::parse(service.listJSON(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(answer.at("mailbox"), "INBOX");
    EXPECT_EQ(answer.at("totalMessages"), 30);
    EXPECT_EQ(answer.at("count"), 25);
    EXPECT_EQ(answer.at("truncated"), true);
    EXPECT_EQ(answer.at("messages")[0].at("id"), "m0");
    EXPECT_EQ(answer.at("messages")[24].at("id"), "m24");
    // The first mailbox of that name in an account, as the account named: both calls answer alike.
    EXPECT_THAT(adapter->calls(), ElementsAre("mailboxes", "headers INBOX@Work"));
    // The earlier call had to look up the account through "mailboxes"; this one names it, and the
    // two answers must be equal in every field.
    const json named = json::parse(service.listJSON(std::nullopt, std::string("Work"), std::nullopt));
    EXPECT_EQ(answer, named);
    EXPECT_EQ(answer.at("account"), "Work");
    for (const json& header : answer.at("messages")) {
        EXPECT_EQ(header.at("account"), "Work");
    }

    // A mailbox of no account only when no account has one of that name; it has no account to name.
    const json local = json::parse(service.listJSON(std::string("INBOX"), std::nullopt, std::nullopt));
    // Still Work's INBOX, cut to 25; the INBOX of no account would have given a single message.
    EXPECT_EQ(local.at("messages").size(), 25u);
    adapter->boxes = {{std::nullopt, "Receipts", {mail("r1", 1)}}};
    const json receipts = json::parse(service.listJSON(std::string("Receipts"), std::nullopt, std::nullopt));
    EXPECT_FALSE(receipts.contains("account"));
    EXPECT_FALSE(receipts.at("messages")[0].contains("account"));
    // "@-" shows that the service had seen the mailbox belongs to no account and asked for exactly
    // that, not for any account.
    EXPECT_EQ(adapter->calls().back(), "headers Receipts@-");
    // A name no mailbox has exactly is left to the adapter to find, as before.
    EXPECT_EQ(errorOf([&] { service.listJSON(std::string("receipts"), std::nullopt, std::nullopt); }),
              "There is no mailbox named \"receipts\". Mailbox names come from mail_mailboxes.");
    EXPECT_EQ(adapter->calls().back(), "headers receipts@*");
}

TEST_F(MailServiceTest, ListLimitsAreClampedAndTheAccountIsPassedOn) {
    FakeMailbox inbox{std::string("Work"), "Sent", {}};
    for (int n = 0; n < 120; ++n) {
        inbox.messages.push_back(mail("m" + std::to_string(n), n));
    }
    adapter->boxes = {inbox};
    // Pairs of a requested limit and the count expected. Values below 1 become 1, values above 100
    // become 100, and no limit means 25. The mailbox holds 120 messages, so the cap at 100 is what
    // ends the list, not a lack of mail.
    const std::vector<std::pair<std::optional<std::int64_t>, int>> cases = {
        {0, 1}, {-5, 1}, {1, 1}, {100, 100}, {1000, 100}, {std::nullopt, 25}};
    for (const auto& [limit, expected] : cases) {
        const json answer = json::parse(service.listJSON(std::string("Sent"), std::string("Work"), limit));
        EXPECT_EQ(answer.at("count"), expected);
        EXPECT_EQ(answer.at("account"), "Work");
        EXPECT_EQ(answer.at("messages")[0].at("account"), "Work");
    }
    // With mailbox and account both given there is nothing to look up, so the first call is
    // already the one for headers, with no "mailboxes" before it.
    EXPECT_EQ(adapter->calls().front(), "headers Sent@Work");
}

TEST_F(MailServiceTest, ListSortsNewestFirstWithEqualDatesByIdAndKeepsAllWhenUnderTheLimit) {
    // "a" and "b" have the same date and are stored in reverse id order, so only the id rule can
    // put "a" first. "c" is newest and leads.
    adapter->boxes = {{std::nullopt, "INBOX", {mail("b", 5), mail("c", 1), mail("a", 5)}}};
    const json answer = json::parse(service.listJSON(std::nullopt, std::nullopt, 3));
    EXPECT_THAT(messageIdsIn(answer.at("messages")), ElementsAre("c", "a", "b"));
    // The limit equals the number of messages. Nothing was left out, so the list does not count as
    // truncated.
    EXPECT_EQ(answer.at("truncated"), false);
}

TEST_F(MailServiceTest, ListOfAnUnknownMailboxFailsWithTheAdaptersError) {
    adapter->boxes = {{std::nullopt, "INBOX", {}}};
    // The mailbox list cannot settle this name, so the text expected is the adapter's own error
    // and not an empty list.
    EXPECT_EQ(errorOf([&] { service.listJSON(std::string("Nope"), std::nullopt, std::nullopt); }),
              "There is no mailbox named \"Nope\". Mailbox names come from mail_mailboxes.");
}

// The adapter's "no such mailbox" for a named account is told in that account's terms: an account that has no
// mailbox at all does not exist, and one that has others lacks this one, though another account has it.
TEST_F(MailServiceTest, AMailboxANamedAccountLacksIsToldInThatAccountsTerms) {
    // Personal lacks both "Projects" and "Archive", which exist in Work and outside any account. A
    // lookup that strayed beyond the named account would find them and report no error.
    adapter->boxes = {{std::string("Work"), "INBOX", {mail("w1", 1)}},
                      {std::string("Work"), "Projects", {mail("p1", 1)}},
                      {std::string("Personal"), "INBOX", {mail("h1", 1)}},
                      {std::nullopt, "Archive", {}}};
    const std::string noAccount =
        "There is no mail account named \"Nope\". Account names come from mail_mailboxes.";
    const std::string personalLacksProjects =
        "The mail account \"Personal\" has no mailbox named \"Projects\". "
        "Mailbox names come from mail_mailboxes.";
    struct Row {
        std::optional<std::string> mailbox;
        std::string account;
        std::string expected;
    };
    const Row rows[] = {
        {std::nullopt, "Nope", noAccount},
        {std::string("Projects"), "Nope", noAccount},
        {std::string("Projects"), "Personal", personalLacksProjects},
        {std::string("Archive"), "Personal",
         "The mail account \"Personal\" has no mailbox named \"Archive\". Mailbox names come from "
         "mail_mailboxes."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(errorOf([&] { service.listJSON(row.mailbox, row.account, std::nullopt); }), row.expected)
            << row.mailbox.value_or("(INBOX)") << " of " << row.account;
    }
    // Reading must give the same wording as listing, although it reaches the adapter through a
    // different operation.
    EXPECT_EQ(errorOf([&] { service.readJSON("p1", std::string("Projects"), std::string("Personal")); }),
              personalLacksProjects);
    EXPECT_EQ(errorOf([&] { service.readJSON("p1", std::string("Projects"), std::string("Nope")); }),
              noAccount);

    // Other failures of a named account's lookup pass through unchanged.
    adapter->failure = MailAccessError::scriptFailed("boom");
    EXPECT_EQ(errorOf([&] { service.listJSON(std::string("INBOX"), std::string("Work"), std::nullopt); }),
              "Mail could not be reached: boom");
}

TEST_F(MailServiceTest, UnreadGathersEveryMailboxKeepsTheFirstCopyOfAnIdAndOnlyUnread) {
    // "shared" is in two mailboxes and "w2" is already read, so the unread messages are w1,
    // shared, h1 and l1: four, not six.
    adapter->boxes = {{std::string("Work"), "INBOX", {mail("shared", 3), mail("w1", 1), mail("w2", 2, true)}},
                      {std::string("Home"), "INBOX", {mail("shared", 3), mail("h1", 4)}},
                      {std::nullopt, "Archive", {mail("l1", 5)}}};
    const json all = json::parse(service.unreadJSON(std::nullopt, std::nullopt));
    EXPECT_FALSE(all.contains("mailbox"));
    EXPECT_EQ(all.at("totalUnread"), 4);
    EXPECT_THAT(messageIdsIn(all.at("messages")), ElementsAre("w1", "shared", "h1", "l1"));
    // Work's mailbox comes first, so its copy of "shared" is kept and Home's is dropped.
    EXPECT_EQ(all.at("messages")[1].at("account"), "Work");
    EXPECT_FALSE(all.at("messages")[3].contains("account"));

    // The name covers the INBOX of every account: w1, shared and h1. The total stays 3, counted
    // before the limit cuts the list to 2.
    const json inboxes = json::parse(service.unreadJSON(std::string("INBOX"), 2));
    EXPECT_EQ(inboxes.at("mailbox"), "INBOX");
    EXPECT_EQ(inboxes.at("totalUnread"), 3);
    EXPECT_EQ(inboxes.at("count"), 2);
    EXPECT_EQ(inboxes.at("truncated"), true);
}

TEST_F(MailServiceTest, UnreadOfAnUnknownMailboxFailsAndNoMailboxesGiveNothing) {
    // Without a mailbox name, having no mailboxes at all is an ordinary empty answer; only a name
    // that matches nothing is an error.
    EXPECT_EQ(json::parse(service.unreadJSON(std::nullopt, std::nullopt)).at("totalUnread"), 0);
    EXPECT_EQ(errorOf([&] { service.unreadJSON(std::string("Ghost"), std::nullopt); }),
              "There is no mailbox named \"Ghost\". Mailbox names come from mail_mailboxes.");
}

TEST_F(MailServiceTest, AMailboxOfNoAccountIsAddressedAsSuchAndNotShadowed) {
    // Under the "any account" scope the fake would return Work's Archive for both.
    // "local-archived" can be reached only if the service asks for the mailbox of no account
    // explicitly.
    adapter->boxes = {{std::string("Work"), "Archive", {mail("work-archived", 1, false, "Work item")}},
                      {std::nullopt, "Archive", {mail("local-archived", 2, false, "Local item")}}};
    const json unread = json::parse(service.unreadJSON(std::string("Archive"), std::nullopt));
    EXPECT_THAT(messageIdsIn(unread.at("messages")), ElementsAre("work-archived", "local-archived"));
    // One listing, then one headers call for each mailbox of that name, each with its own scope.
    EXPECT_THAT(adapter->calls(), ElementsAre("mailboxes", "headers Archive@Work", "headers Archive@-"));

    const json read = json::parse(service.readJSON("local-archived", std::nullopt, std::nullopt));
    EXPECT_EQ(read.at("message").at("subject"), "Local item");
    EXPECT_FALSE(read.at("message").contains("account"));
    // The message is read back with the scope of the mailbox where its id turned up, not just with
    // the mailbox's name.
    EXPECT_EQ(adapter->calls().back(), "message local-archived Archive@-");
}

TEST_F(MailServiceTest, ReadWithoutAMailboxUsesTheAccountOfTheMailboxWhereTheIdWasFound) {
    adapter->boxes = {{std::string("Work"), "INBOX", {mail("w1", 1)}},
                      {std::string("Home"), "INBOX", {mail("h1", 1, false, "Home hello", "Home body")}}};
    // Both mailboxes are called INBOX and Work's comes first. Asking for "INBOX" of any account
    // would land in Work, which has no "h1", so the account found in the search has to go into the
    // read.
    const json answer = json::parse(service.readJSON("h1", std::nullopt, std::nullopt));
    EXPECT_EQ(answer.at("message").at("body"), "Home body");
    EXPECT_EQ(answer.at("message").at("account"), "Home");
    EXPECT_EQ(answer.at("message").at("mailbox"), "INBOX");
    EXPECT_EQ(adapter->calls().back(), "message h1 INBOX@Home");
}

TEST_F(MailServiceTest, ReadWithAnAccountButNoMailboxLooksOnlyInThatAccount) {
    // "x" is in both accounts, with Work's copy first, so the subject "Home copy" proves that the
    // search kept to Home.
    adapter->boxes = {{std::string("Work"), "INBOX", {mail("x", 1), mail("w-only", 2)}},
                      {std::string("Home"), "Later", {mail("x", 1, false, "Home copy")}}};
    const json answer = json::parse(service.readJSON("x", std::nullopt, std::string("Home")));
    EXPECT_EQ(answer.at("message").at("subject"), "Home copy");
    EXPECT_EQ(adapter->calls().back(), "message x Later@Home");
    // The id exists, but elsewhere. The read still fails, and the error names the mailbox and
    // account that hold it instead of returning that message.
    EXPECT_EQ(errorOf([&] { service.readJSON("w-only", std::nullopt, std::string("Home")); }),
              "The account \"Home\" has no message with the id \"w-only\"; it is in the mailbox \"INBOX\" of "
              "the account \"Work\".");
    // An id found in no account at all gets the general text, which does not mention Home.
    EXPECT_EQ(errorOf([&] { service.readJSON("nowhere", std::nullopt, std::string("Home")); }),
              "No message has the id \"nowhere\". Ids come from mail_list and mail_search results.");
}

TEST_F(MailServiceTest, ReadWithAMailboxAsksOnlyThatMailbox) {
    adapter->boxes = {{std::string("Work"), "INBOX", {mail("a", 1)}},
                      {std::string("Work"), "Sent", {mail("b", 1)}}};
    service.readJSON("b", std::string("Sent"), std::nullopt);
    // A mailbox that holds the id is answered with a single call. No headers are read first, and
    // "@*" shows the account was left open.
    EXPECT_THAT(adapter->calls(), ElementsAre("message b Sent@*"));
}

TEST_F(MailServiceTest, ReadOfAnIdTheMailboxNamedLacksSaysWhereItIs) {
    adapter->boxes = {{std::string("Work"), "INBOX", {mail("48555", 1)}},
                      {std::string("Work"), "Archive", {mail("old", 90)}},
                      {std::string("Home"), "Archive", {mail("home-old", 90)}},
                      {std::nullopt, "Receipts", {mail("r1", 5)}}};
    // One failing read: the id asked for, the mailbox and account named in the request, and the
    // full error text expected.
    struct Case {
        const char* id;
        std::optional<std::string> mailbox;
        std::optional<std::string> account;
        std::string error;
    };
    // The text mentions an account only where there is one: the first row names no account for the
    // mailbox asked, and the second finds "r1" in a mailbox of no account.
    const Case cases[] = {
        {"48555", "Archive", std::nullopt,
         "The mailbox \"Archive\" has no message with the id \"48555\"; it is in the mailbox \"INBOX\" of "
         "the "
         "account \"Work\"."},
        {"r1", "Archive", std::string("Work"),
         "The mailbox \"Archive\" of the account \"Work\" has no message with the id \"r1\"; it is in the "
         "mailbox "
         "\"Receipts\"."},
        // Asked in the first "Archive", found in another account's.
        {"home-old", "Archive", std::nullopt,
         "The mailbox \"Archive\" has no message with the id \"home-old\"; it is in the mailbox \"Archive\" "
         "of "
         "the account \"Home\"."},
        {"zzz", "Archive", std::nullopt,
         "No message has the id \"zzz\". Ids come from mail_list and mail_search results."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { service.readJSON(c.id, c.mailbox, c.account); }), c.error) << c.id;
    }
    // Other failures of the mailbox asked are not turned into a hunt.
    EXPECT_EQ(errorOf([&] { service.readJSON("48555", std::string("Nope"), std::nullopt); }),
              "There is no mailbox named \"Nope\". Mailbox names come from mail_mailboxes.");
    // The failed read is still the last call, so no search through other mailboxes followed it.
    // Only a missing message starts that search, not a missing mailbox.
    EXPECT_EQ(adapter->calls().back(), "message 48555 Nope@*");
}

TEST_F(MailServiceTest, ReadOfAnIdNoMailboxHoldsFails) {
    // One mailbox exists and can be searched, so the failure comes from the id and not from an
    // empty set of mailboxes.
    adapter->boxes = {{std::nullopt, "INBOX", {mail("a", 1)}}};
    EXPECT_EQ(errorOf([&] { service.readJSON("zzz", std::nullopt, std::nullopt); }),
              "No message has the id \"zzz\". Ids come from mail_list and mail_search results.");
}

TEST_F(MailServiceTest, ReadBoundsTheBodyAndLinksToTheMessage) {
    // The body of 10,000 characters is over the limit of 4,000. The answer holds the cut text,
    // while `bodyLength` still gives the full size.
    adapter->boxes = {{std::nullopt, "INBOX", {mail("long@x", 1, true, "S", std::string(10'000, 'y'))}}};
    const json message =
        json::parse(service.readJSON("long@x", std::string("INBOX"), std::nullopt)).at("message");
    EXPECT_EQ(message.at("body").get<std::string>().size(), 4000u);
    EXPECT_EQ(message.at("bodyTruncated"), true);
    EXPECT_EQ(message.at("bodyLength"), 10000);
    EXPECT_EQ(message.at("to"), json::array({"me@example.com"}));
    // The link wraps the id in angle brackets, percent-encoded as %3C and %3E; the "@" inside the
    // id stays as it is.
    EXPECT_EQ(message.at("deeplink"), "message://%3Clong@x%3E");
}

TEST_F(MailServiceTest, AnUnknownScopeFailsBeforeTheAdapterIsAsked) {
    // Scope names must match exactly: other capitals, near misses and an empty text are all
    // rejected, not replaced by a default.
    for (const char* scope : {"Headers", "CONTENT", "body", ""}) {
        EXPECT_THROW(service.searchJSON("q", scope, std::nullopt, std::nullopt), ToolArgumentError) << scope;
    }
    EXPECT_EQ(
        errorOf([&] { service.searchJSON("q", "Headers", std::nullopt, std::nullopt); }),
        "\"Headers\" is not a search scope; use \"headers\" (subject and sender) or \"content\" (message "
        "bodies).");
    // No call was recorded, so the scope is checked before any mailbox is read.
    EXPECT_TRUE(adapter->calls().empty());
}

TEST_F(MailServiceTest, HeaderSearchMatchesSubjectOrSenderWithoutSnippetOrCoverage) {
    // "s" matches by its subject despite the capitals and "f" by its sender. "n" has the word only
    // in its body, which a header search must not report.
    adapter->boxes = {
        {std::string("Work"),
         "INBOX",
         {mail("s", 1, true, "Quarterly REPORT"), mail("f", 2, false, "Hi", "", "Report Bot <r@x>"),
          mail("n", 3, false, "Nothing", "report in body only")}}};
    const json answer = json::parse(service.searchJSON("report", "headers", std::nullopt, std::nullopt));
    EXPECT_EQ(answer.at("scope"), "headers");
    EXPECT_FALSE(answer.contains("coverage"));
    EXPECT_FALSE(answer.contains("mailbox"));
    EXPECT_EQ(answer.at("totalMatches"), 2);
    EXPECT_THAT(messageIdsIn(answer.at("messages")), ElementsAre("s", "f"));
    for (const json& hit : answer.at("messages")) {
        EXPECT_FALSE(hit.contains("snippet"));
    }
    // A header search treats an unknown mailbox as an error, unlike a content search, which
    // answers with no hits.
    EXPECT_EQ(errorOf([&] { service.searchJSON("report", "headers", std::string("Nope"), std::nullopt); }),
              "There is no mailbox named \"Nope\". Mailbox names come from mail_mailboxes.");
}

TEST_F(MailServiceTest, ContentSearchBuildsTheIndexOnceAndReusesItForFiveMinutes) {
    adapter->boxes = {
        {std::string("Work"),
         "INBOX",
         {mail("a", 1, false, "S", "The invoice for March"), mail("b", 2, false, "S", "no match")}},
        {std::nullopt, "Archive", {mail("c", 3, false, "S", "old invoice")}}};
    const json first = json::parse(service.searchJSON("Invoice", "content", std::nullopt, std::nullopt));
    EXPECT_EQ(first.at("scope"), "content");
    EXPECT_EQ(first.at("totalMatches"), 2);
    EXPECT_THAT(messageIdsIn(first.at("messages")), ElementsAre("a", "c"));
    EXPECT_EQ(first.at("messages")[0].at("snippet"), "The invoice for March");
    // All three messages are indexed, including "b", which does not match: coverage describes the
    // index, not the hits.
    EXPECT_EQ(first.at("coverage"), (json{{"ageSeconds", 0}, {"indexedMessages", 3}, {"totalMessages", 3}}));
    // Building lists the mailboxes once, then reads headers and bodies for each in turn, each
    // under its own scope.
    EXPECT_THAT(adapter->calls(), ElementsAre("mailboxes", "headers INBOX@Work", "bodies INBOX@Work",
                                              "headers Archive@-", "bodies Archive@-"));

    // 299.9 seconds is just under five minutes. The index is still used, and its age is reported
    // as 299, rounded down.
    advance(std::chrono::milliseconds(299'900));
    // A different mailbox filter and limit are answered from the same index; the count of
    // "mailboxes" calls below stays at 1.
    const json reused = json::parse(service.searchJSON("invoice", "content", std::string("Archive"), 5));
    EXPECT_EQ(reused.at("coverage").at("ageSeconds"), 299);
    EXPECT_EQ(reused.at("mailbox"), "Archive");
    EXPECT_THAT(messageIdsIn(reused.at("messages")), ElementsAre("c"));
    EXPECT_EQ(adapter->count("mailboxes"), 1);

    // The age is now exactly 300 seconds, and that already counts as expired: the index is used
    // only while it is younger than five minutes.
    advance(std::chrono::milliseconds(100));
    const json rebuilt = json::parse(service.searchJSON("invoice", "content", std::nullopt, std::nullopt));
    EXPECT_EQ(rebuilt.at("coverage").at("ageSeconds"), 0);
    EXPECT_EQ(adapter->count("mailboxes"), 2);
}

TEST_F(MailServiceTest, ContentSearchOfAMailboxWithoutMessagesGivesNoHitsAndNoError) {
    adapter->boxes = {{std::nullopt, "INBOX", {mail("a", 1, false, "S", "invoice")}}};
    // The index is the only source for the answer, so a name it does not know gives an empty list.
    // Coverage is still included.
    const json answer =
        json::parse(service.searchJSON("invoice", "content", std::string("Nowhere"), std::nullopt));
    EXPECT_EQ(answer.at("totalMatches"), 0);
    EXPECT_EQ(answer.at("messages"), json::array());
    EXPECT_TRUE(answer.contains("coverage"));
}

TEST_F(MailServiceTest, AFailedRebuildThrowsAndLeavesTheEarlierIndex) {
    adapter->boxes = {{std::nullopt, "INBOX", {mail("a", 1, false, "S", "invoice")}}};
    service.indexJSON();
    const auto built = service.currentIndex();
    // 400 seconds is past the five-minute limit, so the next content search has to rebuild and
    // meets the planted failure.
    advance(std::chrono::seconds(400));
    adapter->failure = MailAccessError::scriptFailed("Mail got stuck");
    EXPECT_EQ(errorOf([&] { service.searchJSON("invoice", "content", std::nullopt, std::nullopt); }),
              "Mail could not be reached: Mail got stuck");
    // The same index is still in place after the failure, although it is too old to answer a
    // search: the caller gets the error, not stale hits.
    EXPECT_EQ(service.currentIndex(), built);
    EXPECT_EQ(errorOf([&] {
                  // The failure is set inside the call because the previous one was used up by the
                  // search above.
                  adapter->failure = MailAccessError::automationDenied();
                  service.indexJSON();
              }),
              MailAccessError::automationDenied().what());
    EXPECT_EQ(service.currentIndex(), built);
    // The next search rebuilds and answers.
    EXPECT_EQ(
        json::parse(service.searchJSON("invoice", "content", std::nullopt, std::nullopt)).at("totalMatches"),
        1);
    EXPECT_NE(service.currentIndex(), built);
}

TEST_F(MailServiceTest, IndexAlwaysRebuildsAndReportsItsSizeAndTime) {
    adapter->boxes = {{std::string("Work"), "INBOX", {mail("a", 1), mail("b", 2)}},
                      {std::string("Home"), "INBOX", {mail("a", 1)}}};
    // Runs once for each mailbox, so one build takes 2 × 617,280 = 1,234,560 microseconds, or
    // 1.23456 seconds. Rounded to three decimals that is the 1.235 expected below.
    adapter->onBodies = [this] { advance(std::chrono::microseconds(617'280)); };
    const json answer = json::parse(service.indexJSON());
    // "a" is in both mailboxes. It counts twice in the total of 3 but is indexed once.
    EXPECT_EQ(answer.at("indexedMessages"), 2);
    EXPECT_EQ(answer.at("totalMessages"), 3);
    EXPECT_DOUBLE_EQ(answer.at("buildSeconds").get<double>(), 1.235);
    // The first index is still fresh, yet an explicit request builds a new one; hence two
    // "mailboxes" calls.
    service.indexJSON();
    EXPECT_EQ(adapter->count("mailboxes"), 2);
    // A content search right after reuses that index.
    service.searchJSON("x", "content", std::nullopt, std::nullopt);
    EXPECT_EQ(adapter->count("mailboxes"), 2);
}

TEST_F(MailServiceTest, AnIndexBuiltInTheFutureCountsAsFresh) {
    adapter->boxes = {{std::nullopt, "INBOX", {mail("a", 1, false, "S", "word")}}};
    service.indexJSON();
    // The index now appears to be built an hour ahead of the clock. Its negative age is reported
    // as 0 and does not cause a rebuild.
    advance(-std::chrono::hours(1));
    const json answer = json::parse(service.searchJSON("word", "content", std::nullopt, std::nullopt));
    EXPECT_EQ(answer.at("coverage").at("ageSeconds"), 0);
    EXPECT_EQ(adapter->count("mailboxes"), 1);
}

TEST_F(MailServiceTest, OtherCallsRunWhileARebuildWaitsForTheAdapter) {
    adapter->boxes = {{std::nullopt, "INBOX", {mail("a", 1, false, "S", "word")}}};
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool rebuildWaiting = false;
    bool released = false;
    // Runs on the searcher thread, inside the adapter's `bodies`. It reports its arrival, then
    // waits for the release; the wait gives up `gateLock`, so the test thread can take it. The
    // callback refers to locals of this test, which stay alive because the thread is joined before
    // the test ends. The 30-second limit keeps a mistake from hanging the run.
    adapter->onBodies = [&] {
        std::unique_lock lock(gateLock);
        rebuildWaiting = true;
        gateChanged.notify_all();
        gateChanged.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    };
    std::string searched;
    std::thread searcher(
        [&] { searched = service.searchJSON("word", "content", std::nullopt, std::nullopt); });
    {
        std::unique_lock lock(gateLock);
        // The flag is checked before waiting, so it does not matter whether the rebuild reached
        // the gate earlier or later than this line.
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(30), [&] { return rebuildWaiting; }));
    }
    // The rebuild is parked inside the adapter; the service still answers.
    EXPECT_EQ(json::parse(service.listJSON(std::nullopt, std::nullopt, std::nullopt)).at("count"), 1);
    // The index becomes visible only when it is complete; while the first build is still running
    // there is none.
    EXPECT_EQ(service.currentIndex(), nullptr);
    {
        std::lock_guard lock(gateLock);
        // Set under the lock so that the change cannot fall between the waiting thread's check of
        // the flag and its going to sleep.
        released = true;
    }
    gateChanged.notify_all();
    // Joining comes before `searched` is read: the other thread writes that string without a lock.
    searcher.join();
    EXPECT_EQ(json::parse(searched).at("totalMatches"), 1);
    EXPECT_NE(service.currentIndex(), nullptr);
}

} // namespace
} // namespace quorvel
