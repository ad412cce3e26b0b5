// Golden JSON of every tool response record: the exact text that ResponseEncoding writes, and the record that
// the same text reads back to.

#include "QuorvelCore/Calendar/CalendarResponses.h"
#include "QuorvelCore/Contacts/ContactsResponses.h"
#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Location/LocationFix.h"
#include "QuorvelCore/Mail/MailResponses.h"
#include "QuorvelCore/Maps/MapsResponses.h"
#include "QuorvelCore/Messages/MessagesResponses.h"
#include "QuorvelCore/Notes/NotesResponses.h"
#include "QuorvelCore/Reminders/RemindersResponses.h"
#include "QuorvelCore/Shortcuts/ShortcutsResponses.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Weather/WeatherResponses.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using nlohmann::json;

// Throwing stops a bad zone inside the test that asked for it, with the identifier in the message,
// instead of dereferencing an empty result. The lookup runs in the test body rather than while the
// table is built, so an unknown zone fails its own row and leaves the others running.
TimeZone zoneNamed(const std::string& identifier) {
    auto zone = TimeZone::named(identifier);
    if (!zone) {
        throw std::runtime_error("no time zone " + identifier);
    }
    return *zone;
}

// One row of the table with the record's type erased: the std::function members hide which
// response type a row holds, so differing records can share a single vector and a single set of
// parameterized tests. Rows are built through golden(), which derives all three functions from the
// same record type.
struct GoldenCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores, as GoogleTest demands. Variants of one response therefore
    // add a suffix such as _empty.
    std::string name;
    // Identifier of the zone that instants are written in. It decides the offsets in the golden
    // text, so changing it means rewriting each timestamp there. Responses with a timezone field
    // get that string separately, and the two have to be kept in step by hand.
    std::string zone;
    // Takes the zone as an argument because the record holds instants, which carry no offset of
    // their own.
    std::function<std::string(const TimeZone&)> encode;
    // Used in both directions: compared character for character with the encoder's output, and
    // parsed as the input of the decoding tests.
    std::string golden;
    // Reads `json` back and reports whether it gives the record that was encoded.
    std::function<bool(const json&)> decodesToRecord;
    // Reads `json` back, throwing what decoding throws.
    std::function<void(const json&)> decode;
    // Top-level keys that decoding does without.
    std::vector<std::string> optionalKeys;
};

// GoogleTest prints the parameter of a failing test. With this overload it shows the row's name;
// without it, it would fall back to dumping the raw bytes of the struct. It has to stay in the
// namespace of GoldenCase to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const GoldenCase& c) {
    return os << c.name;
}

// Deduces T from the record and binds the functions to it, so a row can't encode one type and
// decode another. T needs an encode overload that accepts it, a static decode taking json, and
// operator==. A braced list without a type name would not let T be deduced, which is why the
// callers spell out the record type.
template <typename T>
GoldenCase golden(std::string name, std::string zone, T record, std::string text,
                  std::vector<std::string> optionalKeys = {}) {
    // The strings are moved because they are parameters this function owns. The record is copied
    // instead, since two of the lambdas each keep their own; moving it into the first would leave
    // the second comparing against a moved-from value.
    return GoldenCase{std::move(name),
                      std::move(zone),
                      [record](const TimeZone& tz) { return ResponseEncoding::encode(record, tz); },
                      std::move(text),
                      [record](const json& j) { return T::decode(j) == record; },
                      [](const json& j) { (void)T::decode(j); },
                      std::move(optionalKeys)};
}

// ---------------------------------------------------------------------------------------------------------------
// Records

EventSummary standUp() {
    // Lasts one hour although the wall clock advances by two: 00:30Z plus one hour is 01:30, and
    // 01:30Z plus two hours is 03:30. The offset must therefore be worked out for each instant,
    // not once per event. The texts add a quote, a newline, a backslash and non-ASCII letters for
    // the JSON escaping.
    return {.id = "EV-1/a",
            .title = "Stand-up \"daily\"",
            .calendar = "Work",
            .start = utcInstant(2026, 3, 29, 0, 30), // 01:30 CET, before the switch to summer time
            .end = utcInstant(2026, 3, 29, 1, 30),   // 03:30 CEST, after it
            .isAllDay = false,
            .location = "Salle 3 – Bâtiment B",
            .notes = "Line 1\nC:\\path"};
}

// Leaves out id and notes, whose keys then vanish from the JSON, but sets location to an empty
// string, which stays as "". Absent and empty are thus different values and must survive a round
// trip as such. isAllDay isn't set here and is written as false, its default.
EventSummary lunch() {
    return {.title = "Déjeuner",
            .calendar = "Perso",
            .start = utcInstant(2026, 3, 29, 10, 0),
            .end = utcInstant(2026, 3, 29, 11, 0),
            .location = ""};
}

// Has a due time but no notes, the reverse of milk(), so a list of both shows each optional key
// once present and once missing. The due time falls on the day before the switch to summer time:
// 17:00Z is 18:00+01:00 in Paris.
ReminderSummary bread() {
    return {.id = "x-apple-reminder://1A",
            .list = "Courses/Maison",
            .title = "Pain",
            .due = utcInstant(2026, 3, 28, 17, 0),
            .completed = false,
            .priority = 1};
}

// Without a due time the key is dropped rather than written as null. Priority 0 is a real value
// and is still written. The tab in the notes must come out as the escape \t, since JSON allows no
// raw control characters inside strings.
ReminderSummary milk() {
    return {.id = "R2",
            .list = "Courses/Maison",
            .title = "Lait \"bio\"",
            .notes = "2 L\ttab",
            .completed = true,
            .priority = 0};
}

// The last message is one second before Paris changes its clocks at 01:00Z, so 00:59:59Z must
// still give 01:59:59+01:00. The emoji in the name is several code points held together by
// zero-width joiners; they have to pass through as plain UTF-8, neither split nor escaped.
MessagesConversation familyConversation() {
    return {.id = "chat123",
            .name = "Family 👨‍👩‍👧",
            .participants = {"+33 6 12 34 56 78", "mum@example.com"},
            .service = "iMessage",
            .messageCount = 1523,
            .lastMessageAt = utcInstant(2026, 3, 29, 0, 59, 59)};
}

// Sets neither service nor lastMessageAt, so both keys are missing from its JSON, while the count
// of 0 is written.
MessagesConversation bobChat() {
    return {.id = "chat9", .name = "Bob", .participants = {"bob@example.com"}, .messageCount = 0};
}

// Fills the header by position. Several neighbouring arguments are strings, so swapping two of
// them, such as mailbox and from, would still compile and show up only as a mismatch with the
// golden text.
MailHeader mailHeader(std::string id, std::optional<std::string> account, std::string mailbox,
                      std::string from, std::string subject, Instant date, bool read) {
    return {std::move(id), std::move(account), std::move(mailbox), std::move(from), std::move(subject), date,
            read};
}

// The id holds a space and a percent sign, both of which must be escaped in the deeplink, while
// the id field itself stays as it is. The date is 23:00Z on 28 March, which is midnight on the
// 29th in Paris. The empty recipient list is written as [] and not dropped.
MailMessage cafeMessage() {
    return {.id = "a b%c@example.com",
            .account = "iCloud",
            .mailbox = "INBOX",
            .from = "Carol <carol@example.com>",
            .to = {},
            .subject = "Café ☕ / plans",
            .body = "Hi,\n\"see\" C:\\tmp",
            .date = utcInstant(2026, 3, 28, 23, 0),
            .read = true};
}

// The body is 12 characters long: 5 for Hello, 2 for the comma and space, 5 for world. The
// truncated row depends on that length. No account is set, so its key is absent.
MailMessage longMessage() {
    return {.id = "A1B2-C3D4",
            .mailbox = "INBOX",
            .from = "x@y",
            .to = {"dan@example.com", "Eve <eve@example.org>"},
            .subject = "Long",
            .body = "Hello, world",
            .date = utcInstant(2026, 7, 1, 12, 0),
            .read = false};
}

// ---------------------------------------------------------------------------------------------------------------
// The table

std::vector<GoldenCase> goldenCases() {
    // In the raw strings below a backslash is literal: \n there is the two-character JSON escape,
    // whereas "\n" in a record is a real newline. The layout is part of the expectation: two-space
    // indent, keys in alphabetical order whatever the order of the fields, no newline at the end.
    // Absent optional values have no key at all. Values such as count are not passed to the
    // constructors but derived from the lists.
    std::vector<GoldenCase> cases;

    // Calendar
    cases.push_back(golden("TodayEventsResponse", "Europe/Paris",
                           TodayEventsResponse("2026-03-29", "Europe/Paris", {standUp(), lunch()}), R"json({
  "count": 2,
  "date": "2026-03-29",
  "events": [
    {
      "calendar": "Work",
      "end": "2026-03-29T03:30:00+02:00",
      "id": "EV-1/a",
      "isAllDay": false,
      "location": "Salle 3 – Bâtiment B",
      "notes": "Line 1\nC:\\path",
      "start": "2026-03-29T01:30:00+01:00",
      "title": "Stand-up \"daily\""
    },
    {
      "calendar": "Perso",
      "end": "2026-03-29T13:00:00+02:00",
      "isAllDay": false,
      "location": "",
      "start": "2026-03-29T12:00:00+02:00",
      "title": "Déjeuner"
    }
  ],
  "timezone": "Europe/Paris"
})json"));

    // Tokyo is nine hours ahead, so dates move. The all-day event runs from 15:00Z on the 13th to
    // 15:00Z on the 14th, which is local midnight to the next midnight: its end is the first
    // instant after the day, not 23:59. The second event is at 23:30Z on the 14th but lands on the
    // 15th at 08:30.
    cases.push_back(golden("EventsRangeResponse", "Asia/Tokyo",
                           EventsRangeResponse("2026-03-14", "2026-03-15", "Asia/Tokyo",
                                               {EventSummary{.id = "X",
                                                             .title = "Hina 🎎",
                                                             .calendar = "家族",
                                                             .start = utcInstant(2026, 3, 13, 15, 0),
                                                             .end = utcInstant(2026, 3, 14, 15, 0),
                                                             .isAllDay = true,
                                                             .notes = "a/b"},
                                                EventSummary{.title = "Late",
                                                             .calendar = "Work",
                                                             .start = utcInstant(2026, 3, 14, 23, 30),
                                                             .end = utcInstant(2026, 3, 15, 0, 30)}}),
                           R"json({
  "count": 2,
  "events": [
    {
      "calendar": "家族",
      "end": "2026-03-15T00:00:00+09:00",
      "id": "X",
      "isAllDay": true,
      "notes": "a/b",
      "start": "2026-03-14T00:00:00+09:00",
      "title": "Hina 🎎"
    },
    {
      "calendar": "Work",
      "end": "2026-03-15T09:30:00+09:00",
      "isAllDay": false,
      "start": "2026-03-15T08:30:00+09:00",
      "title": "Late"
    }
  ],
  "from": "2026-03-14",
  "timezone": "Asia/Tokyo",
  "to": "2026-03-15"
})json"));

    // An empty result keeps its shape: events is [] and count is 0, so a reader never has to
    // handle a missing list. The range covers a single day, with from equal to to.
    cases.push_back(golden("EventsRangeResponse_empty", "UTC",
                           EventsRangeResponse("2026-07-01", "2026-07-01", "UTC", {}), R"json({
  "count": 0,
  "events": [],
  "from": "2026-07-01",
  "timezone": "UTC",
  "to": "2026-07-01"
})json"));

    // In UTC the offset is written as Z, not as +00:00. The event has no notes, and that needs no
    // entry in optionalKeys, which concerns top-level keys and not those inside created.
    cases.push_back(golden("EventCreatedResponse", "UTC",
                           EventCreatedResponse{EventSummary{.id = "E-42",
                                                             .title = "Review",
                                                             .calendar = "Work",
                                                             .start = utcInstant(2026, 7, 1, 12, 0),
                                                             .end = utcInstant(2026, 7, 1, 13, 0),
                                                             .location = "Room \"A\""},
                                                "UTC"},
                           R"json({
  "created": {
    "calendar": "Work",
    "end": "2026-07-01T13:00:00Z",
    "id": "E-42",
    "isAllDay": false,
    "location": "Room \"A\"",
    "start": "2026-07-01T12:00:00Z",
    "title": "Review"
  },
  "timezone": "UTC"
})json"));

    // Same wall-clock time on both sides of the end of summer time.
    cases.push_back(golden("EventUpdatedResponse", "Europe/Paris",
                           EventUpdatedResponse{EventSummary{.id = "E-42",
                                                             .title = "Review (moved)",
                                                             .calendar = "Work",
                                                             .start = utcInstant(2026, 10, 25, 0, 30),
                                                             .end = utcInstant(2026, 10, 25, 1, 30),
                                                             .notes = "Bring the 1/2 report"},
                                                "Europe/Paris"},
                           R"json({
  "timezone": "Europe/Paris",
  "updated": {
    "calendar": "Work",
    "end": "2026-10-25T02:30:00+01:00",
    "id": "E-42",
    "isAllDay": false,
    "notes": "Bring the 1/2 report",
    "start": "2026-10-25T02:30:00+02:00",
    "title": "Review (moved)"
  }
})json"));

    // Reminders
    cases.push_back(golden("RemindersListResponse", "Europe/Paris",
                           RemindersListResponse("Courses/Maison", true, {bread(), milk()}), R"json({
  "count": 2,
  "includesCompleted": true,
  "list": "Courses/Maison",
  "reminders": [
    {
      "completed": false,
      "due": "2026-03-28T18:00:00+01:00",
      "id": "x-apple-reminder://1A",
      "list": "Courses/Maison",
      "priority": 1,
      "title": "Pain"
    },
    {
      "completed": true,
      "id": "R2",
      "list": "Courses/Maison",
      "notes": "2 L\ttab",
      "priority": 0,
      "title": "Lait \"bio\""
    }
  ]
})json",
                           {"list"}));

    // With no list given the key is left out. It needs no entry in optionalKeys either, because
    // the key test walks the keys found in the golden text and this one has no list. The false
    // flag is still written, unlike an absent value.
    cases.push_back(golden("RemindersListResponse_noListEmpty", "UTC",
                           RemindersListResponse(std::nullopt, false, {}), R"json({
  "count": 0,
  "includesCompleted": false,
  "reminders": []
})json"));

    // The response has no timezone key, yet the due time still follows the zone handed to the
    // encoder: 23:30Z on the 14th becomes 08:30+09:00 on the 15th. The notes hold one backslash,
    // written "\\" in C++ and again as two characters in JSON.
    cases.push_back(golden("ReminderCreatedResponse", "Asia/Tokyo",
                           ReminderCreatedResponse{ReminderSummary{.id = "R3",
                                                                   .list = "Work",
                                                                   .title = "File taxes",
                                                                   .notes = "Form 1040\\W",
                                                                   .due = utcInstant(2026, 3, 14, 23, 30),
                                                                   .completed = false,
                                                                   .priority = 9}},
                           R"json({
  "created": {
    "completed": false,
    "due": "2026-03-15T08:30:00+09:00",
    "id": "R3",
    "list": "Work",
    "notes": "Form 1040\\W",
    "priority": 9,
    "title": "File taxes"
  }
})json"));

    // The key completed appears at two levels with different types: the outer one holds the
    // reminder, the inner one is its flag. Decoding must not mix them up.
    cases.push_back(
        golden("ReminderCompletedResponse", "UTC",
               ReminderCompletedResponse{ReminderSummary{
                   .id = "R4", .list = "Home", .title = "Water plants 🌱", .completed = true, .priority = 5}},
               R"json({
  "completed": {
    "completed": true,
    "id": "R4",
    "list": "Home",
    "priority": 5,
    "title": "Water plants 🌱"
  }
})json"));

    // Contacts
    cases.push_back(
        golden("ContactsSearchResponse", "UTC",
               ContactsSearchResponse("Zoë", {ContactSummary{"ABC:ABPerson",
                                                             "Zoë Müller",
                                                             "ACME/Europe",
                                                             {"zoe@example.com", "z.m@example.org"},
                                                             {"+49 (30) 123-456"}},
                                              ContactSummary{"DEF", "Zoë", std::nullopt, {}, {}}}),
               R"json({
  "contacts": [
    {
      "emails": [
        "zoe@example.com",
        "z.m@example.org"
      ],
      "id": "ABC:ABPerson",
      "name": "Zoë Müller",
      "organization": "ACME/Europe",
      "phones": [
        "+49 (30) 123-456"
      ]
    },
    {
      "emails": [],
      "id": "DEF",
      "name": "Zoë",
      "phones": []
    }
  ],
  "count": 2,
  "query": "Zoë"
})json"));

    // Notes
    cases.push_back(golden("NotesListResponse", "UTC",
                           NotesListResponse({NoteListing{"x-coredata://ABC/ICNote/p12", "Groceries"},
                                              NoteListing{"x-coredata://ABC/ICNote/p13", "Groceries"}}),
                           R"json({
  "count": 2,
  "notes": [
    {
      "id": "x-coredata://ABC/ICNote/p12",
      "name": "Groceries"
    },
    {
      "id": "x-coredata://ABC/ICNote/p13",
      "name": "Groceries"
    }
  ]
})json"));

    cases.push_back(golden(
        "NoteReadResponse", "UTC",
        NoteReadResponse{NoteSummary{"p12", "Recipe <b>&</b>", "Line \"one\"\nback\\slash\r\nend\x01"}},
        R"json({
  "note": {
    "body": "Line \"one\"\nback\\slash\r\nend\u0001",
    "id": "p12",
    "name": "Recipe <b>&</b>"
  }
})json"));

    // An empty name is a value and is written as "", not dropped like an absent one.
    cases.push_back(golden("NoteCreatedResponse", "UTC", NoteCreatedResponse{NoteListing{"p14", ""}}, R"json({
  "created": {
    "id": "p14",
    "name": ""
  }
})json"));

    // Shortcuts
    cases.push_back(golden(
        "ShortcutsListResponse", "UTC",
        ShortcutsListResponse({ShortcutListing{"Log Water"}, ShortcutListing{"Übersetzen / Translate"}}),
        R"json({
  "count": 2,
  "shortcuts": [
    {
      "name": "Log Water"
    },
    {
      "name": "Übersetzen / Translate"
    }
  ]
})json"));

    // The run starts at the very instant summer time begins.
    cases.push_back(
        golden("ShortcutRunResponse", "Europe/Paris",
               ShortcutRunResponse("Résumé \"today\"", utcInstant(2026, 3, 29, 1, 0), "Done: 3/3\n✅"),
               R"json({
  "name": "Résumé \"today\"",
  "output": "Done: 3/3\n✅",
  "outputCharacters": 11,
  "outputTruncated": false,
  "producedOutput": true,
  "ranAt": "2026-03-29T03:00:00+02:00"
})json",
               {"output"}));

    // The counterpart of the row above, with no output at all: the output key disappears,
    // producedOutput is false and the count is 0. Above, the count is 11: nine characters up to
    // 3/3, the newline and the check mark. It therefore counts characters and not UTF-8 bytes, of
    // which there would be 13.
    cases.push_back(golden("ShortcutRunResponse_noOutput", "UTC",
                           ShortcutRunResponse("Silent", utcInstant(2026, 7, 1, 12, 0), std::nullopt),
                           R"json({
  "name": "Silent",
  "outputCharacters": 0,
  "outputTruncated": false,
  "producedOutput": false,
  "ranAt": "2026-07-01T12:00:00Z"
})json"));

    // Maps
    cases.push_back(
        golden("PlacesResponse", "Europe/Paris",
               PlacesResponse("café", "Paris 11e",
                              {PlaceSummary{"Café \"Le Pure\"", "MKPOICategoryCafe",
                                            "14 Rue Jean Macé, 75011 Paris, France", 48.856614, 2.3522219,
                                            "+33 1 43 71 00 00", "https://example.fr/pure"},
                               PlaceSummary{"Unnamed place", std::nullopt, std::nullopt, -33.5, 151.0,
                                            std::nullopt, std::nullopt}}),
               R"json({
  "count": 2,
  "near": "Paris 11e",
  "places": [
    {
      "address": "14 Rue Jean Macé, 75011 Paris, France",
      "category": "MKPOICategoryCafe",
      "latitude": 48.856614,
      "longitude": 2.3522219,
      "name": "Café \"Le Pure\"",
      "phone": "+33 1 43 71 00 00",
      "url": "https://example.fr/pure"
    },
    {
      "latitude": -33.5,
      "longitude": 151,
      "name": "Unnamed place"
    }
  ],
  "query": "café"
})json"));

    // The outer from and to repeat the words of the request, while origin and destination are the
    // places found for them, so Bastille and Place de la Bastille differ on purpose. stepCount is
    // taken from the list of steps. The step lengths add up to the total, 800 + 450 = 1250, but
    // they are separate inputs here, so keep them consistent when editing.
    cases.push_back(
        golden("DirectionsResponse", "Europe/Paris",
               DirectionsResponse(
                   "Gare de Lyon", "Bastille", TravelMode::walking,
                   RouteSummary{PlaceSummary{"Gare de Lyon", std::nullopt, std::nullopt, 48.8443, 2.3744},
                                PlaceSummary{"Place de la Bastille", std::nullopt,
                                             "Place de la Bastille, Paris", 48.8532, 2.3692},
                                1250,
                                900,
                                {RouteStep{"Head north on Rue de Lyon", 800},
                                 RouteStep{"Turn left onto Bd. Henri-IV/Bastille", 450}}}),
               R"json({
  "from": "Gare de Lyon",
  "mode": "walking",
  "route": {
    "destination": {
      "address": "Place de la Bastille, Paris",
      "latitude": 48.8532,
      "longitude": 2.3692,
      "name": "Place de la Bastille"
    },
    "distanceMeters": 1250,
    "expectedTravelSeconds": 900,
    "origin": {
      "latitude": 48.8443,
      "longitude": 2.3744,
      "name": "Gare de Lyon"
    },
    "steps": [
      {
        "distanceMeters": 800,
        "instruction": "Head north on Rue de Lyon"
      },
      {
        "distanceMeters": 450,
        "instruction": "Turn left onto Bd. Henri-IV/Bastille"
      }
    ]
  },
  "stepCount": 2,
  "to": "Bastille"
})json"));

    // Shows the smallest route: zero distance, zero time and no steps, all still written.
    // Coordinates with a whole value lose their fraction, so 1 is written as 1 and not 1.0;
    // reading that JSON integer back must still give an equal coordinate.
    cases.push_back(
        golden("DirectionsResponse_drivingNoSteps", "UTC",
               DirectionsResponse("A", "B", TravelMode::driving,
                                  RouteSummary{PlaceSummary{"A", std::nullopt, std::nullopt, 0.5, -0.25},
                                               PlaceSummary{"B", std::nullopt, std::nullopt, 1, 2},
                                               0,
                                               0,
                                               {}}),
               R"json({
  "from": "A",
  "mode": "driving",
  "route": {
    "destination": {
      "latitude": 1,
      "longitude": 2,
      "name": "B"
    },
    "distanceMeters": 0,
    "expectedTravelSeconds": 0,
    "origin": {
      "latitude": 0.5,
      "longitude": -0.25,
      "name": "A"
    },
    "steps": []
  },
  "stepCount": 0,
  "to": "B"
})json"));

    // Weather
    cases.push_back(
        golden("WeatherCurrentResponse", "Europe/Paris",
               WeatherCurrentResponse{"clapham, london ", "Clapham, London", "Europe/Paris",
                                      WeatherConditions{.asOf = utcInstant(2026, 10, 25, 0, 59, 59),
                                                        .summary = "Partly Cloudy",
                                                        .temperatureCelsius = 4.0,
                                                        .feelsLikeCelsius = -0.5,
                                                        .humidityPercent = 81,
                                                        .windSpeedKph = 14.4}},
               R"json({
  "conditions": {
    "asOf": "2026-10-25T02:59:59+02:00",
    "feelsLikeCelsius": -0.5,
    "humidityPercent": 81,
    "summary": "Partly Cloudy",
    "temperatureCelsius": 4,
    "windSpeedKph": 14.4
  },
  "place": "Clapham, London",
  "requestedPlace": "clapham, london ",
  "timezone": "Europe/Paris"
})json"));

    // Fewer days come back than were asked for: count is 3, the length of the list, and
    // requestedDays stays 5. The dates are plain strings, so the zone doesn't shift them as it
    // does instants. The temperatures 16.75 and 7.125 keep their decimals, and 12 is written
    // without any.
    cases.push_back(
        golden("WeatherForecastResponse", "Asia/Tokyo",
               WeatherForecastResponse("Kyoto", "Kyoto, Japan", "Asia/Tokyo", 5,
                                       {WeatherDay{"2026-03-14", "Rain", 14.2, 6.8, 80},
                                        WeatherDay{"2026-03-15", "Cloudy", 12, -1.5, 20},
                                        WeatherDay{"2026-03-16", "Sunny/Clear", 16.75, 7.125, 0}}),
               R"json({
  "count": 3,
  "days": [
    {
      "date": "2026-03-14",
      "highCelsius": 14.2,
      "lowCelsius": 6.8,
      "precipitationChancePercent": 80,
      "summary": "Rain"
    },
    {
      "date": "2026-03-15",
      "highCelsius": 12,
      "lowCelsius": -1.5,
      "precipitationChancePercent": 20,
      "summary": "Cloudy"
    },
    {
      "date": "2026-03-16",
      "highCelsius": 16.75,
      "lowCelsius": 7.125,
      "precipitationChancePercent": 0,
      "summary": "Sunny/Clear"
    }
  ],
  "place": "Kyoto, Japan",
  "requestedDays": 5,
  "requestedPlace": "Kyoto",
  "timezone": "Asia/Tokyo"
})json"));

    // Location
    cases.push_back(golden(
        "LocationResponse", "Asia/Tokyo",
        LocationResponse{"Asia/Tokyo", LocationFix{35.681236, 139.767125, 35, "Tokyo Station, Chiyoda, Japan",
                                                   utcInstant(2026, 3, 14, 23, 30)}},
        R"json({
  "fix": {
    "accuracyMeters": 35,
    "latitude": 35.681236,
    "longitude": 139.767125,
    "place": "Tokyo Station, Chiyoda, Japan",
    "timestamp": "2026-03-15T08:30:00+09:00"
  },
  "timezone": "Asia/Tokyo"
})json"));

    // Without a place name the key inside fix is dropped, while an accuracy of 0 is written as a
    // number. The negative latitude checks that the sign is kept.
    cases.push_back(golden("LocationResponse_noPlace", "UTC",
                           LocationResponse{"UTC", LocationFix{-33.8688, 151.2093, 0, std::nullopt,
                                                               utcInstant(2026, 7, 1, 12, 0)}},
                           R"json({
  "fix": {
    "accuracyMeters": 0,
    "latitude": -33.8688,
    "longitude": 151.2093,
    "timestamp": "2026-07-01T12:00:00Z"
  },
  "timezone": "UTC"
})json"));

    // Messages
    cases.push_back(golden("MessagesConversationsResponse", "Europe/Paris",
                           MessagesConversationsResponse(40, {familyConversation(), bobChat()}), R"json({
  "conversations": [
    {
      "id": "chat123",
      "lastMessageAt": "2026-03-29T01:59:59+01:00",
      "messageCount": 1523,
      "name": "Family 👨‍👩‍👧",
      "participants": [
        "+33 6 12 34 56 78",
        "mum@example.com"
      ],
      "service": "iMessage"
    },
    {
      "id": "chat9",
      "messageCount": 0,
      "name": "Bob",
      "participants": [
        "bob@example.com"
      ]
    }
  ],
  "count": 2,
  "totalConversations": 40,
  "truncated": true
})json"));

    // Both matches are in the list, 2 of 2, so truncated is false; the conversations row above
    // shows 2 of 40 and is true. In the second text the backslash is escaped and the slash beside
    // it is not.
    cases.push_back(
        golden("MessagesSearchResponse", "UTC",
               MessagesSearchResponse("pizza/pasta", 2,
                                      {MessageRecord{"m1", "chat123", "Family", "+33612345678", false,
                                                     "Pizza/pasta tonight?", utcInstant(2026, 7, 1, 18, 0)},
                                       MessageRecord{"m2", "chat9", "Bob", "me", true, "\"pasta\" \\o/",
                                                     utcInstant(2026, 7, 1, 17, 0)}}),
               R"json({
  "count": 2,
  "messages": [
    {
      "conversationID": "chat123",
      "conversationName": "Family",
      "fromMe": false,
      "id": "m1",
      "sender": "+33612345678",
      "sentAt": "2026-07-01T18:00:00Z",
      "text": "Pizza/pasta tonight?"
    },
    {
      "conversationID": "chat9",
      "conversationName": "Bob",
      "fromMe": true,
      "id": "m2",
      "sender": "me",
      "sentAt": "2026-07-01T17:00:00Z",
      "text": "\"pasta\" \\o/"
    }
  ],
  "query": "pizza/pasta",
  "totalMatches": 2,
  "truncated": false
})json"));

    // unreadableCount is not passed in: it is 1 because one message has no text, and that message
    // stays in the list without a text key. Three messages exist and two are listed, so truncated
    // is true. Both the last message and the conversation's lastMessageAt are 15:00Z on the 14th,
    // which is midnight on the 15th in Tokyo.
    cases.push_back(golden(
        "MessagesReadResponse", "Asia/Tokyo",
        MessagesReadResponse(MessagesConversation{.id = "chat9",
                                                  .name = "Bob",
                                                  .participants = {"bob@example.com"},
                                                  .service = "SMS",
                                                  .messageCount = 3,
                                                  .lastMessageAt = utcInstant(2026, 3, 14, 15, 0)},
                             3,
                             {MessageRecord{"m7", "chat9", "Bob", "bob@example.com", false, std::nullopt,
                                            utcInstant(2026, 3, 14, 14, 0)},
                              MessageRecord{"m8", "chat9", "Bob", "me", true, "こんにちは\n👋🏽",
                                            utcInstant(2026, 3, 14, 15, 0)}}),
        R"json({
  "conversation": {
    "id": "chat9",
    "lastMessageAt": "2026-03-15T00:00:00+09:00",
    "messageCount": 3,
    "name": "Bob",
    "participants": [
      "bob@example.com"
    ],
    "service": "SMS"
  },
  "count": 2,
  "messages": [
    {
      "conversationID": "chat9",
      "conversationName": "Bob",
      "fromMe": false,
      "id": "m7",
      "sender": "bob@example.com",
      "sentAt": "2026-03-14T23:00:00+09:00"
    },
    {
      "conversationID": "chat9",
      "conversationName": "Bob",
      "fromMe": true,
      "id": "m8",
      "sender": "me",
      "sentAt": "2026-03-15T00:00:00+09:00",
      "text": "こんにちは\n👋🏽"
    }
  ],
  "totalMessages": 3,
  "truncated": true,
  "unreadableCount": 1
})json"));

    // Mail
    cases.push_back(golden("MailboxesResponse", "UTC",
                           MailboxesResponse({MailboxSummary{"iCloud", "INBOX", 120, 3},
                                              MailboxSummary{std::nullopt, "Local/Archive", 7, 0}}),
                           R"json({
  "count": 2,
  "mailboxes": [
    {
      "account": "iCloud",
      "messages": 120,
      "name": "INBOX",
      "unread": 3
    },
    {
      "messages": 7,
      "name": "Local/Archive",
      "unread": 0
    }
  ]
})json"));

    // One response carries two offsets, because its messages lie on either side of the clock
    // change: 08:15Z on the 29th is 10:15+02:00, and 20:00Z on the 28th is 21:00+01:00. With 57
    // messages in all and two listed, truncated is true.
    cases.push_back(golden(
        "MailListResponse", "Europe/Paris",
        MailListResponse(
            "INBOX", std::nullopt, 57,
            {mailHeader("20260329.1234@example.com", std::nullopt, "INBOX", "Alice <alice@example.com>",
                        "Re: Q1 \"numbers\"", utcInstant(2026, 3, 29, 8, 15), false),
             mailHeader("20260328.99@example.com", std::nullopt, "INBOX", "Bob Ødegård <bob@example.no>",
                        "Weekend", utcInstant(2026, 3, 28, 20, 0), true)}),
        R"json({
  "count": 2,
  "mailbox": "INBOX",
  "messages": [
    {
      "date": "2026-03-29T10:15:00+02:00",
      "from": "Alice <alice@example.com>",
      "id": "20260329.1234@example.com",
      "mailbox": "INBOX",
      "read": false,
      "subject": "Re: Q1 \"numbers\""
    },
    {
      "date": "2026-03-28T21:00:00+01:00",
      "from": "Bob Ødegård <bob@example.no>",
      "id": "20260328.99@example.com",
      "mailbox": "INBOX",
      "read": true,
      "subject": "Weekend"
    }
  ],
  "totalMessages": 57,
  "truncated": true
})json"));

    // The account is given this time, so its key appears at the top level as well as in the
    // message, and just the top-level one is listed as optional. The mailbox stays required here.
    // One message out of one means truncated is false, the boundary case of that comparison.
    cases.push_back(golden("MailListResponse_account", "UTC",
                           MailListResponse("Work/Projects", "Exchange", 1,
                                            {mailHeader("p@x", "Exchange", "Work/Projects", "pm@x.com",
                                                        "Kick-off", utcInstant(2026, 7, 1, 9, 0), true)}),
                           R"json({
  "account": "Exchange",
  "count": 1,
  "mailbox": "Work/Projects",
  "messages": [
    {
      "account": "Exchange",
      "date": "2026-07-01T09:00:00Z",
      "from": "pm@x.com",
      "id": "p@x",
      "mailbox": "Work/Projects",
      "read": true,
      "subject": "Kick-off"
    }
  ],
  "totalMessages": 1,
  "truncated": false
})json",
                           {"account"}));

    // A search without mailbox, coverage or snippet: the three keys are all missing. The scope is
    // a plain string and is written as given.
    cases.push_back(golden(
        "MailSearchResponse_headers", "UTC",
        MailSearchResponse(
            "invoice", "headers", std::nullopt, 1, std::nullopt,
            {MailSearchHit(mailHeader("inv-1@shop.example", "Work", "Billing", "Shop <billing@shop.example>",
                                      "Invoice #42 / March", utcInstant(2026, 3, 1, 9, 0), true),
                           std::nullopt)}),
        R"json({
  "count": 1,
  "messages": [
    {
      "account": "Work",
      "date": "2026-03-01T09:00:00Z",
      "from": "Shop <billing@shop.example>",
      "id": "inv-1@shop.example",
      "mailbox": "Billing",
      "read": true,
      "subject": "Invoice #42 / March"
    }
  ],
  "query": "invoice",
  "scope": "headers",
  "totalMatches": 1,
  "truncated": false
})json"));

    // The same response with its optional parts filled in, so coverage and mailbox are present and
    // can be tested as optional. The snippet sits among the header's own keys rather than in a
    // nested object. 00:30Z on 25 October is half an hour before summer time ends, hence
    // 02:30+02:00. One hit out of three makes truncated true.
    cases.push_back(golden(
        "MailSearchResponse_content", "Europe/Paris",
        MailSearchResponse("Rechnung", "content", "Archiv", 3, MailIndexCoverage{812, 830, 42},
                           {MailSearchHit(mailHeader("r1@x.de", std::nullopt, "Archiv", "buchhaltung@x.de",
                                                     "Ihre Rechnung", utcInstant(2026, 10, 25, 0, 30), false),
                                          "…die Rechnung für Oktober…")}),
        R"json({
  "count": 1,
  "coverage": {
    "ageSeconds": 42,
    "indexedMessages": 812,
    "totalMessages": 830
  },
  "mailbox": "Archiv",
  "messages": [
    {
      "date": "2026-10-25T02:30:00+02:00",
      "from": "buchhaltung@x.de",
      "id": "r1@x.de",
      "mailbox": "Archiv",
      "read": false,
      "snippet": "…die Rechnung für Oktober…",
      "subject": "Ihre Rechnung"
    }
  ],
  "query": "Rechnung",
  "scope": "content",
  "totalMatches": 3,
  "truncated": true
})json",
        {"coverage", "mailbox"}));

    // One header has an account and the other has none, so the key comes and goes within the same
    // list. The first argument is absent and leaves no key at the top level. In Tokyo 15:00Z on
    // the 14th is already the 15th, while 03:05Z is still the 14th at 12:05.
    cases.push_back(
        golden("MailUnreadResponse", "Asia/Tokyo",
               MailUnreadResponse(std::nullopt, 2,
                                  {mailHeader("u1@gmail.com", "Gmail", "INBOX", "news@site.jp", "お知らせ",
                                              utcInstant(2026, 3, 14, 15, 0), false),
                                   mailHeader("u2@local", std::nullopt, "Drafts", "self", "Tab\there",
                                              utcInstant(2026, 3, 14, 3, 5), false)}),
               R"json({
  "count": 2,
  "messages": [
    {
      "account": "Gmail",
      "date": "2026-03-15T00:00:00+09:00",
      "from": "news@site.jp",
      "id": "u1@gmail.com",
      "mailbox": "INBOX",
      "read": false,
      "subject": "お知らせ"
    },
    {
      "date": "2026-03-14T12:05:00+09:00",
      "from": "self",
      "id": "u2@local",
      "mailbox": "Drafts",
      "read": false,
      "subject": "Tab\there"
    }
  ],
  "totalUnread": 2,
  "truncated": false
})json"));

    // The duration is rounded to three decimals, 1.23456 to 1.235. Rounding only while writing
    // would not be enough: the record read back from 1.235 has to equal this one, which a stored
    // 1.23456 would prevent under a plain comparison.
    cases.push_back(golden("MailIndexResponse", "UTC", MailIndexResponse(812, 830, 1.23456), R"json({
  "buildSeconds": 1.235,
  "indexedMessages": 812,
  "totalMessages": 830
})json"));

    // The deeplink wraps the id in angle brackets and percent-encodes the result: < becomes %3C,
    // the space %20, the percent sign %25 and > %3E, while @ stays. bodyLength is 16: three
    // characters, a newline, five for the quoted word, a space and six for the path, counted
    // before JSON escaping. No limit is passed, and the body comes out whole.
    cases.push_back(golden("MailReadResponse", "Europe/Paris",
                           MailReadResponse{MailFullMessage(cafeMessage(), BoundedBody(cafeMessage().body))},
                           R"json({
  "message": {
    "account": "iCloud",
    "body": "Hi,\n\"see\" C:\\tmp",
    "bodyLength": 16,
    "bodyTruncated": false,
    "date": "2026-03-29T00:00:00+01:00",
    "deeplink": "message://%3Ca%20b%25c@example.com%3E",
    "from": "Carol <carol@example.com>",
    "id": "a b%c@example.com",
    "mailbox": "INBOX",
    "read": true,
    "subject": "Café ☕ / plans",
    "to": []
  }
})json"));

    // A limit of 5 keeps Hello, but bodyLength still reports the full 12, so a reader can tell how
    // much is missing. The text doesn't hold the rest of the body, so the record must compare
    // equal without it for the read-back test to pass.
    cases.push_back(
        golden("MailReadResponse_truncatedBody", "UTC",
               MailReadResponse{MailFullMessage(longMessage(), BoundedBody(longMessage().body, 5))},
               R"json({
  "message": {
    "body": "Hello",
    "bodyLength": 12,
    "bodyTruncated": true,
    "date": "2026-07-01T12:00:00Z",
    "deeplink": "message://%3CA1B2-C3D4%3E",
    "from": "x@y",
    "id": "A1B2-C3D4",
    "mailbox": "INBOX",
    "read": false,
    "subject": "Long",
    "to": [
      "dan@example.com",
      "Eve <eve@example.org>"
    ]
  }
})json"));

    return cases;
}

// Needs no state of its own: each TEST_P below runs once per row and gets everything from the row.
class RecordGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// Pins the format itself. Comparing parsed JSON would hide changes in key order, indentation,
// number format or escaping; comparing strings doesn't.
TEST_P(RecordGoldenTest, EncodesToTheHandWrittenText) {
    const GoldenCase& c = GetParam();
    // The functions in the row take a TimeZone, so the identifier is resolved here, and an unknown
    // one throws and fails this test.
    EXPECT_EQ(c.encode(zoneNamed(c.zone)), c.golden);
}

// Decoding starts from the golden text and not from the encoder's output, so an error made the
// same way in both directions can't cancel itself out.
TEST_P(RecordGoldenTest, HandWrittenTextReadsBackToTheRecord) {
    const GoldenCase& c = GetParam();
    // No zone is needed for reading, since each timestamp carries its offset: 01:30+01:00 and
    // 00:30Z are the same instant.
    json parsed = json::parse(c.golden);
    // The comparison runs inside the row because the record's type is unknown here. A failure
    // therefore reports just false, not which field differs; the golden text is the place to start
    // looking.
    EXPECT_TRUE(c.decodesToRecord(parsed));
}

// Every top-level key is required except the record's optional ones, which may be missing or null.
TEST_P(RecordGoldenTest, TopLevelKeysAreRequiredUnlessOptional) {
    // Works from the golden text, so an optional key is tested only in rows where it is present. A
    // new optional key needs a row that fills it in and names it in optionalKeys.
    const GoldenCase& c = GetParam();
    const json parsed = json::parse(c.golden);
    // The loop reads the untouched original while the changes go to copies, so erasing a key can't
    // disturb the iteration.
    for (const auto& [key, value] : parsed.items()) {
        // A fresh copy for each key, so exactly one key is wrong at a time and a failure points to
        // it.
        json missing = parsed;
        missing.erase(key);
        // Null is tried apart from a missing key because the two reach the decoder differently:
        // here the key is found, but its value has no usable type. The assignment replaces the
        // existing value and leaves the other keys as they are.
        json null = parsed;
        null[key] = nullptr;
        // An entry in optionalKeys that doesn't occur in the golden text is never looked up, so a
        // misspelt one shows up as the real key failing in the branch for required keys.
        if (std::find(c.optionalKeys.begin(), c.optionalKeys.end(), key) != c.optionalKeys.end()) {
            // The EXPECT macros carry on after a failure, so one run reports all offending keys,
            // and the streamed key tells them apart.
            EXPECT_NO_THROW(c.decode(missing)) << key;
            EXPECT_NO_THROW(c.decode(null)) << key;
        } else {
            // The type matters: an exception from the JSON library that isn't turned into a
            // DecodingError fails here, just as no exception at all does. Callers can thus rely on
            // one error type for malformed input.
            EXPECT_THROW(c.decode(missing), DecodingError) << key;
            EXPECT_THROW(c.decode(null), DecodingError) << key;
        }
    }
}

// The last argument replaces the default numeric suffix with the row's name, giving for instance
// Responses/RecordGoldenTest.EncodesToTheHandWrittenText/MailIndexResponse. Tests can then be
// filtered by record, and adding a row in the middle of the table doesn't rename the others.
INSTANTIATE_TEST_SUITE_P(Responses, RecordGoldenTest, ::testing::ValuesIn(goldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

} // namespace
} // namespace quorvel
