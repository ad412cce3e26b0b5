// What the response records work out for themselves: counts and truncation flags, unreadable messages,
// bounded shortcut output and mail bodies, the rounded index build time, the mail link, the travel mode and
// the forecast count; and the values the encoder refuses.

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
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using nlohmann::json;

TimeZone paris() {
    return *TimeZone::named("Europe/Paris");
}

// Encodes the record and parses the text again, so the tests see what a reader of the answer would
// get. Formatting is lost on the way; tests that care about it search the encoded text itself.
template <typename T> json encoded(const T& record, const TimeZone& zone = TimeZone::utc()) {
    return json::parse(ResponseEncoding::encode(record, zone));
}

/// `unit` written `times` times, built by doubling: the tables below are made at every start of the test
/// program, and some of their texts hold 200,000 units.
std::string repeated(std::string_view unit, int times) {
    // The negative case is caught before the multiplication: -1 converted to an unsigned size
    // would ask for an enormous text.
    const std::size_t total = unit.size() * static_cast<std::size_t>(std::max(times, 0));
    std::string text;
    // The steps below need at least one byte to produce. With an empty unit the loop would not
    // end, as 0 doubled stays 0, and with 0 repetitions the subtraction at the end would wrap
    // around.
    if (total == 0) {
        return text;
    }
    // Room for the final length is taken once, so the doubling does not allocate again.
    text.reserve(total);
    text.append(unit);
    // For 10 times "a" the text grows through 1, 2, 4 and 8 and stops there, because 16 would be
    // more than 10.
    while (text.size() * 2 <= total) {
        text.append(text);
    }
    // Adds the rest from the front of the text: 2 more for the 10 above. The total and the current
    // length are both multiples of the unit, so a unit of several bytes is not cut in the middle.
    // The rest is shorter than the text, so there is enough to copy from.
    text.append(text, 0, total - text.size());
    return text;
}

// `i` makes the id unique and is also the minute of the date, so it should stay below 60. The
// largest list in these tests has 25 headers. The account is left empty.
MailHeader someHeader(int i) {
    return {"id" + std::to_string(i),     std::nullopt, "INBOX", "a@b.c", "s",
            utcInstant(2026, 3, 1, 9, i), false};
}

// Without a second argument the message is readable. Passing `std::nullopt` makes one without
// text, as the unreadable tests need.
MessageRecord someMessage(int i, std::optional<std::string> text = "hi") {
    return {"m" + std::to_string(i), "c1", "C", "me", false, std::move(text), utcInstant(2026, 3, 1, 9, i)};
}

// The service and the time of the last message are not set and stay empty.
MessagesConversation someConversation(int i) {
    return {.id = "c" + std::to_string(i), .name = "C", .participants = {}, .messageCount = 1};
}

// Calls `make` with 0 to n - 1 in order. T cannot be deduced from the call and is named by the
// caller. For n = 0 `make` is not called and the list is empty.
template <typename T, typename Make> std::vector<T> itemsOf(std::size_t n, Make make) {
    std::vector<T> items;
    for (std::size_t i = 0; i < n; ++i) {
        items.push_back(make(static_cast<int>(i)));
    }
    return items;
}

// ---------------------------------------------------------------------------------------------------------------
// count and truncated, for every record that carries a total

struct TotalCase {
    // `total` is what the record is told exists, `returned` the length of the list it is given and
    // `truncated` the flag it has to work out from the two.
    const char* name;
    std::int64_t total;
    std::size_t returned;
    bool truncated;
};

// GoogleTest uses this to print the parameter of a failed case; without it the bytes of the struct
// would be shown.
std::ostream& operator<<(std::ostream& os, const TotalCase& c) {
    return os << c.name;
}

// Holds the check that the six record types share; they have no common base here, so it is a
// template.
class RecordTotalsTest : public ::testing::TestWithParam<TotalCase> {
protected:
    // The record's own fields, then the same facts in its JSON: both keys present, "count" the array's
    // length.
    template <typename T> void expectCounted(const char* record, const T& response, const char* arrayKey) {
        // One case builds six records, and the trace names the one that failed.
        SCOPED_TRACE(record);
        const TotalCase& c = GetParam();
        EXPECT_EQ(response.count, static_cast<std::int64_t>(c.returned));
        EXPECT_EQ(response.truncated, c.truncated);
        json j = encoded(response);
        // Must come before the lookups: `[]` on a JSON object that is not const adds a missing key
        // as null. A failed ASSERT leaves only this helper, so the other records of the case are
        // still checked.
        ASSERT_TRUE(j.contains("count"));
        ASSERT_TRUE(j.contains("truncated"));
        EXPECT_EQ(j["count"], c.returned);
        EXPECT_EQ(j["truncated"], c.truncated);
        EXPECT_EQ(j[arrayKey].size(), c.returned);
    }
};

// Builds the same situation for every record: a list of `returned` items out of `total`. The
// constructors get the total and the list but no count and no flag, so both have to be worked out
// there.
TEST_P(RecordTotalsTest, CountIsTheListLengthAndTruncatedMeansFewerThanTheTotal) {
    const TotalCase& c = GetParam();
    auto headers = itemsOf<MailHeader>(c.returned, someHeader);
    auto hits =
        itemsOf<MailSearchHit>(c.returned, [](int i) { return MailSearchHit(someHeader(i), std::nullopt); });
    // A lambda is needed because the default text of `someMessage` is lost when the function
    // itself is passed as an argument.
    auto messages = itemsOf<MessageRecord>(c.returned, [](int i) { return someMessage(i); });
    auto conversations = itemsOf<MessagesConversation>(c.returned, someConversation);

    expectCounted("MailListResponse", MailListResponse("INBOX", std::nullopt, c.total, headers), "messages");
    // The empty optionals are left out of the comparison: what counts for the flag is the total
    // against the hits.
    expectCounted("MailSearchResponse",
                  MailSearchResponse("q", "headers", std::nullopt, c.total, std::nullopt, hits), "messages");
    expectCounted("MailUnreadResponse", MailUnreadResponse(std::nullopt, c.total, headers), "messages");
    expectCounted("MessagesConversationsResponse", MessagesConversationsResponse(c.total, conversations),
                  "conversations");
    expectCounted("MessagesSearchResponse", MessagesSearchResponse("q", c.total, messages), "messages");
    expectCounted("MessagesReadResponse", MessagesReadResponse(someConversation(0), c.total, messages),
                  "messages");
}

// The flag means fewer than the total, not different from it: 3 items of a total of 2 give false,
// where a test for inequality would give true. An empty list is truncated when something exists,
// as with 0 of 1, and complete with 0 of 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordTotalsTest,
    ::testing::Values(TotalCase{"emptyOfNone", 0, 0, false}, TotalCase{"emptyOfOne", 1, 0, true},
                      TotalCase{"allReturned", 3, 3, false}, TotalCase{"oneFewerThanTotal", 4, 3, true},
                      TotalCase{"totalBelowReturned", 2, 3, false}, TotalCase{"limitOf25Of40", 40, 25, true},
                      TotalCase{"limitOf25Of25", 25, 25, false}),
    [](const ::testing::TestParamInfo<TotalCase>& info) { return std::string(info.param.name); });

// Records without a total: "count" is always the length of the list, also for an empty one.
TEST(RecordCounts, CountIsAlwaysTheListLength) {
    // Covers the empty list, where "count" has to be written as 0 and not left out, one item and
    // several.
    for (std::size_t n : {0U, 1U, 3U}) {
        SCOPED_TRACE(n);
        auto events = itemsOf<EventSummary>(n, [](int i) {
            return EventSummary{.title = "t",
                                .calendar = "c",
                                .start = utcInstant(2026, 1, 1, i, 0),
                                .end = utcInstant(2026, 1, 1, i, 1)};
        });
        // Compares the number in the record, the number in the JSON and the length of the JSON
        // array with n. `j` is const, so `at` throws on a missing key instead of adding one.
        auto check = [n](const char* record, std::int64_t count, const json& j, const char* arrayKey) {
            SCOPED_TRACE(record);
            EXPECT_EQ(count, static_cast<std::int64_t>(n));
            EXPECT_EQ(j.at("count"), n);
            EXPECT_EQ(j.at(arrayKey).size(), n);
        };
        // These constructors take no count as an argument; it can only come from the list.
        TodayEventsResponse today("2026-01-01", "UTC", events);
        check("TodayEventsResponse", today.count, encoded(today), "events");
        EventsRangeResponse range("2026-01-01", "2026-01-02", "UTC", events);
        check("EventsRangeResponse", range.count, encoded(range), "events");
        // The reminders have neither notes nor a due date, and completed ones are included; none
        // of this may affect the count.
        RemindersListResponse reminders(std::nullopt, true, itemsOf<ReminderSummary>(n, [](int i) {
                                            return ReminderSummary{
                                                .id = std::to_string(i), .list = "l", .title = "t"};
                                        }));
        check("RemindersListResponse", reminders.count, encoded(reminders), "reminders");
        ContactsSearchResponse contacts(
            "q", itemsOf<ContactSummary>(n, [](int i) {
                return ContactSummary{std::to_string(i), "n", std::nullopt, {}, {}};
            }));
        check("ContactsSearchResponse", contacts.count, encoded(contacts), "contacts");
        // The notes all have the same id and name. Equal entries are counted separately, so 3 of
        // them give 3 and not 1.
        NotesListResponse notes(itemsOf<NoteListing>(n, [](int) { return NoteListing{"id", "same name"}; }));
        check("NotesListResponse", notes.count, encoded(notes), "notes");
        // Shortcuts with the same name are counted separately as well.
        ShortcutsListResponse shortcuts(
            itemsOf<ShortcutListing>(n, [](int) { return ShortcutListing{"s"}; }));
        check("ShortcutsListResponse", shortcuts.count, encoded(shortcuts), "shortcuts");
        PlacesResponse places("q", "near", itemsOf<PlaceSummary>(n, [](int i) {
                                  return PlaceSummary{"p", std::nullopt, std::nullopt, 1.0 * i, 2.0};
                              }));
        check("PlacesResponse", places.count, encoded(places), "places");
        // The mailboxes hold one message each, but the count is that of the mailboxes, not of the
        // messages.
        MailboxesResponse mailboxes(itemsOf<MailboxSummary>(n, [](int i) {
            return MailboxSummary{std::nullopt, "m" + std::to_string(i), 1, 0};
        }));
        check("MailboxesResponse", mailboxes.count, encoded(mailboxes), "mailboxes");
    }
}

// ---------------------------------------------------------------------------------------------------------------
// unreadableCount

struct UnreadableCase {
    const char* name;
    // One entry per message, in order. An empty optional is a message without text.
    std::vector<std::optional<std::string>> texts;
    std::int64_t unreadable;
};

std::ostream& operator<<(std::ostream& os, const UnreadableCase& c) {
    return os << c.name;
}

class RecordUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(RecordUnreadableTest, CountsMessagesWithoutTextAndKeepsThem) {
    // The texts of the case become messages, which go into a record with a total of 100. The total
    // has no part in the number of unreadable messages, which comes from the list alone.
    const UnreadableCase& c = GetParam();
    std::vector<MessageRecord> messages;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
        messages.push_back(someMessage(static_cast<int>(i), c.texts[i]));
    }
    MessagesReadResponse response(someConversation(1), 100, messages);
    EXPECT_EQ(response.unreadableCount, c.unreadable);
    // Messages without text stay in the list, in their places, so the reader can see when and from
    // whom they came.
    EXPECT_EQ(response.messages, messages);

    json j = encoded(response);
    ASSERT_TRUE(j.contains("unreadableCount"));
    EXPECT_EQ(j["unreadableCount"], c.unreadable);
    ASSERT_EQ(j["messages"].size(), c.texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
        const json& m = j["messages"][i];
        // A message without text is written without the key. A null or an empty string would blur
        // the difference from a message whose text is really empty.
        if (c.texts[i]) {
            ASSERT_TRUE(m.contains("text")) << "message " << i;
            EXPECT_EQ(m["text"], *c.texts[i]);
        } else {
            EXPECT_FALSE(m.contains("text")) << "message " << i;
        }
    }
}

// The first, a middle and the last message lack their text, so a count that skipped either end of
// the list would not reach 3.
std::vector<std::optional<std::string>> tenWithThreeUnreadable() {
    std::vector<std::optional<std::string>> texts(10, std::optional<std::string>("hello"));
    texts[0] = std::nullopt;
    texts[4] = std::nullopt;
    texts[9] = std::nullopt;
    return texts;
}

// Only a missing text counts as unreadable: of an empty text and no text, the result is 1. An
// empty list gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordUnreadableTest,
    ::testing::Values(UnreadableCase{"tenWithThreeUnreadable", tenWithThreeUnreadable(), 3},
                      UnreadableCase{"allReadable", {"a", "b"}, 0},
                      UnreadableCase{"emptyTextIsReadable", {"", std::nullopt}, 1},
                      UnreadableCase{"allUnreadable", {std::nullopt, std::nullopt}, 2},
                      UnreadableCase{"noMessages", {}, 0}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------------
// Shortcut output: counted and cut by user-perceived characters at 4000

/// "a" followed by `marks` combining acute accents (two bytes each): one character.
std::string letterWithMarks(int marks) {
    // With 200,000 marks this is 1 + 400,000 bytes, yet a reader sees a single character. It tests
    // what happens when characters and bytes are far apart.
    return "a" + repeated("\xCC\x81", marks);
}

const std::string eAcute = "e\xCC\x81";                      // e + U+0301
const std::string familyEmoji = "👨‍👩‍👧‍👦"; // ZWJ sequence of seven scalars
const std::string flagFR = "🇫🇷";                             // two regional indicators

// `characters` is the length of the whole output, before it is cut, and `kept` is what remains of
// it. In `output` and `kept`, nothing and an empty string are different states.
struct OutputCase {
    const char* name;
    std::optional<std::string> output;
    bool producedOutput;
    std::int64_t characters;
    bool truncated;
    std::optional<std::string> kept;
};

std::ostream& operator<<(std::ostream& os, const OutputCase& c) {
    return os << c.name;
}

class RecordShortcutOutputTest : public ::testing::TestWithParam<OutputCase> {};

// Checks the fields first and then the JSON made from them. The derived fields come from the
// constructor, which gets only the name, the time and the full output.
TEST_P(RecordShortcutOutputTest, ReportsAndBoundsTheOutput) {
    const OutputCase& c = GetParam();
    ShortcutRunResponse response("Run", utcInstant(2026, 7, 1, 12, 0), c.output);
    EXPECT_EQ(response.name, "Run");
    EXPECT_EQ(response.producedOutput, c.producedOutput);
    EXPECT_EQ(response.outputCharacters, c.characters);
    EXPECT_EQ(response.outputTruncated, c.truncated);
    EXPECT_EQ(response.output, c.kept);

    json j = encoded(response);
    EXPECT_EQ(j["producedOutput"], c.producedOutput);
    EXPECT_EQ(j["outputCharacters"], c.characters);
    EXPECT_EQ(j["outputTruncated"], c.truncated);
    // Without an output the key is missing. An output that is empty or was cut down to nothing is
    // still written, as an empty string.
    if (c.kept) {
        ASSERT_TRUE(j.contains("output"));
        EXPECT_EQ(j["output"], *c.kept);
    } else {
        EXPECT_FALSE(j.contains("output"));
    }
}

// The cut falls between whole characters. In accentAtTheCut there are 3999 + 1 + 1 = 4001
// characters; the accented letter is number 4000 and is kept with its mark, so the kept text has
// 4002 bytes. Exactly 4000 characters are not truncated. The flag can also be set far below 4000:
// "ok ", the huge letter and " end" are 3 + 1 + 4 = 8 characters, and the cut comes before the
// huge letter. What follows it is dropped too, since only a beginning of the text is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordShortcutOutputTest,
    ::testing::Values(
        OutputCase{"noOutput", std::nullopt, false, 0, false, std::nullopt},
        OutputCase{"emptyOutput", "", true, 0, false, ""},
        OutputCase{"exactly4000", repeated("a", 4000), true, 4000, false, repeated("a", 4000)},
        OutputCase{"just4001", repeated("a", 4001), true, 4001, true, repeated("a", 4000)},
        OutputCase{"combiningAccents4000", repeated(eAcute, 4000), true, 4000, false, repeated(eAcute, 4000)},
        OutputCase{"combiningAccents4001", repeated(eAcute, 4001), true, 4001, true, repeated(eAcute, 4000)},
        OutputCase{"accentAtTheCut", repeated("a", 3999) + eAcute + "x", true, 4001, true,
                   repeated("a", 3999) + eAcute},
        OutputCase{"emojiSequenceAtTheCut", repeated("a", 3999) + familyEmoji + "b", true, 4001, true,
                   repeated("a", 3999) + familyEmoji},
        OutputCase{"flags4001", repeated(flagFR, 4001), true, 4001, true, repeated(flagFR, 4000)},
        OutputCase{"crlf4000", repeated("\r\n", 4000), true, 4000, false, repeated("\r\n", 4000)},
        // One character of 400 KB is more than the bytes of 4000 characters: nothing of it is kept.
        OutputCase{"oneLetterWith200000Marks", letterWithMarks(200000), true, 1, true, ""},
        OutputCase{"textBeforeALetterWith200000Marks", "ok " + letterWithMarks(200000) + " end", true, 8,
                   true, "ok "}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------------
// BoundedBody and the mail message that carries it

struct BoundCase {
    // `body` goes in, `text` is what may remain of it, and `totalLength` counts the characters of
    // the whole body, so it can exceed the cap.
    const char* name;
    std::string body;
    std::optional<std::int64_t> cap; // nothing: the default cap
    std::string text;
    bool truncated;
    std::int64_t totalLength;
};

std::ostream& operator<<(std::ostream& os, const BoundCase& c) {
    return os << c.name;
}

class RecordBoundedBodyTest : public ::testing::TestWithParam<BoundCase> {};

// The same rules as for the shortcut output, but with a cap that can be chosen. The second half
// puts the bounded body into a message and checks that its three values reach the JSON.
TEST_P(RecordBoundedBodyTest, CutsByUserPerceivedCharacters) {
    const BoundCase& c = GetParam();
    // The cap is left out of the call when the case has none, so that the default itself is tested
    // and not a copy of its value.
    BoundedBody bounded = c.cap ? BoundedBody(c.body, *c.cap) : BoundedBody(c.body);
    EXPECT_EQ(bounded.text, c.text);
    EXPECT_EQ(bounded.truncated, c.truncated);
    EXPECT_EQ(bounded.totalLength, c.totalLength);

    // The message still holds the whole body. The answer must show the bounded text instead, which
    // the cases with a cut bear out.
    MailMessage message{.id = "m@x",
                        .mailbox = "INBOX",
                        .from = "f",
                        .subject = "s",
                        .body = c.body,
                        .date = utcInstant(2026, 7, 1, 12, 0)};
    json j = encoded(MailReadResponse{MailFullMessage(message, bounded)})["message"];
    EXPECT_EQ(j["body"], c.text);
    EXPECT_EQ(j["bodyTruncated"], c.truncated);
    EXPECT_EQ(j["bodyLength"], c.totalLength);
}

// Hangul syllable written as three conjoining jamo: one character.
const std::string hanJamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
// A thumb followed by a skin tone: two code points, one character.
const std::string thumbsUpMedium = "👍🏽";

// The lengths are those of whole characters. "a", "b", the family and "c" make 4, so a cap of 3
// keeps the family complete. Six regional indicators make 3 flags, and a cap of 2 keeps four of
// them. A cap of 0 keeps nothing but still reports 3 characters and a cut. "Hi ", the huge letter
// and "!" make 3 + 1 + 1 = 5: the text ends before the huge letter, although 5 is far below the
// cap.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordBoundedBodyTest,
    ::testing::Values(
        BoundCase{"emptyBody", "", std::nullopt, "", false, 0},
        BoundCase{"exactlyTheDefaultCap", repeated("x", 4000), std::nullopt, repeated("x", 4000), false,
                  4000},
        BoundCase{"oneOverTheDefaultCap", repeated("x", 4001), std::nullopt, repeated("x", 4000), true, 4001},
        BoundCase{"accentedAtTheDefaultCap", repeated(eAcute, 4001), std::nullopt, repeated(eAcute, 4000),
                  true, 4001},
        BoundCase{"emojiSequenceKeptWhole", "ab" + familyEmoji + "c", 3, "ab" + familyEmoji, true, 4},
        BoundCase{"combiningMarksKeptWithTheirBase", repeated(eAcute, 4), 3, repeated(eAcute, 3), true, 4},
        BoundCase{"skinToneModifierKept", repeated(thumbsUpMedium, 2), 1, thumbsUpMedium, true, 2},
        BoundCase{"flagsArePairs", "🇯🇵🇫🇷🇩🇪", 2, "🇯🇵🇫🇷", true, 3},
        BoundCase{"conjoiningJamo", hanJamo + hanJamo, 1, hanJamo, true, 2},
        BoundCase{"crlfIsOneCharacter", "a\r\nb", 2, "a\r\n", true, 3},
        BoundCase{"atTheCap", "abc", 3, "abc", false, 3}, BoundCase{"zeroCap", "abc", 0, "", true, 3},
        BoundCase{"oneLetterWith200000Marks", letterWithMarks(200000), std::nullopt, "", true, 1},
        BoundCase{"textBeforeALetterWith200000Marks", "Hi " + letterWithMarks(200000) + "!", std::nullopt,
                  "Hi ", true, 5},
        BoundCase{"flagsAtTheDefaultCap", repeated("🇫🇷", 4001), std::nullopt, repeated("🇫🇷", 4000), true,
                  4001}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// The tables above write 4000 out. If the default changes, this test names the cause, and the
// tables have to change with it.
TEST(RecordBoundedBody, DefaultCapIs4000) {
    EXPECT_EQ(BoundedBody::defaultCap, 4000);
}

// ---------------------------------------------------------------------------------------------------------------
// MailIndexResponse.buildSeconds: rounded to the millisecond, halves away from zero

struct BuildSecondsCase {
    const char* name;
    // `seconds` is what the constructor gets and `rounded` what the record has to hold afterwards.
    double seconds;
    double rounded;
    const char* text; // as written in the JSON
};

std::ostream& operator<<(std::ostream& os, const BuildSecondsCase& c) {
    return os << c.name;
}

class RecordBuildSecondsTest : public ::testing::TestWithParam<BuildSecondsCase> {};

TEST_P(RecordBuildSecondsTest, RoundsToTheMillisecond) {
    const BuildSecondsCase& c = GetParam();
    MailIndexResponse response(3, 4, c.seconds);
    // Compared exactly, so the rounding has to end on the same double as the literal 1.235 and not
    // merely close to it.
    EXPECT_EQ(response.buildSeconds, c.rounded);
    EXPECT_EQ(response.indexedMessages, 3);
    EXPECT_EQ(response.totalMessages, 4);
    std::string text = ResponseEncoding::encode(response, TimeZone::utc());
    // The comma and the line break belong to the search: without them "0" would also be found at
    // the start of "0.001". They also mean that another key has to follow this one in the text.
    EXPECT_NE(text.find(std::string("\"buildSeconds\": ") + c.text + ",\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, RecordBuildSecondsTest,
                         ::testing::Values(BuildSecondsCase{"belowHalfAMillisecond", 0.0004, 0.0, "0"},
                                           BuildSecondsCase{"halfAMillisecond", 0.0005, 0.001, "0.001"},
                                           BuildSecondsCase{"halfGoesAwayFromZero", 0.0025, 0.003, "0.003"},
                                           BuildSecondsCase{"roundsUp", 1.23456, 1.235, "1.235"},
                                           BuildSecondsCase{"roundsToWhole", 3.9999, 4.0, "4"},
                                           BuildSecondsCase{"zero", 0.0, 0.0, "0"}),
                         [](const ::testing::TestParamInfo<BuildSecondsCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------------------------
// The mail link: every byte outside A-Z a-z 0-9 - . _ ~ and "@" percent-encoded in upper-case hex

struct DeeplinkCase {
    const char* name;
    // The id as the message holds it, without encoding and without the brackets that the link
    // adds.
    std::string id;
    std::string link;
};

std::ostream& operator<<(std::ostream& os, const DeeplinkCase& c) {
    return os << c.name;
}

class RecordDeeplinkTest : public ::testing::TestWithParam<DeeplinkCase> {};

// The link is checked three times: from the function alone, in the message built with it, and in
// the JSON. The id itself has to stay unencoded in the message.
TEST_P(RecordDeeplinkTest, EncodesTheIdBetweenEncodedAngleBrackets) {
    const DeeplinkCase& c = GetParam();
    EXPECT_EQ(MailFullMessage::deeplinkFor(c.id), c.link);

    MailMessage message{.id = c.id,
                        .mailbox = "INBOX",
                        .from = "f",
                        .subject = "s",
                        .body = "b",
                        .date = utcInstant(2026, 7, 1, 12, 0)};
    // The constructor gets no link and has to make it from the id.
    MailFullMessage full(message, BoundedBody(message.body));
    EXPECT_EQ(full.deeplink, c.link);
    EXPECT_EQ(full.id, c.id);

    // In the text the link's slashes stay as they are; a JSON reader gets the same link back.
    std::string text = ResponseEncoding::encode(MailReadResponse{full}, TimeZone::utc());
    // JSON allows "\/" for a slash, so this searches the raw text; after parsing, both spellings
    // would look the same.
    EXPECT_NE(text.find("\"deeplink\": \"message://%3C"), std::string::npos) << text;
    EXPECT_EQ(json::parse(text)["message"]["deeplink"], c.link);
}

// The encoding goes byte by byte: "é" becomes %C3%A9 and "日" becomes %E6%97%A5. A percent sign is
// encoded like the others, so "100%" gives 100%25 and decodes unambiguously. Brackets that are
// part of the id are encoded in addition to the ones around it, which gives %3C%3C at the start.
// An empty id leaves just the pair of brackets.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordDeeplinkTest,
    ::testing::Values(DeeplinkCase{"plain", "A1B2-C3D4", "message://%3CA1B2-C3D4%3E"},
                      DeeplinkCase{"space", "a b@x", "message://%3Ca%20b@x%3E"},
                      DeeplinkCase{"percent", "100%@x", "message://%3C100%25@x%3E"},
                      DeeplinkCase{"hash", "x#y@z", "message://%3Cx%23y@z%3E"},
                      DeeplinkCase{"question", "q?r=1@z", "message://%3Cq%3Fr%3D1@z%3E"},
                      DeeplinkCase{"angleBrackets", "<id@z>", "message://%3C%3Cid@z%3E%3E"},
                      DeeplinkCase{"slash", "a/b@z", "message://%3Ca%2Fb@z%3E"},
                      DeeplinkCase{"atSignKept", "user@host.example", "message://%3Cuser@host.example%3E"},
                      DeeplinkCase{"unreservedKept", "Az09-._~", "message://%3CAz09-._~%3E"},
                      DeeplinkCase{"plusColonAndQuote", "a+b:c\"d", "message://%3Ca%2Bb%3Ac%22d%3E"},
                      DeeplinkCase{"nonAsciiBytes", "é日@x", "message://%3C%C3%A9%E6%97%A5@x%3E"},
                      DeeplinkCase{"empty", "", "message://%3C%3E"}),
    [](const ::testing::TestParamInfo<DeeplinkCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------------
// TravelMode

struct ParseCase {
    // In the rows that are refused `text` must hold a value, because the test compares the error
    // with it. An absent text belongs with the accepted rows.
    const char* name;
    std::optional<std::string> text;
    std::optional<TravelMode> mode; // nothing: refused
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    return os << c.name;
}

class RecordTravelModeParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RecordTravelModeParseTest, ParsesLenientlyOrRefusesWithTheTextAsPassed) {
    const ParseCase& c = GetParam();
    // Rows with an expected mode end here; the rest of the test is for the refused ones.
    if (c.mode) {
        EXPECT_EQ(TravelMode::parse(c.text), *c.mode);
        return;
    }
    // Caught by hand instead of with EXPECT_THROW, because the contents of the error are checked
    // as well.
    try {
        TravelMode::parse(c.text);
        // Reached only when `parse` returned. It records the failure and leaves the test, and the
        // handler below does not run.
        FAIL() << "parsed";
    } catch (const TravelModeError& error) {
        // The error keeps the text exactly as passed, including spaces and capitals, and quotes it
        // in the message.
        EXPECT_EQ(error.raw(), *c.text);
        EXPECT_EQ(std::string(error.what()),
                  "\"" + *c.text + "\" is not a travel mode; use \"driving\" or \"walking\".");
        // The error must also be an `Error`, so that code handling that base class receives it.
        EXPECT_NE(dynamic_cast<const Error*>(&error), nullptr);
    }
}

// Upper and lower case do not matter, and both an absent and an empty text mean driving. Nothing
// else is forgiven: spaces are not trimmed, so " walking" is refused, and neither a shortened
// "walk" nor a synonym such as "car" is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordTravelModeParseTest,
    ::testing::Values(ParseCase{"absent", std::nullopt, TravelMode::driving},
                      ParseCase{"empty", "", TravelMode::driving},
                      ParseCase{"driving", "driving", TravelMode::driving},
                      ParseCase{"walking", "walking", TravelMode::walking},
                      ParseCase{"WALKING", "WALKING", TravelMode::walking},
                      ParseCase{"Walking", "Walking", TravelMode::walking},
                      ParseCase{"Driving", "Driving", TravelMode::driving},
                      ParseCase{"leadingSpace", " walking", std::nullopt},
                      ParseCase{"trailingSpace", "walking ", std::nullopt},
                      ParseCase{"walk", "walk", std::nullopt}, ParseCase{"car", "car", std::nullopt},
                      ParseCase{"Car", "Car", std::nullopt}, ParseCase{"transit", "transit", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The comparison ignores case, but the message must not show a lower-cased text: the user has to
// find "Car" as it was typed.
TEST(RecordTravelMode, CarIsRefusedWithItsCapitalKept) {
    try {
        TravelMode::parse(std::string("Car"));
        FAIL() << "parsed";
    } catch (const TravelModeError& error) {
        EXPECT_STREQ(error.what(), R"("Car" is not a travel mode; use "driving" or "walking".)");
    }
}

// The strict counterpart of `parse`: it returns nothing where `parse` would be lenient or throw.
// An empty text is not driving here, and "WALKING" is not walking.
TEST(RecordTravelMode, RawValuesAreExact) {
    EXPECT_EQ(TravelMode::fromRawValue("driving"), TravelMode::driving);
    EXPECT_EQ(TravelMode::fromRawValue("walking"), TravelMode::walking);
    for (const char* text : {"Driving", "WALKING", "", " driving", "walk"}) {
        EXPECT_EQ(TravelMode::fromRawValue(text), std::nullopt) << text;
    }
    EXPECT_EQ(TravelMode(TravelMode::driving).rawValue(), "driving");
    EXPECT_EQ(TravelMode(TravelMode::walking).rawValue(), "walking");
    // Stops the test if the size is wrong, as the next lines index the list. The order of the
    // modes is part of the check.
    ASSERT_EQ(TravelMode::allCases().size(), 2U);
    EXPECT_EQ(TravelMode::allCases()[0], TravelMode::driving);
    EXPECT_EQ(TravelMode::allCases()[1], TravelMode::walking);
}

// ---------------------------------------------------------------------------------------------------------------
// DirectionsResponse and WeatherForecastResponse: the derived fields

TEST(RecordDirections, ModeIsTheRawValueAndStepCountTheNumberOfSteps) {
    // `raw` is the text expected in the answer for `mode`, and `steps` is the number of steps that
    // the route is built with.
    struct Case {
        TravelMode mode;
        std::size_t steps;
        const char* raw;
    };
    for (const Case& c : {Case{TravelMode::walking, 3, "walking"}, Case{TravelMode::driving, 0, "driving"},
                          Case{TravelMode::driving, 1, "driving"}}) {
        // Gives a label such as "walking3" for the case that failed.
        SCOPED_TRACE(c.raw + std::to_string(c.steps));
        RouteSummary route{PlaceSummary{"A", std::nullopt, std::nullopt, 1, 2},
                           PlaceSummary{"B", std::nullopt, std::nullopt, 3, 4}, 10, 20,
                           itemsOf<RouteStep>(c.steps, [](int i) {
                               return RouteStep{"go", i};
                           })};
        // The constructor takes a `TravelMode` and the route. The mode is turned into its raw text
        // for the answer, and the step count is the length of the route's list, also when that is
        // 0.
        DirectionsResponse response("a", "b", c.mode, route);
        EXPECT_EQ(response.mode, c.raw);
        EXPECT_EQ(response.stepCount, static_cast<std::int64_t>(c.steps));
        EXPECT_EQ(response.route, route);
        json j = encoded(response);
        EXPECT_EQ(j["mode"], c.raw);
        EXPECT_EQ(j["stepCount"], c.steps);
        EXPECT_EQ(j["route"]["steps"].size(), c.steps);
    }
}

TEST(RecordWeatherForecast, CountIsTheDaysHeldAndRequestedDaysIsStoredAsGiven) {
    struct Case {
        std::int64_t requested;
        std::size_t days;
    };
    // The two numbers are independent. With 5 requested and 3 held the count is 3; with 10
    // requested and 12 held it is 12, and the list is not cut to what was asked for.
    for (const Case& c : {Case{5, 3}, Case{5, 0}, Case{1, 1}, Case{10, 10}, Case{10, 12}}) {
        SCOPED_TRACE(std::to_string(c.requested) + "/" + std::to_string(c.days));
        WeatherForecastResponse response("p", "P", "UTC", c.requested, itemsOf<WeatherDay>(c.days, [](int i) {
                                             return WeatherDay{"2026-03-1" + std::to_string(i), "s", 1, 0, 0};
                                         }));
        EXPECT_EQ(response.count, static_cast<std::int64_t>(c.days));
        EXPECT_EQ(response.requestedDays, c.requested);
        json j = encoded(response);
        EXPECT_EQ(j["count"], c.days);
        EXPECT_EQ(j["requestedDays"], c.requested);
        EXPECT_EQ(j["days"].size(), c.days);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Instants and numbers the encoder writes or refuses

TEST(RecordInstants, FractionsOfASecondAreNotWritten) {
    // 250 milliseconds past noon. The written time is cut to the second, so it shows 12:00:00 in
    // UTC and 14:00:00 in Paris, which is at +02:00 in July.
    Instant quarterPast = utcInstant(2026, 7, 1, 12, 0) + std::chrono::milliseconds(250);
    ShortcutRunResponse run("r", quarterPast, std::nullopt);
    EXPECT_EQ(encoded(run, paris())["ranAt"], "2026-07-01T14:00:00+02:00");
    EXPECT_EQ(encoded(run, TimeZone::utc())["ranAt"], "2026-07-01T12:00:00Z");
}

TEST(RecordInstants, OffsetIsTheZonesOwnAtEachInstant) {
    struct Case {
        const char* zone;
        Instant instant;
        const char* text;
    };
    using std::chrono::milliseconds;
    // New York skips an hour: 06:59:59 UTC is 01:59:59-05:00, and one second later it is
    // 03:00:00-04:00. The offset therefore has to be looked up for the instant itself. Kolkata has
    // a half-hour offset, and 23:30 plus 5:30 moves on to the next day. The last case lies 250
    // milliseconds before 1970: the fraction has to be dropped downwards, to 23:59:59, since
    // cutting towards zero would give midnight of the next day.
    for (const Case& c : {
             Case{"Europe/London", utcInstant(2026, 1, 15, 12, 0),
                  "2026-01-15T12:00:00Z"}, // zero offset outside UTC
             Case{"Europe/London", utcInstant(2026, 7, 1, 12, 0), "2026-07-01T13:00:00+01:00"},
             Case{"America/New_York", utcInstant(2026, 3, 8, 6, 59, 59), "2026-03-08T01:59:59-05:00"},
             Case{"America/New_York", utcInstant(2026, 3, 8, 7, 0), "2026-03-08T03:00:00-04:00"},
             Case{"Asia/Kolkata", utcInstant(2026, 3, 14, 23, 30), "2026-03-15T05:00:00+05:30"},
             Case{"UTC", utcInstant(1970, 1, 1, 0, 0) - milliseconds(250), "1969-12-31T23:59:59Z"},
         }) {
        SCOPED_TRACE(c.text);
        ShortcutRunResponse run("r", c.instant, std::nullopt);
        EXPECT_EQ(encoded(run, *TimeZone::named(c.zone))["ranAt"], c.text);
    }
}

TEST(RecordCoordinates, KeepTheFullPrecisionOfTheDouble) {
    const double latitude = 0.1 + 0.2; // 0.30000000000000004
    const double longitude = -122.41941550000001;
    // The sum differs from 0.3 only in its last digits, so writing fewer digits than a double
    // needs would change the value.
    PlacesResponse places("q", "n", {PlaceSummary{"p", std::nullopt, std::nullopt, latitude, longitude}});
    std::string text = ResponseEncoding::encode(places, TimeZone::utc());
    EXPECT_NE(text.find("\"latitude\": 0.30000000000000004,"), std::string::npos) << text;
    PlacesResponse back = PlacesResponse::decode(json::parse(text));
    // Stops before the list is indexed.
    ASSERT_EQ(back.places.size(), 1U);
    // Compared exactly: both coordinates must come back as the same doubles after writing and
    // reading.
    EXPECT_EQ(back.places[0].latitude, latitude);
    EXPECT_EQ(back.places[0].longitude, longitude);
}

// JSON cannot express NaN or infinity. The encoder has to throw, as a null in their place would be
// refused when the answer is read back. The cases put such a number at different depths: in a
// nested record, in an element of a list and in a field of the answer itself.
TEST(RecordNonFiniteNumbers, EncodingThrowsAndReturnsNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A base with finite numbers; each case below spoils a single field.
    WeatherConditions conditions{.asOf = utcInstant(2026, 7, 1, 12, 0), .summary = "s"};
    // Takes a function that sets one field and applies it to a copy, so that a bad value does not
    // carry over to the next case and hide which field was noticed.
    auto conditionsWith = [&](auto set) {
        WeatherConditions c = conditions;
        set(c);
        return WeatherCurrentResponse{"p", "P", "UTC", c};
    };
    const TimeZone utc = TimeZone::utc();
    EXPECT_THROW(ResponseEncoding::encode(conditionsWith([&](auto& c) { c.temperatureCelsius = nan; }), utc),
                 EncodingError);
    EXPECT_THROW(ResponseEncoding::encode(conditionsWith([&](auto& c) { c.feelsLikeCelsius = -inf; }), utc),
                 EncodingError);
    EXPECT_THROW(ResponseEncoding::encode(conditionsWith([&](auto& c) { c.windSpeedKph = inf; }), utc),
                 EncodingError);
    // The bad number is in an element of a list, so the check has to go through the elements as
    // well.
    EXPECT_THROW(
        ResponseEncoding::encode(
            WeatherForecastResponse("p", "P", "UTC", 1, {WeatherDay{"2026-07-01", "s", nan, 0, 0}}), utc),
        EncodingError);
    EXPECT_THROW(ResponseEncoding::encode(
                     PlacesResponse("q", "n", {PlaceSummary{"p", std::nullopt, std::nullopt, inf, 0}}), utc),
                 EncodingError);
    EXPECT_THROW(ResponseEncoding::encode(LocationResponse{"UTC", LocationFix{0, nan, 5, std::nullopt,
                                                                              utcInstant(2026, 7, 1, 12, 0)}},
                                          utc),
                 EncodingError);
    // The constructor rounds this value to the millisecond, and NaN has to survive that for the
    // encoder to refuse it.
    EXPECT_THROW(ResponseEncoding::encode(MailIndexResponse(1, 1, nan), utc), EncodingError);
}

} // namespace
} // namespace quorvel
