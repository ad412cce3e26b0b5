/*
 * Checks how the mail adapter sorts the messages of one JSON file into mailboxes by account, and
 * how an account scope picks one of those mailboxes. The fixture's constructor writes six messages
 * before each test, and the test then builds its own adapter over that folder. Among the six are a
 * repeated id, a message without an account and an INBOX in two accounts, and the expected counts,
 * ids and errors follow from them. The load tests at the end write their own file instead.
 */
#include "QuorvelApp/Fixtures/FixtureMailAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Mail/MailAccessError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::TemporaryFixtureFolder;

// Builds one message as the file stores it. Sender, recipient and the time of 08:00 UTC are fixed,
// so messages differ only in what the caller passes; day is a day of March 2026.
json fixtureMail(const std::string& id, std::optional<std::string> account, const std::string& mailbox,
                 bool read, const std::string& body, int day) {
    json m{{"id", id},
           {"mailbox", mailbox},
           {"from", "Ines Calloway <ines@example.com>"},
           {"to", {"me@example.net"}},
           {"subject", "Subject " + id},
           {"body", body},
           {"date", iso8601::format(utcInstant(2026, 3, day, 8), TimeZone::utc())},
           {"read", read}};
    // Without an account the key is left out rather than written as null, which gives the file a
    // message that belongs to no account.
    if (account) {
        m["account"] = *account;
    }
    return m;
}

class FixtureMailAdapterTest : public ::testing::Test {
protected:
    FixtureMailAdapterTest() {
        // File order matters here: it decides the order of accounts and mailboxes, which account
        // any() settles on, and which of the two "m1" bodies is kept.
        folder.write("mail", "messages.json",
                     json::array({
                         fixtureMail("m1", "Work", "INBOX", false, "First body", 10),
                         fixtureMail("m2", "Personal", "INBOX", true, "Second body", 9),
                         fixtureMail("m3", "Work", "Archive", true, "Archived", 2),
                         fixtureMail("m4", std::nullopt, "receipts", false, "Receipt", 3),
                         fixtureMail("m1", "Work", "INBOX", false, "Repeated id", 1),
                         fixtureMail("m5", "Personal", "Sent", true, "Sent body", 4),
                     }));
    }

    TemporaryFixtureFolder folder;
};

TEST_F(FixtureMailAdapterTest, EachAccountKeepsItsOwnMailboxes) {
    FixtureMailAdapter adapter(folder.path());
    // The numbers are messages, then unread ones. Work's INBOX holds both "m1" entries, both
    // unread, so a repeated id counts twice: 2 and 2. Mailboxes are grouped by account, accounts
    // in order of first appearance, so Personal's Sent (m5) comes before receipts although m4
    // stands earlier in the file.
    EXPECT_THAT(adapter.mailboxes(),
                ElementsAre(MailboxSummary{"Work", "INBOX", 2, 2}, MailboxSummary{"Work", "Archive", 1, 0},
                            MailboxSummary{"Personal", "INBOX", 1, 0},
                            MailboxSummary{"Personal", "Sent", 1, 0},
                            MailboxSummary{std::nullopt, "receipts", 1, 1}));
}

TEST_F(FixtureMailAdapterTest, TheScopeChoosesTheMailboxAndItsAccountIsTheOneAsked) {
    struct Row {
        std::string mailbox;
        MailAccountScope scope;
        std::vector<std::string> ids;
        // The account each header must carry is the one the scope named, not the one the message
        // is stored under. Under any() it is empty, even for messages of Work.
        std::optional<std::string> account;
    };
    const Row rows[] = {
        {"INBOX", MailAccountScope::account("Work"), {"m1", "m1"}, "Work"},
        {"INBOX", MailAccountScope::account("Personal"), {"m2"}, "Personal"},
        // Any account: the first account in the file that has the mailbox.
        {"INBOX", MailAccountScope::any(), {"m1", "m1"}, std::nullopt},
        {"Sent", MailAccountScope::any(), {"m5"}, std::nullopt},
        {"receipts", MailAccountScope::none(), {"m4"}, std::nullopt},
        {"receipts", MailAccountScope::any(), {"m4"}, std::nullopt},
    };
    FixtureMailAdapter adapter(folder.path());
    for (const Row& row : rows) {
        std::vector<std::string> ids;
        for (const MailHeader& header : adapter.headers(row.mailbox, row.scope)) {
            ids.push_back(header.id);
            EXPECT_EQ(header.account, row.account) << row.mailbox;
            EXPECT_EQ(header.mailbox, row.mailbox);
        }
        // Comparing the whole list also catches an empty answer, for which the checks inside the
        // loop would not run at all.
        EXPECT_EQ(ids, row.ids) << row.mailbox << " " << row.scope.name;
    }
    const auto headers = adapter.headers("INBOX", MailAccountScope::account("Work"));
    // Both entries have the id "m1", so the dates tell them apart: 10 March first, then 1 March.
    EXPECT_EQ(headers[0], (MailHeader{"m1", "Work", "INBOX", "Ines Calloway <ines@example.com>", "Subject m1",
                                      utcInstant(2026, 3, 10, 8), false}));
    EXPECT_EQ(headers[1].date, utcInstant(2026, 3, 1, 8));

    // These mailbox names all exist in the file, but not under the scope given: Personal has no
    // Archive, receipts has no account and so is not Work's, and none() does not reach an INBOX
    // that belongs to an account.
    const std::pair<std::string, MailAccountScope> outside[] = {
        {"INBOX", MailAccountScope::account("Elsewhere")},
        {"INBOX", MailAccountScope::none()},
        {"Archive", MailAccountScope::account("Personal")},
        {"receipts", MailAccountScope::account("Work")},
    };
    for (const auto& [mailbox, scope] : outside) {
        EXPECT_THROW(adapter.headers(mailbox, scope), MailAccessError) << mailbox << " " << scope.name;
    }
}

TEST_F(FixtureMailAdapterTest, BodiesKeepTheFirstOfARepeatedId) {
    FixtureMailAdapter adapter(folder.path());
    const auto bodies = adapter.bodies("INBOX", MailAccountScope::any());
    // Under any(), INBOX is Work's, with two entries for "m1". Keyed by id they become one, and
    // the later "Repeated id" must not replace "First body". The headers of the same mailbox still
    // list both.
    EXPECT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies.at("m1"), "First body");
    EXPECT_EQ(adapter.bodies("INBOX", MailAccountScope::account("Personal")).at("m2"), "Second body");
}

TEST_F(FixtureMailAdapterTest, MessageIsFoundInItsOwnAccountOnly) {
    FixtureMailAdapter adapter(folder.path());
    const MailMessage message = adapter.message("m2", "INBOX", MailAccountScope::account("Personal"));
    EXPECT_EQ(message, (MailMessage{"m2",
                                    "Personal",
                                    "INBOX",
                                    "Ines Calloway <ines@example.com>",
                                    {"me@example.net"},
                                    "Subject m2",
                                    "Second body",
                                    utcInstant(2026, 3, 9, 8),
                                    true}));
    EXPECT_EQ(adapter.message("m1", "INBOX", MailAccountScope::any()).body, "First body");
    EXPECT_EQ(adapter.message("m1", "INBOX", MailAccountScope::any()).account, std::nullopt);
    // The id exists, but in Personal's INBOX. Work has an INBOX as well, so the mailbox is found
    // and the lookup by id must stay inside it.
    EXPECT_THROW(adapter.message("m2", "INBOX", MailAccountScope::account("Work")), MailAccessError);
}

TEST_F(FixtureMailAdapterTest, UnknownMailboxOrMessage) {
    FixtureMailAdapter adapter(folder.path());
    // A name that differs only in case is another mailbox.
    for (const std::string name : {"Inbox", "Drafts", ""}) {
        // EXPECT_THROW checks only the type and swallows the exception, so the inner catch
        // compares its value and text first and then throws it on.
        EXPECT_THROW(
            {
                try {
                    adapter.headers(name, MailAccountScope::any());
                } catch (const MailAccessError& error) {
                    EXPECT_EQ(error, MailAccessError::noSuchMailbox(name));
                    EXPECT_EQ(std::string(error.what()), "There is no mailbox named \"" + name +
                                                             "\". Mailbox names come from mail_mailboxes.");
                    throw;
                }
            },
            MailAccessError);
        EXPECT_THROW(adapter.bodies(name, MailAccountScope::any()), MailAccessError);
    }
    // "m3" lies in Archive. With "Inbox" the mailbox is what fails, before the id matters; with
    // "INBOX" the mailbox is found and the id is what fails.
    try {
        adapter.message("m3", "Inbox", MailAccountScope::any());
        FAIL();
    } catch (const MailAccessError& error) {
        EXPECT_EQ(error, MailAccessError::noSuchMailbox("Inbox"));
    }
    try {
        adapter.message("m3", "INBOX", MailAccountScope::any());
        FAIL();
    } catch (const MailAccessError& error) {
        EXPECT_EQ(error, MailAccessError::noSuchMessage("m3"));
        EXPECT_EQ(std::string(error.what()),
                  "No message has the id \"m3\". Ids come from mail_list and mail_search results.");
    }
}

// An empty array is a valid file: the constructor accepts it, and only asking for a mailbox fails.
TEST(FixtureMailAdapterLoadTest, EmptyFileHasNoMailboxes) {
    TemporaryFixtureFolder folder;
    folder.writeText("mail", "messages.json", "[]");
    FixtureMailAdapter adapter(folder.path());
    EXPECT_TRUE(adapter.mailboxes().empty());
    EXPECT_THROW(adapter.headers("INBOX", MailAccountScope::any()), MailAccessError);
}

TEST(FixtureMailAdapterLoadTest, MessageWithoutRecipientsListIsUnreadable) {
    TemporaryFixtureFolder folder;
    // Starting from a complete message leaves the missing "to" as the one thing the constructor
    // can object to.
    json broken = fixtureMail("m1", "Work", "INBOX", true, "b", 1);
    broken.erase("to");
    const auto file = folder.write("mail", "messages.json", json::array({broken}));
    try {
        FixtureMailAdapter adapter(folder.path());
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), file.string());
        EXPECT_THAT(error.underlying(), ::testing::HasSubstr("\"to\" is missing"));
    }
}

} // namespace
} // namespace quorvel
