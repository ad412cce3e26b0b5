// The eighteen tools over the person's own data, each called through the real quorvel-mcp and the socket,
// against the real services and adapters over the platform doubles. Answers are compared as parsed JSON
// values; the zone of the run is Europe/Paris (+01:00 in March).

#include "EndToEndTest.h"

#include <filesystem>
#include <fstream>

namespace quorvel::e2e {
namespace {

using nlohmann::json;
using platform::EventKitAuthorizationStatus;
using platform::EventKitEntityType;
using platform::ScriptDescriptor;
using platform::ScriptOutcome;

// Takes UTC, while the answers carry Paris time, one hour ahead in March: at(14, 8) shows up in
// the expected JSON as 2026-03-14T09:00:00+01:00.
Instant at(int day, int hour, int minute = 0) {
    return utcInstant(2026, 3, static_cast<unsigned>(day), hour, minute);
}

// The list keeps the order of the strings, and the tests below rely on that, because they read
// meaning from a text's position. The vector is taken by value, so its strings can be moved out.
ScriptDescriptor texts(std::vector<std::string> values) {
    std::vector<ScriptDescriptor> items;
    for (auto& value : values) {
        items.push_back(ScriptDescriptor::text(std::move(value)));
    }
    return ScriptDescriptor::list(std::move(items));
}

// Gives the tests below their own application and bridge. The constructor starts both before a
// test body runs, so a body sets up its doubles while the application is already running, and must
// do so before the tool call that depends on them.
class PersonalDataToolsTest : public EndToEndTest {
protected:
    // The application has to be up before the bridge that talks to it, and the handshake has to
    // come before a tool call. It uses request id 0, leaving 1 and up for the tools. EXPECT is
    // used since a fatal ASSERT cannot return from a constructor.
    PersonalDataToolsTest() {
        startApplication();
        bridge = startBridge();
        EXPECT_TRUE(bridge->initialize(0).contains("result"));
    }
    // Runs after the test body, even one cut short by an ASSERT, so a test also fails if the
    // bridge exits with a non-zero code or writes anything to standard error. Input is closed
    // before the wait because end of input is what tells the bridge to finish; waiting first could
    // block.
    ~PersonalDataToolsTest() override {
        bridge->process().closeInput();
        EXPECT_EQ(bridge->process().waitForExit(), 0);
        EXPECT_EQ(bridge->process().error(), "");
    }

    /// Calls the tool and returns its answer parsed; a failed call fails the test and gives null.
    json call(const std::string& tool, json arguments = json::object()) {
        // The id is raised before use, so the first tool call goes out as 1 and never repeats the
        // handshake's 0.
        const json answer = bridge->callTool(++lastID, tool, std::move(arguments));
        // The test for "result" must stay first: operator[] on a const json object with a missing
        // key is undefined behaviour, and a protocol error has no result to look into.
        if (!answer.contains("result") || answer["result"]["isError"] != false) {
            // ADD_FAILURE records the failure without leaving the function, which a fatal ASSERT
            // could not do here because the function returns a value. The test body therefore goes
            // on with null, and callers that look inside the answer check it first.
            ADD_FAILURE() << tool << ": " << answer.dump();
            return nullptr;
        }
        // The tool's own JSON travels as text inside the result, so it is parsed a second time
        // here. Text that is not valid JSON throws and fails the test.
        return json::parse(resultText(answer));
    }

    std::unique_ptr<BridgeClient> bridge;
    // Id of the latest request. A test that sends a message without call() has to raise it too, so
    // that ids stay unique on the connection.
    int lastID = 0;
};

// Reads two ranges of events, then creates one and changes one. The order matters: the reads
// expect only the three events added here, so they come before the creation and the update.
TEST_F(PersonalDataToolsTest, Calendar) {
    auto& store = *doubles->eventStore;
    // Access is granted per entity type, so this covers events only; the reminders test sets its
    // own.
    store.setAuthorizationStatus(EventKitEntityType::event, EventKitAuthorizationStatus::fullAccess);
    const auto home = store.addCalendar(EventKitEntityType::event, "Home");
    const auto work = store.addCalendar(EventKitEntityType::event, "Work");
    // Home is the default, yet the creation below names Work, so an event that wrongly fell back
    // to the default calendar would be noticed.
    store.setDefaultCalendar(EventKitEntityType::event, home.identifier);
    // The event goes in without an identifier and the store's returned event carries one. It is
    // copied into a string because the expected JSON and the later update both need it.
    const std::string standup = *store
                                     .addEvent({std::nullopt, "Standup", work, at(14, 8), at(14, 8, 15),
                                                false, std::nullopt, std::nullopt})
                                     .eventIdentifier;
    const std::string dinner = *store
                                    .addEvent({std::nullopt, "Dinner", home, at(14, 18, 30), at(14, 20),
                                               false, std::string("Chez Nous"), std::string("table for 2")})
                                    .eventIdentifier;
    // Lies on the 15th, so it must be missing from calendar_today and present in the two-day
    // range.
    const std::string flight = *store
                                    .addEvent({std::nullopt, "Flight", home, at(15, 7), at(15, 9), false,
                                               std::nullopt, std::nullopt})
                                    .eventIdentifier;
    // Location and notes are unset for this event, and the answer has to leave those keys out
    // rather than send null or an empty string. The order of keys plays no part in comparing
    // objects.
    const json standupJSON = {
        {"calendar", "Work"}, {"end", "2026-03-14T09:15:00+01:00"},   {"id", standup},
        {"isAllDay", false},  {"start", "2026-03-14T09:00:00+01:00"}, {"title", "Standup"}};
    const json dinnerJSON = {{"calendar", "Home"},
                             {"end", "2026-03-14T21:00:00+01:00"},
                             {"id", dinner},
                             {"isAllDay", false},
                             {"location", "Chez Nous"},
                             {"notes", "table for 2"},
                             {"start", "2026-03-14T19:30:00+01:00"},
                             {"title", "Dinner"}};
    const json flightJSON = {
        {"calendar", "Home"}, {"end", "2026-03-15T10:00:00+01:00"},   {"id", flight},
        {"isAllDay", false},  {"start", "2026-03-15T08:00:00+01:00"}, {"title", "Flight"}};

    // The expected value stands in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the commas between braces. The two events form a JSON array, so their
    // order counts, unlike that of keys: Standup at 09:00 comes before Dinner at 19:30.
    EXPECT_EQ(call("calendar_today"), (json{{"count", 2},
                                            {"date", "2026-03-14"},
                                            {"events", {standupJSON, dinnerJSON}},
                                            {"timezone", "Europe/Paris"}}));

    // The "to" day is included as a whole: the flight at 08:00 on the 15th is counted although the
    // range ends with that date.
    EXPECT_EQ(call("calendar_events", {{"from", "2026-03-14"}, {"to", "2026-03-15"}}),
              (json{{"count", 3},
                    {"events", {standupJSON, dinnerJSON, flightJSON}},
                    {"from", "2026-03-14"},
                    {"timezone", "Europe/Paris"},
                    {"to", "2026-03-15"}}));

    // The two times use different offsets on purpose of the check: 11:00Z must come back as
    // 12:00+01:00, in the zone of the run, while the start is already written in it.
    const json created = call("calendar_create_event", {{"title", "Dentist"},
                                                        {"start", "2026-03-16T10:00:00+01:00"},
                                                        {"end", "2026-03-16T11:00:00Z"},
                                                        {"calendar", "Work"},
                                                        {"location", "High St"}});
    // Fatal, because the next line indexes a const object, which needs the key to be there.
    ASSERT_TRUE(created.contains("created"));
    // The store picks the identifier, so the expected answer has to borrow it from the actual one.
    // That comparison alone cannot show the id is right; looking it up in the store below does.
    const std::string createdID = created["created"].value("id", "");
    EXPECT_EQ(created, (json{{"created",
                              {{"calendar", "Work"},
                               {"end", "2026-03-16T12:00:00+01:00"},
                               {"id", createdID},
                               {"isAllDay", false},
                               {"location", "High St"},
                               {"start", "2026-03-16T10:00:00+01:00"},
                               {"title", "Dentist"}}},
                             {"timezone", "Europe/Paris"}}));
    // Looks past the answer into the store, to show that the event was really saved and in the
    // right calendar. The start of 10:00+01:00 is held as 09:00 UTC, hence at(16, 9).
    const auto saved = store.event(createdID);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->title, "Dentist");
    EXPECT_EQ(saved->calendar, work);
    EXPECT_EQ(saved->startDate, at(16, 9));

    // Shows the difference between an empty and an absent argument: the empty location removes
    // "Chez Nous", so the key vanishes from the answer, while notes and calendar are not sent and
    // keep their values.
    EXPECT_EQ(call("calendar_update_event", {{"id", dinner},
                                             {"title", "Late dinner"},
                                             {"location", ""},
                                             {"start", "2026-03-14T20:00:00+01:00"},
                                             {"end", "2026-03-14T22:00:00+01:00"}}),
              (json{{"updated",
                     {{"calendar", "Home"},
                      {"end", "2026-03-14T22:00:00+01:00"},
                      {"id", dinner},
                      {"isAllDay", false},
                      {"notes", "table for 2"},
                      {"start", "2026-03-14T20:00:00+01:00"},
                      {"title", "Late dinner"}}},
                    {"timezone", "Europe/Paris"}}));
    // The cleared location must be stored as no value, not as an empty string.
    EXPECT_EQ(store.event(dinner)->location, std::nullopt);
}

TEST_F(PersonalDataToolsTest, Reminders) {
    auto& store = *doubles->reminderStore;
    store.setAuthorizationStatus(EventKitEntityType::reminder, EventKitAuthorizationStatus::fullAccess);
    const auto home = store.addCalendar(EventKitEntityType::reminder, "Home");
    const auto work = store.addCalendar(EventKitEntityType::reminder, "Work");
    store.setDefaultCalendar(EventKitEntityType::reminder, home.identifier);
    // Due dates are calendar components rather than instants, so 18:00 here is wall-clock time and
    // is expected as 18:00+01:00, without the hour that at() would add. The leading empty string
    // is the identifier, which is read from the reminder the store returns.
    const std::string milk =
        store
            .addReminder({"", home, "Buy milk", std::nullopt,
                          platform::EventKitDateComponents{2026, 3, 14, 18, 0}, false, 1})
            .calendarItemIdentifier;
    // Only a date is given, with no hour or minute; the answer shows it as midnight in the zone of
    // the run, 2026-03-20T00:00:00+01:00.
    const std::string taxes = store
                                  .addReminder({"", work, "File taxes", std::string("form 3"),
                                                platform::EventKitDateComponents{2026, 3, 20}, false, 0})
                                  .calendarItemIdentifier;
    // Already completed, so the list must skip it: four reminders are stored and three are
    // counted. Its identifier is not needed later.
    store.addReminder({"", home, "Old task", std::nullopt, std::nullopt, true, 0});
    // Has neither notes nor a due date, so both keys are expected to be absent.
    const std::string someday =
        store.addReminder({"", home, "Someday", std::nullopt, std::nullopt, false, 0}).calendarItemIdentifier;

    const json milkJSON = {{"completed", false}, {"due", "2026-03-14T18:00:00+01:00"},
                           {"id", milk},         {"list", "Home"},
                           {"priority", 1},      {"title", "Buy milk"}};
    EXPECT_EQ(call("reminders_list"), (json{{"count", 3},
                                            {"includesCompleted", false},
                                            {"reminders",
                                             {milkJSON,
                                              {{"completed", false},
                                               {"due", "2026-03-20T00:00:00+01:00"},
                                               {"id", taxes},
                                               {"list", "Work"},
                                               {"notes", "form 3"},
                                               {"priority", 0},
                                               {"title", "File taxes"}},
                                              {{"completed", false},
                                               {"id", someday},
                                               {"list", "Home"},
                                               {"priority", 0},
                                               {"title", "Someday"}}}}}));

    // No priority is sent, and the answer is expected to give 0. The list is named because the
    // default is Home.
    const json created = call(
        "reminders_create",
        {{"title", "Call mum"}, {"list", "Work"}, {"due", "2026-03-15T10:00:00+01:00"}, {"notes", "Sunday"}});
    // The guard keeps a failed call from indexing a missing key; the id is then empty and the
    // comparison below prints the whole answer.
    const std::string createdID = created.contains("created") ? created["created"].value("id", "") : "";
    EXPECT_EQ(created, (json{{"created",
                              {{"completed", false},
                               {"due", "2026-03-15T10:00:00+01:00"},
                               {"id", createdID},
                               {"list", "Work"},
                               {"notes", "Sunday"},
                               {"priority", 0},
                               {"title", "Call mum"}}}}));
    ASSERT_TRUE(store.calendarItem(createdID).has_value());

    // Built from the earlier expectation so that the completed flag is the only thing allowed to
    // change; due date, list and priority must survive.
    json completed = milkJSON;
    completed["completed"] = true;
    EXPECT_EQ(call("reminders_complete", {{"id", milk}}), (json{{"completed", completed}}));
    // The store returns an optional holding a variant of item kinds, and std::get throws if the
    // item is not a reminder.
    EXPECT_TRUE(std::get<platform::EventKitReminder>(*store.calendarItem(milk)).isCompleted);
}

TEST_F(PersonalDataToolsTest, Contacts) {
    auto& store = *doubles->contactStore;
    store.setAuthorizationStatus(platform::ContactAuthorizationStatus::authorized);
    // The query is "ANN": c1 matches by first name, c2 has no personal name and matches by its
    // organization "Annex Ltd", and c3 must not match. The upper-case query also shows that case
    // is ignored.
    store.setContacts({
        {"c1",
         "Ann",
         "Lee",
         "Acme",
         {{std::string("work"), "ann@acme.example"}},
         {{std::nullopt, {"+44 20 7946 0000"}}}},
        {"c2", "", "", "Annex Ltd", {}, {}},
        {"c3", "Bob", "Stone", "", {{std::nullopt, "bob@example.com"}}, {}},
    });
    // With no personal name, c2 takes its organization as its name. Missing addresses and numbers
    // appear as empty arrays, not as absent keys, and json::array() is needed to write one. The
    // label "work" is not part of the answer.
    EXPECT_EQ(call("contacts_search", {{"query", "ANN"}}), (json{{"contacts",
                                                                  {{{"emails", {"ann@acme.example"}},
                                                                    {"id", "c1"},
                                                                    {"name", "Ann Lee"},
                                                                    {"organization", "Acme"},
                                                                    {"phones", {"+44 20 7946 0000"}}},
                                                                   {{"emails", json::array()},
                                                                    {"id", "c2"},
                                                                    {"name", "Annex Ltd"},
                                                                    {"organization", "Annex Ltd"},
                                                                    {"phones", json::array()}}}},
                                                                 {"count", 2},
                                                                 {"query", "ANN"}}));
}

TEST_F(PersonalDataToolsTest, Notes) {
    auto& runner = *doubles->notesRunner;
    // Replies are used up in the order they are queued, so the three calls below must keep the
    // order list, read, create. This one holds two parallel lists, ids and then names, paired by
    // position: n-2 with Zeta and n-1 with Alpha.
    runner.enqueue(
        ScriptOutcome::replied(ScriptDescriptor::list({texts({"n-2", "n-1"}), texts({"Zeta", "Alpha"})})));
    // The reply to a read holds the name and then the body; the id in the answer is the one that
    // was asked for.
    runner.enqueue(ScriptOutcome::replied(texts({"Shopping", "eggs\nmilk"})));
    runner.enqueue(ScriptOutcome::replied(texts({"n-3", "Plan"})));

    // The script gave Zeta first, but the answer is expected in order of name, with each id still
    // beside its own name.
    EXPECT_EQ(call("notes_list"),
              json::parse(R"({"count":2,"notes":[{"id":"n-1","name":"Alpha"},{"id":"n-2","name":"Zeta"}]})"));
    EXPECT_EQ(call("notes_read", {{"id", "n-1"}}),
              (json{{"note", {{"body", "eggs\nmilk"}, {"id", "n-1"}, {"name", "Shopping"}}}}));
    EXPECT_EQ(call("notes_create", {{"name", "Plan"}, {"body", "step 1"}, {"folder", "Work"}}),
              (json{{"created", {{"id", "n-3"}, {"name", "Plan"}}}}));

    // The canned replies would come back whatever was asked, so the script sources are checked to
    // show that the arguments really reached them.
    const std::vector<std::string> sources = runner.sources();
    // Fatal, because the indexes below need three entries, one per call.
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_NE(sources[1].find("note id \"n-1\""), std::string::npos) << sources[1];
    EXPECT_NE(sources[2].find("\"Work\""), std::string::npos) << sources[2];
    EXPECT_NE(sources[2].find("step 1"), std::string::npos) << sources[2];
}

TEST_F(PersonalDataToolsTest, Shortcuts) {
    // A shell script plays the shortcuts command, so the test fixes the argument positions: the
    // subcommand is first, the output file fourth and the input file sixth. Mode 0700 makes it
    // executable. The doubled backslashes leave \n for printf to expand.
    folder.write("shortcuts",
                 "#!/bin/sh\n"
                 "case \"$1\" in\n"
                 "list) printf 'Morning Routine\\nEcho Input\\n' ;;\n"
                 "run) { printf 'got:'; cat \"$6\"; } > \"$4\" ;;\n"
                 "esac\n",
                 0700);
    // The script prints Morning Routine first; the answer is expected sorted by name.
    EXPECT_EQ(call("shortcuts_list"),
              json::parse(R"({"count":2,"shortcuts":[{"name":"Echo Input"},{"name":"Morning Routine"}]})"));
    // The script writes "got:" and then the input file, giving 4 + 5 = 9 characters, so even a
    // newline added to the input would show. The exact ranAt needs the clock of the run to read
    // 09:30 UTC on 14 March.
    EXPECT_EQ(call("shortcuts_run", {{"name", "Echo Input"}, {"input", "hello"}}),
              (json{{"name", "Echo Input"},
                    {"output", "got:hello"},
                    {"outputCharacters", 9},
                    {"outputTruncated", false},
                    {"producedOutput", true},
                    {"ranAt", "2026-03-14T10:30:00+01:00"}}));
    // The tmp folder itself has to remain, since is_empty throws for a path that does not exist.
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("tmp"))) << "the run's folder is removed";
}

TEST_F(PersonalDataToolsTest, Maps) {
    platform::MapItem market{std::string("Borough Market"),
                             {std::nullopt,
                              std::string("8 Southwark St, London SE1 1TL"),
                              std::string("London"),
                              std::string("United Kingdom"),
                              {51.5055, -0.0910}},
                             std::string("MKPOICategoryFoodMarket"),
                             std::nullopt,
                             std::nullopt};
    platform::MapItem monmouth{std::string("Monmouth Coffee"),
                               {std::nullopt,
                                std::string("2 Park St, London SE1 9AB"),
                                std::nullopt,
                                std::nullopt,
                                {51.5054, -0.0915}},
                               std::string("MKPOICategoryCafe"),
                               std::string("+44 20 7232 3010"),
                               std::string("https://www.monmouthcoffee.co.uk/")};
    // Second result for "coffee", there to be cut off by the limit of 1.
    platform::MapItem origin{std::string("Origin Coffee"), {}, std::nullopt, std::nullopt, std::nullopt};
    platform::MapItem tate{std::string("Tate Modern"),
                           {std::nullopt,
                            std::string("Bankside, London SE1 9TG"),
                            std::nullopt,
                            std::nullopt,
                            {51.5076, -0.0994}},
                           std::string("MKPOICategoryMuseum"),
                           std::nullopt,
                           std::nullopt};
    auto& maps = *doubles->mapProvider;
    // Search answers are tied to the query text, so these strings must match the tool arguments
    // below exactly. The Borough Market answer serves twice: as the "near" place and as the start
    // of the route.
    maps.answerSearch("Borough Market, London", std::vector<platform::MapItem>{market});
    maps.answerSearch("coffee", std::vector<platform::MapItem>{monmouth, origin});
    maps.answerSearch("Tate Modern", std::vector<platform::MapItem>{tate});
    // The fractions test rounding to whole units: 1234.4 becomes 1234, 900.6 becomes 901, 200.4
    // becomes 200 and 1033.9 becomes 1034. The first step has no instruction and must be dropped,
    // leaving a stepCount of 2.
    maps.answerDirections(platform::MapDirections{{platform::MapRoute{
        1234.4, 900.6, {{"", 0}, {"Head west on Park St", 200.4}, {"Turn right onto Bankside", 1033.9}}}}});

    // The city and country of the place are not reported, and phone and url are left out because
    // they are unset.
    const json marketJSON = {{"address", "8 Southwark St, London SE1 1TL"},
                             {"category", "MKPOICategoryFoodMarket"},
                             {"latitude", 51.5055},
                             {"longitude", -0.0910},
                             {"name", "Borough Market"}};
    EXPECT_EQ(
        call("maps_search_places", {{"query", "coffee"}, {"near", "Borough Market, London"}, {"limit", 1}}),
        (json{{"count", 1},
              {"near", "Borough Market, London"},
              {"places",
               {{{"address", "2 Park St, London SE1 9AB"},
                 {"category", "MKPOICategoryCafe"},
                 {"latitude", 51.5054},
                 {"longitude", -0.0915},
                 {"name", "Monmouth Coffee"},
                 {"phone", "+44 20 7232 3010"},
                 {"url", "https://www.monmouthcoffee.co.uk/"}}}},
              {"query", "coffee"}}));
    // Taken before the directions call, which looks up places too. One tool call makes two
    // searches: the first finds the "near" place, and the second looks for coffee in a region
    // centred on the coordinates found.
    const auto searches = maps.searchRequests();
    ASSERT_EQ(searches.size(), 2u);
    ASSERT_TRUE(searches[1].region.has_value());
    EXPECT_EQ(searches[1].region->center, (platform::MapCoordinate{51.5055, -0.0910}));

    // Both ends are given as text and come back as full places, which shows they were looked up
    // before the route was asked for.
    EXPECT_EQ(call("maps_directions",
                   {{"from", "Borough Market, London"}, {"to", "Tate Modern"}, {"mode", "walking"}}),
              (json{{"from", "Borough Market, London"},
                    {"mode", "walking"},
                    {"route",
                     {{"destination",
                       {{"address", "Bankside, London SE1 9TG"},
                        {"category", "MKPOICategoryMuseum"},
                        {"latitude", 51.5076},
                        {"longitude", -0.0994},
                        {"name", "Tate Modern"}}},
                      {"distanceMeters", 1234},
                      {"expectedTravelSeconds", 901},
                      {"origin", marketJSON},
                      {"steps",
                       {{{"distanceMeters", 200}, {"instruction", "Head west on Park St"}},
                        {{"distanceMeters", 1034}, {"instruction", "Turn right onto Bankside"}}}}}},
                    {"stepCount", 2},
                    {"to", "Tate Modern"}}));
    // The mode in the answer could be a mere echo of the argument; the recorded request shows that
    // walking reached the map provider.
    ASSERT_EQ(maps.directionsRequests().size(), 1u);
    EXPECT_EQ(maps.directionsRequests()[0].transportType, platform::TransportType::walking);
}

// Built out of line: GCC 12 reports the strings of this fully initialised aggregate as "may be used
// uninitialized" when it is built inside the long test body of an optimised build (a false positive).
[[gnu::noinline]] platform::WeatherQueryResult claphamForecast() {
    using platform::Temperature;
    // Holds three days so that a request for two has something to cut. The days start at 00:00
    // UTC, which is 01:00 in Paris and so still the same date. Humidity and chance of rain are
    // fractions here and percentages in the answers: 0.71 becomes 71.
    return {{at(14, 9), "Partly Cloudy", Temperature{11.5}, Temperature{9.5}, 0.71, platform::Speed{18}},
            {{at(14, 0), "Rain", Temperature{13}, Temperature{6}, 0.8},
             {at(15, 0), "Cloudy", Temperature{12}, Temperature{5}, 0.2},
             {at(16, 0), "Sunny", Temperature{15}, Temperature{7}, 0.05}}};
}

TEST_F(PersonalDataToolsTest, Weather) {
    // The place has no address, and its label is joined from name, city and country: "Clapham,
    // London, United Kingdom".
    doubles->mapProvider->answerSearch("Clapham, London",
                                       std::vector<platform::MapItem>{{std::string("Clapham"),
                                                                       {std::nullopt,
                                                                        std::nullopt,
                                                                        std::string("London"),
                                                                        std::string("United Kingdom"),
                                                                        {51.4620, -0.1380}},
                                                                       std::nullopt,
                                                                       std::nullopt,
                                                                       std::nullopt}});
    doubles->weatherSource->answer(claphamForecast());

    // JSON numbers compare by value, so the 18 written here also matches 18.0.
    EXPECT_EQ(call("weather_current", {{"place", "Clapham, London"}}),
              (json{{"conditions",
                     {{"asOf", "2026-03-14T10:00:00+01:00"},
                      {"feelsLikeCelsius", 9.5},
                      {"humidityPercent", 71},
                      {"summary", "Partly Cloudy"},
                      {"temperatureCelsius", 11.5},
                      {"windSpeedKph", 18}}},
                    {"place", "Clapham, London, United Kingdom"},
                    {"requestedPlace", "Clapham, London"},
                    {"timezone", "Europe/Paris"}}));
    EXPECT_EQ(call("weather_forecast", {{"place", "Clapham, London"}, {"days", 2}}),
              (json{{"count", 2},
                    {"days",
                     {{{"date", "2026-03-14"},
                       {"highCelsius", 13},
                       {"lowCelsius", 6},
                       {"precipitationChancePercent", 80},
                       {"summary", "Rain"}},
                      {{"date", "2026-03-15"},
                       {"highCelsius", 12},
                       {"lowCelsius", 5},
                       {"precipitationChancePercent", 20},
                       {"summary", "Cloudy"}}}},
                    {"place", "Clapham, London, United Kingdom"},
                    {"requestedDays", 2},
                    {"requestedPlace", "Clapham, London"},
                    {"timezone", "Europe/Paris"}}));
    // Set up once, the forecast answers both tools, and both must ask for the coordinates of the
    // place that was found, unrounded.
    EXPECT_EQ(doubles->weatherSource->queries(),
              (std::vector<std::pair<double, double>>{{51.4620, -0.1380}, {51.4620, -0.1380}}));
}

// Cannot use call(), which would block until the answer came, while the answer needs a position
// that the test itself has to deliver. So it sends, waits for the location request, delivers and
// only then reads.
TEST_F(PersonalDataToolsTest, Location) {
    doubles->geocoder->answer(std::vector<platform::Placemark>{
        {std::string("Eiffel Tower"), std::string("Paris"), std::string("France")}});
    // Kept in a variable because the answer is fetched by this id further down.
    const int id = ++lastID;
    bridge->send(BridgeClient::requestMessage(id, "tools/call", {{"name", "location_current"}}));
    // The call waits for the one location request it caused; the system then reports a position.
    ASSERT_TRUE(eventually([&] { return doubles->locationManager->locationRequests() == 1; }));
    // Must follow the wait above, so that the reading arrives while a request is pending. The
    // accuracy of 12.4 metres is expected as 12, and at(14, 9) as 10:00+01:00.
    doubles->locationManager->deliverLocations({platform::LocationReading{48.8584, 2.2945, 12.4, at(14, 9)}});

    const json answer = bridge->answer(id);
    ASSERT_EQ(answer["result"]["isError"], false) << answer.dump();
    EXPECT_EQ(json::parse(resultText(answer)), (json{{"fix",
                                                      {{"accuracyMeters", 12},
                                                       {"latitude", 48.8584},
                                                       {"longitude", 2.2945},
                                                       {"place", "Eiffel Tower, Paris, France"},
                                                       {"timestamp", "2026-03-14T10:00:00+01:00"}}},
                                                     {"timezone", "Europe/Paris"}}));
    // One lookup, made with the coordinates exactly as they were delivered.
    EXPECT_EQ(doubles->geocoder->lookups(), (std::vector<std::pair<double, double>>{{48.8584, 2.2945}}));
}

} // namespace
} // namespace quorvel::e2e
