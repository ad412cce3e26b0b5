// Tool call dispatch through QuorvelMCPServer::callTool: the real services over recording adapters, so each
// case sees what the readers handed on, and the exact text of every refusal.

#include "QuorvelApp/Calendar/CalendarService.h"
#include "QuorvelApp/Contacts/ContactsService.h"
#include "QuorvelApp/Grants/FileGrantStore.h"
#include "QuorvelApp/Location/LocationService.h"
#include "QuorvelApp/Mail/MailService.h"
#include "QuorvelApp/Maps/MapsService.h"
#include "QuorvelApp/Messages/MessagesService.h"
#include "QuorvelApp/Notes/NotesService.h"
#include "QuorvelApp/Reminders/RemindersService.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Server/ToolRegistry.h"
#include "QuorvelApp/Shortcuts/ShortcutsService.h"
#include "QuorvelApp/Weather/WeatherService.h"
#include "QuorvelCore/Calendar/CalendarResponses.h"
#include "QuorvelCore/Mail/MailResponses.h"
#include "QuorvelCore/Messages/MessagesResponses.h"
#include "QuorvelCore/Reminders/RemindersResponses.h"
#include "QuorvelCore/Support/AnswerMeter.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include "ToolRefusals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <system_error>

namespace quorvel {
namespace {

using mcp::Value;
using testing::emptyText;
using testing::notAnInstant;
using testing::nullRequired;
using testing::wrongKind;

// The two fixed instants of the suite. Adapters stamp their answers with t9, and the services that
// need a present moment get t9 or t10, so no result depends on the real clock.
const Instant t9 = utcInstant(2026, 3, 14, 9, 0, 0);
const Instant t10 = utcInstant(2026, 3, 14, 10, 0, 0);

/// Counts every adapter call; when `failure` is set, every adapter call throws it. Each call is a part of its
/// answer that the answer's meter is asked for first, as an adapter copying a record asks.
struct Calls {
    int count = 0;
    std::optional<std::string> failure;

    // Counts first, then asks the meter, then fails. A call that parks in grows() or throws the
    // set failure is therefore still counted, which the parking test needs to show that the
    // adapter was reached.
    void note() {
        ++count;
        AnswerMeter::grows(1);
        if (failure) {
            throw Error(*failure);
        }
    }
};

// Keeps what the calendar service hands over. As in the other recording adapters, note() runs
// before anything is stored, so a call that fails or parks raises the count but leaves no record.
class RecordingCalendar final : public CalendarAdapter {
public:
    // Holds a reference, not a copy, so that all adapters of a test add to one count; the Calls
    // object has to outlive the adapter.
    explicit RecordingCalendar(Calls& calls)
        : calls_(calls) {}
    std::vector<std::pair<Instant, Instant>> spans;
    std::vector<EventDraft> drafts;
    std::vector<EventPatch> patches;

    // Answers with no events, since the tests look at the span that was asked for. The end is
    // exclusive: one day runs from its midnight to the next.
    std::vector<EventSummary> events(Instant start, Instant end) override {
        calls_.note();
        spans.emplace_back(start, end);
        return {};
    }
    // Echoes the draft back as a saved event and puts in "Home" where no calendar was named.
    EventSummary createEvent(const EventDraft& draft) override {
        calls_.note();
        drafts.push_back(draft);
        return {"e-new",        draft.title, draft.calendar.value_or("Home"),
                draft.start,    draft.end,   draft.isAllDay,
                draft.location, draft.notes};
    }
    // Fills what the patch leaves out from a fixed event. A patched start or end does not show in
    // the answer, so tests read those from patches.
    EventSummary updateEvent(const EventPatch& patch) override {
        calls_.note();
        patches.push_back(patch);
        return {patch.id,   patch.title.value_or("Standup"), "Home", t9, t10, false, patch.location,
                patch.notes};
    }

private:
    Calls& calls_;
};

// Records new and completed reminders. Listing raises the shared count but is not recorded here,
// so totals taken from drafts and completed leave it out.
class RecordingReminders final : public RemindersAdapter {
public:
    explicit RecordingReminders(Calls& calls)
        : calls_(calls) {}
    std::vector<ReminderDraft> drafts;
    std::vector<std::string> completed;

    // One reminder is completed and one is in another list, so that both the completed switch and
    // the list filter change which ids come back.
    std::vector<ReminderSummary> reminders() override {
        calls_.note();
        return {{"r-open", "Home", "Open", std::nullopt, std::nullopt, false, 0},
                {"r-done", "Home", "Done", std::nullopt, std::nullopt, true, 0},
                {"r-work", "Work", "Report", std::nullopt, std::nullopt, false, 0}};
    }
    // Holds the two lists that the stored reminders name, so a filter on "Home" is a filter on a
    // known list.
    std::vector<std::string> lists() override {
        calls_.note();
        return {"Home", "Work"};
    }
    ReminderSummary createReminder(const ReminderDraft& draft) override {
        calls_.note();
        drafts.push_back(draft);
        return {"r-new", draft.list.value_or("Home"), draft.title, draft.notes, draft.due, false, 0};
    }
    ReminderSummary completeReminder(const std::string& id) override {
        calls_.note();
        completed.push_back(id);
        return {id, "Home", "Open", std::nullopt, std::nullopt, true, 0};
    }

private:
    Calls& calls_;
};

// Returns the same contact whatever is asked; the query as it arrived is what the tests check.
class RecordingContacts final : public ContactsAdapter {
public:
    explicit RecordingContacts(Calls& calls)
        : calls_(calls) {}
    std::vector<std::string> queries;

    std::vector<ContactSummary> search(const std::string& query) override {
        calls_.note();
        queries.push_back(query);
        return {{"c1", "Ann Lee", std::nullopt, {"ann@example.com"}, {}}};
    }

private:
    Calls& calls_;
};

// Records reads and drafts. Listing changes the shared count only, and its two notes are what
// gives notes_list a count of 2.
class RecordingNotes final : public NotesAdapter {
public:
    explicit RecordingNotes(Calls& calls)
        : calls_(calls) {}
    std::vector<std::string> reads;
    std::vector<NoteDraft> drafts;

    std::vector<NoteListing> listNotes() override {
        calls_.note();
        return {{"n2", "Beta"}, {"n1", "Alpha"}};
    }
    NoteSummary readNote(const std::string& id) override {
        calls_.note();
        reads.push_back(id);
        return {id, "Alpha", "body"};
    }
    NoteListing createNote(const NoteDraft& draft) override {
        calls_.note();
        drafts.push_back(draft);
        return {"n-new", draft.title};
    }

private:
    Calls& calls_;
};

// Serves a single account with a 30-message inbox. Header requests are kept by mailbox name and
// body requests are counted, which tells a header search from a content search.
class RecordingMail final : public MailAdapter {
public:
    explicit RecordingMail(Calls& calls)
        : calls_(calls) {}
    std::vector<std::string> headerMailboxes;
    int bodyReads = 0;

    std::vector<MailboxSummary> mailboxes() override {
        calls_.note();
        return {{std::string("Work"), "INBOX", 30, 30}};
    }
    // Makes 30 headers, more than the default limit of 25 and fewer than the maximum of 100, so
    // default, small and large limits give different counts. Each subject holds "Report", so a
    // search for it matches the whole mailbox.
    std::vector<MailHeader> headers(const std::string& mailbox, const MailAccountScope& scope) override {
        calls_.note();
        headerMailboxes.push_back(mailbox);
        std::vector<MailHeader> all;
        for (int i = 0; i < 30; ++i) {
            all.push_back({"m" + std::to_string(i), scope.recordedAccount(), mailbox, "ann@example.com",
                           "Report " + std::to_string(i), t9 + std::chrono::minutes(i), false});
        }
        return all;
    }
    // Returns no body at all; the count of requests is enough to show that the content scope was
    // used.
    std::unordered_map<std::string, std::string> bodies(const std::string&,
                                                        const MailAccountScope&) override {
        calls_.note();
        ++bodyReads;
        return {};
    }
    MailMessage message(const std::string& id, const std::string& mailbox, const MailAccountScope&) override {
        calls_.note();
        return {id, std::nullopt, mailbox, "ann@example.com", {}, "Report", "text", t9, true};
    }

private:
    Calls& calls_;
};

// All three methods add to the same limits vector, so its size is the number of message calls and
// its values are the limits after the defaults and bounds were applied.
class RecordingMessages final : public MessagesAdapter {
public:
    explicit RecordingMessages(Calls& calls)
        : calls_(calls) {}
    std::vector<std::int64_t> limits;
    // The trailing underscore keeps this public field apart from the conversations() method, as a
    // class cannot have a data member and a function of one name.
    std::vector<std::string> conversations_;

    MessagesConversationsResult conversations(std::int64_t limit) override {
        calls_.note();
        limits.push_back(limit);
        return {};
    }
    MessagesSearchResult search(const std::string&, std::int64_t limit) override {
        calls_.note();
        limits.push_back(limit);
        return {};
    }
    // Hands back the conversation it was asked for, with no messages in it.
    MessagesReadResult messages(const std::string& conversation, std::int64_t limit) override {
        calls_.note();
        limits.push_back(limit);
        conversations_.push_back(conversation);
        return {MessagesConversation{conversation, "Ann", {"Ann"}, std::nullopt, 0, std::nullopt}, 0, {}};
    }

private:
    Calls& calls_;
};

// Records places and routes as tuples. The travel mode arrives as a TravelMode value, so a word
// the service does not know cannot get as far as routes.
class RecordingMaps final : public MapsAdapter {
public:
    explicit RecordingMaps(Calls& calls)
        : calls_(calls) {}
    std::vector<std::tuple<std::string, std::string, std::int64_t>> searches;
    std::vector<std::tuple<std::string, std::string, TravelMode>> routes;

    std::vector<PlaceSummary> searchPlaces(const std::string& query, const std::string& near,
                                           std::int64_t limit) override {
        calls_.note();
        searches.emplace_back(query, near, limit);
        return {};
    }
    RouteSummary directions(const std::string& from, const std::string& to, TravelMode mode) override {
        calls_.note();
        routes.emplace_back(from, to, mode);
        return {PlaceSummary{from}, PlaceSummary{to}, 1000, 600, {}};
    }

private:
    Calls& calls_;
};

// Records the place with the day count. weather_current asks for 0 days and weather_forecast for
// its bounded number, so the pair also tells the two tools apart.
class RecordingWeather final : public WeatherAdapter {
public:
    explicit RecordingWeather(Calls& calls)
        : calls_(calls) {}
    std::vector<std::pair<std::string, std::int64_t>> reports;

    WeatherReport report(const std::string& place, std::int64_t days) override {
        calls_.note();
        reports.emplace_back(place, days);
        return {place, WeatherConditions{t9, "Clear", 12.5, 11, 60, 9.5}, {}};
    }

private:
    Calls& calls_;
};

// Has no arguments to record, so it counts how often a fix was taken.
class RecordingLocation final : public LocationAdapter {
public:
    explicit RecordingLocation(Calls& calls)
        : calls_(calls) {}
    int fixes = 0;

    LocationFix currentLocation() override {
        calls_.note();
        ++fixes;
        return {51.5, -0.12, 65, std::string("London"), t9};
    }

private:
    Calls& calls_;
};

// Records runs by name and input. Listing is not recorded, only counted through the shared Calls.
class RecordingShortcuts final : public ShortcutsAdapter {
public:
    explicit RecordingShortcuts(Calls& calls)
        : calls_(calls) {}
    std::vector<std::pair<std::string, std::optional<std::string>>> runs;

    std::vector<ShortcutListing> shortcuts() override {
        calls_.note();
        return {{"Echo"}};
    }
    // Gives the input back as the output, so text sent to the tool can be followed into its
    // answer; no input gives no output.
    std::optional<std::string> run(const std::string& name,
                                   const std::optional<std::string>& input) override {
        calls_.note();
        runs.emplace_back(name, input);
        return input;
    }

private:
    Calls& calls_;
};

/// Switched off apps, by hand; counts the questions it is asked; can fail.
class SwitchBoard final : public GrantStore {
public:
    std::set<std::string> off;
    std::optional<std::string> failure;
    // Mutable because isEnabled is const. It goes up before a failure is thrown, so 0 means that
    // the switches were not consulted at all.
    mutable int asked = 0;

    bool isEnabled(ManagedApp app) const override {
        ++asked;
        if (failure) {
            throw Error(*failure);
        }
        // An app is on unless its raw value, such as "notes", is in the set, so an empty set
        // leaves everything on.
        return !off.contains(std::string(app.rawValue()));
    }
};

/// The arguments each tool that has required ones needs to answer.
const std::map<std::string, const char*>& neededArguments() {
    static const std::map<std::string, const char*> arguments = {
        {"calendar_events", R"({"from":"2026-03-14"})"},
        {"calendar_create_event",
         R"({"title":"T","start":"2026-03-14T09:00:00Z","end":"2026-03-14T10:00:00Z"})"},
        {"calendar_update_event", R"({"id":"e1"})"},
        {"reminders_create", R"({"title":"T"})"},
        {"reminders_complete", R"({"id":"r1"})"},
        {"contacts_search", R"({"query":"Ann"})"},
        {"notes_read", R"({"id":"n1"})"},
        {"notes_create", R"({"name":"N","body":"B"})"},
        {"mail_read", R"({"id":"m1"})"},
        {"mail_search", R"({"query":"Report"})"},
        {"messages_search", R"({"query":"x"})"},
        {"messages_read", R"({"conversation":"c1"})"},
        {"maps_search_places", R"({"query":"coffee","near":"Soho"})"},
        {"maps_directions", R"({"from":"A","to":"B"})"},
        {"weather_current", R"({"place":"Soho"})"},
        {"weather_forecast", R"({"place":"Soho"})"},
        {"shortcuts_run", R"({"name":"Echo"})"},
    };
    return arguments;
}

// Builds a fresh value at each call, which a test may change freely. A tool that is not in the
// table gets an empty object, so a new tool with required arguments needs a row there.
Value neededArgumentsOf(const std::string& tool) {
    const auto found = neededArguments().find(tool);
    return Value::parse(found == neededArguments().end() ? "{}" : found->second);
}

// The refusal for a required text whose key is not there. Empty, null and wrong-kind values have
// other wordings, which come from ToolRefusals.h.
std::string missingText(const std::string& key) {
    return "Missing required argument \"" + key + "\" (a non-empty string).";
}
// As missingText, but for a required instant, whose refusal shows the expected form.
std::string missingInstant(const std::string& key) {
    return "Missing required argument \"" + key +
           "\" (an ISO 8601 instant with offset, e.g. 2026-03-14T09:00:00Z).";
}
class DispatchTest : public ::testing::Test {
protected:
    // Sets the process to UTC for the whole suite, so that a bare date such as 2026-03-14 begins
    // at 00:00 UTC. TZ belongs to the process, so the old value is kept for the tear-down.
    static void SetUpTestSuite() {
        if (const char* tz = std::getenv("TZ")) {
            // Copied into a string at once, because the setenv call below may make the pointer
            // from getenv invalid.
            savedTZ = tz;
        }
        ::setenv("TZ", "UTC", 1);
    }
    static void TearDownTestSuite() {
        // An unset TZ is not the same as an empty one, so the optional decides between restoring
        // the value and removing the variable.
        if (savedTZ) {
            ::setenv("TZ", savedTZ->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }

    // Builds the real services over the recording adapters, which exist by now because members are
    // initialised before the constructor body runs. Services that read a clock or a zone are given
    // fixed ones.
    DispatchTest() {
        services.calendar = std::make_shared<CalendarService>(calendar, t9);
        services.reminders = std::make_shared<RemindersService>(reminders);
        services.contacts = std::make_shared<ContactsService>(contacts);
        services.notes = std::make_shared<NotesService>(notes);
        services.mail = std::make_shared<MailService>(mail, [] { return t10; });
        services.messages = std::make_shared<MessagesService>(messages);
        services.maps = std::make_shared<MapsService>(maps);
        services.weather = std::make_shared<WeatherService>(weather, [] { return TimeZone::utc(); });
        services.location = std::make_shared<LocationService>(location, [] { return TimeZone::utc(); });
        services.shortcuts = std::make_shared<ShortcutsService>(shortcuts, t10);
    }

    /// Calls `tool` with `arguments` (JSON text; nullptr for no argument map at all).
    mcp::CallToolResult call(const std::string& tool, const char* arguments = "{}") {
        // Starts without an argument map. That state differs from an empty object and stays as it
        // is when the caller passes nullptr.
        mcp::CallToolParams params{tool, std::nullopt};
        if (arguments != nullptr) {
            params.arguments = Value::parse(arguments);
        }
        // The path that nearly every test takes: the tool name, the switches, the argument checks,
        // the service and the observer, with failures turned into a result whose isError is set.
        return QuorvelMCPServer::callTool(params, services, grants, observer);
    }

    // Takes a ready value, for arguments that JSON text cannot carry, such as an infinity or a
    // string whose bytes are not UTF-8.
    mcp::CallToolResult call(const std::string& tool, const Value& arguments) {
        return QuorvelMCPServer::callTool({tool, arguments}, services, grants, observer);
    }

    /// The answer's text when the call succeeded; fails the test otherwise.
    std::string answer(const std::string& tool, const char* arguments = "{}") {
        // Uses EXPECT because the function returns a value and ASSERT needs a void one. After a
        // failed call the refusal is still returned, so a caller that goes on to parse it may
        // throw.
        const mcp::CallToolResult result = call(tool, arguments);
        EXPECT_FALSE(result.isError) << tool << " " << arguments << ": " << text(result);
        return text(result);
    }

    /// The answer parsed as JSON.
    Value json(const std::string& tool, const char* arguments = "{}") {
        return Value::parse(answer(tool, arguments));
    }

    // Answers with a note of the number when the result does not hold exactly one item, so a
    // comparison fails readably instead of indexing into an empty list.
    static std::string text(const mcp::CallToolResult& result) {
        return result.content.size() == 1 ? result.content[0].text
                                          : "(" + std::to_string(result.content.size()) + " items)";
    }

    static inline std::optional<std::string> savedTZ;

    // Has to stay above the adapters: their initialisers bind to it, and since members are
    // destroyed in reverse order it also outlives them.
    Calls calls;
    std::shared_ptr<RecordingCalendar> calendar = std::make_shared<RecordingCalendar>(calls);
    std::shared_ptr<RecordingReminders> reminders = std::make_shared<RecordingReminders>(calls);
    std::shared_ptr<RecordingContacts> contacts = std::make_shared<RecordingContacts>(calls);
    std::shared_ptr<RecordingNotes> notes = std::make_shared<RecordingNotes>(calls);
    std::shared_ptr<RecordingMail> mail = std::make_shared<RecordingMail>(calls);
    std::shared_ptr<RecordingMessages> messages = std::make_shared<RecordingMessages>(calls);
    std::shared_ptr<RecordingMaps> maps = std::make_shared<RecordingMaps>(calls);
    std::shared_ptr<RecordingWeather> weather = std::make_shared<RecordingWeather>(calls);
    std::shared_ptr<RecordingLocation> location = std::make_shared<RecordingLocation>(calls);
    std::shared_ptr<RecordingShortcuts> shortcuts = std::make_shared<RecordingShortcuts>(calls);
    // Filled in the constructor. A test may replace one service, as the note tests at the end do,
    // and the calls that follow use the new one.
    Services services;
    SwitchBoard grants;
    int successes = 0;
    // Captures this, so the counter belongs to the running test. It is optional so that a test can
    // take the observer away.
    std::optional<ToolCallObserver> observer = ToolCallObserver{[this] { ++successes; }};
};

TEST_F(DispatchTest, RefusedArgumentsAnswerWithTheirTextsBeforeAnyServiceWork) {
    struct Case {
        const char* tool;
        const char* arguments;
        std::string text;
    };
    // The text is the exact refusal, or "(answered)" where the call must succeed. Keys are matched
    // by case, so "ID" leaves "id" missing, and an array in place of the map has no named
    // arguments. Required arguments are checked in order: with the title missing, a bad start is
    // not mentioned.
    const Case cases[] = {
        {"notes_read", "{}", missingText("id")},
        {"notes_read", nullptr, missingText("id")},
        // Only an argument that is not there is missing; one that is there is what is wrong, null included.
        {"notes_read", R"({"id":""})", emptyText("id")},
        {"notes_read", R"({"id":42})", wrongKind("id", "a text", "42")},
        {"notes_read", R"({"id":null})", nullRequired("id", "a non-empty string")},
        {"mail_search", R"({"query":null,"limit":5})", nullRequired("query", "a non-empty string")},
        {"notes_create", R"({"name":null,"body":5})", nullRequired("name", "a non-empty string")},
        {"notes_create", R"({"name":"N","body":null})", nullRequired("body", "a non-empty string")},
        {"notes_read", R"({"id":true})", wrongKind("id", "a text", "true")},
        {"notes_read", R"({"id":["n1"]})", wrongKind("id", "a text", R"(["n1"])")},
        {"notes_read", R"({"id":{"value":"n1"}})", wrongKind("id", "a text", R"({"value":"n1"})")},
        {"notes_read", R"({"ID":"n1"})", missingText("id")},
        {"notes_read", "[\"n1\"]", missingText("id")},
        {"calendar_events", R"({"to":"2026-03-14"})", missingText("from")},
        {"calendar_create_event", R"({"start":"2026-03-14T09:00:00","end":"nope"})", missingText("title")},
        {"calendar_create_event",
         R"({"title":"T","start":"2026-03-14T09:00:00","end":"2026-03-14T10:00:00Z"})",
         notAnInstant("2026-03-14T09:00:00", "start")},
        {"calendar_create_event",
         R"({"title":"T","start":"2026-03-14T09:00:00.000Z","end":"2026-03-14T10:00:00Z"})",
         notAnInstant("2026-03-14T09:00:00.000Z", "start")},
        {"calendar_create_event", R"({"title":"T","start":"tomorrow at nine"})",
         notAnInstant("tomorrow at nine", "start")},
        {"calendar_create_event", R"({"title":"T","end":"2026-03-14T10:00:00Z"})", missingInstant("start")},
        {"calendar_create_event", R"({"title":"T","start":1773478800,"end":"2026-03-14T10:00:00Z"})",
         wrongKind("start", "a text", "1773478800")},
        {"calendar_create_event", R"({"title":"T","start":"2026-03-14T09:00:00Z","end":""})",
         emptyText("end")},
        {"calendar_create_event", R"({"title":"T","start":"2026-03-14T09:00:00Z","end":null})",
         nullRequired("end", "an ISO 8601 instant with offset, e.g. 2026-03-14T09:00:00Z")},
        {"calendar_create_event", R"({"title":"T","start":null,"end":"nope"})",
         nullRequired("start", "an ISO 8601 instant with offset, e.g. 2026-03-14T09:00:00Z")},
        {"calendar_create_event", R"({"title":"T","start":"2026-03-14T09:00:00Z","end":"2026-03-14T10:00Z"})",
         notAnInstant("2026-03-14T10:00Z", "end")},
        {"calendar_update_event", R"({"title":"New"})", missingText("id")},
        {"calendar_update_event", R"({"id":"e1","end":"2026-03-14 10:00:00+01:00"})",
         notAnInstant("2026-03-14 10:00:00+01:00", "end")},
        {"reminders_create", R"({"due":"2026-03-14T09:00:00Z"})", missingText("title")},
        // A required text of white space and line breaks only is refused as "" is.
        {"calendar_create_event",
         R"({"title":"   ","start":"2026-03-14T09:00:00Z","end":"2026-03-14T10:00:00Z"})",
         emptyText("title")},
        {"reminders_create", R"({"title":" \t\r\n "})", emptyText("title")},
        {"notes_create", R"({"name":"\u00a0\u3000\u2028","body":"B"})", emptyText("name")},
        {"maps_directions", R"({"from":"A","to":" "})", emptyText("to")},
        {"notes_create", R"({"name":"N","body":"\n"})", emptyText("body")},
        // A missing required argument is refused before anything after it is looked at.
        {"notes_create", R"({"body":5})", missingText("name")},
        {"reminders_create", R"({"title":"Buy milk","due":"2026-03-14"})", notAnInstant("2026-03-14", "due")},
        {"reminders_complete", "{}", missingText("id")},
        {"contacts_search", R"({"query":""})", emptyText("query")},
        {"notes_create", R"({"body":"B"})", missingText("name")},
        {"notes_create", R"({"name":"N","body":""})", emptyText("body")},
        {"mail_read", R"({"mailbox":"INBOX"})", missingText("id")},
        {"mail_search", R"({"scope":"content"})", missingText("query")},
        {"messages_search", R"({"limit":5})", missingText("query")},
        {"messages_read", R"({"limit":5})", missingText("conversation")},
        {"maps_search_places", R"({"near":"Borough Market"})", missingText("query")},
        {"maps_search_places", R"({"query":"coffee"})", missingText("near")},
        {"maps_directions", R"({"to":"B"})", missingText("from")},
        {"maps_directions", R"({"from":"A","to":" B "})", "(answered)"},
        {"notes_create", R"({"name":" x ","body":" y"})", "(answered)"},
        {"weather_current", R"({"place":7})", wrongKind("place", "a text", "7")},
        {"weather_forecast", R"({"days":3})", missingText("place")},
        {"shortcuts_run", R"({"input":"x"})", missingText("name")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + (c.arguments ? c.arguments : "(no arguments)"));
        // Taken anew for each row, because the two answered rows raise the count and a total of 0
        // would no longer hold after them.
        const int callsBefore = calls.count;
        const mcp::CallToolResult result = call(c.tool, c.arguments);
        if (c.text == "(answered)") {
            // Nothing is trimmed: a text keeps its spaces.
            EXPECT_FALSE(result.isError) << text(result);
            continue;
        }
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(text(result), c.text);
        EXPECT_EQ(calls.count, callsBefore) << "a service was reached";
    }
    // The refused rows reached no adapter, so the first route is the one from the answered row,
    // with the spaces around B kept.
    EXPECT_EQ(std::get<1>(maps->routes.at(0)), " B ");
    EXPECT_EQ(notes->drafts, (std::vector<NoteDraft>{{" x ", " y", std::nullopt}}));
    // One success for each of the two rows marked "(answered)".
    EXPECT_EQ(successes, 2);
}

TEST_F(DispatchTest, NamesOutsideTheCatalogueAreUnknownAsReceivedWithTheToolsNearThem) {
    // Makes any question to the switches fail the call with this text, so an answer about an
    // unknown tool shows that the name was looked up first.
    grants.failure = "the grant store was asked";
    const std::string none = " No tool has a name near it; tools/list lists them all.";
    // Near misses by case, by stray white space and by one letter, then names that only share a
    // word with a tool, then names with nothing in common.
    const struct {
        std::string name;
        std::string after;
    } cases[] = {
        {"Calendar_today", " The nearest is calendar_today."},
        {"calendar_today ", " The nearest is calendar_today."},
        {" calendar_today", " The nearest is calendar_today."},
        {"notes_list\n", " The nearest is notes_list."},
        {"shortcut_run", " The nearest is shortcuts_run."},
        // Without a slip of the keyboard, the tools that share a word with it, nearest first.
        {"notes_search",
         " The nearest are notes_read, contacts_search, notes_create, mail_search and notes_list."},
        {"calendar", " The nearest are calendar_today, calendar_events, calendar_create_event and "
                     "calendar_update_event."},
        {"get_weather", " The nearest are weather_current and weather_forecast."},
        {"", none},
        {"tools/list", none},
        {std::string(1000, 'x') + "_notes", " The nearest are notes_create, notes_list and notes_read."},
    };
    for (const auto& c : cases) {
        const mcp::CallToolResult result = call(c.name);
        EXPECT_TRUE(result.isError) << c.name;
        // The name is repeated exactly as it came, line break and 1000 letters included. An empty
        // name therefore gives "Unknown tool: ." followed by the sentence that no tool is near.
        EXPECT_EQ(text(result), "Unknown tool: " + c.name + "." + c.after);
    }
    EXPECT_EQ(grants.asked, 0);
    EXPECT_EQ(calls.count, 0);
    EXPECT_EQ(successes, 0);
    // dispatch throws for an unknown name, where callTool answers with an error result. Code that
    // calls dispatch directly has to catch.
    EXPECT_THROW(QuorvelMCPServer::dispatch({"Calendar_today", std::nullopt}, services), ToolArgumentError);
}

TEST_F(DispatchTest, ASwitchedOffAppAnswersWithItsSentenceWhateverTheArguments) {
    grants.off = {"notes"};
    // Asks the app for its sentence, so that the loop checks who answers; the wording itself is
    // pinned once, further down, for Calendar.
    const std::string notesOff = ManagedApp(ManagedApp::notes).disabledToolMessage();
    // The arguments are fine, missing, of the wrong kind and absent altogether. The answer is the
    // same for the four, so the switch is looked at before the arguments.
    for (const auto& [tool, arguments] :
         std::vector<std::pair<std::string, const char*>>{{"notes_list", "{}"},
                                                          {"notes_read", "{}"},
                                                          {"notes_read", R"({"id":42})"},
                                                          {"notes_create", nullptr}}) {
        const mcp::CallToolResult result = call(tool, arguments);
        EXPECT_TRUE(result.isError) << tool;
        EXPECT_EQ(text(result), notesOff) << tool;
    }
    EXPECT_EQ(calls.count, 0);

    // Every app's tools answer with that app's own sentence.
    for (const ManagedApp app : ManagedApp::allCases()) {
        // Replaces the set instead of adding to it, so one app is off at a time and a sentence
        // cannot come from the app before.
        grants.off = {std::string(app.rawValue())};
        for (const ToolSpec& spec : app.tools()) {
            // Called with an empty object although some of these tools have required arguments,
            // which would be refused as missing if the app were on.
            const mcp::CallToolResult result = call(spec.name);
            EXPECT_TRUE(result.isError) << spec.name;
            EXPECT_EQ(text(result), app.disabledToolMessage()) << spec.name;
        }
    }
    EXPECT_EQ(calls.count, 0);
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(
        ManagedApp(ManagedApp::calendar).disabledToolMessage(),
        "Calendar is switched off in Quorvel. Click the Quorvel icon in the system tray (or in the \"Quorvel "
        "status\" window where there is no tray), switch on Calendar, and try again.");

    // The grant is asked at every call: switching the app back on works at the next one.
    grants.off.clear();
    // The adapter's two notes. The same services and the same store object are in use, so the
    // earlier refusal was not remembered.
    EXPECT_EQ(json("notes_list")["count"], 2);
    EXPECT_EQ(successes, 1);
}

TEST_F(DispatchTest, AGrantStoreFailureIsTheAnswer) {
    // Unlike an app that is off, a store that cannot answer gives its own error text, and the tool
    // does not run.
    grants.failure = "The switches could not be read.";
    const mcp::CallToolResult result = call("notes_list");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(text(result), "The switches could not be read.");
    EXPECT_EQ(calls.count, 0);

    // The file-backed store's own sentence, here for a file that is not there.
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / "quorvel-no-such-grants.json";
    const FileGrantStore fileStore(missing);
    // Taken from the store itself, so this test follows its wording and only checks that callTool
    // passes it on unchanged.
    std::string expected;
    try {
        fileStore.isEnabled(ManagedApp::notes);
    } catch (const Error& error) {
        expected = error.what();
    }
    // Stays empty if the store did not throw. The test stops here then, instead of comparing the
    // answer with an empty text.
    ASSERT_FALSE(expected.empty());
    // Passes the file store in place of grants, whose failure is still set and would give the
    // other sentence.
    const mcp::CallToolResult fromFile =
        QuorvelMCPServer::callTool({"notes_list", std::nullopt}, services, fileStore, observer);
    EXPECT_TRUE(fromFile.isError);
    EXPECT_EQ(text(fromFile), expected);
    EXPECT_EQ(successes, 0);
}

TEST_F(DispatchTest, ServiceAndAdapterErrorsAreTheAnswerAndTheSessionGoesOn) {
    // Thrown by the adapter's note() and carried through the service, to come out as the text of
    // an error result with nothing added.
    calls.failure = "Notes could not be reached: the application is busy";
    const mcp::CallToolResult failed = call("notes_list");
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(text(failed), "Notes could not be reached: the application is busy");

    // A service's own refusal (an unknown search scope) and a travel mode it does not know.
    calls.failure.reset();
    // The scope word is refused by the mail service, not by the argument check, so the sentence is
    // the service's own.
    EXPECT_EQ(text(call("mail_search", R"({"query":"x","scope":"bodies"})")),
              "\"bodies\" is not a search scope; use \"headers\" (subject and sender) or \"content\" "
              "(message bodies).");
    EXPECT_TRUE(call("maps_directions", R"({"from":"A","to":"B","mode":"flying"})").isError);
    // The mode was refused before the adapter was asked for a route.
    EXPECT_TRUE(maps->routes.empty());
    EXPECT_EQ(successes, 0);

    // Uses the same services as the failed calls above, so a failure leaves nothing behind that
    // would stop the next call.
    EXPECT_FALSE(call("notes_list").isError);
    EXPECT_EQ(successes, 1);
}

TEST_F(DispatchTest, TheObserverHearsOfEverySuccessOnceAndOfNoFailure) {
    // Compared with the text the service gives when asked directly. That second request goes past
    // callTool, so the observer does not hear of it and the count is 1.
    EXPECT_EQ(answer("notes_list"), services.notes->listJSON());
    EXPECT_EQ(successes, 1);
    answer("location_current");
    EXPECT_EQ(successes, 2);
    // Three ways to fail: a missing argument, a name in the wrong case and an app that is off. The
    // count stays at 2 after them.
    call("notes_read");
    call("Notes_list");
    grants.off = {"location"};
    call("location_current");
    EXPECT_EQ(successes, 2);

    // Without an observer the answers are the same.
    grants.off.clear();
    observer.reset();
    EXPECT_EQ(answer("notes_list"), services.notes->listJSON());
    const mcp::CallToolResult refused = call("notes_read", R"({"id":""})");
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(text(refused), emptyText("id"));
    // An observer without a callback is no observer.
    observer = ToolCallObserver{};
    EXPECT_FALSE(call("notes_list").isError);
    EXPECT_EQ(successes, 2);
}

TEST_F(DispatchTest, TheResultIsOneTextItemHoldingTheServicesTextUnchanged) {
    const mcp::CallToolResult result = call("shortcuts_run", R"({"name":"Echo","input":"a/b \"c\""})");
    ASSERT_EQ(result.content.size(), 1u);
    EXPECT_FALSE(result.isError);
    // The form that is sent over the wire, where isError is written out even when it is false.
    const Value wire = result.toValue();
    EXPECT_EQ(wire["isError"], false);
    EXPECT_EQ(wire["content"][0]["type"], "text");
    EXPECT_EQ(wire["content"][0]["text"], services.shortcuts->runJSON("Echo", "a/b \"c\""));
    // The literal stands for a/b \"c\": within the service's JSON the quotes are escaped once and
    // the slash is left alone. Another round of escaping at this level would not match.
    EXPECT_NE(result.content[0].text.find("a/b \\\"c\\\""), std::string::npos)
        << "the service's own text stays";
}

TEST_F(DispatchTest, CalendarArguments) {
    // An empty "to" is no "to": the range is the one day.
    Value range = json("calendar_events", R"({"from":"2026-03-14","to":""})");
    EXPECT_EQ(range["from"], "2026-03-14");
    EXPECT_EQ(range["to"], "2026-03-14");
    ASSERT_EQ(calendar->spans.size(), 1u);
    // The last day is included, so the span ends at the midnight after it: one day runs from the
    // 14th to the 15th, 00:00 UTC.
    EXPECT_EQ(calendar->spans[0], std::make_pair(utcInstant(2026, 3, 14), utcInstant(2026, 3, 15)));
    range = json("calendar_events", R"({"from":"2026-03-14","to":"2026-03-16"})");
    // With "to" on the 16th, the span ends as the 17th begins, which makes three days.
    EXPECT_EQ(calendar->spans[1], std::make_pair(utcInstant(2026, 3, 14), utcInstant(2026, 3, 17)));

    // The start has an offset of +01:00, so 09:00 becomes 08:00 UTC in the draft. The key
    // "ignored" is not declared and does not stop the call.
    answer("calendar_create_event", R"({"title":"Dentist","start":"2026-03-14T09:00:00+01:00",
        "end":"2026-03-14T10:00:00Z","calendar":"Health","location":"High St","notes":"bring card",
        "is_all_day":true,"ignored":1})");
    // Empty texts for calendar and location arrive as no value, and a null is_all_day arrives as
    // false.
    answer("calendar_create_event",
           R"({"title":"Call","start":"2026-03-14T09:00:00Z","end":"2026-03-14T10:00:00Z",
        "calendar":"","location":"","is_all_day":null})");
    ASSERT_EQ(calendar->drafts.size(), 2u);
    EXPECT_EQ(calendar->drafts[0],
              (EventDraft{"Dentist", std::string("Health"), utcInstant(2026, 3, 14, 8), t10, true,
                          std::string("High St"), std::string("bring card")}));
    EXPECT_EQ(calendar->drafts[1],
              (EventDraft{"Call", std::nullopt, t9, t10, false, std::nullopt, std::nullopt}));

    // In an update, empty texts do not all mean the same: an empty location is handed on as an
    // empty text, while an empty title or calendar counts as left out.
    answer("calendar_update_event", R"({"id":"e1","title":"","location":"","notes":"n","calendar":""})");
    // A false is_all_day is a change and has to arrive as false, not as no value. The null
    // location and the empty end are taken as left out.
    answer("calendar_update_event", R"({"id":"e2","start":"2026-03-14T09:00:00Z","is_all_day":false,
        "location":null,"end":""})");
    answer("calendar_update_event", R"({"id":"e3","is_all_day":null,"notes":null})");
    ASSERT_EQ(calendar->patches.size(), 3u);
    EXPECT_EQ(calendar->patches[0], (EventPatch{"e1", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, std::string(""), std::string("n")}));
    EXPECT_EQ(calendar->patches[1], (EventPatch{"e2", std::nullopt, std::nullopt, t9, std::nullopt, false,
                                                std::nullopt, std::nullopt}));
    // Null for each optional argument sent gives the same patch as the id alone.
    EXPECT_EQ(calendar->patches[2], (EventPatch{"e3"}));

    // The date follows from t9, the moment given to the calendar service, in the suite's UTC zone.
    EXPECT_EQ(json("calendar_today")["date"], "2026-03-14");
    // Two ranges and today. Creating and updating events asked for no span.
    EXPECT_EQ(calendar->spans.size(), 3u);
}

TEST_F(DispatchTest, RemindersArguments) {
    struct Case {
        const char* arguments;
        bool includesCompleted;
        std::vector<std::string> ids;
    };
    // A missing, null or false switch hides the completed reminder, and an empty list name means
    // no filter, so both "Home" and "Work" come back.
    const Case cases[] = {
        {"{}", false, {"r-open", "r-work"}},
        {R"({"include_completed":null})", false, {"r-open", "r-work"}},
        {R"({"include_completed":false})", false, {"r-open", "r-work"}},
        {R"({"include_completed":true})", true, {"r-done", "r-open", "r-work"}},
        {R"({"list":"Home","include_completed":true})", true, {"r-done", "r-open"}},
        {R"({"list":""})", false, {"r-open", "r-work"}},
    };
    for (const Case& c : cases) {
        // Decoded into the typed response, so the case also fails if the answer no longer has the
        // shape that decode expects.
        const RemindersListResponse listed =
            RemindersListResponse::decode(json("reminders_list", c.arguments));
        EXPECT_EQ(listed.includesCompleted, c.includesCompleted) << c.arguments;
        std::vector<std::string> ids;
        for (const ReminderSummary& reminder : listed.reminders) {
            ids.push_back(reminder.id);
        }
        // The order is tested with the reminders service itself. Sorting both sides by id leaves
        // just the question of which reminders were chosen.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.arguments;
    }

    answer("reminders_create", R"({"title":"Buy milk","due":null,"list":"Home","notes":""})");
    answer("reminders_create", R"({"title":"Call","due":"2026-03-14T10:00:00+01:00","notes":"about rent"})");
    ASSERT_EQ(reminders->drafts.size(), 2u);
    // A null due and empty notes both arrive as no value, while the list is kept.
    EXPECT_EQ(reminders->drafts[0],
              (ReminderDraft{"Buy milk", std::string("Home"), std::nullopt, std::nullopt}));
    // 10:00 at +01:00 is 09:00 UTC, which is t9.
    EXPECT_EQ(reminders->drafts[1], (ReminderDraft{"Call", std::nullopt, std::string("about rent"), t9}));

    answer("reminders_complete", R"({"id":"r-open"})");
    EXPECT_EQ(reminders->completed, std::vector<std::string>{"r-open"});
}

TEST_F(DispatchTest, TextArgumentsReachTheirServicesAsSent) {
    answer("contacts_search", R"({"query":"Ann","limit":1})");
    EXPECT_EQ(contacts->queries, std::vector<std::string>{"Ann"});

    // The id holds a colon and slashes and has to come through without being parsed or escaped.
    answer("notes_read", R"({"id":"x-coredata://p1"})");
    EXPECT_EQ(notes->reads, std::vector<std::string>{"x-coredata://p1"});
    answer("notes_create", R"({"name":"Plan","body":"step 1","folder":""})");
    answer("notes_create", R"({"name":"Plan","body":"step 1","folder":"Work","title":"ignored"})");
    // An empty folder becomes no folder, and the undeclared "title" does not replace "name".
    EXPECT_EQ(notes->drafts, (std::vector<NoteDraft>{{"Plan", "step 1", std::nullopt},
                                                     {"Plan", "step 1", std::string("Work")}}));

    answer("shortcuts_run", R"({"name":"Echo","input":""})");
    answer("shortcuts_run", R"({"name":"Echo","input":"hello"})");
    answer("shortcuts_run", R"({"name":"Echo","input":null})");
    // Empty and null input both arrive as no input, so the shortcut is not started with an empty
    // text.
    EXPECT_EQ(shortcuts->runs,
              (std::vector<std::pair<std::string, std::optional<std::string>>>{
                  {"Echo", std::nullopt}, {"Echo", std::string("hello")}, {"Echo", std::nullopt}}));
    EXPECT_EQ(json("shortcuts_list")["count"], 1);

    answer("messages_read", R"({"conversation":"chat-7"})");
    EXPECT_EQ(messages->conversations_, std::vector<std::string>{"chat-7"});

    answer("location_current", R"({"accuracy":"best"})");
    EXPECT_EQ(location->fixes, 1);
}

TEST_F(DispatchTest, IntegerArgumentsReachTheirServicesInTheirRange) {
    // The limit as sent and the limit the adapter saw. 10.0 counts as the whole number 10, 0 is
    // raised to 1, and anything above 100 becomes 100, even 18446744073709551615, which does not
    // fit in a signed 64-bit integer.
    struct Case {
        const char* arguments;
        std::int64_t limitSeen;
    };
    // The messages service uses 25 when given nothing.
    const Case cases[] = {
        {R"({"limit":10})", 10},     {R"({"limit":10.0})", 10},
        {R"({"limit":null})", 25},   {R"({"limit":0})", 1},
        {R"({"limit":1000})", 100},  {R"({"limit":18446744073709551615})", 100},
        {R"({"limit":1e300})", 100}, {"{}", 25},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the comparison also shows that the adapter was asked once per
        // call.
        messages->limits.clear();
        answer("messages_conversations", c.arguments);
        EXPECT_EQ(messages->limits, std::vector<std::int64_t>{c.limitSeen}) << c.arguments;
    }

    // mail_list: the limit decides how many of the mailbox's 30 messages come back.
    for (const auto& [arguments, count] : std::vector<std::pair<const char*, std::int64_t>>{
             {R"({"limit":10})", 10}, {R"({"limit":3.0})", 3}, {"{}", 25}}) {
        // Without a limit 25 of the 30 messages come back, and without a mailbox the listing is of
        // INBOX.
        const MailListResponse listed = MailListResponse::decode(json("mail_list", arguments));
        EXPECT_EQ(listed.count, count) << arguments;
        EXPECT_EQ(listed.mailbox, "INBOX") << arguments;
    }

    answer("maps_search_places", R"({"query":"coffee","near":"Borough Market","limit":3})");
    answer("maps_search_places", R"({"query":"coffee","near":"Borough Market","limit":99})");
    // The maximum belongs to the tool: a place search stops at 25, so 99 arrives as 25 and not as
    // 100.
    EXPECT_EQ(maps->searches, (std::vector<std::tuple<std::string, std::string, std::int64_t>>{
                                  {"coffee", "Borough Market", 3}, {"coffee", "Borough Market", 25}}));

    // An argument a tool does not declare is not checked, only noted.
    answer("weather_current", R"({"place":"Clapham","days":"three"})");
    answer("weather_forecast", R"({"place":"Clapham","days":3})");
    // "three" would be refused where days is declared. weather_current does not declare it, so the
    // call goes through and asks for 0 days.
    EXPECT_EQ(weather->reports,
              (std::vector<std::pair<std::string, std::int64_t>>{{"Clapham", 0}, {"Clapham", 3}}));
}

// The issue's cases, as an assistant sends them.
TEST_F(DispatchTest, AWrongLimitOrDayCountIsRefusedAndOneOutOfRangeIsToldInTheAnswer) {
    const std::string takesLimit = "\"limit\" takes a whole number from 1 to 100; it was given ";
    // A text and a fraction are refused outright, unlike a whole number out of range, which is
    // answered with a note. The refusal repeats the value as JSON, so "ten" keeps its quotes and
    // 2.7 has none.
    for (const auto& [arguments, refusal] : std::vector<std::pair<const char*, std::string>>{
             {R"({"query":"Report","limit":"ten"})", takesLimit + "\"ten\"."},
             {R"({"query":"Report","limit":2.7})", takesLimit + "2.7."}}) {
        const mcp::CallToolResult result = call("mail_search", arguments);
        EXPECT_TRUE(result.isError) << arguments;
        EXPECT_EQ(text(result), refusal);
    }
    // The two refusals came before any service work; the answered calls start below, so this check
    // has to stay above them.
    EXPECT_EQ(calls.count, 0);

    // Past either end, a whole number is brought to the nearer one, as the day count is.
    const Value first = json("mail_search", R"({"query":"Report","limit":-5})");
    EXPECT_EQ(first["count"], 1);
    EXPECT_EQ(first.value("argumentNote", ""), "\"limit\" was -5, below its minimum of 1, so 1 was used.");
    const Value all = json("mail_search", R"({"query":"Report","limit":1000})");
    // The limit became 100, but the mailbox holds 30 messages, so the count shows the messages
    // found and not the limit.
    EXPECT_EQ(all["count"], 30);
    EXPECT_EQ(all.value("argumentNote", ""),
              "\"limit\" was 1000, above its maximum of 100, so 100 was used.");

    const Value ten = json("weather_forecast", R"({"place":"Clapham","days":99})");
    EXPECT_EQ(ten["requestedDays"], 10);
    EXPECT_EQ(ten.value("argumentNote", ""), "\"days\" was 99, above its maximum of 10, so 10 was used.");
    const Value one = json("weather_forecast", R"({"place":"Clapham","days":0})");
    EXPECT_EQ(one["requestedDays"], 1);
    EXPECT_EQ(one.value("argumentNote", ""), "\"days\" was 0, below its minimum of 1, so 1 was used.");
    const Value negative = json("weather_forecast", R"({"place":"Clapham","days":-3})");
    EXPECT_EQ(negative["requestedDays"], 1);
    EXPECT_EQ(negative.value("argumentNote", ""), "\"days\" was -3, below its minimum of 1, so 1 was used.");
    // 10 is the maximum itself and is used as sent, so there is nothing to note.
    EXPECT_FALSE(json("weather_forecast", R"({"place":"Clapham","days":10})").contains("argumentNote"));
    // The adapter sees the bounded values: 99 became 10, 0 and -3 became 1, and 10 stayed.
    EXPECT_EQ(weather->reports, (std::vector<std::pair<std::string, std::int64_t>>{
                                    {"Clapham", 10}, {"Clapham", 1}, {"Clapham", 1}, {"Clapham", 10}}));
}

// Every argument the tool records declare, generated from them: each is checked as its kind says, before
// the tool reads its arguments.
TEST_F(DispatchTest, EveryDeclaredArgumentIsCheckedAsItsRecordDeclares) {
    // Starts from arguments the tool would answer and sets one of them, so a refusal can only be
    // about that one. A required argument is overwritten, an optional one added.
    const auto withArgument = [](const std::string& tool, const std::string& name, const Value& value) {
        Value arguments = neededArgumentsOf(tool);
        arguments[name] = value;
        return arguments;
    };
    // Takes the note out of the answer and returns it, so that the rest can be compared with the
    // answer to a call that has no note. It changes the value it is given.
    const auto noteOf = [](Value& answer) {
        const std::string note = answer.value("argumentNote", "");
        answer.erase("argumentNote");
        return note;
    };
    // A value of each kind, and the words a refusal shows it in.
    const std::vector<std::pair<Value, std::string>> values = {
        {Value("x"), R"("x")"},
        {Value(7), "7"},
        {Value(2.5), "2.5"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value::array({"x"}), R"(["x"])"},
        {Value{{"x", "y"}}, R"({"x":"y"})"},
        {Value(-std::numeric_limits<double>::infinity()), "a number beyond the range of a double"},
    };
    // Guards against a loop that passes because it met nothing: the last line of the test wants
    // all four kinds of argument to have come up.
    std::set<std::string> kindsSeen;
    for (const RegisteredTool& tool : ToolRegistry::shared().tools()) {
        const std::string& toolName = tool.spec.name;
        const Value& required = tool.inputSchema["required"];
        for (const auto& [name, property] : tool.inputSchema["properties"].items()) {
            SCOPED_TRACE(toolName + " " + name);
            const std::string type = property["type"];
            // A choice is declared as a string with an "enum" beside it, so it has to be told
            // apart before the plain string case.
            const bool enumerated = property.contains("enum");
            kindsSeen.insert(enumerated ? "enum" : type);
            // Sends one bad value, checks that it was refused with no adapter asked, and returns
            // the text for the caller to compare. The count is compared with its value just
            // before, as earlier calls have raised it.
            const auto refusal = [&](const Value& value) {
                const int before = calls.count;
                const mcp::CallToolResult result = call(toolName, withArgument(toolName, name, value));
                EXPECT_TRUE(result.isError) << value.dump();
                EXPECT_EQ(calls.count, before) << value.dump() << ": a service was reached";
                return text(result);
            };
            std::string takes;
            if (enumerated) {
                // Joins the choices as a sentence does: with three, the second follows a comma and
                // the last follows " or "; with two, just " or " stands between them. dump()
                // supplies the quotes.
                for (std::size_t i = 0; i < property["enum"].size(); ++i) {
                    takes += (i == 0                             ? ""
                              : i + 1 == property["enum"].size() ? " or "
                                                                 : ", ") +
                             property["enum"][i].dump();
                }
            } else if (type == "string") {
                takes = "a text";
            } else if (type == "boolean") {
                takes = "true or false";
            } else {
                // A declared kind that this test does not know stops it here, so a new kind of
                // argument has to be given its own branch.
                ASSERT_EQ(type, "integer");
                // The refusal quotes both bounds, so an integer argument without them cannot be
                // checked.
                ASSERT_TRUE(property.contains("minimum") && property.contains("maximum"));
                takes =
                    "a whole number from " + property["minimum"].dump() + " to " + property["maximum"].dump();
            }
            // Each value of another kind than the argument takes is refused by name.
            for (const auto& [value, shown] : values) {
                // For an integer argument 7 is of the right kind and 2.5 is not. A choice takes
                // any string at this stage; whether the word is one of the set is looked at below.
                const bool rightKind = enumerated || type == "string" ? value.is_string()
                                       : type == "boolean"            ? value.is_boolean()
                                                                      : value.is_number_integer();
                if (!rightKind) {
                    EXPECT_EQ(refusal(value), wrongKind(name, takes, shown));
                }
            }
            const bool isRequired = std::find(required.begin(), required.end(), name) != required.end();
            if (type == "string" && isRequired) {
                // Nothing, one space, and a mix of tab, line break and the wide space U+3000: a
                // required text made up of white space counts as empty.
                for (const char* empty : {"", " ", "\t\n \u3000"}) {
                    EXPECT_EQ(refusal(Value(empty)), emptyText(name));
                }
            }
            if (enumerated) {
                const Value& choices = property["enum"];
                // Left empty, an optional choice is taken as left out, as any optional text is.
                Value empty = json(toolName, withArgument(toolName, name, "").dump().c_str());
                EXPECT_EQ(noteOf(empty), "\"" + name + "\" was empty, so it was taken as left out.");
                // With the note taken out, the answer has to equal the one to a call without the
                // argument.
                EXPECT_EQ(empty, json(toolName, neededArgumentsOf(toolName).dump().c_str()));
                for (const Value& choice : choices) {
                    // A choice is taken in any case, and handed on as declared.
                    const Value declared =
                        json(toolName, withArgument(toolName, name, choice).dump().c_str());
                    std::string upper = choice;
                    std::transform(upper.begin(), upper.end(), upper.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                    // The whole answers are compared, so the capitals must not change the result,
                    // the spelling shown in it or add a note.
                    EXPECT_EQ(json(toolName, withArgument(toolName, name, upper).dump().c_str()), declared)
                        << upper;
                }
                // A text outside the set is the service's to refuse, in words that offer every choice.
                const mcp::CallToolResult other = call(toolName, withArgument(toolName, name, "other"));
                EXPECT_TRUE(other.isError);
                for (const Value& choice : choices) {
                    // Searches for the quoted form from dump(), so the bare word elsewhere in the
                    // sentence is not enough.
                    EXPECT_NE(text(other).find(choice.dump()), std::string::npos) << text(other);
                }
                // The rest of the loop body is about integers, so a choice is finished here.
                continue;
            }
            if (type != "integer") {
                continue;
            }
            const std::int64_t minimum = property["minimum"];
            const std::int64_t maximum = property["maximum"];
            // Digits inside a text are still a text, and a fraction is not rounded. -0.5 is
            // refused as the wrong kind, not raised to the minimum.
            for (const Value& wrong : {Value(std::to_string(maximum)), Value(-0.5), Value(1.5)}) {
                EXPECT_EQ(refusal(wrong), wrongKind(name, takes, wrong.dump()));
            }
            // In range, and a whole number written as a fraction: no note.
            for (const Value& inRange :
                 {Value(minimum), Value(maximum), Value(static_cast<double>(maximum))}) {
                EXPECT_FALSE(json(toolName, withArgument(toolName, name, inRange).dump().c_str())
                                 .contains("argumentNote"))
                    << inRange.dump();
            }
            // Out of range: the answer at the nearer end, saying so.
            struct OutOfRange {
                Value given;
                std::int64_t used;
                std::string bound;
            };
            const std::string above = ", above its maximum of " + std::to_string(maximum);
            // Just past the end, far past it, and the largest unsigned 64-bit number, which would
            // turn negative if it were converted to a signed one before the comparison.
            std::vector<OutOfRange> outside = {
                {Value(maximum + 1), maximum, above},
                {Value(maximum * 10), maximum, above},
                {Value(std::numeric_limits<std::uint64_t>::max()), maximum, above},
            };
            const std::string below = ", below its minimum of " + std::to_string(minimum);
            // The negative values below are expected to be under the minimum, so this holds for
            // arguments whose minimum is 0 or more. One with a lower minimum would need other
            // values.
            outside.push_back({Value(minimum - 1), minimum, below});
            for (const Value& negative :
                 {Value(-1), Value(-5), Value(std::numeric_limits<std::int64_t>::min()), Value(-3.0),
                  Value(-1e30)}) {
                outside.push_back({negative, minimum, below});
            }
            for (const OutOfRange& c : outside) {
                Value changed = json(toolName, withArgument(toolName, name, c.given).dump().c_str());
                // Shows the number in the form it was sent, so -3.0 keeps its fraction in the
                // note.
                EXPECT_EQ(noteOf(changed), "\"" + name + "\" was " + c.given.dump() + c.bound + ", so " +
                                               std::to_string(c.used) + " was used.");
                // Apart from the note, the answer equals the one to a call that gives the bound
                // itself.
                EXPECT_EQ(changed,
                          json(toolName, withArgument(toolName, name, Value(c.used)).dump().c_str()));
            }
        }
    }
    EXPECT_EQ(kindsSeen, (std::set<std::string>{"string", "boolean", "integer", "enum"}));
}

TEST_F(DispatchTest, ArgumentsAToolDoesNotDeclareAreNotedAndNotUsed) {
    const Value misspelled = json("mail_search", R"({"query":"Report","limt":3})");
    // The misspelled key is not taken for "limit": the default of 25 applies, not 3.
    EXPECT_EQ(misspelled["count"], 25);
    EXPECT_EQ(misspelled.value("argumentNote", ""),
              R"("limt" is not an argument of this tool, so it was not used; it takes "query", "limit", )"
              R"("mailbox" and "scope".)");
    // Beside a bound's note, after it.
    EXPECT_EQ(json("mail_search", R"({"query":"Report","limit":500,"limt":3})").value("argumentNote", ""),
              R"("limit" was 500, above its maximum of 100, so 100 was used. "limt" is not an argument of )"
              R"(this tool, so it was not used; it takes "query", "limit", "mailbox" and "scope".)");
    EXPECT_EQ(json("location_current", R"({"accuracy":"best"})").value("argumentNote", ""),
              R"("accuracy" is not an argument of this tool, so it was not used; it takes no arguments.)");
    // Ten unknown names, of which the first eight are written out and the others counted, so the
    // note stays short however many are sent. A quote within a name is escaped.
    EXPECT_EQ(json("notes_list", R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h\"":8,"i":9,"j":10})")
                  .value("argumentNote", ""),
              R"("a", "b", "c", "d", "e", "f", "g", "h\"" and 2 more are not arguments of this tool, so )"
              R"(they were not used; it takes no arguments.)");
    EXPECT_EQ(location->fixes, 1);
    // The four calls above were answered in spite of their notes. The refused one below does not
    // add to this.
    EXPECT_EQ(successes, 4);
    // A call refused for a missing argument says only that.
    EXPECT_EQ(text(call("notes_read", R"({"ID":"n1"})")), missingText("id"));
}

TEST_F(DispatchTest, ANumberBeyondTheRangeOfADoubleIsRefusedWhereverItStands) {
    // Built as a value and sent through the overload that takes one, because JSON text has no way
    // to write an infinity.
    const double beyond = std::numeric_limits<double>::infinity();
    const std::string words = "a number beyond the range of a double";
    struct Case {
        std::string tool;
        Value arguments;
        std::string text;
    };
    // An undeclared argument is otherwise just noted, but with such a number in it the call is
    // refused. That holds inside nested values too: the last row hides it in an object within an
    // array.
    const Case cases[] = {
        {"mail_search",
         {{"query", "Report"}, {"limit", beyond}},
         wrongKind("limit", "a whole number from 1 to 100", words)},
        {"mail_search", {{"query", -beyond}}, wrongKind("query", "a text", words)},
        {"notes_list",
         {{"x", beyond}},
         R"("x" is not an argument of this tool; it was given )" + words + "."},
        {"notes_list",
         {{"x", Value::array({1, {{"y", -beyond}}})}},
         R"("x" is not an argument of this tool; it was given an array holding )" + words + "."},
    };
    for (const Case& c : cases) {
        const mcp::CallToolResult result = call(c.tool, c.arguments);
        EXPECT_TRUE(result.isError) << c.arguments.dump();
        EXPECT_EQ(text(result), c.text);
    }
    EXPECT_EQ(calls.count, 0);
}

// A JavaScript string cut inside an emoji comes as "\ud83d", which the decoder keeps as the three bytes
// that would encode it; a text in another encoding comes with bytes that are not UTF-8, which it keeps as
// they are.
TEST_F(DispatchTest, HalfOfASurrogatePairOrAByteNotUTF8IsRefusedByTheArgumentThatHoldsIt) {
    // The three-byte pattern applied to U+D83D: the top four bits give ED, the next six A0 and the
    // last six BD. U+DE00 gives ED B8 80 in the same way.
    const std::string high = "\xED\xA0\xBD"; // U+D83D
    const std::string low = "\xED\xB8\x80";  // U+DE00
    const auto refusal = [](const std::string& what, const std::string& half) {
        return what + " holds half of a surrogate pair (" + half +
               ") without its other half: a text holds whole characters only, so send both halves of the "
               "pair, or leave the character out.";
    };
    // The counterpart for a stray byte, which is named in hexadecimal; where several are wrong,
    // the first is given.
    const auto notUTF8 = [](const std::string& what, const std::string& byte) {
        return what + " holds a byte that is not UTF-8 (" + byte +
               "): JSON text is UTF-8, so send the text encoded as UTF-8.";
    };
    struct Case {
        std::string tool;
        Value arguments;
        std::string text;
    };
    // Low before high is not a pair, so the low half is named. The other bytes are a lead byte
    // with nothing after it, a continuation byte on its own, and bytes that UTF-8 does not use.
    // The literal with 0xFF is split because the b after it would be read as another hex digit.
    const Case cases[] = {
        {"mail_search", {{"query", high}}, refusal(R"("query")", R"(\ud83d)")},
        {"mail_search",
         {{"query", "Report"}, {"scope", "content" + low}},
         refusal(R"("scope")", R"(\ude00)")},
        {"notes_create", {{"name", "Trip " + high}, {"body", "x"}}, refusal(R"("name")", R"(\ud83d)")},
        {"notes_create", {{"name", "Trip"}, {"body", low + high}}, refusal(R"("body")", R"(\ude00)")},
        {"notes_list", {{"x", Value::array({"a", high})}}, refusal(R"("x")", R"(\ud83d)")},
        {"notes_list", {{"x" + high, 1}}, refusal("the name of an argument", R"(\ud83d)")},
        {"mail_search",
         {{"query", "a\xff"
                    "b"}},
         notUTF8(R"("query")", "0xFF")},
        {"mail_search", {{"query", "Report"}, {"scope", "content\xC3"}}, notUTF8(R"("scope")", "0xC3")},
        {"notes_create", {{"name", "Caf\xE9"}, {"body", "x"}}, notUTF8(R"("name")", "0xE9")},
        {"notes_create", {{"name", "Trip"}, {"body", "\xC0\xAF"}}, notUTF8(R"("body")", "0xC0")},
        {"notes_list", {{"limit", 5}, {"x", Value::array({"\x80"})}}, notUTF8(R"("x")", "0x80")},
        {"notes_list", {{"x\xF5", 1}}, notUTF8("the name of an argument", "0xF5")},
        // The first fault of a text is the one named.
        {"mail_search", {{"query", "\xFE" + high}}, notUTF8(R"("query")", "0xFE")},
        {"mail_search", {{"query", high + "\xFE"}}, refusal(R"("query")", R"(\ud83d)")},
    };
    for (const Case& c : cases) {
        const mcp::CallToolResult result = call(c.tool, c.arguments);
        EXPECT_TRUE(result.isError) << c.tool;
        EXPECT_EQ(text(result), c.text);
    }
    // These texts were refused before a service was asked, even where the argument is not one the
    // tool declares.
    EXPECT_EQ(calls.count, 0);
    // A whole pair is a character as any other.
    EXPECT_FALSE(call("mail_search", Value{{"query", "\xF0\x9F\x98\x80"}}).isError);
}

TEST_F(DispatchTest, MailArguments) {
    answer("mail_search", R"({"query":"report"})");
    EXPECT_EQ(mail->bodyReads, 0) << "without a scope the search is of headers";
    answer("mail_search", R"({"query":"report","scope":"Headers"})");
    EXPECT_EQ(mail->bodyReads, 0);
    answer("mail_search", R"({"query":"report","scope":"content"})");
    // One request for bodies, against none for the two header searches before it.
    EXPECT_EQ(mail->bodyReads, 1);
    // The answer names the scope as it is declared, not in the capitals it was sent in.
    EXPECT_EQ(json("mail_search", R"({"query":"report","scope":"CONTENT"})")["scope"], "content");

    // The searches above have recorded mailboxes too, so the list is emptied before the one call
    // that is checked.
    mail->headerMailboxes.clear();
    // An empty account counts as none, so the call is not refused for an account with no name.
    answer("mail_list", R"({"mailbox":"Archive","account":""})");
    EXPECT_EQ(mail->headerMailboxes, std::vector<std::string>{"Archive"});
    // The adapter puts the id it was asked for into the message, so finding m3 in the answer shows
    // that it was passed on.
    EXPECT_EQ(json("mail_read", R"({"id":"m3","mailbox":"INBOX"})")["message"]["id"], "m3");
}

TEST_F(DispatchTest, MapsTravelModes) {
    answer("maps_directions", R"({"from":"A","to":"B"})");
    answer("maps_directions", R"({"from":"A","to":"B","mode":"walking"})");
    answer("maps_directions", R"({"from":"A","to":"B","mode":"WALKING"})");
    answer("maps_directions", R"({"from":"A","to":"B","mode":"Driving"})");
    answer("maps_directions", R"({"from":"A","to":"B","mode":null})");
    std::vector<TravelMode> modes;
    // Routes are kept in call order, so the modes line up with the five calls above: left out, two
    // spellings of walking, one of driving, and null.
    for (const auto& route : maps->routes) {
        modes.push_back(std::get<2>(route));
    }
    // Driving is the default, for a mode that is left out and for one that is null.
    EXPECT_EQ(modes, (std::vector<TravelMode>{TravelMode::driving, TravelMode::walking, TravelMode::walking,
                                              TravelMode::driving, TravelMode::driving}));
}

TEST_F(DispatchTest, EveryCatalogueToolReachesItsOwnService) {
    // One call of each tool with the arguments it needs; each touches exactly its own adapter.
    for (const ToolSpec& spec : ToolCatalog::all()) {
        const int before = calls.count;
        // The arguments come from the shared table, so a tool with required arguments but no row
        // there fails here with its refusal text.
        const mcp::CallToolResult result = call(spec.name, neededArgumentsOf(spec.name));
        EXPECT_FALSE(result.isError) << spec.name << ": " << text(result);
        // Greater, not one more, because a service may ask its adapter several times for one
        // answer.
        EXPECT_GT(calls.count, before) << spec.name;
    }
    // The size of the catalogue. Adding or removing a tool changes this number and perhaps one of
    // the totals below.
    EXPECT_EQ(successes, 27);
    // calendar_today and calendar_events each ask for a span, and creating and updating add a
    // draft and a patch: 2 + 1 + 1.
    EXPECT_EQ(calendar->spans.size() + calendar->drafts.size() + calendar->patches.size(), 4u);
    // One created and one completed. reminders_list also runs, but the adapter keeps no record of
    // it; the same goes for notes_list and shortcuts_list below.
    EXPECT_EQ(reminders->drafts.size() + reminders->completed.size(), 2u);
    EXPECT_EQ(contacts->queries.size(), 1u);
    EXPECT_EQ(notes->reads.size() + notes->drafts.size(), 2u);
    // Listing conversations, searching and reading each record one limit.
    EXPECT_EQ(messages->limits.size(), 3u);
    EXPECT_EQ(maps->searches.size() + maps->routes.size(), 2u);
    EXPECT_EQ(weather->reports.size(), 2u);
    EXPECT_EQ(location->fixes, 1);
    EXPECT_EQ(shortcuts->runs.size(), 1u);
}

TEST_F(DispatchTest, EveryToolLetsAParkReachItsCallerWhateverItCatches) {
    // A road that parks every growth: the park, thrown in the tool's adapter, passes its service, its
    // handler and the readers to the session.
    const AnswerMeter::Grows parks = [](std::size_t) -> std::optional<std::string> {
        throw mcp::HandlerParked{};
    };
    for (const RegisteredTool& tool : ToolRegistry::shared().tools()) {
        SCOPED_TRACE(tool.spec.name);
        const int before = calls.count;
        const mcp::CallToolParams params{tool.spec.name, neededArgumentsOf(tool.spec.name)};
        // The split is on whether running the tool twice could do harm. A read may be started
        // again by the session, so its park goes on to the caller; a tool with effects has to turn
        // it into an error answer.
        if (tool.spec.readOnly) {
            EXPECT_THROW(QuorvelMCPServer::callTool(params, services, grants, observer, parks),
                         mcp::HandlerParked);
        } else {
            // Its effects may have begun and nothing was kept to finish it: it is not run again.
            const mcp::CallToolResult result =
                QuorvelMCPServer::callTool(params, services, grants, observer, parks);
            EXPECT_TRUE(result.isError);
            // The wording speaks of the answer and not of the action, since by then the action may
            // have taken place.
            EXPECT_NE(text(result).find("could not make its answer now"), std::string::npos) << text(result);
        }
        // note() counts before it asks the meter, so the call is seen even though it was parked on
        // its first growth.
        EXPECT_GT(calls.count, before) << "its adapter was asked";
    }
    // Neither a park nor the error made from one is a success for the observer.
    EXPECT_EQ(successes, 0);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

/// Notes whose answers are larger than any buffer a thread keeps, so that making them asks the road.
class LargeNotes final : public NotesAdapter {
public:
    std::vector<NoteListing> listNotes() override { return {}; }
    // 2 << 20 is 2097152, so the body is 2 MiB. The read is counted first, so one whose answer
    // parks later is included.
    NoteSummary readNote(const std::string& id) override {
        ++reads;
        return {id, "Large", std::string(2 << 20, 'r')};
    }
    // The new note's name is as long, so that here too the answer has to ask for room, and by then
    // the note is already made.
    NoteListing createNote(const NoteDraft&) override {
        ++made;
        return {"n-new", std::string(2 << 20, 'c')};
    }
    int reads = 0;
    int made = 0;
};

TEST_F(DispatchTest, AnAnswerThatParksForItsTurnRunsAReadAgainButNeverAnEffect) {
    const auto large = std::make_shared<LargeNotes>();
    // Takes the place of the recording notes, so the fixture's shared count does not see these
    // calls; the counters in LargeNotes are used instead.
    services.notes = std::make_shared<NotesService>(large);
    // The road parks the first growth of each answer, and lets every later one grow.
    int asked = 0;
    // Captures asked by reference, so the loop can reset it for the second tool. The first request
    // throws, and the later ones return nothing, which lets the answer grow.
    const AnswerMeter::Grows parksFirst = [&asked](std::size_t) -> std::optional<std::string> {
        if (asked++ == 0) {
            throw mcp::HandlerParked{};
        }
        return std::nullopt;
    };
    struct Case {
        const char* tool;
        const char* arguments;
        // Whether the park is expected to bring along a resume function that finishes the call
        // without running the tool again.
        bool keepsWork;
    };
    for (const Case& c : {Case{"notes_read", R"({"id":"n1"})", false},
                          Case{"notes_create", R"({"name":"N","body":"B","folder":"Notes"})", true}}) {
        SCOPED_TRACE(c.tool);
        // Reset for each tool, so that the second one parks on its first growth as the first did
        // and its counters start at 0.
        asked = 0;
        large->reads = 0;
        large->made = 0;
        const mcp::CallToolParams params{c.tool, Value::parse(c.arguments)};
        std::function<Value(const mcp::RequestContext&)> resume;
        try {
            QuorvelMCPServer::callTool(params, services, grants, observer, parksFirst);
            FAIL() << "did not park";
        } catch (mcp::HandlerParked& parked) {
            // Caught by non-const reference and moved out, because the exception object is gone
            // once the handler ends and resume is needed after that.
            resume = std::move(parked.resume);
        }
        EXPECT_EQ(resume != nullptr, c.keepsWork);
        // Woken: a read runs again from its start; a call with effects finishes what it kept.
        const mcp::RequestContext woken(mcp::RequestId(1), "tools/call",
                                        std::make_shared<mcp::CancellationToken>(),
                                        [](std::size_t) { return mcp::GrowthRefusal{}; });
        // By now asked is past 0, so neither way parks a second time. For the read, callTool makes
        // the whole call anew; for the create, resume gives the finished result as a value.
        const Value answer =
            resume ? resume(woken)
                   : QuorvelMCPServer::callTool(params, services, grants, observer, parksFirst).toValue();
        EXPECT_EQ(answer.at("isError"), false) << answer.dump();
        if (c.keepsWork) {
            // The adapter made the note before the answer parked, so a second call to it would
            // have left two notes.
            EXPECT_EQ(large->made, 1) << "the note was made once";
            // The id shows that the kept work was the real result. The failure message is cut to
            // 300 characters because the answer holds a 2 MiB name.
            EXPECT_NE(answer.dump().find("n-new"), std::string::npos) << answer.dump().substr(0, 300);
        } else {
            // Once before the park and once on waking, since nothing of the first read was kept.
            EXPECT_EQ(large->reads, 2) << "the read ran again, holding nothing meanwhile";
        }
    }
}

/// Notes whose every read fails as the system does when it is short of room.
class RefusingNotes final : public NotesAdapter {
public:
    // Holds an exception_ptr, so one class can throw errors of unrelated types, each with its own
    // type kept.
    explicit RefusingNotes(std::exception_ptr failure)
        : failure_(std::move(failure)) {}
    // rethrow_exception does not return, so none of the three methods needs a return statement.
    std::vector<NoteListing> listNotes() override { std::rethrow_exception(failure_); }
    NoteSummary readNote(const std::string&) override { std::rethrow_exception(failure_); }
    NoteListing createNote(const NoteDraft&) override { std::rethrow_exception(failure_); }

private:
    std::exception_ptr failure_;
};

TEST_F(DispatchTest, ASystemShortOfRoomIsSaidAsWhatItMeansNeverInTheSystemsWords) {
    struct Case {
        std::exception_ptr failure;
        const char* says;
    };
    // Two error codes for a lack of system resources share one sentence, and bad_alloc has its
    // own. The first also carries the text "thread", which becomes part of its what().
    const Case cases[] = {
        {std::make_exception_ptr(std::system_error(EAGAIN, std::generic_category(), "thread")),
         "short of room for more work"},
        {std::make_exception_ptr(std::system_error(ENOMEM, std::generic_category())),
         "short of room for more work"},
        {std::make_exception_ptr(std::bad_alloc()), "short of memory"},
    };
    for (const Case& c : cases) {
        // A new service for each row, since the adapter is given its failure when it is built.
        services.notes = std::make_shared<NotesService>(std::make_shared<RefusingNotes>(c.failure));
        const mcp::CallToolResult result = call("notes_list");
        // The whole result is searched as JSON text, so the words are looked for wherever they
        // stand in it.
        const std::string text = result.toValue().dump();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // This is how Linux words EAGAIN, and system_error puts such a text into what(). Passing
        // what() on as the answer would fail here.
        EXPECT_EQ(text.find("Resource temporarily unavailable"), std::string::npos) << text;
        EXPECT_EQ(result.toValue().at("isError"), true);
    }
}

} // namespace
} // namespace quorvel
