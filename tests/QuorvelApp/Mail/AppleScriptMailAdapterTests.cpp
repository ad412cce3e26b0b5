/*
 * Checks the adapter that talks to Mail through AppleScript, without Mail itself. A test queues
 * scripted outcomes, calls the adapter, then compares the exact script text it sent, the values it
 * built from the reply, or the error it raised. The fake runner and fake Mail application write to
 * one shared log, which shows the order of checks, launches and runs and the thread they happened
 * on. Outcomes are used up in the order they were queued, so they must be queued before the
 * adapter call that needs them.
 */
#include "QuorvelApp/Mail/AppleScriptMailAdapter.h"

#include "QuorvelApp/Mail/UnavailableMailApplication.h"
#include "QuorvelCore/Mail/MailAccessError.h"
#include "ThreadMainQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace quorvel {
namespace {

using platform::ScriptDescriptor;
using platform::ScriptError;
using platform::ScriptOutcome;
using ::testing::ElementsAre;

/// What happened, in order, on whichever thread: "launch", "run".
class EventLog {
public:
    // Both vectors grow under one lock, so entry i of events_ and entry i of threads_ describe the
    // same call even when several threads log.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
};

// Records each script before answering it, so the source can be checked even when the outcome is a
// failure. Outcomes are handed out first in, first out, one per run, and a retry inside the
// adapter uses up a second one.
class ScriptedRunner final : public platform::ScriptRunner {
public:
    explicit ScriptedRunner(EventLog& log)
        : log_(log) {}
    std::deque<ScriptOutcome> outcomes;
    std::vector<std::string> sources;

    ScriptOutcome run(const std::string& source) override {
        log_.add("run");
        sources.push_back(source);
        // Popping an empty deque is undefined behaviour, so a run that no test planned for gets a
        // failure instead. It has no number, so it surfaces as a "Mail could not be reached" error
        // carrying this text.
        if (outcomes.empty()) {
            return ScriptOutcome::failure(ScriptError{std::nullopt, std::string("nothing queued")});
        }
        // Copied before the pop, because front() returns a reference to the element that
        // pop_front() destroys.
        ScriptOutcome next = outcomes.front();
        outcomes.pop_front();
        return next;
    }

private:
    EventLog& log_;
};

class FakeMail final : public MailApplication {
public:
    explicit FakeMail(EventLog& log)
        : log_(log) {}
    // Set by the tests alone: launchHidden() only logs and leaves this as it was, so a test that
    // wants Mail to count as started must set it back to true.
    bool running = true;
    bool isRunning() override {
        log_.add("check");
        return running;
    }
    void launchHidden() override { log_.add("launch"); }

private:
    EventLog& log_;
};

// Every leaf in the scripted replies is text, including counts, dates and flags, so a count is
// written T("12") and a read status T("true"). The adapter has to turn them into numbers, instants
// and booleans.
ScriptDescriptor T(std::string text) {
    return ScriptDescriptor::text(std::move(text));
}
ScriptDescriptor L(std::vector<ScriptDescriptor> items) {
    return ScriptDescriptor::list(std::move(items));
}
ScriptOutcome replied(ScriptDescriptor reply) {
    return ScriptOutcome::replied(std::move(reply));
}
// The number and the message can each be absent, and the adapter words its error differently for
// each combination, so callers pass std::nullopt rather than 0 or an empty text.
ScriptOutcome failed(std::optional<std::int64_t> number, std::optional<std::string> message = std::nullopt) {
    return ScriptOutcome::failure(ScriptError{number, std::move(message)});
}

// The opening shared by the headers, bodies and message scripts. The search goes depth first: a
// mailbox is compared, then everything nested in it, before its next sibling. "my" makes the call
// go to this script's own handler rather than to Mail, and "contents of" turns the loop variable
// into the mailbox it refers to. The text stops inside an open tell block, which is why each
// script built on it must finish with "end tell".
const std::string finder = R"(on findMailbox(boxList, targetName)
    tell application "Mail"
        repeat with mb in boxList
            if (name of mb) is targetName then return contents of mb
            set nested to my findMailbox(mailboxes of mb, targetName)
            if nested is not missing value then return nested
        end repeat
    end tell
    return missing value
end findMailbox
tell application "Mail"
)";

// Asks for five parallel lists in the order id, subject, sender, date, read status. The reply
// carries no labels, so this order must match the one in which the adapter reads the columns. The
// last line closes the tell block that the shared opening leaves open.
const std::string headerLines =
    R"(    return {message id of every message of targetBox, subject of every message of targetBox, sender of every message of targetBox, date received of every message of targetBox, read status of every message of targetBox}
end tell)";

// Names that try to end the script's text literal early.
const std::string hostileMailbox = R"(Q3 "final" \ draft)";
// Holds a backslash right before a quote. Escaping only the quote would give two backslashes and a
// bare quote, which AppleScript reads as one backslash and the end of the text, leaving the rest
// to run as script. Both characters have to be escaped.
const std::string hostileAccount = R"(Me\"; do shell script "x)";

class AppleScriptMailAdapterTest : public ::testing::Test {
protected:
    // Declared first, because the runner and the fake Mail application keep references to it:
    // members are built in this order and destroyed in reverse. The adapter comes last for the
    // same reason, since it is built from the queue, the runner and the fake application.
    EventLog log;
    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>(log);
    std::shared_ptr<FakeMail> mailApp = std::make_shared<FakeMail>(log);
    mailtests::ThreadMainQueue mainQueue;
    AppleScriptMailAdapter adapter{mainQueue, runner, mailApp};

    // Returns the text of a MailAccessError, or "no error" when the call completes, so success and
    // failure can be compared in the same way. Any other exception type passes through and fails
    // the test.
    template <typename F> std::string errorOf(F&& call) {
        try {
            call();
        } catch (const MailAccessError& error) {
            return error.what();
        }
        return "no error";
    }
    ScriptDescriptor headerReply(std::vector<ScriptDescriptor> ids) {
        // Taken before ids is moved from below. The other four columns are filled to this length
        // so that all five lists stay parallel; with no ids, the reply is five empty lists, which
        // is still a valid shape.
        const std::size_t n = ids.size();
        std::vector<ScriptDescriptor> subjects(n, T("Subject")), senders(n, T("a@x")),
            dates(n, T("2026-03-14T09:00:00Z")), flags(n, T("true"));
        return L({L(std::move(ids)), L(subjects), L(senders), L(dates), L(flags)});
    }
};

TEST_F(AppleScriptMailAdapterTest, QuotingDoublesBackslashesEscapesQuotesAndWraps) {
    EXPECT_EQ(AppleScriptMailAdapter::quoted(""), "\"\"");
    EXPECT_EQ(AppleScriptMailAdapter::quoted("INBOX"), "\"INBOX\"");
    // The backslash becomes two and the quote becomes a backslash and a quote, so a\"b ends up
    // with three backslashes in front of its quote.
    EXPECT_EQ(AppleScriptMailAdapter::quoted(R"(a\"b)"), R"("a\\\"b")");
    // Line breaks, tabs and non-ASCII characters go into the literal as they are; only backslashes
    // and quotes change.
    EXPECT_EQ(AppleScriptMailAdapter::quoted("line\nbreak\t\u00E9"), "\"line\nbreak\t\u00E9\"");
}

TEST_F(AppleScriptMailAdapterTest, MailboxListScriptByteForByte) {
    runner->outcomes.push_back(replied(L({})));
    adapter.mailboxes();
    ASSERT_EQ(runner->sources.size(), 1u);
    // The comparison covers line breaks and indentation, so reindenting this literal breaks the
    // test. The walker lists a mailbox before those nested in it, and mailboxes outside any
    // account come first, with "" as their account name.
    EXPECT_EQ(runner->sources[0], R"(on walkMailboxes(boxList, acctName)
    set collected to {}
    tell application "Mail"
        repeat with mb in boxList
            set end of collected to {acctName, name of mb, count of messages of mb, unread count of mb}
            set collected to collected & (my walkMailboxes(mailboxes of mb, acctName))
        end repeat
    end tell
    return collected
end walkMailboxes
tell application "Mail"
    set boxes to my walkMailboxes(mailboxes, "")
    repeat with acct in accounts
        set boxes to boxes & (my walkMailboxes(mailboxes of acct, name of acct))
    end repeat
end tell
return boxes)");
}

TEST_F(AppleScriptMailAdapterTest, HeadersScriptWithAnAccountQuotesHostileNames) {
    runner->outcomes.push_back(replied(headerReply({})));
    adapter.headers(hostileMailbox, MailAccountScope::account(hostileAccount));
    // The "is missing value" condition inside the loop keeps the first hit: once a mailbox is
    // found, a later account of the same name cannot replace it. If the first such account lacks
    // the mailbox, the next one is still searched.
    EXPECT_EQ(runner->sources.at(0), finder + R"(    set targetBox to missing value
repeat with acct in accounts
    if (name of acct) is "Me\\\"; do shell script \"x" and targetBox is missing value then
        set targetBox to my findMailbox(mailboxes of acct, "Q3 \"final\" \\ draft")
    end if
end repeat
if targetBox is missing value then return "quorvel-no-mailbox"
)" + headerLines);
}

TEST_F(AppleScriptMailAdapterTest, HeadersScriptWithoutAnAccountSearchesAccountsThenLocalMailboxes) {
    runner->outcomes.push_back(replied(headerReply({})));
    adapter.headers(hostileMailbox, MailAccountScope::any());
    // Without a given account, the first account that has the mailbox wins, in Mail's own account
    // order. Mailboxes outside the accounts are searched only when no account had a match.
    EXPECT_EQ(runner->sources.at(0), finder + R"(    set targetBox to missing value
repeat with acct in accounts
    if targetBox is missing value then
        set targetBox to my findMailbox(mailboxes of acct, "Q3 \"final\" \\ draft")
    end if
end repeat
if targetBox is missing value then
    set targetBox to my findMailbox(mailboxes, "Q3 \"final\" \\ draft")
end if
if targetBox is missing value then return "quorvel-no-mailbox"
)" + headerLines);
}

TEST_F(AppleScriptMailAdapterTest, HeadersScriptOfAMailboxOfNoAccountLooksOnlyThere) {
    runner->outcomes.push_back(replied(headerReply({})));
    adapter.headers("Archive", MailAccountScope::none());
    // There is no loop over accounts here, so an "Archive" that exists only inside an account
    // counts as missing.
    EXPECT_EQ(runner->sources.at(0), finder + R"(    set targetBox to my findMailbox(mailboxes, "Archive")
if targetBox is missing value then return "quorvel-no-mailbox"
)" + headerLines);
}

TEST_F(AppleScriptMailAdapterTest, BodiesScriptByteForByte) {
    runner->outcomes.push_back(replied(L({L({}), L({})})));
    adapter.bodies("INBOX", MailAccountScope::account("Work"));
    // Uses the same mailbox lookup as the headers script but fetches just two parallel lists, ids
    // and contents, which is why the queued reply holds two empty lists.
    EXPECT_EQ(runner->sources.at(0), finder + R"(    set targetBox to missing value
repeat with acct in accounts
    if (name of acct) is "Work" and targetBox is missing value then
        set targetBox to my findMailbox(mailboxes of acct, "INBOX")
    end if
end repeat
if targetBox is missing value then return "quorvel-no-mailbox"
    return {message id of every message of targetBox, content of every message of targetBox}
end tell)");
}

TEST_F(AppleScriptMailAdapterTest, MessageScriptQuotesTheId) {
    runner->outcomes.push_back(replied(T("quorvel-no-message")));
    // The queued sentinel makes this call raise an error, which errorOf absorbs; only the script
    // matters here.
    errorOf([&] { adapter.message(R"(<a"b\c@x>)", "INBOX", MailAccountScope::none()); });
    // AppleScript counts items from 1, so foundAt can use 0 for "not found". Leaving the loop at
    // the first match means that the earliest message wins when several share an id.
    EXPECT_EQ(runner->sources.at(0), finder + R"(    set targetBox to my findMailbox(mailboxes, "INBOX")
if targetBox is missing value then return "quorvel-no-mailbox"
    set idList to message id of every message of targetBox
    set foundAt to 0
    repeat with i from 1 to count of idList
        if (item i of idList) is "<a\"b\\c@x>" then
            set foundAt to i
            exit repeat
        end if
    end repeat
    if foundAt is 0 then return "quorvel-no-message"
    set theMessage to message foundAt of targetBox
    return {sender of theMessage, subject of theMessage, content of theMessage, date received of theMessage, read status of theMessage, address of every to recipient of theMessage}
end tell)");
}

TEST_F(AppleScriptMailAdapterTest, MailboxListReplyIsReadInOrderWithoutRepeatsOrNamelessEntries) {
    // The first row's empty account becomes no account. The second Work INBOX is dropped and the
    // counts of the first stay, while Home's INBOX is kept because a repeat means the same account
    // and name. An unread count of "missing value" becomes 0, as do the counts absent from the
    // short Drafts row. Rows without a name, and the entry that is not a list, are skipped.
    runner->outcomes.push_back(replied(L({
        L({T(""), T("Archive"), T("12"), T("3")}),
        L({T("Work"), T("INBOX"), T("40"), T("missing value")}),
        L({T("Work"), T("INBOX"), T("1"), T("1")}),
        L({T("Home"), T("INBOX"), T("7"), T("0")}),
        L({T("Home"), T("missing value"), T("1"), T("1")}),
        L({T("Home"), T(""), T("1"), T("1")}),
        T("not a list"),
        L({T("missing value"), T("Drafts")}),
    })));
    EXPECT_THAT(adapter.mailboxes(), ElementsAre(MailboxSummary{std::nullopt, "Archive", 12, 3},
                                                 MailboxSummary{std::string("Work"), "INBOX", 40, 0},
                                                 MailboxSummary{std::string("Home"), "INBOX", 7, 0},
                                                 MailboxSummary{std::nullopt, "Drafts", 0, 0}));
}

TEST_F(AppleScriptMailAdapterTest, HeadersCarryTheMailboxAndAccountAsAsked) {
    // The columns are read across by position. The second position has an empty id, so its
    // subject, sender, date and flag are dropped with it. For id-3, "missing value" turns into an
    // empty sender, the epoch and unread. The repeated id-1 stays, unlike a repeated mailbox. The
    // first date, 09:30 at +01:00, becomes 08:30 UTC.
    runner->outcomes.push_back(replied(L({
        L({T("id-1"), T(""), T("id-3"), T("id-1")}),
        L({T("First"), T("Skipped"), T("Third"), T("Again")}),
        L({T("Ann <ann@x>"), T("x"), T("missing value"), T("Ann")}),
        L({T("2026-03-14T09:30:00+01:00"), T("x"), T("missing value"), T("2026-01-01T00:00:00Z")}),
        L({T("true"), T("false"), T("missing value"), T("false")}),
    })));
    EXPECT_THAT(
        adapter.headers("INBOX", MailAccountScope::any()),
        ElementsAre(
            MailHeader{"id-1", std::nullopt, "INBOX", "Ann <ann@x>", "First", utcInstant(2026, 3, 14, 8, 30),
                       true},
            MailHeader{"id-3", std::nullopt, "INBOX", "", "Third", instantFromUnixSeconds(0), false},
            MailHeader{"id-1", std::nullopt, "INBOX", "Ann", "Again", utcInstant(2026, 1, 1), false}));

    // The reply does not say which account it came from. The header takes the account from the
    // scope that was asked for, so the search over any account above leaves it empty.
    runner->outcomes.push_back(replied(headerReply({T("w")})));
    EXPECT_EQ(adapter.headers("INBOX", MailAccountScope::account("Work")).at(0).account,
              std::optional<std::string>("Work"));
}

TEST_F(AppleScriptMailAdapterTest, SentinelAndMisshapenRepliesBecomeErrors) {
    // The eight replies line up one to one with the eight calls below, so adding, removing or
    // moving a call means changing this list too. The misshapen ones have four lists where headers
    // need five, one where bodies need two, and five items where a message needs six. The last is
    // a text that is neither sentinel.
    runner->outcomes = {replied(T("quorvel-no-mailbox")),
                        replied(L({L({}), L({}), L({}), L({})})),
                        replied(T("quorvel-no-mailbox")),
                        replied(L({L({})})),
                        replied(T("quorvel-no-mailbox")),
                        replied(T("quorvel-no-message")),
                        replied(L({T("a"), T("b"), T("c"), T("d"), T("e")})),
                        replied(T("something else"))};
    // The message names only the mailbox, even when the request was limited to an account.
    EXPECT_EQ(errorOf([&] { adapter.headers("Lost", MailAccountScope::account("Nowhere")); }),
              "There is no mailbox named \"Lost\". Mailbox names come from mail_mailboxes.");
    EXPECT_EQ(errorOf([&] { adapter.headers("INBOX", MailAccountScope::any()); }),
              "Mail could not be reached: unexpected reply shape");
    EXPECT_EQ(errorOf([&] { adapter.bodies("Lost", MailAccountScope::any()); }),
              "There is no mailbox named \"Lost\". Mailbox names come from mail_mailboxes.");
    EXPECT_EQ(errorOf([&] { adapter.bodies("INBOX", MailAccountScope::any()); }),
              "Mail could not be reached: unexpected reply shape");
    EXPECT_EQ(errorOf([&] { adapter.message("m1", "Lost", MailAccountScope::any()); }),
              "There is no mailbox named \"Lost\". Mailbox names come from mail_mailboxes.");
    EXPECT_EQ(errorOf([&] { adapter.message("m1", "INBOX", MailAccountScope::any()); }),
              "No message has the id \"m1\". Ids come from mail_list and mail_search results.");
    EXPECT_EQ(errorOf([&] { adapter.message("m1", "INBOX", MailAccountScope::any()); }),
              "Mail could not be reached: unexpected reply shape");
    EXPECT_EQ(errorOf([&] { adapter.message("m1", "INBOX", MailAccountScope::any()); }),
              "Mail could not be reached: unexpected reply shape");
}

TEST_F(AppleScriptMailAdapterTest, BodiesKeepTheFirstContentOfAnId) {
    // Only a and b survive: the second a does not overwrite "first", the "missing value" content
    // of b becomes an empty text, and "orphan" is dropped because its id is empty.
    runner->outcomes.push_back(replied(L({L({T("a"), T("b"), T("a"), T("")}),
                                          L({T("first"), T("missing value"), T("second"), T("orphan")})})));
    const auto bodies = adapter.bodies("INBOX", MailAccountScope::any());
    EXPECT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies.at("a"), "first");
    EXPECT_EQ(bodies.at("b"), "");
}

TEST_F(AppleScriptMailAdapterTest, MessageReplyBecomesTheMessageAsAsked) {
    // The reply holds sender, subject, content, date, read status and recipients, in that order.
    // The id, account and mailbox of the result come from the call's arguments. Recipients that
    // are empty or "missing value" are left out, so four entries yield two.
    runner->outcomes.push_back(
        replied(L({T("Ann <ann@x>"), T("Plans"), T("Body\ntext"), T("2026-03-14T09:00:00Z"), T("true"),
                   L({T("b@x"), T(""), T("missing value"), T("c@x")})})));
    EXPECT_EQ(adapter.message("m1", "Later", MailAccountScope::account("Home")),
              (MailMessage{"m1",
                           std::string("Home"),
                           "Later",
                           "Ann <ann@x>",
                           {"b@x", "c@x"},
                           "Plans",
                           "Body\ntext",
                           utcInstant(2026, 3, 14, 9),
                           true}));
}

TEST_F(AppleScriptMailAdapterTest, ScriptsRunOnTheMainQueueAfterMailIsStarted) {
    mailApp->running = false;
    runner->outcomes.push_back(replied(L({})));
    adapter.mailboxes();
    EXPECT_THAT(log.events(), ElementsAre("check", "launch", "run"));
    // The log holds only the first call at this point, so this covers its check, its launch and
    // its run: all three must happen on the queue's thread, not on the test's.
    for (std::thread::id id : log.threads()) {
        EXPECT_EQ(id, mainQueue.threadId());
    }
    mailApp->running = true;
    runner->outcomes.push_back(replied(L({})));
    adapter.mailboxes();
    // The log is never cleared, so the first three entries belong to the first call. The second
    // adds only "check" and "run", since a running Mail is not launched again.
    EXPECT_THAT(log.events(), ElementsAre("check", "launch", "run", "check", "run"));
}

struct MappingCase {
    // Also becomes the end of the generated test's name, so it must be unique and made of
    // characters that GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::vector<ScriptOutcome> outcomes;
    std::string error;
    std::vector<std::string> events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MappingCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const MappingCase& c, std::ostream* out) {
    *out << c.name;
}

// Inherits the whole fixture, so each case starts with a fresh log, an empty outcome queue and a
// fake Mail that reports itself as running.
class MailScriptErrorMappingTest : public AppleScriptMailAdapterTest,
                                   public ::testing::WithParamInterface<MappingCase> {};

TEST_P(MailScriptErrorMappingTest, MapsFailuresAndRetriesOnceWhenMailIsNotRunning) {
    for (const ScriptOutcome& outcome : GetParam().outcomes) {
        runner->outcomes.push_back(outcome);
    }
    EXPECT_EQ(errorOf([&] { adapter.mailboxes(); }), GetParam().error);
    EXPECT_EQ(log.events(), GetParam().events);
}

// Copies the text at once, because what() points into a temporary that is gone after this
// statement.
const std::string denied = MailAccessError::automationDenied().what();

// Only -600 and -609 lead to a retry: Mail is launched and the same request runs once more,
// without a second check. The second outcome then decides alone. In notRunningTwice, "first" is
// discarded, "second" is reported and no third run follows. The other failures end after one run,
// and -1743 gives the denied error in either round. The reported text is the script's message if
// there is one, otherwise the number, otherwise "unknown".
INSTANTIATE_TEST_SUITE_P(MailScriptErrors, MailScriptErrorMappingTest,
                         ::testing::Values(MappingCase{"compileFailure",
                                                       {ScriptOutcome::compileFailure()},
                                                       "Mail could not be reached: script failed to compile",
                                                       {"check", "run"}},
                                           MappingCase{"noNumber",
                                                       {failed(std::nullopt, "Mail got confused")},
                                                       "Mail could not be reached: Mail got confused",
                                                       {"check", "run"}},
                                           MappingCase{"noNumberNoMessage",
                                                       {failed(std::nullopt)},
                                                       "Mail could not be reached: AppleScript error unknown",
                                                       {"check", "run"}},
                                           MappingCase{"otherNumberNoMessage",
                                                       {failed(-2753)},
                                                       "Mail could not be reached: AppleScript error -2753",
                                                       {"check", "run"}},
                                           MappingCase{"otherNumber",
                                                       {failed(-1728, "Can't get mailbox.")},
                                                       "Mail could not be reached: Can't get mailbox.",
                                                       {"check", "run"}},
                                           MappingCase{"automationDenied",
                                                       {failed(-1743, "Not authorized")},
                                                       denied,
                                                       {"check", "run"}},
                                           MappingCase{"notRunningThenReply",
                                                       {failed(-600, "not running"), replied(L({}))},
                                                       "no error",
                                                       {"check", "run", "launch", "run"}},
                                           MappingCase{"connectionLostThenDenied",
                                                       {failed(-609), failed(-1743)},
                                                       denied,
                                                       {"check", "run", "launch", "run"}},
                                           MappingCase{"notRunningTwice",
                                                       {failed(-600, "first"), failed(-600, "second")},
                                                       "Mail could not be reached: second",
                                                       {"check", "run", "launch", "run"}},
                                           MappingCase{"notRunningThenCompileFailure",
                                                       {failed(-609), ScriptOutcome::compileFailure()},
                                                       "Mail could not be reached: script failed to compile",
                                                       {"check", "run", "launch", "run"}},
                                           MappingCase{"notRunningThenNoMessage",
                                                       {failed(-600), failed(-609)},
                                                       "Mail could not be reached: AppleScript error -609",
                                                       {"check", "run", "launch", "run"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppleScriptMailAdapterOnThisSystemTest, ReportsThatMailCannotBeScripted) {
    mailtests::ThreadMainQueue mainQueue;
    AppleScriptMailAdapter adapter(mainQueue, std::make_shared<platform::UnavailableScriptRunner>(),
                                   std::make_shared<UnavailableMailApplication>());
    try {
        adapter.mailboxes();
        FAIL() << "expected an error";
    } catch (const MailAccessError& error) {
        EXPECT_EQ(error.kind(), MailAccessError::Case::unreachable);
        EXPECT_STREQ(error.what(), "Quorvel cannot reach Mail on this system.");
    }
}

} // namespace
} // namespace quorvel
