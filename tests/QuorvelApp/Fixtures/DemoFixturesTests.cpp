/*
 * Checks that the demo data in `fixtures/demo` is complete enough to show every tool and
 * consistent with what the tools themselves tell a user. The adapters are loaded from that folder
 * and queried directly or through the JSON services, with a fixed instant in place of the clock.
 * Most tests share one loaded set and only read it; the test that updates events loads its own.
 * The later tests take the examples quoted in tool descriptions and error hints and feed them back
 * in, so a change to those texts or to the data can break them.
 */
#include "QuorvelApp/Calendar/CalendarAdapter.h"
#include "QuorvelApp/Calendar/CalendarService.h"
#include "QuorvelApp/Contacts/ContactsAdapter.h"
#include "QuorvelApp/Fixtures/FixtureAdapters.h"
#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Location/LocationAdapter.h"
#include "QuorvelApp/Mail/MailAdapter.h"
#include "QuorvelApp/Mail/MailService.h"
#include "QuorvelApp/Maps/MapsAdapter.h"
#include "QuorvelApp/Maps/MapsService.h"
#include "QuorvelApp/Messages/MessagesAdapter.h"
#include "QuorvelApp/Notes/NotesAdapter.h"
#include "QuorvelApp/Reminders/RemindersAdapter.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Server/ToolRegistry.h"
#include "QuorvelApp/Shortcuts/ShortcutsAdapter.h"
#include "QuorvelApp/Weather/WeatherAdapter.h"
#include "QuorvelApp/Weather/WeatherService.h"
#include "QuorvelCore/Maps/MapsAccessError.h"
#include "QuorvelCore/Weather/WeatherAccessError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Field;
using ::testing::Ge;
using ::testing::IsEmpty;
using ::testing::Not;

/// The demo's fixed "now".
const Instant demoNow = utcInstant(2026, 3, 11, 9, 30);

std::filesystem::path demoFolder() {
    const char* source = std::getenv("QUORVEL_SOURCE_DIR");
    // Checked before the path is built, because a path cannot be made from a null pointer. The
    // message tells someone who runs the binary by hand what is missing.
    if (source == nullptr) {
        throw std::runtime_error("QUORVEL_SOURCE_DIR is not set (ctest sets it)");
    }
    return std::filesystem::path(source) / "fixtures" / "demo";
}

class DemoFixturesTest : public ::testing::Test {
protected:
    // Loaded once for the whole suite and shared by its tests, so a test of this fixture must not
    // change the data; one that does needs adapters of its own.
    static void SetUpTestSuite() { adapters = new FixtureAdapters(loadFixtureAdapters(demoFolder())); }
    static void TearDownTestSuite() {
        delete adapters;
        adapters = nullptr;
    }

    static FixtureAdapters* adapters;
};

// A static member that is not inline needs this definition outside the class. It stays null until
// SetUpTestSuite runs.
FixtureAdapters* DemoFixturesTest::adapters = nullptr;

TEST_F(DemoFixturesTest, WeekOfEventsAroundNow) {
    const auto week = adapters->calendar->events(utcInstant(2026, 3, 8), utcInstant(2026, 3, 16));
    EXPECT_THAT(week.size(), Ge(20u));
    int before = 0;
    int after = 0;
    int allDay = 0;
    int standUps = 0;
    for (const EventSummary& event : week) {
        // Each comparison adds 0 or 1. An event that is under way at 9:30, say from 9:00 to 10:00,
        // counts neither as before nor as after.
        before += event.end <= demoNow;
        after += event.start >= demoNow;
        allDay += event.isAllDay;
        standUps += event.title == "Team stand-up";
        EXPECT_LT(event.start, event.end) << event.title;
    }
    EXPECT_GE(before, 5);
    EXPECT_GE(after, 5);
    EXPECT_GE(allDay, 2);
    EXPECT_EQ(standUps, 5);
    // A window of an hour and a half that starts at the demo's now, so something is on or coming
    // up when the demo opens.
    EXPECT_THAT(adapters->calendar->events(demoNow, utcInstant(2026, 3, 11, 11)),
                Contains(Field(&EventSummary::title, "Design review: onboarding flow")));
}

TEST(DemoFixtures, EveryEventHasItsOwnIdAndCalendarUpdateEventReachesIt) {
    // Fresh adapters: updates stay with them.
    const FixtureAdapters own = loadFixtureAdapters(demoFolder());
    CalendarService service(own.calendar, demoNow);
    // A whole century, so that events outside the demo's week are covered too. The list is a copy
    // taken before the updates, so `event.title` below is still the old title.
    const auto all = own.calendar->events(utcInstant(2000, 1, 1), utcInstant(2100, 1, 1));
    // Stops the test if the list lacks this event; with an empty list the loop below would pass
    // without checking anything.
    ASSERT_THAT(all, Contains(Field(&EventSummary::title, "Fire alarm test")));
    std::set<std::string> ids;
    for (const EventSummary& event : all) {
        SCOPED_TRACE(event.title);
        ASSERT_TRUE(event.id.has_value());
        // `second` is false when the id was already in the set, which is how a repeated id shows
        // up.
        EXPECT_TRUE(ids.insert(*event.id).second) << "repeated id " << *event.id;
        EventPatch patch;
        patch.id = *event.id;
        patch.title = event.title + " (moved)";
        const auto answer = nlohmann::json::parse(service.updateEventJSON(patch));
        // Getting both the new title and the same id back shows that the update reached this event
        // and not another.
        EXPECT_EQ(answer.at("updated").at("title"), event.title + " (moved)");
        EXPECT_EQ(answer.at("updated").at("id"), *event.id);
    }
}

TEST_F(DemoFixturesTest, RemindersInTwoLists) {
    const auto all = adapters->reminders->reminders();
    std::set<std::string> lists;
    int completed = 0;
    int due = 0;
    int prioritised = 0;
    for (const ReminderSummary& reminder : all) {
        lists.insert(reminder.list);
        completed += reminder.completed;
        due += reminder.due.has_value();
        prioritised += reminder.priority != 0;
    }
    // The set drops repeats, so this says that both lists are used and that there is no third.
    EXPECT_EQ(lists, (std::set<std::string>{"Personal", "Work"}));
    EXPECT_GE(completed, 3);
    // At least one reminder must still be open.
    EXPECT_LT(completed, static_cast<int>(all.size()));
    EXPECT_GE(due, 8);
    EXPECT_GE(prioritised, 5);
}

TEST_F(DemoFixturesTest, ContactsUseFictionalNumbersAndExampleDomains) {
    // Every contact has an "a" or an "e" in its name.
    const auto everyone = adapters->contacts->search("a");
    const auto withE = adapters->contacts->search("e");
    // A contact whose name has both letters is in both results; collecting ids counts it once.
    std::set<std::string> ids;
    for (const auto& list : {everyone, withE}) {
        for (const ContactSummary& contact : list) {
            ids.insert(contact.id);
        }
    }
    EXPECT_GE(ids.size(), 30u);
    // `regex_match` has to match the whole text, so extra digits or a missing space fail. Only the
    // last three digits of the British form and the last two of the American one are free.
    const std::regex fictionalPhone(R"(\+44 20 7946 0\d{3}|\+1 202 555 01\d{2})");
    // Allows subdomains in front of the example domain but nothing after its ending. The domain
    // has to be in lower case.
    const std::regex exampleAddress(R"([^@\s]+@([a-z0-9-]+\.)*example\.(com|org|net))");
    for (const auto& list : {everyone, withE}) {
        for (const ContactSummary& contact : list) {
            for (const std::string& phone : contact.phones) {
                EXPECT_TRUE(std::regex_match(phone, fictionalPhone)) << contact.name << ": " << phone;
            }
            for (const std::string& email : contact.emails) {
                EXPECT_TRUE(std::regex_match(email, exampleAddress)) << contact.name << ": " << email;
            }
        }
    }
    EXPECT_THAT(adapters->contacts->search("harbourline").size(), Ge(8u));
}

TEST_F(DemoFixturesTest, NotesReadBack) {
    const auto listed = adapters->notes->listNotes();
    EXPECT_EQ(listed.size(), 12u);
    for (const NoteListing& listing : listed) {
        // Each listed id must open a note, and the listing and the note must agree on its name.
        const NoteSummary note = adapters->notes->readNote(listing.id);
        EXPECT_EQ(note.name, listing.name);
        EXPECT_FALSE(note.body.empty());
    }
}

TEST_F(DemoFixturesTest, MailHasSeveralMailboxesAndAFewHundredMessages) {
    const auto boxes = adapters->mail->mailboxes();
    std::vector<std::string> names;
    std::int64_t total = 0;
    std::int64_t unread = 0;
    for (const MailboxSummary& box : boxes) {
        names.push_back(box.name);
        total += box.messages;
        unread += box.unread;
    }
    // Names repeat: INBOX, Sent and Archive each stand here twice. A name alone does not pick a
    // mailbox, so the calls below pass the account scope as well.
    EXPECT_EQ(names, (std::vector<std::string>{"INBOX", "Sent", "Archive", "Projects", "INBOX", "Newsletters",
                                               "Sent", "Archive", "Receipts"}));
    EXPECT_GE(total, 300);
    EXPECT_GT(unread, 0);

    std::set<std::optional<std::string>> accounts;
    for (const MailboxSummary& box : boxes) {
        const auto headers = adapters->mail->headers(box.name, MailAccountScope::of(box));
        const auto bodies = adapters->mail->bodies(box.name, MailAccountScope::of(box));
        // The bodies are looked up by id, so two messages with one id would share an entry and
        // leave fewer bodies than headers.
        EXPECT_EQ(bodies.size(), headers.size()) << box.name << " repeats an id";
        for (const MailHeader& header : headers) {
            accounts.insert(header.account);
            EXPECT_LE(header.date, demoNow) << header.id;
            EXPECT_FALSE(bodies.at(header.id).empty()) << header.id;
        }
    }
    // The empty value is expected beside the two names: some messages belong to no named account.
    EXPECT_EQ(accounts, (std::set<std::optional<std::string>>{std::nullopt, "Personal", "Work"}));
}

TEST_F(DemoFixturesTest, MailServiceSearchesTheDemoBodies) {
    // The clock is fixed at the demo's now, so the result does not depend on the day the test
    // runs.
    MailService service(adapters->mail, [] { return demoNow; });
    const auto answer =
        nlohmann::json::parse(service.searchJSON("custard tarts", "content", std::nullopt, 5));
    EXPECT_GT(answer.at("count").get<int>(), 0) << answer.dump(2);
}

TEST_F(DemoFixturesTest, ConversationsWithParticipantsAndMessages) {
    const MessagesConversationsResult all = adapters->messages->conversations(100);
    EXPECT_GE(all.total, 10);
    // Shows that the limit of 100 cut nothing off. The counts below are then about all
    // conversations, and `total` agrees with the list.
    ASSERT_EQ(static_cast<std::int64_t>(all.conversations.size()), all.total);
    int textless = 0;
    int empty = 0;
    for (const MessagesConversation& conversation : all.conversations) {
        EXPECT_THAT(conversation.participants, Not(IsEmpty())) << conversation.id;
        empty += conversation.messageCount == 0;
        // The conversation without messages is read as well, so reading it must give a result and
        // not throw.
        const MessagesReadResult read = adapters->messages->messages(conversation.id, 100);
        for (const MessageRecord& message : read.messages) {
            // Counts messages that have no text at all; a text that is present but empty would not
            // count.
            textless += !message.text.has_value();
            EXPECT_LE(message.sentAt, demoNow) << message.id;
        }
    }
    EXPECT_GE(textless, 3);
    EXPECT_EQ(empty, 1);
    EXPECT_GE(adapters->messages->search("custard", 25).total, 1);
}

TEST_F(DemoFixturesTest, PlacesAndRoutes) {
    EXPECT_THAT(adapters->maps->searchPlaces("coffee", "Harbour Square", 10).size(), Ge(2u));
    // Runs through the modes the type itself lists, so a mode added there needs a demo route from
    // Home to Harbour House.
    for (TravelMode mode : TravelMode::allCases()) {
        const RouteSummary route = adapters->maps->directions("Home", "Harbour House", mode);
        EXPECT_EQ(route.origin.name, "Home");
        EXPECT_THAT(route.steps, Not(IsEmpty()));
    }
}

/// The quoted texts after "e.g." in `sentence`: `Try a fuller name, e.g. "Clapham, London".` gives Clapham,
/// London.
std::vector<std::string> examplesIn(const std::string& sentence) {
    std::vector<std::string> examples;
    const auto from = sentence.find("e.g.");
    if (from == std::string::npos) {
        // A text without "e.g." gives an empty list, not an error, so callers have to check that
        // they got something.
        return examples;
    }
    // Cuts off what stands before "e.g.", so quoted words there are not taken: `No "Atlantis",
    // e.g. "Clapham, London"` gives only Clapham, London. `rest` has to be a named variable
    // because the regex iterator points into it.
    const std::string rest = sentence.substr(from);
    const std::regex quoted("\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), quoted); it != std::sregex_iterator();
         ++it) {
        examples.push_back((*it)[1].str());
    }
    return examples;
}

/// The examples the description of `tool`'s argument `argument` gives.
std::vector<std::string> schemaExamples(const std::string& tool, const std::string& argument) {
    // `tool` must be a registered name, since the result of `find` is used without a check. A
    // missing property or description makes `at` throw below.
    const mcp::Value& schema = ToolRegistry::shared().find(tool)->inputSchema;
    return examplesIn(schema.at("properties").at(argument).at("description").get<std::string>());
}

/// The examples of the hint a refusal gives.
template <typename Error> std::vector<std::string> hintExamples(const Error& error) {
    return examplesIn(error.what());
}

TEST_F(DemoFixturesTest, TheWeatherToolsOwnExamplesAnswer) {
    std::vector<std::string> places = schemaExamples("weather_current", "place");
    const auto forecastPlaces = schemaExamples("weather_forecast", "place");
    const auto hinted = hintExamples(WeatherAccessError::noSuchPlace("Atlantis"));
    places.insert(places.end(), forecastPlaces.begin(), forecastPlaces.end());
    places.insert(places.end(), hinted.begin(), hinted.end());
    // Guards the parsing: if the texts changed so that no examples were found, the loop below
    // would have nothing to check and would pass.
    EXPECT_THAT(places, Contains("Clapham, London"));

    WeatherService service(adapters->weather, [] { return TimeZone::utc(); });
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        const auto current = nlohmann::json::parse(service.currentJSON(place));
        // The answer must repeat the place as it was asked for, even if the data knows it under
        // another name.
        EXPECT_EQ(current.at("requestedPlace"), place);
        EXPECT_TRUE(current.contains("conditions"));
        // Without a number of days the service has to fall back on its default, and the data must
        // hold enough days to fill it.
        const auto forecast = nlohmann::json::parse(service.forecastJSON(place, std::nullopt));
        EXPECT_EQ(forecast.at("count"), WeatherService::defaultDays);
    }
}

TEST_F(DemoFixturesTest, TheMapsToolsOwnExamplesAnswer) {
    std::vector<std::string> anchors = schemaExamples("maps_search_places", "near");
    std::vector<std::string> queries = schemaExamples("maps_search_places", "query");
    // These two checks make sure the lists are not empty before they are combined below.
    EXPECT_THAT(anchors, Contains("Borough Market, London"));
    EXPECT_THAT(queries, Contains("coffee"));

    // The catalogue's own example: "coffee" near "Borough Market".
    std::vector<std::pair<std::string, std::string>> searches;
    for (const mcp::Tool& tool : QuorvelMCPServer::toolDeclarations()) {
        if (tool.name != "maps_search_places" || !tool.description) {
            continue;
        }
        std::smatch match;
        // Captures the two quoted texts around the word near: the query first, then the anchor.
        const std::regex near("\"([^\"]+)\" near \"([^\"]+)\"");
        ASSERT_TRUE(std::regex_search(*tool.description, match, near)) << *tool.description;
        // Copies the texts, because `match` only points into the description of this tool.
        searches.emplace_back(match[1].str(), match[2].str());
    }
    // Exactly one declaration must have supplied an example. None would mean that the tool was
    // renamed or has lost its description.
    ASSERT_EQ(searches.size(), 1u);
    // Adds every query at every anchor: with two anchors and three queries that makes six searches
    // besides the one above. So each example must work with all of the others, not only with its
    // neighbour.
    for (const std::string& anchor : anchors) {
        for (const std::string& query : queries) {
            searches.emplace_back(query, anchor);
        }
    }

    MapsService service(adapters->maps);
    for (const auto& [query, anchor] : searches) {
        SCOPED_TRACE(query + " near " + anchor);
        const auto answer = nlohmann::json::parse(service.placesJSON(query, anchor, std::nullopt));
        EXPECT_GE(answer.at("count").get<int>(), 1);
    }
}

/// The examples of the hint `call` gives as it fails to find a place; fails the test when it finds one.
std::vector<std::string> placeHintOf(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "found";
    } catch (const MapsAccessError& error) {
        EXPECT_EQ(error.kind(), MapsAccessError::Case::noSuchPlace) << error.what();
        return hintExamples(error);
    }
    // After a call that found something, the empty list also fails the caller's check that there
    // are examples.
    return {};
}

TEST_F(DemoFixturesTest, EveryPlaceTheMapsHintsNameIsOneTheyFind) {
    MapsAdapter& maps = *adapters->maps;
    std::set<std::string> hints;
    // Names of the world outside and the hints real maps give: the demo knows none of them.
    for (const std::string failed : {"Atlantis", "Tower Bridge, London"}) {
        // The unknown name is tried as the start of a route, as its end and as the anchor of a
        // search. The lambdas hold `failed` by reference and are called within the same turn of
        // the loop.
        for (const std::function<void()>& lookUp :
             std::vector<std::function<void()>>{[&] { maps.directions(failed, "Home", TravelMode::walking); },
                                                [&] { maps.directions("Home", failed, TravelMode::driving); },
                                                [&] { maps.searchPlaces("coffee", failed + " Road", 10); }}) {
            const std::vector<std::string> examples = placeHintOf(lookUp);
            EXPECT_THAT(examples, Not(IsEmpty())) << failed;
            // A hint must not propose the very name that was just refused.
            EXPECT_THAT(examples, Not(Contains(failed)));
            hints.insert(examples.begin(), examples.end());
        }
    }
    // The set has removed repeats, so each suggested name is tried once, in the same three roles.
    for (const std::string& hint : hints) {
        SCOPED_TRACE(hint);
        for (const std::function<void()>& lookUp : std::vector<std::function<void()>>{
                 [&] { maps.directions(hint, "Harbour House", TravelMode::walking); },
                 [&] { maps.directions("Harbour House", hint, TravelMode::walking); },
                 [&] { maps.searchPlaces("", hint, 10); }}) {
            // A call that returns is fine, and so is a refusal of another kind. Only being told
            // that there is no such place fails.
            try {
                lookUp();
            } catch (const MapsAccessError& error) {
                // A route may be missing; the place never is.
                EXPECT_NE(error.kind(), MapsAccessError::Case::noSuchPlace) << error.what();
            }
        }
    }
}

// A place the search finds, by the name or the address it answers with, is one the routes take, and so is
// the anchor it searched around: the tools' own example, by its full name or its short one.
TEST_F(DemoFixturesTest, ThePlacesTheSearchFindsAreOnesTheRoutesTake) {
    MapsAdapter& maps = *adapters->maps;
    std::vector<std::string> anchors = schemaExamples("maps_search_places", "near");
    ASSERT_THAT(anchors, Contains("Borough Market, London"));
    // The short form is not among the examples taken from the description, so it is added by hand.
    anchors.push_back("Borough Market");
    for (const std::string& anchor : anchors) {
        SCOPED_TRACE(anchor);
        // The empty query does not narrow by name, so the loop works on the various places around
        // the anchor, up to 100.
        const std::vector<PlaceSummary> found = maps.searchPlaces("", anchor, 100);
        ASSERT_THAT(found, Not(IsEmpty()));
        for (const PlaceSummary& place : found) {
            std::vector<std::string> names{place.name};
            if (place.address) {
                names.push_back(*place.address);
            }
            for (const std::string& name : names) {
                SCOPED_TRACE(name);
                // Tries the place as the start and as the end, because the two ends of a route
                // could be looked up differently.
                for (const auto& [from, to] : {std::pair{name, anchor}, std::pair{anchor, name}}) {
                    try {
                        const RouteSummary route = maps.directions(from, to, TravelMode::walking);
                        // Looks at the end where `name` was given. Even when `name` is an address,
                        // the route must answer with the name of the place the search found.
                        EXPECT_EQ(from == name ? route.origin.name : route.destination.name, place.name);
                    } catch (const MapsAccessError& error) {
                        EXPECT_NE(error.kind(), MapsAccessError::Case::noSuchPlace) << error.what();
                    }
                }
            }
        }
    }
    // Pins down the lookup with fixed values: a full name gives the short one, a name leads to its
    // address, and lower case is accepted.
    const RouteSummary walk =
        maps.directions("Borough Market, London", "Ferrule Coffee Roasters", TravelMode::walking);
    EXPECT_EQ(walk.origin.name, "Borough Market");
    EXPECT_EQ(walk.destination.address, "6 Cinder Yard, London");
    EXPECT_EQ(
        maps.directions("harbour house", "borough market, london", TravelMode::walking).destination.name,
        "Borough Market");
}

TEST_F(DemoFixturesTest, WeatherForSeveralPlaces) {
    const WeatherReport london = adapters->weather->report("London", 7);
    ASSERT_EQ(london.days.size(), 7u);
    EXPECT_EQ(london.days[0].date, "2026-03-11");
    EXPECT_LE(london.conditions.asOf, demoNow);
    // "nyc" is asked for in lower case here and in capitals below, so the short name must work in
    // both. Ten days are requested but seven are enough.
    for (const char* place : {"Manchester", "Edinburgh", "Lisbon", "nyc", "Tokyo"}) {
        EXPECT_THAT(adapters->weather->report(place, 10).days.size(), Ge(7u)) << place;
    }
    // Zero days is a valid request; the report still names the place, under its full name.
    EXPECT_EQ(adapters->weather->report("NYC", 0).place, "New York");
}

TEST_F(DemoFixturesTest, LocationAndShortcuts) {
    const LocationFix fix = adapters->location->currentLocation();
    EXPECT_EQ(fix.place, "Harbour Square, London");
    EXPECT_LE(fix.timestamp, demoNow);
    EXPECT_THAT(adapters->shortcuts->shortcuts().size(), Ge(8u));
    EXPECT_EQ(adapters->shortcuts->run("Add to Shopping List", "eggs"),
              "Added to the Shopping List.\ninput: eggs");
    // A shortcut without output gives nullopt, which is not the same as an empty text.
    EXPECT_EQ(adapters->shortcuts->run("Home Mode", std::nullopt), std::nullopt);
}

} // namespace
} // namespace quorvel
