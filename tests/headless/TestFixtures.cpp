// The fake runs of the headless tests: their fixed clock and zone, and fixture folders written for them.
#include "TestFixtures.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quorvel::headless::TestFixtures {
namespace {

// Today is Wednesday 2026-03-11 in Paris. The early train is listed after the stand-up but starts first; the
// film ends exactly when today starts; the night shift runs past midnight; the holiday has no id.
constexpr const char* events = R"([
  {"id": "evt-standup", "title": "Standup", "calendar": "Work", "start": "2026-03-11T09:00:00+01:00",
   "end": "2026-03-11T09:15:00+01:00", "isAllDay": false, "location": "Room 4"},
  {"id": "evt-lunch", "title": "Lunch with Ada", "calendar": "Personal", "start": "2026-03-11T12:30:00+01:00",
   "end": "2026-03-11T13:30:00+01:00", "isAllDay": false, "location": "Quay Deli", "notes": "Bring the map"},
  {"id": "evt-early", "title": "Early train", "calendar": "Travel", "start": "2026-03-11T06:00:00Z",
   "end": "2026-03-11T06:45:00Z", "isAllDay": false, "seat": "ignored extra key"},
  {"id": "evt-film", "title": "Late film", "calendar": "Personal", "start": "2026-03-10T21:00:00+01:00",
   "end": "2026-03-11T00:00:00+01:00", "isAllDay": false, "location": null},
  {"id": "evt-dentist", "title": "Dentist", "calendar": "Personal", "start": "2026-03-12T09:00:00+01:00",
   "end": "2026-03-12T09:30:00+01:00", "isAllDay": false},
  {"title": "Holiday", "calendar": "Personal", "start": "2026-03-13T00:00:00+01:00",
   "end": "2026-03-14T00:00:00+01:00", "isAllDay": true},
  {"id": "evt-night", "title": "Night shift", "calendar": "Work", "start": "2026-03-11T23:30:00+01:00",
   "end": "2026-03-12T01:00:00+01:00", "isAllDay": false}
])";

// Only two open reminders have a due time: taxes on the 11th and milk on the 12th, listed here in
// the opposite order. Bulbs also stand before apples, while the answers put apples first, so an
// answer in file order shows. The plumber is the one completed entry, which makes four open out of
// five.
constexpr const char* reminders = R"([
  {"id": "rem-milk", "list": "Groceries", "title": "Milk", "due": "2026-03-12T18:00:00+01:00",
   "completed": false, "priority": 0},
  {"id": "rem-taxes", "list": "Home", "title": "File taxes", "due": "2026-03-11T17:00:00+01:00",
   "completed": false, "priority": 1, "notes": "Forms are in the blue folder"},
  {"id": "rem-bulbs", "list": "Home", "title": "Buy bulbs", "completed": false, "priority": 0},
  {"id": "rem-plumber", "list": "Home", "title": "Call plumber", "completed": true, "priority": 5},
  {"id": "rem-apples", "list": "Groceries", "title": "Apples", "completed": false, "priority": 0}
])";

// "Quill" is in Ada's name and in Alan's organization, so one query has to look at both fields.
// Alan is listed first although Ada sorts before him. Bo has no organization, and the capitals in
// his address show whether a search ignores case.
constexpr const char* contacts = R"([
  {"id": "c-alan", "name": "Alan Vey", "organization": "Quill & Co", "emails": [],
   "phones": ["+33 1 23 45 67 89"]},
  {"id": "c-ada", "name": "Ada Quill", "organization": "Northwind Labs", "emails": ["ada@northwind.example"],
   "phones": ["+44 20 7946 0001"]},
  {"id": "c-bo", "name": "Bo Renn", "emails": ["Bo.Renn@Example.org"], "phones": []}
])";

// In a raw string the \n stays two characters, which the JSON parser turns into a line break. The
// tags in the body must come back as plain text, and the notes stand in reverse order of name.
constexpr const char* notes = R"([
  {"id": "note-b", "name": "Packing list", "body": "Passport\nCharger\n<b>not markup</b>"},
  {"id": "note-a", "name": "Ideas", "body": "A lighthouse cafe"}
])";

// Two accounts with an INBOX each, an archive, and receipts of no account; the Home INBOX holds its messages
// out of date order.
constexpr const char* mail = R"([
  {"id": "plan-1@northwind.example", "account": "Work", "mailbox": "INBOX",
   "from": "Ada Quill <ada@northwind.example>", "to": ["me@home.example"], "subject": "Quarterly plan",
   "body": "The lighthouse budget is attached.", "date": "2026-03-10T08:00:00Z", "read": false},
  {"id": "lunch-2@example.org", "account": "Home", "mailbox": "INBOX", "from": "Bo Renn <bo.renn@example.org>",
   "to": ["me@home.example", "ada@northwind.example"], "subject": "Lunch?",
   "body": "Shall we try the new ramen place?", "date": "2026-03-11T07:45:00Z", "read": true},
  {"id": "photos-3@example.org", "account": "Home", "mailbox": "INBOX", "from": "Cy Dale <cy@example.org>",
   "to": ["me@home.example"], "subject": "Lighthouse photos", "body": "Pictures from the trip.",
   "date": "2026-03-09T12:00:00Z", "read": false},
  {"id": "invoice-4@repairs.example", "account": "Work", "mailbox": "Archive",
   "from": "Repairs Ltd <billing@repairs.example>", "to": ["me@home.example"], "subject": "Old invoice",
   "body": "Invoice for the lighthouse repairs.", "date": "2026-02-01T10:00:00Z", "read": true},
  {"id": "order-5@shop.example", "mailbox": "Receipts", "from": "Shop <orders@shop.example>",
   "to": ["me@home.example"], "subject": "Your order", "body": "Thanks for ordering the blue kettle.",
   "date": "2026-03-08T16:20:00Z", "read": false}
])";

// Ada's conversation has two messages at the same minute (one without text); the group has no messages.
constexpr const char* conversations = R"([
  {"id": "conv-quiet", "name": "Quiet group", "participants": ["+44 20 7946 0002", "+44 20 7946 0003"],
   "messages": []},
  {"id": "conv-ada", "name": "Ada Quill", "participants": ["+44 20 7946 0001"], "service": "iMessage",
   "messages": [
     {"id": "msg-1", "sender": "+44 20 7946 0001", "fromMe": false, "text": "See you at the lighthouse",
      "sentAt": "2026-03-10T18:00:00Z"},
     {"id": "msg-3", "sender": "+44 20 7946 0001", "fromMe": false, "sentAt": "2026-03-10T18:05:00Z"},
     {"id": "msg-2", "sender": "written but replaced", "fromMe": true, "text": "On my way",
      "sentAt": "2026-03-10T18:05:00Z"}
   ]},
  {"id": "conv-bo", "name": "Bo Renn", "participants": ["+33 6 11 22 33 44"], "service": "SMS",
   "messages": [
     {"id": "msg-4", "sender": "+33 6 11 22 33 44", "fromMe": false, "text": "Lighthouse tour tomorrow?",
      "sentAt": "2026-03-11T08:00:00Z"}
   ]}
])";

// Hill Coffee writes its anchor with capitals, so no search ever finds it near the harbour.
constexpr const char* places = R"([
  {"name": "Harbour Cafe", "category": "Cafe", "address": "1 Quay Street", "latitude": 50.1, "longitude": -1.25,
   "phone": "+44 1632 960001", "url": "https://harbour.example/cafe", "near": ["old harbour"],
   "keywords": ["coffee", "cake"]},
  {"name": "Old Harbour", "category": "Landmark", "latitude": 50.1005, "longitude": -1.2497, "near": [],
   "keywords": ["harbour", "view"]},
  {"name": "Tide Books", "category": "Bookshop", "address": "7 Quay Street", "latitude": 50.0998,
   "longitude": -1.2489, "near": ["old harbour"], "keywords": ["books"]},
  {"name": "Hill Coffee", "latitude": 50.2, "longitude": -1.3, "near": ["Old Harbour"], "keywords": ["coffee"]}
])";

// There is a walking route and no driving one, so a call that leaves the mode out is refused. Both
// ends carry names from the places above, where the answer's address comes from. The steps add up
// to the whole: 250 + 150 = 400 metres.
constexpr const char* routes = R"([
  {"from": "Old Harbour", "to": "Tide Books", "mode": "walking", "distanceMeters": 400,
   "expectedTravelSeconds": 300,
   "steps": [{"instruction": "Head north on Quay Street", "distanceMeters": 250},
             {"instruction": "Tide Books is on the left", "distanceMeters": 150}]}
])";

// Three days are fewer than a forecast may ask for, so a request for 7 shows the requested number
// and the count apart. The alias is lower case, and the tests ask for it with a capital.
constexpr const char* weather = R"([
  {"place": "Lisbon", "aliases": ["lisboa"],
   "conditions": {"asOf": "2026-03-11T09:00:00Z", "summary": "Sunny", "temperatureCelsius": 16.5,
                  "feelsLikeCelsius": 15, "humidityPercent": 72, "windSpeedKph": 18.4},
   "days": [
     {"date": "2026-03-11", "summary": "Sunny", "highCelsius": 18, "lowCelsius": 11, "precipitationChancePercent": 10},
     {"date": "2026-03-12", "summary": "Showers", "highCelsius": 15, "lowCelsius": 10, "precipitationChancePercent": 60},
     {"date": "2026-03-13", "summary": "Cloudy", "highCelsius": 16, "lowCelsius": 9, "precipitationChancePercent": 30}
   ]}
])";

// A single object, not an array like its neighbours. Its time is five minutes before `fakeNow`, so
// the fix's own time cannot be mistaken for the clock's.
constexpr const char* location = R"({"latitude": 38.7223, "longitude": -9.1393, "accuracyMeters": 35,
  "place": "Lisbon", "timestamp": "2026-03-11T09:25:00Z"})";

// The three entries cover fixed output with the input echoed after it, an echo alone, and fixed
// output that ignores the input. They stand in reverse order of name.
constexpr const char* shortcuts = R"([
  {"name": "Morning Brief", "output": "Sunny\nThree meetings", "echoesInput": true},
  {"name": "Echo", "echoesInput": true},
  {"name": "Add Water", "output": "Logged 250 ml", "echoesInput": false}
])";

// Writes one fixture, replacing a file already there. The path comes from `file`, the function the
// tests can use too, so the two cannot drift apart.
void put(const std::string& folder, const std::string& app, const std::string& name, const char* contents) {
    // Creates `folder` itself as well if it is missing, and accepts a folder that exists, which
    // matters because "maps" is put twice.
    std::filesystem::create_directories(std::filesystem::path(folder) / app);
    const std::string path = file(folder, app, name);
    // Binary mode keeps the bytes as written where text mode would translate line ends.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << contents;
    // A failed open leaves the stream in a failed state too, so it is reported here and needs no
    // check of its own. Throwing keeps a test from running on with a fixture missing.
    if (!stream) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

// Only joins the names; it neither creates the file nor checks that it exists.
std::string file(const std::string& folder, const std::string& app, const std::string& name) {
    return (std::filesystem::path(folder) / app / name).string();
}

// The files are written one after another, and the first that fails throws, leaving the earlier
// ones in place.
void write(const std::string& folder) {
    put(folder, "calendar", "events.json", events);
    put(folder, "reminders", "reminders.json", reminders);
    put(folder, "contacts", "contacts.json", contacts);
    put(folder, "notes", "notes.json", notes);
    // Folder and file names do not always pair up: the mail folder holds messages.json, while the
    // messages folder holds conversations.json.
    put(folder, "mail", "messages.json", mail);
    put(folder, "messages", "conversations.json", conversations);
    put(folder, "maps", "places.json", places);
    // The routes name their ends as places.json does, so a place renamed in one has to be renamed
    // in the other.
    put(folder, "maps", "routes.json", routes);
    put(folder, "weather", "weather.json", weather);
    put(folder, "location", "location.json", location);
    put(folder, "shortcuts", "shortcuts.json", shortcuts);
}

} // namespace quorvel::headless::TestFixtures
