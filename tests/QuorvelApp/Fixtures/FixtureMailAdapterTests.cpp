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
    if (account) {
        m["account"] = *account;
    }
    return m;
}

class FixtureMailAdapterTest : public ::testing::Test {
protected:
    FixtureMailAdapterTest() {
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

TEST_F(FixtureMailAdapterTest, MailboxesByNameInScalarOrderWithoutAccount) {
    FixtureMailAdapter adapter(folder.path());
    EXPECT_THAT(adapter.mailboxes(), ElementsAre(MailboxSummary{std::nullopt, "Archive", 1, 0},
                                                 MailboxSummary{std::nullopt, "INBOX", 3, 2},
                                                 MailboxSummary{std::nullopt, "Sent", 1, 0},
                                                 MailboxSummary{std::nullopt, "receipts", 1, 1}));
}

TEST_F(FixtureMailAdapterTest, HeadersInFileOrderWithTheirOwnAccounts) {
    FixtureMailAdapter adapter(folder.path());
    const auto headers = adapter.headers("INBOX", MailAccountScope::account("Elsewhere"));
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0], (MailHeader{"m1", "Work", "INBOX", "Ines Calloway <ines@example.com>", "Subject m1",
                                      utcInstant(2026, 3, 10, 8), false}));
    EXPECT_EQ(headers[1].id, "m2");
    EXPECT_EQ(headers[1].account, "Personal");
    EXPECT_EQ(headers[2].date, utcInstant(2026, 3, 1, 8));
    EXPECT_EQ(adapter.headers("receipts", MailAccountScope::none())[0].account, std::nullopt);
}

TEST_F(FixtureMailAdapterTest, BodiesKeepTheFirstOfARepeatedId) {
    FixtureMailAdapter adapter(folder.path());
    const auto bodies = adapter.bodies("INBOX", MailAccountScope::any());
    EXPECT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies.at("m1"), "First body");
    EXPECT_EQ(bodies.at("m2"), "Second body");
}

TEST_F(FixtureMailAdapterTest, MessageIsFoundWhateverTheAccountArgument) {
    FixtureMailAdapter adapter(folder.path());
    const MailMessage message = adapter.message("m2", "INBOX", MailAccountScope::account("Work"));
    EXPECT_EQ(message, (MailMessage{"m2",
                                    "Personal",
                                    "INBOX",
                                    "Ines Calloway <ines@example.com>",
                                    {"me@example.net"},
                                    "Subject m2",
                                    "Second body",
                                    utcInstant(2026, 3, 9, 8),
                                    true}));
    EXPECT_EQ(adapter.message("m1", "INBOX", MailAccountScope::none()).body, "First body");
}

TEST_F(FixtureMailAdapterTest, UnknownMailboxOrMessage) {
    FixtureMailAdapter adapter(folder.path());
    // A name that differs only in case is another mailbox.
    for (const std::string name : {"Inbox", "Drafts", ""}) {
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

TEST(FixtureMailAdapterLoadTest, EmptyFileHasNoMailboxes) {
    TemporaryFixtureFolder folder;
    folder.writeText("mail", "messages.json", "[]");
    FixtureMailAdapter adapter(folder.path());
    EXPECT_TRUE(adapter.mailboxes().empty());
    EXPECT_THROW(adapter.headers("INBOX", MailAccountScope::any()), MailAccessError);
}

TEST(FixtureMailAdapterLoadTest, MessageWithoutRecipientsListIsUnreadable) {
    TemporaryFixtureFolder folder;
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
