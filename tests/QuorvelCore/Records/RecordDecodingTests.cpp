// Reading records back from JSON, as the fixture files hold them: hand-written fixtures, round trips through
// the encoder, missing, null and mistyped keys, and derived fields taken as stored.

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

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using nlohmann::json;

// Values of the wrong kind for a key that holds `value`.
std::vector<json> wrongKinds(const json& value) {
    // Lists only kinds that must be refused in place of `value`. A kind that may be accepted has
    // to stay out of the list: an integer is missing from the float case because a whole number is
    // a valid value for a floating-point field.
    switch (value.type()) {
    case json::value_t::string:
        return {42, true, json::array()};
    case json::value_t::boolean:
        return {"true", 1};
    case json::value_t::number_integer:
    // The parser stores 120 as unsigned and -1 as a signed integer, so both types have to lead to
    // the same list.
    case json::value_t::number_unsigned:
        // 1.5 is here because an integer field must refuse a fraction instead of rounding or
        // cutting it.
        return {"7", 1.5, true};
    case json::value_t::number_float:
        return {"1.5", true};
    case json::value_t::array:
        return {"x", json::object()};
    case json::value_t::object:
        return {"x", json::array()};
    // A null in the fixture gives no wrong kinds, and the loops over the result then do nothing.
    default:
        return {};
    }
}

// Takes the record by value, so the caller's fixture stays whole for the next case. The pointer is
// split in two: for "/steps/0/instruction" the parent "/steps/0" finds the object and
// "instruction" is the key erased from it. For "/id" the parent is the whole document.
json without(json j, const std::string& pointer) {
    json::json_pointer ptr(pointer);
    // Erasing by name works on objects only and throws on an array. Pointers to list elements,
    // such as "/emails/1", therefore belong in `refused` and not in `required` or `optional`.
    j[ptr.parent_pointer()].erase(ptr.back());
    return j;
}

// Also works on a copy. Assigning through a pointer replaces a value that is there and creates an
// object key that is not, which is how `checkDecoding` adds "/someUnknownKey".
json with(json j, const std::string& pointer, json value) {
    j[json::json_pointer(pointer)] = std::move(value);
    return j;
}

// What `checkDecoding` needs to know about one record type. The last lists can be left out of the
// braces; they are then empty and their loops check nothing. T needs a static `decode`, equality
// and an encoding.
template <typename T> struct DecodeSpec {
    // The record as a fixture file would hold it, written by hand.
    std::string fixture;
    // Must equal the decoded fixture with its optional fields filled in, since the optional cases
    // start from a copy of this and clear one field each.
    T expected;
    // JSON pointers of keys that must be present and of the right kind.
    std::vector<std::string> required;
    // JSON pointers of keys that may be missing or null, with what that leaves out of the record.
    std::vector<std::pair<std::string, std::function<void(T&)>>> optional;
    // Further values that must be refused.
    std::vector<std::pair<std::string, json>> refused;
};

// T cannot be deduced from the arguments, so callers name it. Any exception other than a
// `DecodingError` fails the check as well, so an error of the JSON library must not come out of
// `decode` as it is. `what` tells which of the many altered fixtures was accepted.
template <typename T> void expectRefused(const json& j, const std::string& what) {
    EXPECT_THROW(T::decode(j), DecodingError) << what << "\n" << j.dump();
}

// Runs the whole set of checks for one record: the fixture itself, round trips through the
// encoder, then altered copies of the fixture. The checks do not stop at the first failure, so one
// run shows every key that misbehaves.
template <typename T> void checkDecoding(const DecodeSpec<T>& spec) {
    const json fixture = json::parse(spec.fixture);
    EXPECT_EQ(T::decode(fixture), spec.expected) << "the hand-written fixture";

    // The encoder writes instants with the offset of the given zone, so the same record gives
    // different texts here: "Z" for UTC, +09:00 for Tokyo, and +01:00 or +02:00 for Paris
    // depending on the date. All of them must read back as the same instants.
    for (const char* zone : {"UTC", "Europe/Paris", "Asia/Tokyo"}) {
        std::string text = ResponseEncoding::encode(spec.expected, *TimeZone::named(zone));
        // The records are compared, not the texts, so the fixture need not be formatted as the
        // encoder would write it.
        EXPECT_EQ(T::decode(json::parse(text)), spec.expected) << "round trip in " << zone << "\n" << text;
    }

    // A required key is tried missing, null and with each wrong kind. Missing and null are
    // separate cases because a decoder can easily refuse one and let the other through.
    for (const std::string& key : spec.required) {
        // `at` throws when the pointer finds nothing, so a mistyped key in a spec fails the test
        // instead of testing a key that the record does not have.
        const json& value = fixture.at(json::json_pointer(key));
        expectRefused<T>(without(fixture, key), key + " missing");
        expectRefused<T>(with(fixture, key, nullptr), key + " null");
        for (const json& wrong : wrongKinds(value)) {
            expectRefused<T>(with(fixture, key, wrong), key + " = " + wrong.dump());
        }
    }

    // For an optional key, missing and null must give the same record. A value of the wrong kind
    // is still an error and must not be read as if the key were absent.
    for (const auto& [key, leaveOut] : spec.optional) {
        // A fresh copy for each key: otherwise the fields cleared for earlier keys would still be
        // empty in the expected record, while the fixture has them again.
        T expected = spec.expected;
        leaveOut(expected);
        EXPECT_EQ(T::decode(without(fixture, key)), expected) << key << " missing";
        EXPECT_EQ(T::decode(with(fixture, key, nullptr)), expected) << key << " null";
        for (const json& wrong : wrongKinds(fixture.at(json::json_pointer(key)))) {
            expectRefused<T>(with(fixture, key, wrong), key + " = " + wrong.dump());
        }
    }

    // Mostly values of the right kind with contents that cannot be read, such as "tomorrow" for an
    // instant, and bad elements inside a list, which the loops above do not reach.
    for (const auto& [key, value] : spec.refused) {
        expectRefused<T>(with(fixture, key, value), key + " = " + value.dump());
    }

    EXPECT_EQ(T::decode(with(fixture, "/someUnknownKey", 1)), spec.expected) << "an unknown key is ignored";

    // `json::array` is spelled out because plain braces around one value may be taken as a copy of
    // that value instead of a list with one element.
    expectRefused<T>(json::array({fixture}), "an array instead of the object");
    expectRefused<T>(json("text"), "a string instead of the object");
    expectRefused<T>(json(nullptr), "null instead of the object");
}

// ---------------------------------------------------------------------------------------------------------------
// Summary records

TEST(RecordDecoding, EventSummary) {
    // The event spans the change to summer time in Paris: 01:30+01:00 is 00:30 UTC and 03:30+02:00
    // is 01:30 UTC. The clock times are two hours apart, the instants only one, so the offset of
    // each value has to be applied on its own. A date without a time is refused for "/start".
    checkDecoding(DecodeSpec<EventSummary>{
        R"({"id": "EV-1", "title": "Stand-up", "calendar": "Work",
            "start": "2026-03-29T01:30:00+01:00", "end": "2026-03-29T03:30:00+02:00", "isAllDay": false,
            "location": "Room 1", "notes": "Bring \"notes\""})",
        EventSummary{.id = "EV-1",
                     .title = "Stand-up",
                     .calendar = "Work",
                     .start = utcInstant(2026, 3, 29, 0, 30),
                     .end = utcInstant(2026, 3, 29, 1, 30),
                     .isAllDay = false,
                     .location = "Room 1",
                     .notes = "Bring \"notes\""},
        {"/title", "/calendar", "/start", "/end", "/isAllDay"},
        {{"/id", [](EventSummary& e) { e.id.reset(); }},
         {"/location", [](EventSummary& e) { e.location.reset(); }},
         {"/notes", [](EventSummary& e) { e.notes.reset(); }}},
        {{"/start", "2026-03-29"}, {"/end", "tomorrow"}}});
}

TEST(RecordDecoding, ReminderSummary) {
    // The offset moves the date as well: 08:30+09:00 on 15 March is 23:30 UTC on 14 March. A "due"
    // that cannot be read is refused and not treated as a reminder without a due date. "completed"
    // has no default: leaving it out is an error although false would be a likely guess.
    checkDecoding(DecodeSpec<ReminderSummary>{
        R"({"id": "R1", "list": "Home", "title": "Call mum", "notes": "after 6",
            "due": "2026-03-15T08:30:00+09:00", "completed": false, "priority": 1})",
        ReminderSummary{.id = "R1",
                        .list = "Home",
                        .title = "Call mum",
                        .notes = "after 6",
                        .due = utcInstant(2026, 3, 14, 23, 30),
                        .completed = false,
                        .priority = 1},
        {"/id", "/list", "/title", "/completed", "/priority"},
        {{"/notes", [](ReminderSummary& r) { r.notes.reset(); }},
         {"/due", [](ReminderSummary& r) { r.due.reset(); }}},
        {{"/due", "soon"}}});
}

TEST(RecordDecoding, ContactSummary) {
    // The elements of both lists are checked one by one. A number among the emails or a null among
    // the phones refuses the whole contact; the bad element is not dropped or turned into text.
    checkDecoding(DecodeSpec<ContactSummary>{
        R"({"id": "C1", "name": "Zoë Müller", "organization": "ACME/Europe",
            "emails": ["zoe@example.com", "z@example.org"], "phones": ["+49 (30) 123-456"]})",
        ContactSummary{
            "C1", "Zoë Müller", "ACME/Europe", {"zoe@example.com", "z@example.org"}, {"+49 (30) 123-456"}},
        {"/id", "/name", "/emails", "/phones"},
        {{"/organization", [](ContactSummary& c) { c.organization.reset(); }}},
        {{"/emails/1", 5}, {"/phones/0", nullptr}}});
}

TEST(RecordDecoding, NoteListingAndNoteSummary) {
    // The identifier is plain text to the decoder: its colon and slashes have to come back
    // unchanged.
    checkDecoding(DecodeSpec<NoteListing>{R"({"id": "x-coredata://A/ICNote/p1", "name": "Groceries"})",
                                          NoteListing{"x-coredata://A/ICNote/p1", "Groceries"},
                                          {"/id", "/name"}});
    // In the raw string "\n" is a JSON escape, in the expected record it is a real line break. The
    // markup in the body is ordinary text and is neither stripped nor unescaped.
    checkDecoding(
        DecodeSpec<NoteSummary>{R"({"id": "p1", "name": "Groceries", "body": "Milk\nBread <b>&</b>"})",
                                NoteSummary{"p1", "Groceries", "Milk\nBread <b>&</b>"},
                                {"/id", "/name", "/body"}});
}

TEST(RecordDecoding, ShortcutListing) {
    // The braces end after the required keys, so the loops for optional and refused values have
    // nothing to do here.
    checkDecoding(
        DecodeSpec<ShortcutListing>{R"({"name": "Log Water"})", ShortcutListing{"Log Water"}, {"/name"}});
}

TEST(RecordDecoding, PlaceSummary) {
    // Only the name and the two coordinates are required. The coordinates have fractions, so the
    // parser stores them as floats and `wrongKinds` tries "1.5" and true on them, but no integer.
    checkDecoding(DecodeSpec<PlaceSummary>{
        R"({"name": "Café", "category": "MKPOICategoryCafe", "address": "1 Rue de la Paix, Paris",
            "latitude": 48.856614, "longitude": 2.3522219, "phone": "+33 1 00 00 00 00",
            "url": "https://example.fr/"})",
        PlaceSummary{"Café", "MKPOICategoryCafe", "1 Rue de la Paix, Paris", 48.856614, 2.3522219,
                     "+33 1 00 00 00 00", "https://example.fr/"},
        {"/name", "/latitude", "/longitude"},
        {{"/category", [](PlaceSummary& p) { p.category.reset(); }},
         {"/address", [](PlaceSummary& p) { p.address.reset(); }},
         {"/phone", [](PlaceSummary& p) { p.phone.reset(); }},
         {"/url", [](PlaceSummary& p) { p.url.reset(); }}}});
}

// The parser stores 0 as unsigned and -1 as a signed integer, so the decoder has to convert both
// to double and not insist on a JSON float. The text also leaves out every optional key.
TEST(RecordDecoding, PlaceCoordinatesWrittenAsWholeNumbersAreRead) {
    PlaceSummary place =
        PlaceSummary::decode(json::parse(R"({"name": "Null Island", "latitude": 0, "longitude": -1})"));
    EXPECT_EQ(place.latitude, 0.0);
    EXPECT_EQ(place.longitude, -1.0);
}

TEST(RecordDecoding, RouteSummary) {
    // The pointers reach into nested records: an error in a place or in a step must refuse the
    // whole route. The origin has no address while the destination has one, so an address that
    // ended up at the wrong place would show. Replacing a whole step by a string is refused too.
    checkDecoding(DecodeSpec<RouteSummary>{
        R"({"origin": {"name": "Gare de Lyon", "latitude": 48.8443, "longitude": 2.3744},
            "destination": {"name": "Bastille", "address": "Place de la Bastille", "latitude": 48.8532,
                            "longitude": 2.3692},
            "distanceMeters": 1250, "expectedTravelSeconds": 900,
            "steps": [{"instruction": "Head north", "distanceMeters": 800},
                      {"instruction": "Turn left", "distanceMeters": 450}]})",
        RouteSummary{PlaceSummary{"Gare de Lyon", std::nullopt, std::nullopt, 48.8443, 2.3744},
                     PlaceSummary{"Bastille", std::nullopt, "Place de la Bastille", 48.8532, 2.3692},
                     1250,
                     900,
                     {RouteStep{"Head north", 800}, RouteStep{"Turn left", 450}}},
        {"/origin", "/destination", "/distanceMeters", "/expectedTravelSeconds", "/steps", "/origin/name",
         "/destination/latitude", "/steps/0/instruction", "/steps/1/distanceMeters"},
        {{"/destination/address", [](RouteSummary& r) { r.destination.address.reset(); }}},
        {{"/steps/0", "Head north"}}});
}

TEST(RecordDecoding, WeatherConditionsDayAndReport) {
    // This instant lies in the hour that Paris goes through twice when summer time ends. There
    // 02:30 is first 00:30 UTC, at +02:00, and then 01:30 UTC, at +01:00. Only the written offset
    // tells them apart, which makes the Paris round trip a real test.
    const WeatherConditions conditions{.asOf = utcInstant(2026, 10, 25, 1, 30),
                                       .summary = "Rain",
                                       .temperatureCelsius = 7.5,
                                       .feelsLikeCelsius = 5,
                                       .humidityPercent = 90,
                                       .windSpeedKph = 20.25};
    // The temperature 5.0 needs its ".0". Written as 5 it would be parsed as an integer, and
    // `wrongKinds` would then expect 1.5 to be refused, which a floating-point field accepts. The
    // humidity of 90 is written whole on purpose of that same rule: its field takes integers only.
    // An instant without "T" and offset is refused.
    checkDecoding(DecodeSpec<WeatherConditions>{
        R"({"asOf": "2026-10-25T02:30:00+01:00", "summary": "Rain", "temperatureCelsius": 7.5,
            "feelsLikeCelsius": 5.0, "humidityPercent": 90, "windSpeedKph": 20.25})",
        conditions,
        {"/asOf", "/summary", "/temperatureCelsius", "/feelsLikeCelsius", "/humidityPercent",
         "/windSpeedKph"},
        {},
        {{"/asOf", "2026-10-25 02:30"}}});

    // The date is a plain string and not an instant, so no zone is applied to it in the round
    // trips.
    const WeatherDay day{"2026-03-14", "Sunny", 14.5, -2, 10};
    // The low of -2.0 keeps its decimal for the same reason as the temperatures above, and the
    // chance of 10 is an integer field.
    checkDecoding(DecodeSpec<WeatherDay>{
        R"({"date": "2026-03-14", "summary": "Sunny", "highCelsius": 14.5, "lowCelsius": -2.0,
            "precipitationChancePercent": 10})",
        day,
        {"/date", "/summary", "/highCelsius", "/lowCelsius", "/precipitationChancePercent"}});

    // Reuses `conditions` and `day`, so a record nested in the report must decode to the same
    // value as it does alone. The longer pointers check that an error one or two levels down still
    // refuses the report.
    checkDecoding(DecodeSpec<WeatherReport>{
        R"({"place": "Kyoto, Japan",
            "conditions": {"asOf": "2026-10-25T02:30:00+01:00", "summary": "Rain", "temperatureCelsius": 7.5,
                           "feelsLikeCelsius": 5.0, "humidityPercent": 90, "windSpeedKph": 20.25},
            "days": [{"date": "2026-03-14", "summary": "Sunny", "highCelsius": 14.5, "lowCelsius": -2.0,
                      "precipitationChancePercent": 10}]})",
        WeatherReport{"Kyoto, Japan", conditions, {day}},
        {"/place", "/conditions", "/days", "/conditions/asOf", "/days/0/date", "/days/0/highCelsius"}});
}

TEST(RecordDecoding, LocationFix) {
    // The accuracy is an integer field: 35 is stored as an integer, so 1.5 is among the values
    // that must be refused. The coordinates are floats. A fix may lack a place, but not its
    // timestamp, and "now" is not taken as one.
    checkDecoding(DecodeSpec<LocationFix>{
        R"({"latitude": 35.681236, "longitude": 139.767125, "accuracyMeters": 35, "place": "Tokyo Station",
            "timestamp": "2026-03-15T08:30:00+09:00"})",
        LocationFix{35.681236, 139.767125, 35, "Tokyo Station", utcInstant(2026, 3, 14, 23, 30)},
        {"/latitude", "/longitude", "/accuracyMeters", "/timestamp"},
        {{"/place", [](LocationFix& f) { f.place.reset(); }}},
        {{"/timestamp", "now"}}});
}

TEST(RecordDecoding, MailboxSummary) {
    // Only the account may be missing. The two numbers have to be there, so a mailbox without
    // "unread" is an error and not a mailbox with 0 unread messages.
    checkDecoding(
        DecodeSpec<MailboxSummary>{R"({"account": "iCloud", "name": "INBOX", "messages": 120, "unread": 3})",
                                   MailboxSummary{"iCloud", "INBOX", 120, 3},
                                   {"/name", "/messages", "/unread"},
                                   {{"/account", [](MailboxSummary& m) { m.account.reset(); }}}});
}

TEST(RecordDecoding, MailHeader) {
    // "\/" is a JSON escape for a plain slash, so the subject reads "Hi / there". The date
    // 10:15+02:00 is 08:15 UTC. Angle brackets in the sender have no special meaning and are kept.
    checkDecoding(DecodeSpec<MailHeader>{
        R"({"id": "m1@example.com", "account": "iCloud", "mailbox": "INBOX", "from": "Alice <a@example.com>",
            "subject": "Hi \/ there", "date": "2026-03-29T10:15:00+02:00", "read": false})",
        MailHeader{"m1@example.com", "iCloud", "INBOX", "Alice <a@example.com>", "Hi / there",
                   utcInstant(2026, 3, 29, 8, 15), false},
        {"/id", "/mailbox", "/from", "/subject", "/date", "/read"},
        {{"/account", [](MailHeader& h) { h.account.reset(); }}},
        {{"/date", "29 March 2026"}}});
}

TEST(RecordDecoding, MailMessage) {
    // "to" has to be present and hold only strings; one number in it refuses the message. The date
    // is written with "Z", the form that stands for a zero offset.
    checkDecoding(DecodeSpec<MailMessage>{
        R"({"id": "m1@example.com", "account": "iCloud", "mailbox": "INBOX", "from": "Alice <a@example.com>",
            "to": ["bob@example.com", "Carol <c@example.com>"], "subject": "Plans", "body": "Hello\nWorld",
            "date": "2026-07-01T12:00:00Z", "read": true})",
        MailMessage{.id = "m1@example.com",
                    .account = "iCloud",
                    .mailbox = "INBOX",
                    .from = "Alice <a@example.com>",
                    .to = {"bob@example.com", "Carol <c@example.com>"},
                    .subject = "Plans",
                    .body = "Hello\nWorld",
                    .date = utcInstant(2026, 7, 1, 12, 0),
                    .read = true},
        {"/id", "/mailbox", "/from", "/to", "/subject", "/body", "/date", "/read"},
        {{"/account", [](MailMessage& m) { m.account.reset(); }}},
        {{"/to/0", 1}}});
}

TEST(RecordDecoding, MessagesConversation) {
    // The service and the time of the last message may be missing, but "never" is refused: an
    // instant that is there and cannot be read does not count as absent. A boolean among the
    // participants refuses the conversation.
    checkDecoding(DecodeSpec<MessagesConversation>{
        R"({"id": "chat1", "name": "Bob", "participants": ["+15550100", "bob@example.com"], "service": "iMessage",
            "messageCount": 4, "lastMessageAt": "2026-07-01T12:00:00Z"})",
        MessagesConversation{.id = "chat1",
                             .name = "Bob",
                             .participants = {"+15550100", "bob@example.com"},
                             .service = "iMessage",
                             .messageCount = 4,
                             .lastMessageAt = utcInstant(2026, 7, 1, 12, 0)},
        {"/id", "/name", "/participants", "/messageCount"},
        {{"/service", [](MessagesConversation& c) { c.service.reset(); }},
         {"/lastMessageAt", [](MessagesConversation& c) { c.lastMessageAt.reset(); }}},
        {{"/lastMessageAt", "never"}, {"/participants/1", false}}});
}

TEST(RecordDecoding, MessageRecord) {
    // The text is the only key that may be missing. A message without it decodes to an empty
    // optional, the state that `MessagesReadResponse` counts as unreadable. The time 03:00+02:00
    // is 01:00 UTC, the moment at which summer time starts in Paris. The emoji needs four bytes in
    // UTF-8 and must survive the round trip.
    checkDecoding(DecodeSpec<MessageRecord>{
        R"({"id": "m1", "conversationID": "chat1", "conversationName": "Bob", "sender": "+15550100",
            "fromMe": true, "text": "On my way 🚲", "sentAt": "2026-03-29T03:00:00+02:00"})",
        MessageRecord{"m1", "chat1", "Bob", "+15550100", true, "On my way 🚲", utcInstant(2026, 3, 29, 1, 0)},
        {"/id", "/conversationID", "/conversationName", "/sender", "/fromMe", "/sentAt"},
        {{"/text", [](MessageRecord& m) { m.text.reset(); }}}});
}

// The nested records of the mail answers, which the fixture files do not hold but the answers do.
TEST(RecordDecoding, MailSearchHitCoverageAndFullMessage) {
    // Passed to the constructor of the search hit below, which adds only the snippet to it.
    const MailHeader header{"m1@x", "Work", "Billing", "shop@x", "Invoice", utcInstant(2026, 3, 1, 9, 0),
                            true};
    // In the JSON the fields of the header and the snippet stand side by side in one object; there
    // is no nested header. The keys required of a header are required of a hit as well.
    checkDecoding(DecodeSpec<MailSearchHit>{
        R"({"id": "m1@x", "account": "Work", "mailbox": "Billing", "from": "shop@x", "subject": "Invoice",
            "date": "2026-03-01T09:00:00Z", "read": true, "snippet": "…total due…"})",
        MailSearchHit(header, "…total due…"),
        {"/id", "/mailbox", "/from", "/subject", "/date", "/read"},
        {{"/account", [](MailSearchHit& h) { h.account.reset(); }},
         {"/snippet", [](MailSearchHit& h) { h.snippet.reset(); }}}});

    // Three integers and no optional key: a coverage without its age, for instance, is refused.
    checkDecoding(
        DecodeSpec<MailIndexCoverage>{R"({"indexedMessages": 812, "totalMessages": 830, "ageSeconds": 42})",
                                      MailIndexCoverage{812, 830, 42},
                                      {"/indexedMessages", "/totalMessages", "/ageSeconds"}});

    // The account is not set here and stays empty; the expected record below adds it.
    MailMessage message{.id = "a b@x",
                        .mailbox = "INBOX",
                        .from = "f@x",
                        .to = {},
                        .subject = "s",
                        .body = "Hello, world",
                        .date = utcInstant(2026, 7, 1, 12, 0),
                        .read = false};
    // The body "Hello, world" has 12 characters and is cut to 5, which leaves "Hello", sets the
    // truncation flag and keeps 12 as the length. In the link the angle brackets become %3C and
    // %3E and the space becomes %20, while "@" stays.
    checkDecoding(DecodeSpec<MailFullMessage>{
        R"({"id": "a b@x", "account": "iCloud", "mailbox": "INBOX", "from": "f@x", "to": [], "subject": "s",
            "date": "2026-07-01T12:00:00Z", "read": false, "body": "Hello", "bodyTruncated": true,
            "bodyLength": 12, "deeplink": "message://%3Ca%20b@x%3E"})",
        [&] {
            // The account is put on a copy before the full message is built from it. The fixture
            // has to hold an account, since "/account" is listed as optional and is looked up
            // there.
            MailMessage withAccount = message;
            withAccount.account = "iCloud";
            return MailFullMessage(withAccount, BoundedBody(message.body, 5));
        }(),
        {"/id", "/mailbox", "/from", "/to", "/subject", "/date", "/read", "/body", "/bodyTruncated",
         "/bodyLength", "/deeplink"},
        {{"/account", [](MailFullMessage& m) { m.account.reset(); }}}});
}

// ---------------------------------------------------------------------------------------------------------------
// Travel mode inside a directions answer: exact raw values only

TEST(RecordDecoding, DirectionsModeMustBeAnExactRawValue) {
    // This text has a mode that is accepted. The changed copies below differ from it in the mode
    // alone, so a refusal can only come from the mode.
    json directions = json::parse(R"({"from": "a", "to": "b", "mode": "walking", "stepCount": 0,
        "route": {"origin": {"name": "A", "latitude": 1, "longitude": 2},
                  "destination": {"name": "B", "latitude": 3, "longitude": 4},
                  "distanceMeters": 10, "expectedTravelSeconds": 20, "steps": []}})");
    EXPECT_EQ(DirectionsResponse::decode(directions).mode, "walking");
    EXPECT_EQ(DirectionsResponse::decode(with(directions, "/mode", "driving")).mode, "driving");
    // Decoding is stricter than `TravelMode::parse`, which takes "WALKING" and reads an empty text
    // as driving. In a stored answer both are errors.
    for (const json& mode :
         {json("Driving"), json("WALKING"), json(""), json("car"), json(" walking"), json(1)}) {
        expectRefused<DirectionsResponse>(with(directions, "/mode", mode), "mode " + mode.dump());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Derived fields are read as stored, never recomputed

TEST(RecordDecoding, DerivedFieldsAreTakenAsStored) {
    // The texts below contradict themselves on purpose: a decoder that worked the fields out again
    // from the lists would give other values than the stored ones. "count" is 7 with no events,
    // for example, where counting would give 0.
    auto parse = [](const char* text) { return json::parse(text); };

    EXPECT_EQ(TodayEventsResponse::decode(parse(R"({"count": 7, "date": "2026-03-14", "events": [],
        "timezone": "UTC"})"))
                  .count,
              7);
    EXPECT_EQ(EventsRangeResponse::decode(parse(R"({"count": 2, "from": "2026-03-14", "to": "2026-03-14",
        "events": [], "timezone": "UTC"})"))
                  .count,
              2);
    EXPECT_EQ(RemindersListResponse::decode(parse(R"({"count": 5, "includesCompleted": false,
        "reminders": []})"))
                  .count,
              5);
    EXPECT_EQ(ContactsSearchResponse::decode(parse(R"({"contacts": [], "count": 2, "query": "x"})")).count,
              2);
    EXPECT_EQ(NotesListResponse::decode(parse(R"({"count": 3, "notes": []})")).count, 3);
    EXPECT_EQ(ShortcutsListResponse::decode(parse(R"({"count": 1, "shortcuts": []})")).count, 1);
    EXPECT_EQ(PlacesResponse::decode(parse(R"({"count": 9, "near": "n", "places": [], "query": "q"})")).count,
              9);
    EXPECT_EQ(MailboxesResponse::decode(parse(R"({"count": 4, "mailboxes": []})")).count, 4);

    // Four steps are stored with an empty list of steps.
    DirectionsResponse directions =
        DirectionsResponse::decode(parse(R"({"from": "a", "to": "b", "mode": "walking",
        "stepCount": 4, "route": {"origin": {"name": "A", "latitude": 1, "longitude": 2},
        "destination": {"name": "B", "latitude": 3, "longitude": 4}, "distanceMeters": 10,
        "expectedTravelSeconds": 20, "steps": []}})"));
    EXPECT_EQ(directions.stepCount, 4);

    // The count of 2, the 5 requested days and the empty list are three different numbers, so
    // taking one for another would show.
    WeatherForecastResponse forecast = WeatherForecastResponse::decode(parse(R"({"count": 2, "days": [],
        "place": "P", "requestedDays": 5, "requestedPlace": "p", "timezone": "UTC"})"));
    EXPECT_EQ(forecast.count, 2);
    EXPECT_EQ(forecast.requestedDays, 5);

    // Building this record from 0 conversations of 10 would set `truncated`; the stored false has
    // to win.
    MessagesConversationsResponse conversations = MessagesConversationsResponse::decode(parse(R"({
        "conversations": [], "count": 3, "totalConversations": 10, "truncated": false})"));
    EXPECT_EQ(conversations.count, 3);
    EXPECT_FALSE(conversations.truncated);

    // The opposite case: an empty list with a total of 0 would not be truncated, but the stored
    // true is kept.
    MessagesSearchResponse search = MessagesSearchResponse::decode(parse(R"({"count": 1, "messages": [],
        "query": "q", "totalMatches": 0, "truncated": true})"));
    EXPECT_EQ(search.count, 1);
    EXPECT_TRUE(search.truncated);

    // The only message has a text, so counting again would give 0 unreadable messages and a count
    // of 1 instead of 2 and 5.
    MessagesReadResponse read = MessagesReadResponse::decode(parse(R"({
        "conversation": {"id": "c", "name": "C", "participants": [], "messageCount": 1},
        "count": 5, "totalMessages": 1, "truncated": false, "unreadableCount": 2,
        "messages": [{"id": "m", "conversationID": "c", "conversationName": "C", "sender": "s", "fromMe": false,
                      "text": "readable", "sentAt": "2026-07-01T12:00:00Z"}]})"));
    EXPECT_EQ(read.count, 5);
    EXPECT_FALSE(read.truncated);
    EXPECT_EQ(read.unreadableCount, 2);

    // An empty list out of 100 messages, stored as not truncated.
    MailListResponse list = MailListResponse::decode(parse(R"({"count": 7, "mailbox": "INBOX", "messages": [],
        "totalMessages": 100, "truncated": false})"));
    EXPECT_EQ(list.count, 7);
    EXPECT_FALSE(list.truncated);

    // With 50 matches and no messages in the list, a fresh calculation would give a count of 0 and
    // set the flag.
    MailSearchResponse mailSearch = MailSearchResponse::decode(parse(R"({"count": 2, "messages": [],
        "query": "q", "scope": "headers", "totalMatches": 50, "truncated": false})"));
    EXPECT_EQ(mailSearch.count, 2);
    EXPECT_FALSE(mailSearch.truncated);

    // Here the count is below the length of the list. The one message must still be there: the
    // stored count does not shorten the list.
    MailUnreadResponse unread = MailUnreadResponse::decode(parse(R"({"count": 0, "totalUnread": 0,
        "truncated": true, "messages": [{"id": "u", "mailbox": "INBOX", "from": "f", "subject": "s",
        "date": "2026-07-01T12:00:00Z", "read": false}]})"));
    EXPECT_EQ(unread.count, 0);
    EXPECT_TRUE(unread.truncated);
    EXPECT_EQ(unread.messages.size(), 1U);

    // The constructor would round this to 1.235, so getting 1.23456 back shows that decoding does
    // not round.
    EXPECT_EQ(MailIndexResponse::decode(parse(R"({"buildSeconds": 1.23456, "indexedMessages": 1,
        "totalMessages": 2})"))
                  .buildSeconds,
              1.23456);

    // The output is there although `producedOutput` is false, and it has 2 characters where 9 are
    // stored. None of the fields is corrected by another.
    ShortcutRunResponse run = ShortcutRunResponse::decode(parse(R"({"name": "n", "output": "ab",
        "outputCharacters": 9, "outputTruncated": true, "producedOutput": false,
        "ranAt": "2026-07-01T12:00:00Z"})"));
    EXPECT_FALSE(run.producedOutput);
    EXPECT_EQ(run.outputCharacters, 9);
    EXPECT_TRUE(run.outputTruncated);
    EXPECT_EQ(run.output, "ab");

    // The link names another message than the id, and a body of one character has a stored length
    // of 99. Building the record from its parts would change both.
    MailReadResponse mail = MailReadResponse::decode(parse(R"({"message": {"id": "real@x", "mailbox": "INBOX",
        "from": "f", "to": [], "subject": "s", "date": "2026-07-01T12:00:00Z", "read": false, "body": "x",
        "bodyTruncated": true, "bodyLength": 99, "deeplink": "message://%3Cother@x%3E"}})"));
    EXPECT_EQ(mail.message.body, "x");
    EXPECT_TRUE(mail.message.bodyTruncated);
    EXPECT_EQ(mail.message.bodyLength, 99);
    EXPECT_EQ(mail.message.deeplink, "message://%3Cother@x%3E");
}

} // namespace
} // namespace quorvel
