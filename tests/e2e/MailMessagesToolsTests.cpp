// The six mail tools and the three messages tools, each called through the real quorvel-mcp and the socket.
// Mail is the scripted adapter talking to a Mail that answers its real scripts (two accounts, one of them
// with a hostile name, a mailbox of no account, a nested mailbox with a hostile name, one message in two
// mailboxes); Messages is the SQLite reader on a chat.db the test writes, granted through user defaults.
// Answers are compared as parsed JSON values; the zone of the run is Europe/Paris (+01:00 in winter).

#include "EndToEndTest.h"
#include "MailMessagesDoubles.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Mail/AppleScriptMailAdapter.h"
#include "QuorvelApp/Mail/MailService.h"
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"
#include "QuorvelApp/Messages/MessagesService.h"
#include "QuorvelApp/Messages/SQLiteMessagesAdapter.h"
#include "QuorvelCore/Grants/AllGrantedStore.h"
#include "Support/ChatDatabaseBuilder.h"
#include "TestApplication.h"

#include <atomic>
#include <filesystem>
#include <optional>

namespace quorvel::e2e {
namespace {

using nlohmann::json;
using platform::ScriptError;
using platform::ScriptOutcome;

// ---- Mail -------------------------------------------------------------------------------------------------

const std::string work = "Work";
// Holds double quotes and a backslash, the two characters that must be escaped inside an
// AppleScript text literal. If the adapter left one unescaped, the script would not match and the
// double would refuse it.
const std::string home = R"(Home "Ann" \ iCloud)";
// The same two characters in a mailbox name, so quoting is exercised for both literals of an
// account lookup.
const std::string drafts = R"(Q3 "final" \ draft)";

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) {
        out += text;
    }
    return out;
}

// "budget" stands far from both ends, so a content search has to cut its snippet on both sides.
// The line breaks matter too: the expected snippet has spaces in their place.
const std::string standupBody =
    "Notes from today's standup:\n"
    "- Release 4.2 is on track for Tuesday; QA signed off on the installer and the "
    "migration notes.\n"
    "- The quarterly budget review moves to Friday at 10:00 in room 4B.\n"
    "- Priya is out next week; Lee covers support.\n"
    "Thanks,\nPriya";
// 67 characters: the family is one character of five code points.
const std::string dinnerBody = "Caf\u00E9 \u00E0 19h ? Bring the budget spreadsheet for the trip.\n"
                               "Love, Mum \U0001F468\u200D\U0001F469\u200D\U0001F467";

// Already read, so it counts in the mailbox totals but not among the unread. It mentions the
// budget in its body and not in its subject, which separates the two search scopes.
const ScriptedMailMessage standup{"20260313083000.41A7@work.example",
                                  "Priya Raman <priya@work.example>",
                                  "Standup notes",
                                  standupBody,
                                  "2026-03-13T08:30:00Z",
                                  true,
                                  {"ann@work.example"}};
// Unread and filed in two mailboxes of Work, so it tests that gathered answers give a message
// once. Its subject and its body both hold "budget", so both search scopes find it.
const ScriptedMailMessage approval{"CAF+budget=Q3@mail.work.example",
                                   "Finance <finance@work.example>",
                                   "Budget approval needed",
                                   "Please approve the Q3 budget before noon. The budget sheet is attached.",
                                   "2026-03-14T07:45:00Z",
                                   false,
                                   {"ann@work.example", "lee@work.example"}};
// The third field is the subject, here the text the script runner gives for no value. The tools
// are expected to answer it as an empty subject.
const ScriptedMailMessage ping{"ping.7731@work.example", "Lee <lee@work.example>",
                               "missing value",          "Ping",
                               "2026-03-12T16:00:00Z",   false,
                               {"ann@work.example"}};
// Its subject has a dash outside ASCII, and it sits in Work's Archive, the mailbox that shares its
// name with the one of no account.
const ScriptedMailMessage figures{"fy2025-final@work.example",  "Finance <finance@work.example>",
                                  "FY2025 budget \u2014 final", "Final figures for last year's budget.",
                                  "2026-02-01T10:00:00Z",       true,
                                  {"ann@work.example"}};
// The repeated sentence is 20 characters, so 205 of them make a body of 4100, just over the 4000
// at which a read is expected to cut.
const ScriptedMailMessage draft{"draft-0042@work.example", "Ann Lee <ann@work.example>",
                                "Draft: final numbers",    repeated("Revenue line items. ", 205),
                                "2026-03-10T22:30:00Z",    false,
                                {"cfo@work.example"}};
// The date already carries the +01:00 offset, unlike those ending in Z, so both forms have to be
// parsed. It is 08:00 UTC, fifteen minutes after the approval at 07:45 UTC, which makes it the
// newest message.
const ScriptedMailMessage dinner{"CAJ+dinner=sunday@mail.home.example",
                                 "Mum <mum@home.example>",
                                 "Dinner on Sunday?",
                                 dinnerBody,
                                 "2026-03-14T09:00:00+01:00",
                                 false,
                                 {"ann@home.example", "dad@home.example"}};
const ScriptedMailMessage photos{"photos.0309@home.example",  "Dad <dad@home.example>",
                                 "Photos from the weekend",   "Here are the photos from the lake.",
                                 "2026-03-09T12:00:00+01:00", true,
                                 {"ann@home.example"}};
// The one message outside the accounts. Being unread, it also shows that mail of no account is
// gathered, and that its answer has no account key.
const ScriptedMailMessage order{"order-5521@shop.example",
                                "Shop <orders@shop.example>",
                                "Your receipt",
                                "Thank you for your order #5521.",
                                "2026-01-05T14:20:00Z",
                                false,
                                {"ann@home.example"}};

/// Mail's mailboxes: "Archive" of no account and of Work; "INBOX" of both accounts; the approval also
/// filed in Projects, whose nested mailbox has a hostile name.
ScriptedMailContents mailContents() {
    // Work comes before Home, and that order decides which INBOX is meant when no account is
    // named. The six mailboxes hold nine entries but eight different messages, because the
    // approval is there twice.
    return {{{"Archive", {order}, {}}},
            {{work,
              {{"INBOX", {standup, approval, ping}, {}},
               {"Archive", {figures}, {}},
               {"Projects", {approval}, {{drafts, {draft}, {}}}}}},
             {home, {{"INBOX", {dinner, photos}, {}}}}}};
}

/// A message's header as the tools answer it; `date` in the zone of the run.
json header(const ScriptedMailMessage& message, std::optional<std::string> account,
            const std::string& mailbox, const std::string& date) {
    json out = {{"date", date},       {"from", message.sender}, {"id", message.id},
                {"mailbox", mailbox}, {"read", message.read},   {"subject", message.subject}};
    // A message of no account is answered without the key; a null or an empty string there would
    // make the comparison fail.
    if (account) {
        out["account"] = *account;
    }
    return out;
}

// The same instants as the messages' own dates, one hour later on the clock for those in UTC:
// 08:30Z becomes 09:30+01:00. They must be changed along with the messages above.
const std::string standupDate = "2026-03-13T09:30:00+01:00";
const std::string approvalDate = "2026-03-14T08:45:00+01:00";
const std::string pingDate = "2026-03-12T17:00:00+01:00";
const std::string figuresDate = "2026-02-01T11:00:00+01:00";
const std::string draftDate = "2026-03-10T23:30:00+01:00";
const std::string dinnerDate = "2026-03-14T09:00:00+01:00";
const std::string photosDate = "2026-03-09T12:00:00+01:00";
const std::string orderDate = "2026-01-05T15:20:00+01:00";

json pingHeader(std::optional<std::string> account) {
    json out = header(ping, std::move(account), "INBOX", pingDate);
    out["subject"] = ""; // Mail's "missing value"
    return out;
}

json withSnippet(json hit, const std::string& snippet) {
    hit["snippet"] = snippet;
    return hit;
}

const std::string automationDenied =
    "Quorvel is not allowed to control Mail. Click the Quorvel icon in the system tray (or in the \"Quorvel "
    "status\" window where there is no tray), choose Settings, and switch Mail off and on again to ask once "
    "more. Then try again.";

// ---- Messages ---------------------------------------------------------------------------------------------

constexpr std::int64_t nanos = 1'000'000'000;

// Conversations are addressed by these ids. The direct and group ones are iMessage chats, while
// the SMS one belongs to a number that also has an iMessage handle, so the service has to come
// from the chat and not from the number.
const std::string direct = "iMessage;-;+447700900123";
const std::string group = "iMessage;+;chat884422";
const std::string sms = "SMS;-;+33612345678";
const std::string groupName = "Ski trip \u26F7";

// The last digits rise with the sending time, from the SMS at 01 to the late note at 07, which
// makes a wrong order easy to see in a failed comparison.
const std::string smsCode = "6E0B1F9A-2C4D-4E8F-A1B3-5C7D9E0F1A01";
const std::string chalet = "6E0B1F9A-2C4D-4E8F-A1B3-5C7D9E0F1A02";
const std::string party = "6E0B1F9A-2C4D-4E8F-A1B3-5C7D9E0F1A03";
const std::string pickup = "6E0B1F9A-2C4D-4E8F-A1B3-5C7D9E0F1A04";
const std::string schoolNote = "6E0B1F9A-2C4D-4E8F-A1B3-5C7D9E0F1A05";
const std::string photo = "6E0B1F9A-2C4D-4E8F-A1B3-5C7D9E0F1A06";
const std::string lateNote = "6E0B1F9A-2C4D-4E8F-A1B3-5C7D9E0F1A07";

// Capital accented letters here and small ones in the next text. Folding ASCII letters alone would
// leave each query finding just one of the two.
const std::string pickupText = "Oui ! Sortie d'\u00C9COLE \u00E0 17h \U0001F697";
const std::string schoolText = "l'\u00E9cole ferme \u00E0 midi samedi";

/// One message as the tools answer it; no "text" key when it has none.
json record(const std::string& id, const std::string& conversation, const std::string& conversationName,
            const std::string& sender, const std::string& sentAt, std::optional<std::string> text) {
    // `fromMe` is derived from the sender, so an expected record cannot contradict itself: "me"
    // stands for the user, any other sender is a handle.
    json out = {{"conversationID", conversation},
                {"conversationName", conversationName},
                {"fromMe", sender == "me"},
                {"id", id},
                {"sender", sender},
                {"sentAt", sentAt}};
    if (text) {
        out["text"] = *text;
    }
    return out;
}

const json partyJSON = record(party, direct, "+447700900123", "+447700900123", "2026-03-13T18:45:00+01:00",
                              "Are we still on for \u00C9lodie's party?");
const json pickupJSON =
    record(pickup, direct, "+447700900123", "me", "2026-03-13T18:50:30+01:00", pickupText);
// A message without readable text is still listed, with its sender and time; just the text key is
// absent.
const json photoJSON =
    record(photo, direct, "+447700900123", "+447700900123", "2026-03-14T09:05:00+01:00", std::nullopt);
const json schoolJSON =
    record(schoolNote, group, groupName, "+33612345678", "2026-03-14T08:15:00+01:00", schoolText);
const json chaletJSON = record(chalet, group, groupName, "zoe@example.com", "2026-03-12T21:00:00+01:00",
                               "Chalet booked: 50% deposit paid");

// The chat has no display name, so its identifier serves as the name. The count of three includes
// the photo, and the photo's time is the last activity.
const json directConversation = {{"id", direct},
                                 {"lastMessageAt", "2026-03-14T09:05:00+01:00"},
                                 {"messageCount", 3},
                                 {"name", "+447700900123"},
                                 {"participants", {"+447700900123"}},
                                 {"service", "iMessage"}};
// The participants are expected with the phone number before zoe, although the chat is given zoe
// first and her handle was created earlier. Neither of those orders would satisfy the comparison.
const json groupConversation = {
    {"id", group},       {"lastMessageAt", "2026-03-14T08:15:00+01:00"},        {"messageCount", 2},
    {"name", groupName}, {"participants", {"+33612345678", "zoe@example.com"}}, {"service", "iMessage"}};
// This chat's display name is an empty string rather than absent, and the expected name is the
// identifier in that case too.
const json smsConversation = {{"id", sms},
                              {"lastMessageAt", "2025-12-24T19:00:00+01:00"},
                              {"messageCount", 1},
                              {"name", "+33612345678"},
                              {"participants", {"+33612345678"}},
                              {"service", "SMS"}};

// ---- Fixture ----------------------------------------------------------------------------------------------

class MailMessagesToolsTest : public EndToEndTest {
protected:
    // Builds the whole chain in order of need: the database and its grant, then the services over
    // the doubles, then the application, and last the bridge that connects to it. Members with
    // initialisers, such as `mail`, `defaults` and `chatPath`, are ready before this body runs.
    MailMessagesToolsTest() {
        // The folders must exist first, because SQLite creates a database file but not the
        // directories above it.
        std::filesystem::create_directories(folder.file("home/Library/Messages"));
        chatDatabase = std::make_unique<testing::ChatDatabaseBuilder>(
            chatPath, testing::ChatDatabaseBuilder::Journal::writeAheadLog);
        fillChatDatabase();
        // The user's pick of chat.db, kept as a grant in the defaults.
        MessagesDatabaseBookmark(defaults).remember(chatPath);

        // Starts from the shared in-memory services and replaces two of them, so the mail and
        // messages tools run on their real adapters while the rest stays in memory.
        AppEnvironment::Services services = doubles->services();
        // The service takes its time from the fixture, which lets a test age the body index by
        // setting `clockSeconds`. The lambda holds `this`, so the service must not be used after
        // the fixture is gone.
        services.mail = std::make_shared<MailService>(
            std::make_shared<AppleScriptMailAdapter>(doubles->mainQueue, mail, mailApplication),
            [this] { return now(); });
        // This second bookmark object shares the defaults with the one that remembered the path,
        // and that is how the grant reaches the adapter.
        services.messages = std::make_shared<MessagesService>(
            std::make_shared<SQLiteMessagesAdapter>(std::make_shared<MessagesDatabaseBookmark>(defaults)));
        app = std::make_unique<TestApplication>(socketPath, std::move(services),
                                                std::make_shared<AllGrantedStore>(), doubles);
        // The application has to be started before the bridge process, which talks to it through
        // the socket.
        app->start();
        bridge = startBridge();
        // Request 0 is the handshake; tool calls then count from 1. It is an EXPECT because an
        // ASSERT returns from its function with a value-less return that constructors do not
        // support in GoogleTest.
        EXPECT_TRUE(bridge->initialize(0).contains("result"));
    }
    // Closing the input is what tells the bridge to finish, so it must come before the wait. The
    // body runs while the application and the doubles are still alive, as members are destroyed
    // after it.
    ~MailMessagesToolsTest() override {
        bridge->process().closeInput();
        EXPECT_EQ(bridge->process().waitForExit(), 0);
        EXPECT_EQ(bridge->process().error(), "");
        // Makes a changed adapter script fail the test that ran it, even if that test expected an
        // error from the tool anyway. Scripts that got an interposed outcome are not covered,
        // because they skip recognition.
        EXPECT_EQ(mail->unrecognized(), std::vector<std::string>{}) << "scripts Mail would not know";
    }

    // Handles come first, then chats, then messages, since each step needs the row ids the one
    // before returned. Display names are given in three forms: absent, set and empty.
    void fillChatDatabase() {
        testing::ChatDatabaseBuilder& db = *chatDatabase;
        const auto uk = db.handle("+447700900123", "iMessage");
        // Kept in a member, like the two chats, because a test later adds a message from her.
        zoe = db.handle("zoe@example.com", "iMessage");
        const auto fr = db.handle("+33612345678", "iMessage");
        const auto frSMS = db.handle("+33612345678", "SMS");
        directChat = db.chat(direct, "+447700900123", std::nullopt, "iMessage", {uk});
        groupChat = db.chat(group, "chat884422", groupName, "iMessage", {zoe, fr});
        const auto smsChat = db.chat(sms, "+33612345678", "", "SMS", {frSMS});

        // Older rows store seconds since 2001, newer ones nanoseconds.
        db.message(smsChat, smsCode, "Votre code : 4417", std::nullopt, 788292000, false, frSMS);
        // In nanoseconds the value is about 7.95e17, well within 64 signed bits. It stands for
        // 20:00 UTC on 12 March 2026, which is 21:00 in the zone of the run.
        db.message(groupChat, chalet, "Chalet booked: 50% deposit paid", std::nullopt, 795038400 * nanos,
                   false, zoe);
        // Stored in seconds, in the same conversation as rows in nanoseconds, so the unit has to
        // be told from the value and not from the chat. Read as nanoseconds, 795116700 would be
        // less than one second after the start of 2001.
        db.message(directChat, party, "Are we still on for \u00C9lodie's party?", std::nullopt, 795116700,
                   false, uk);
        // The text column is empty and the words are in the archived body alone, so both search
        // and read have to decode it. Handle 0 with the from-me flag is what is answered as the
        // sender "me".
        db.message(directChat, pickup, std::nullopt, testing::ChatDatabaseBuilder::archivedBody(pickupText),
                   795117030 * nanos, true, 0);
        db.message(groupChat, schoolNote, schoolText, std::nullopt, 795165300 * nanos, false, fr);
        // A photo: neither text nor a body.
        db.message(directChat, photo, std::nullopt, std::nullopt, 795168300 * nanos, false, uk);
    }

    // The starting instant is fixed and moves only when a test sets `clockSeconds`, so ages in the
    // answers are exact. The counter is atomic, so a test can set it while the application reads
    // it.
    Instant now() const { return InMemoryServices::now + std::chrono::seconds(clockSeconds.load()); }

    /// Calls the tool and returns its answer parsed; a failed call fails the test and gives null.
    json call(const std::string& tool, json arguments = json::object()) {
        const json answer = bridge->callTool(++lastID, tool, std::move(arguments));
        // Two kinds of failure are caught: a protocol error, which has no result at all, and a
        // tool's own error, which has a result marked as one.
        if (!answer.contains("result") || answer["result"]["isError"] != false) {
            ADD_FAILURE() << tool << ": " << answer.dump();
            return nullptr;
        }
        // A tool's answer is JSON carried as text inside the JSON of the reply, hence the second
        // parse.
        return json::parse(resultText(answer));
    }

    /// Calls the tool expecting an error result; returns its text.
    std::string failure(const std::string& tool, json arguments = json::object()) {
        const json answer = bridge->callTool(++lastID, tool, std::move(arguments));
        // A protocol error does not count as the expected failure; the tool itself must have
        // answered with an error. The empty string returned then makes the caller's comparison
        // fail as well.
        if (!answer.contains("result") || answer["result"]["isError"] != true) {
            ADD_FAILURE() << tool << " did not fail: " << answer.dump();
            return {};
        }
        return resultText(answer);
    }

    // The test keeps a pointer to the same object the adapter runs its scripts on, so it can queue
    // outcomes and read the log while the application is working.
    std::shared_ptr<ScriptedMail> mail = std::make_shared<ScriptedMail>(mailContents());
    std::shared_ptr<CountingMailApplication> mailApplication = std::make_shared<CountingMailApplication>();
    std::atomic<std::int64_t> clockSeconds{0};

    const std::string chatPath = folder.file("home/Library/Messages/chat.db");
    std::unique_ptr<testing::ChatDatabaseBuilder> chatDatabase;
    std::int64_t directChat = 0;
    std::int64_t groupChat = 0;
    std::int64_t zoe = 0;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();

    // Declared after the doubles, the clock and the database, and so destroyed before them. Moving
    // it up would leave its services with a clock whose fixture members are already gone.
    std::unique_ptr<TestApplication> app;
    std::unique_ptr<BridgeClient> bridge;
    int lastID = 0;
};

// ---- Mail tools -------------------------------------------------------------------------------------------

TEST_F(MailMessagesToolsTest, MailboxesOfEveryAccountAndOfNoneByNameThenAccount) {
    // Mail's own order is no account, Work, Home, so this order has to come from sorting: no
    // account before Work for Archive, Home before Work for INBOX. The nested mailbox appears on
    // the same level as the others. The unread counts add up to 6, since the approval counts in
    // both its mailboxes.
    EXPECT_EQ(call("mail_mailboxes"),
              (json{{"count", 6},
                    {"mailboxes",
                     {{{"messages", 1}, {"name", "Archive"}, {"unread", 1}},
                      {{"account", work}, {"messages", 1}, {"name", "Archive"}, {"unread", 0}},
                      {{"account", home}, {"messages", 2}, {"name", "INBOX"}, {"unread", 1}},
                      {{"account", work}, {"messages", 3}, {"name", "INBOX"}, {"unread", 2}},
                      {{"account", work}, {"messages", 1}, {"name", "Projects"}, {"unread", 1}},
                      {{"account", work}, {"messages", 1}, {"name", drafts}, {"unread", 1}}}}}));
    // One script lists everything, with no further script per account or mailbox.
    EXPECT_EQ(mail->sources(), std::vector<std::string>{ScriptedMail::mailboxListScript()});
    EXPECT_EQ(mailApplication->launches, 0) << "Mail was running";
}

TEST_F(MailMessagesToolsTest, ListOneMailboxNewestFirst) {
    // Without an account, the first account's INBOX, named as if it had been.
    const json first = {{"account", work},
                        {"count", 3},
                        {"mailbox", "INBOX"},
                        {"messages",
                         {header(approval, work, "INBOX", approvalDate),
                          header(standup, work, "INBOX", standupDate), pingHeader(work)}},
                        {"totalMessages", 3},
                        {"truncated", false}};
    // The mailbox holds standup, approval, ping in that order, so newest first takes a real sort.
    // The answer names the account and mailbox that were chosen for the caller.
    EXPECT_EQ(call("mail_list"), first);
    EXPECT_EQ(call("mail_list", {{"account", work}}), first);
    // The limit shortens the list but not the total: one of two messages is given, and `truncated`
    // says so.
    EXPECT_EQ(call("mail_list", {{"account", home}, {"limit", 1}}),
              (json{{"account", home},
                    {"count", 1},
                    {"mailbox", "INBOX"},
                    {"messages", {header(dinner, home, "INBOX", dinnerDate)}},
                    {"totalMessages", 2},
                    {"truncated", true}}));
    // Reaches a nested mailbox by its bare name, with quotes and a backslash that must survive the
    // request, the script literal and the answer.
    EXPECT_EQ(call("mail_list", {{"mailbox", drafts}, {"account", work}}),
              (json{{"account", work},
                    {"count", 1},
                    {"mailbox", drafts},
                    {"messages", {header(draft, work, drafts, draftDate)}},
                    {"totalMessages", 1},
                    {"truncated", false}}));
    EXPECT_EQ(failure("mail_list", {{"mailbox", "Nowhere"}}),
              "There is no mailbox named \"Nowhere\". Mailbox names come from mail_mailboxes.");
    // The mailbox name exists elsewhere, yet the unknown account is what gets reported, because
    // that is the part the caller has to correct.
    EXPECT_EQ(failure("mail_list", {{"mailbox", "INBOX"}, {"account", "Nobody"}}),
              "There is no mail account named \"Nobody\". Account names come from mail_mailboxes.");
    EXPECT_EQ(failure("mail_list", {{"account", "Nobody"}}),
              "There is no mail account named \"Nobody\". Account names come from mail_mailboxes.");
    // Both names exist but not together, which calls for a third sentence naming both.
    EXPECT_EQ(failure("mail_list", {{"mailbox", drafts}, {"account", home}}),
              "The mail account \"" + home + "\" has no mailbox named \"" + drafts +
                  "\". Mailbox names come from mail_mailboxes.");
}

TEST_F(MailMessagesToolsTest, ReadFindsTheMessageInTheMailboxThatHoldsIt) {
    // In the second account's INBOX: looked up in that account, not in the first one's INBOX.
    EXPECT_EQ(call("mail_read", {{"id", dinner.id}}),
              (json{{"message",
                     {{"account", home},
                      {"body", dinnerBody},
                      {"bodyLength", 67},
                      {"bodyTruncated", false},
                      {"date", dinnerDate},
                      {"deeplink", "message://%3CCAJ%2Bdinner%3Dsunday@mail.home.example%3E"},
                      {"from", "Mum <mum@home.example>"},
                      {"id", dinner.id},
                      {"mailbox", "INBOX"},
                      {"read", false},
                      {"subject", "Dinner on Sunday?"},
                      {"to", {"ann@home.example", "dad@home.example"}}}}}));

    // In the Archive of no account, which Work's Archive must not shadow.
    const json receipt = call("mail_read", {{"id", order.id}});
    // `call` gives null after a failure, and the lookups below would have undefined behaviour on a
    // const null value, so the test stops here.
    ASSERT_TRUE(receipt.is_object());
    EXPECT_FALSE(receipt["message"].contains("account")) << receipt.dump();
    EXPECT_EQ(receipt["message"]["mailbox"], "Archive");
    EXPECT_EQ(receipt["message"]["body"], order.content);

    // A long body through its hostile mailbox and account named in full: cut to 4000 characters.
    const json drafted = call("mail_read", {{"id", draft.id}, {"mailbox", drafts}, {"account", work}});
    ASSERT_TRUE(drafted.is_object());
    // 200 repetitions of 20 characters are exactly 4000, so the cut falls at the end of a
    // sentence. The length in the next check is that of the whole body, not of the part returned.
    EXPECT_EQ(drafted["message"]["body"], repeated("Revenue line items. ", 200));
    EXPECT_EQ(drafted["message"]["bodyLength"], 4100);
    EXPECT_EQ(drafted["message"]["bodyTruncated"], true);
    EXPECT_EQ(drafted["message"]["account"], work);
    EXPECT_EQ(drafted["message"]["mailbox"], drafts);
    // The angle brackets around the id are percent-encoded, while the hyphen and the @ stay as
    // they are. In the dinner link above, + and = are encoded too.
    EXPECT_EQ(drafted["message"]["deeplink"], "message://%3Cdraft-0042@work.example%3E");

    const std::string unknown = "No message has the id \"nope@nowhere.example\". Ids come from mail_list and "
                                "mail_search results.";
    EXPECT_EQ(failure("mail_read", {{"id", "nope@nowhere.example"}}), unknown);
    // Mail's INBOX of Work does not hold the Home message: the answer says where it is.
    const std::string inHome = "has no message with the id \"" + dinner.id +
                               "\"; it is in the mailbox \"INBOX\" of the account \"" + home + "\".";
    EXPECT_EQ(failure("mail_read", {{"id", dinner.id}, {"mailbox", "INBOX"}, {"account", work}}),
              "The mailbox \"INBOX\" of the account \"" + work + "\" " + inHome);
    // With no mailbox in the request, the sentence speaks of the account alone but still tells
    // where the message is.
    EXPECT_EQ(failure("mail_read", {{"id", dinner.id}, {"account", work}}),
              "The account \"" + work + "\" " + inHome);
}

TEST_F(MailMessagesToolsTest, UnreadGathersEveryMailboxOnceNewestFirst) {
    // The approval appears once, under INBOX, although it is also unread in Projects. The order
    // runs across accounts by time, with the message of no account last because it dates from
    // January.
    const json all = {header(dinner, home, "INBOX", dinnerDate),
                      header(approval, work, "INBOX", approvalDate), pingHeader(work),
                      header(draft, work, drafts, draftDate),
                      header(order, std::nullopt, "Archive", orderDate)};
    // The total is 5 here against the 6 that the mailbox counts add up to, as it counts messages
    // and not their copies.
    EXPECT_EQ(call("mail_unread"),
              (json{{"count", 5}, {"messages", all}, {"totalUnread", 5}, {"truncated", false}}));
    EXPECT_EQ(call("mail_unread", {{"limit", 2}}),
              (json{{"count", 2}, {"messages", {all[0], all[1]}}, {"totalUnread", 5}, {"truncated", true}}));
    // Both Archives: only the one of no account has unread mail.
    EXPECT_EQ(call("mail_unread", {{"mailbox", "Archive"}}), (json{{"count", 1},
                                                                   {"mailbox", "Archive"},
                                                                   {"messages", {all[4]}},
                                                                   {"totalUnread", 1},
                                                                   {"truncated", false}}));
    EXPECT_EQ(failure("mail_unread", {{"mailbox", "Nowhere"}}),
              "There is no mailbox named \"Nowhere\". Mailbox names come from mail_mailboxes.");
}

TEST_F(MailMessagesToolsTest, HeaderSearchInSubjectsThenSenders) {
    // The query is in capitals and the subjects are not, so case must not matter. The standup and
    // dinner messages have the word in their bodies only and must stay out.
    EXPECT_EQ(call("mail_search", {{"query", "BUDGET"}}),
              (json{{"count", 2},
                    {"messages",
                     {header(approval, work, "INBOX", approvalDate),
                      header(figures, work, "Archive", figuresDate)}},
                    {"query", "BUDGET"},
                    {"scope", "headers"},
                    {"totalMatches", 2},
                    {"truncated", false}}));
    // A mailbox name without an account covers the INBOX of both accounts. The figures drop out
    // because they are in an Archive.
    EXPECT_EQ(call("mail_search", {{"query", "budget"}, {"scope", "headers"}, {"mailbox", "INBOX"}}),
              (json{{"count", 1},
                    {"mailbox", "INBOX"},
                    {"messages", {header(approval, work, "INBOX", approvalDate)}},
                    {"query", "budget"},
                    {"scope", "headers"},
                    {"totalMatches", 1},
                    {"truncated", false}}));
    // Matches inside the sender's address; the subject holds no such text.
    EXPECT_EQ(call("mail_search", {{"query", "mum@home"}}),
              (json{{"count", 1},
                    {"messages", {header(dinner, home, "INBOX", dinnerDate)}},
                    {"query", "mum@home"},
                    {"scope", "headers"},
                    {"totalMatches", 1},
                    {"truncated", false}}));
    EXPECT_EQ(failure("mail_search", {{"query", "budget"}, {"scope", "body"}}),
              "\"body\" is not a search scope; use \"headers\" (subject and sender) or \"content\" (message "
              "bodies).");
}

TEST_F(MailMessagesToolsTest, ContentSearchOverTheBodyIndexAndItsRebuild) {
    // Nine entries are read but eight are indexed, the approval's two copies being one message.
    EXPECT_EQ(call("mail_index"), (json{{"buildSeconds", 0}, {"indexedMessages", 8}, {"totalMessages", 9}}));
    // The list of mailboxes, then headers and bodies of each of the six.
    const std::size_t buildScripts = mail->sources().size();
    EXPECT_EQ(buildScripts, 13u);

    // The index was built at second 0 of the test clock, so the searches that follow must report
    // an age of 42 seconds.
    clockSeconds = 42;
    const json dinnerHit =
        withSnippet(header(dinner, home, "INBOX", dinnerDate),
                    "Caf\u00E9 \u00E0 19h ? Bring the budget spreadsheet for the trip. Love, Mum "
                    "\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const json approvalHit = withSnippet(header(approval, work, "INBOX", approvalDate), approval.content);
    // The snippet keeps 80 characters before "budget" and 80 after it, with line breaks turned
    // into spaces, and so cuts through "Tuesday" and "covers". An ellipsis marks each cut side.
    // The other three hits have shorter bodies and come back whole.
    const json standupHit = withSnippet(
        header(standup, work, "INBOX", standupDate),
        "\u2026uesday; QA signed off on the installer and the migration notes. - The quarterly budget review "
        "moves to Friday at 10:00 in room 4B. - Priya is out next week; Lee cover\u2026");
    const json figuresHit = withSnippet(header(figures, work, "Archive", figuresDate), figures.content);
    // Hits are ordered by date and not by how often the word occurs; the approval has it twice and
    // still follows the dinner. The coverage repeats the index's own counts so the caller can
    // judge how complete the answer is.
    EXPECT_EQ(call("mail_search", {{"query", "budget"}, {"scope", "content"}}),
              (json{{"count", 4},
                    {"coverage", {{"ageSeconds", 42}, {"indexedMessages", 8}, {"totalMessages", 9}}},
                    {"messages", {dinnerHit, approvalHit, standupHit, figuresHit}},
                    {"query", "budget"},
                    {"scope", "content"},
                    {"totalMatches", 4},
                    {"truncated", false}}));
    // Three of the four hits are in an INBOX, and the limit then keeps two. The coverage is
    // unchanged because it describes the whole index and not the mailbox searched.
    EXPECT_EQ(
        call("mail_search", {{"query", "budget"}, {"scope", "content"}, {"mailbox", "INBOX"}, {"limit", 2}}),
        (json{{"count", 2},
              {"coverage", {{"ageSeconds", 42}, {"indexedMessages", 8}, {"totalMessages", 9}}},
              {"mailbox", "INBOX"},
              {"messages", {dinnerHit, approvalHit}},
              {"query", "budget"},
              {"scope", "content"},
              {"totalMatches", 3},
              {"truncated", true}}));
    // Both searches were answered from the index, so not one more script reached Mail.
    EXPECT_EQ(mail->sources().size(), buildScripts) << "a young index is reused";

    // Five minutes on, the index is rebuilt before searching.
    clockSeconds = 342;
    // By now the index is 342 seconds old, which is past the age at which it is reused, and the
    // age of 0 shows the search ran on the new one. The two words must stand together: the other
    // bodies with "budget" do not match.
    EXPECT_EQ(call("mail_search", {{"query", "Budget REVIEW"}, {"scope", "content"}}),
              (json{{"count", 1},
                    {"coverage", {{"ageSeconds", 0}, {"indexedMessages", 8}, {"totalMessages", 9}}},
                    {"messages", {standupHit}},
                    {"query", "Budget REVIEW"},
                    {"scope", "content"},
                    {"totalMatches", 1},
                    {"truncated", false}}));
    // A rebuild runs the full set again, 13 scripts on top of the first 13, rather than asking for
    // changes.
    EXPECT_EQ(mail->sources().size(), 2 * buildScripts);
}

TEST_F(MailMessagesToolsTest, ScriptFailuresAnswerWithTheirSentence) {
    struct Case {
        const char* name;
        std::vector<ScriptOutcome> outcomes;
        std::string sentence;
        int launches;
    };
    // Two kinds of cases. An error saying Mail is not running (-600 or -609) has it started and
    // the script run once more, so those cases queue two outcomes and expect one launch. The
    // others are final at once: a refusal gets the settings sentence, the rest quote the error's
    // message, or its number, or "unknown" when it has neither.
    const std::vector<Case> cases = {
        {"automation denied",
         {ScriptOutcome::failure(ScriptError{-1743, "Not authorized to send Apple events to Mail."})},
         automationDenied,
         0},
        {"denied once Mail was started",
         {ScriptOutcome::failure(ScriptError{-600, "Application isn\u2019t running."}),
          ScriptOutcome::failure(ScriptError{-1743, "Not authorized to send Apple events to Mail."})},
         automationDenied,
         1},
        {"timed out",
         {ScriptOutcome::failure(ScriptError{-1712, "Mail got an error: AppleEvent timed out."})},
         "Mail could not be reached: Mail got an error: AppleEvent timed out.",
         0},
        {"number without a message",
         {ScriptOutcome::failure(ScriptError{-10000, std::nullopt})},
         "Mail could not be reached: AppleScript error -10000",
         0},
        {"no number, no message",
         {ScriptOutcome::failure(ScriptError{})},
         "Mail could not be reached: AppleScript error unknown",
         0},
        {"did not compile",
         {ScriptOutcome::compileFailure()},
         "Mail could not be reached: script failed to compile",
         0},
        {"still not running after a start",
         {ScriptOutcome::failure(ScriptError{-609, "Connection is invalid."}),
          ScriptOutcome::failure(ScriptError{-600, "Application isn\u2019t running."})},
         "Mail could not be reached: Application isn\u2019t running.",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is shared by all the cases, so each starts from zero.
        mailApplication->launches = 0;
        // A case queues exactly as many outcomes as scripts should run. One too many would be left
        // for the next case; one too few would let Mail's normal answer through and `failure`
        // would report a success.
        mail->interpose(c.outcomes);
        EXPECT_EQ(failure("mail_mailboxes"), c.sentence);
        EXPECT_EQ(mailApplication->launches, c.launches);
    }
    // The same failure reaches every tool, here with the message id a read asks for.
    mail->interpose({ScriptOutcome::failure(ScriptError{-1743, std::nullopt})});
    // The error has a number but no message here, and the sentence is the same, so a refusal has
    // to be recognised by its number.
    EXPECT_EQ(failure("mail_read", {{"id", dinner.id}, {"mailbox", "INBOX"}}), automationDenied);
    mail->interpose({ScriptOutcome::failure(ScriptError{-1743, std::nullopt})});
    // A content search needs the index first, so the refusal hits the build. The call must fail as
    // a whole and not answer from an empty index.
    EXPECT_EQ(failure("mail_search", {{"query", "budget"}, {"scope", "content"}}), automationDenied);
}

TEST_F(MailMessagesToolsTest, MailThatIsNotRunningIsStartedAndAskedAgain) {
    // The scripted Mail answers whether or not this flag is set, so the launch count below is what
    // proves that Mail was started.
    mailApplication->running = false;
    EXPECT_EQ(call("mail_list", {{"account", home}})["totalMessages"], 2);
    EXPECT_EQ(mailApplication->launches, 1) << "started before the first script";

    // Mail quit in between: it is started again and the script runs once more.
    mail->interpose({ScriptOutcome::failure(ScriptError{-609, "Connection is invalid."})});
    // The flag says Mail is running by now, so it is the script's error that has to cause the
    // second start. The caller sees a normal answer and no trace of the retry.
    EXPECT_EQ(call("mail_mailboxes")["count"], 6);
    EXPECT_EQ(mailApplication->launches, 2);
    const std::vector<std::string> sources = mail->sources();
    // One script for the list, then the mailbox script twice: the failed run is logged as well.
    // The size is asserted before the elements are read.
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[1], ScriptedMail::mailboxListScript());
    EXPECT_EQ(sources[2], ScriptedMail::mailboxListScript());
}

// ---- Messages tools ---------------------------------------------------------------------------------------

TEST_F(MailMessagesToolsTest, ConversationsMostRecentlyActiveFirst) {
    // The photo, although it has no text, puts the direct conversation ahead of the group: 09:05
    // against 08:15 on the same day.
    EXPECT_EQ(call("messages_conversations"),
              (json{{"conversations", {directConversation, groupConversation, smsConversation}},
                    {"count", 3},
                    {"totalConversations", 3},
                    {"truncated", false}}));
    EXPECT_EQ(call("messages_conversations", {{"limit", 2}}),
              (json{{"conversations", {directConversation, groupConversation}},
                    {"count", 2},
                    {"totalConversations", 3},
                    {"truncated", true}}));
}

TEST_F(MailMessagesToolsTest, SearchMatchesTextAndArchivedBodiesWhateverTheirCase) {
    struct Case {
        std::string query;
        json messages;
    };
    // The percent sign and the underscore are wildcards in SQL's LIKE. As a wildcard, the
    // underscore would match any message with text in it; taken literally, it matches none.
    const std::vector<Case> cases = {
        // Upper and lower case differ outside ASCII; one text comes from an archived body.
        {"\u00C9COLE", {schoolJSON, pickupJSON}},
        {"\u00E9cole", {schoolJSON, pickupJSON}},
        {"50%", {chaletJSON}},
        {"_", json::array()},
        {"Ski trip", json::array()}, // a conversation's name, not a message's text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Without a limit, the count and the total must both equal the number of expected records,
        // so a case states its messages once. The query comes back as it was typed, not folded to
        // one case.
        EXPECT_EQ(call("messages_search", {{"query", c.query}}), (json{{"count", c.messages.size()},
                                                                       {"messages", c.messages},
                                                                       {"query", c.query},
                                                                       {"totalMatches", c.messages.size()},
                                                                       {"truncated", false}}));
    }
    // The total still counts the archived body that the limit leaves out, so matching goes on past
    // the messages returned.
    EXPECT_EQ(call("messages_search", {{"query", "\u00C9cole"}, {"limit", 1}}),
              (json{{"count", 1},
                    {"messages", {schoolJSON}},
                    {"query", "\u00C9cole"},
                    {"totalMatches", 2},
                    {"truncated", true}}));

    // A message that arrives while Messages runs is still in the write-ahead log, and is found.
    chatDatabase->message(groupChat, lateNote, "Running late, \u00C9cole closed early", std::nullopt,
                          795172800 * nanos, false, zoe);
    // The new row is stored at 09:20 UTC, later than the others, and so comes first. Its capital
    // letter is found by a small one, as for the older rows.
    EXPECT_EQ(call("messages_search", {{"query", "\u00E9cole"}}),
              (json{{"count", 3},
                    {"messages",
                     {record(lateNote, group, groupName, "zoe@example.com", "2026-03-14T10:20:00+01:00",
                             "Running late, \u00C9cole closed early"),
                      schoolJSON, pickupJSON}},
                    {"query", "\u00E9cole"},
                    {"totalMatches", 3},
                    {"truncated", false}}));
}

TEST_F(MailMessagesToolsTest, ReadOneConversationNewestFirst) {
    // The photo is listed and counted like the others, and `unreadableCount` tells the caller that
    // one message came without text.
    EXPECT_EQ(call("messages_read", {{"conversation", direct}}),
              (json{{"conversation", directConversation},
                    {"count", 3},
                    {"messages", {photoJSON, pickupJSON, partyJSON}},
                    {"totalMessages", 3},
                    {"truncated", false},
                    {"unreadableCount", 1}}));
    // The conversation's own summary is not affected by the limit; it still counts two messages.
    EXPECT_EQ(call("messages_read", {{"conversation", group}, {"limit", 1}}),
              (json{{"conversation", groupConversation},
                    {"count", 1},
                    {"messages", {schoolJSON}},
                    {"totalMessages", 2},
                    {"truncated", true},
                    {"unreadableCount", 0}}));
    EXPECT_EQ(failure("messages_read", {{"conversation", "iMessage;-;+15550000"}}),
              "No conversation has the id \"iMessage;-;+15550000\". Ids come from messages_conversations.");
}

TEST_F(MailMessagesToolsTest, ADatabaseNoLongerThereAnswersWithTheRepickSentence) {
    // Only the file goes, while the grant stays in the defaults, so the link exists but leads
    // nowhere. The test stops if the removal fails, since the calls below would then succeed.
    ASSERT_TRUE(std::filesystem::remove(chatPath));
    const std::string sentence =
        "Quorvel's link to the Messages database no longer works (the file it points at is no longer there). "
        "Click the Quorvel icon in the system tray (or in the \"Quorvel status\" window where there is no "
        "tray), choose Settings, switch Messages off and then on, and pick chat.db in the dialog that opens.";
    // The application was started while the file was there, so the loss has to be noticed at the
    // time of the call.
    EXPECT_EQ(failure("messages_conversations"), sentence);
    EXPECT_EQ(failure("messages_search", {{"query", "hello"}}), sentence);
    // This id belongs to a real conversation of the removed database. The answer must speak of the
    // lost file and not claim that the conversation is unknown.
    EXPECT_EQ(failure("messages_read", {{"conversation", direct}}), sentence);
}

} // namespace
} // namespace quorvel::e2e
