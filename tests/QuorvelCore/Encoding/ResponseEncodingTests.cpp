#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Support/Error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <string_view>

namespace quorvel {
namespace {

using std::chrono::milliseconds;

TimeZone namedZone(const char* name) {
    auto z = TimeZone::named(name);
    EXPECT_TRUE(z.has_value()) << name;
    return *z;
}

/// A record with a bit of every kind, to drive the writer through the encoder.
struct Sample {
    std::optional<std::string> maybe;
    std::string text;
    Instant when;
    double number = 0;
    std::vector<std::int64_t> numbers;

    void encode(JsonWriter& w) const {
        w.beginObject();
        w.field("maybe", maybe);
        w.field("number", number);
        w.field("numbers", numbers);
        w.field("text", text);
        w.field("when", when);
        w.endObject();
    }
};

struct InstantCase {
    const char* zoneName;
    Instant instant;
    const char* expected;
};

void PrintTo(const InstantCase& c, std::ostream* out) {
    *out << c.zoneName << " " << c.expected;
}

class InstantFormatting : public ::testing::TestWithParam<InstantCase> {};

TEST_P(InstantFormatting, WritesOffsetOfTheZoneAtThatInstant) {
    const auto& c = GetParam();
    JsonWriter writer(namedZone(c.zoneName));
    writer.value(c.instant);
    EXPECT_EQ(writer.text(), "\"" + std::string(c.expected) + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Zones, InstantFormatting,
    ::testing::Values(
        InstantCase{"Europe/Paris", utcInstant(2026, 7, 1, 12, 0, 0), "2026-07-01T14:00:00+02:00"},
        InstantCase{"UTC", utcInstant(2026, 7, 1, 12, 0, 0), "2026-07-01T12:00:00Z"},
        InstantCase{"Europe/Paris", utcInstant(2026, 7, 1, 12, 0, 0) + milliseconds{250},
                    "2026-07-01T14:00:00+02:00"},
        InstantCase{"UTC", utcInstant(2026, 7, 1, 12, 0, 0) + milliseconds{999}, "2026-07-01T12:00:00Z"},
        InstantCase{"Europe/Paris", utcInstant(2026, 1, 15, 8, 30, 5), "2026-01-15T09:30:05+01:00"},
        // the last second before and the first second after the spring change in Paris
        InstantCase{"Europe/Paris", utcInstant(2026, 3, 29, 0, 59, 59), "2026-03-29T01:59:59+01:00"},
        InstantCase{"Europe/Paris", utcInstant(2026, 3, 29, 1, 0, 0), "2026-03-29T03:00:00+02:00"},
        InstantCase{"America/St_Johns", utcInstant(2026, 1, 1, 12, 0, 0), "2026-01-01T08:30:00-03:30"},
        InstantCase{"Asia/Kolkata", utcInstant(2026, 12, 31, 20, 0, 0), "2027-01-01T01:30:00+05:30"},
        InstantCase{"UTC", utcInstant(1969, 12, 31, 23, 59, 59) + milliseconds{500},
                    "1969-12-31T23:59:59Z"}));

TEST(InstantFormatting, CachedOffsetIsNotReusedAcrossAChange) {
    // One writer, instants on both sides of a change and back again.
    JsonWriter writer(namedZone("Europe/Paris"));
    writer.beginArray();
    writer.value(utcInstant(2026, 3, 29, 0, 0, 0));
    writer.value(utcInstant(2026, 7, 1, 0, 0, 0));
    writer.value(utcInstant(2026, 3, 29, 0, 0, 0));
    writer.endArray();
    EXPECT_EQ(writer.text(), "[\n  \"2026-03-29T01:00:00+01:00\",\n  \"2026-07-01T02:00:00+02:00\",\n  "
                             "\"2026-03-29T01:00:00+01:00\"\n]");
}

TEST(ResponseEncoding, PrettyPrintsWithSortedKeysAndOmitsAbsentOptionals) {
    Sample sample{std::nullopt, "a/b", utcInstant(2026, 7, 1, 12, 0, 0), 0.5, {}};
    EXPECT_EQ(ResponseEncoding::encode(sample, TimeZone::utc()), "{\n"
                                                                 "  \"number\": 0.5,\n"
                                                                 "  \"numbers\": [],\n"
                                                                 "  \"text\": \"a/b\",\n"
                                                                 "  \"when\": \"2026-07-01T12:00:00Z\"\n"
                                                                 "}");
    sample.maybe = "";
    sample.numbers = {3, -1};
    EXPECT_EQ(ResponseEncoding::encode(sample, TimeZone::utc()), "{\n"
                                                                 "  \"maybe\": \"\",\n"
                                                                 "  \"number\": 0.5,\n"
                                                                 "  \"numbers\": [\n"
                                                                 "    3,\n"
                                                                 "    -1\n"
                                                                 "  ],\n"
                                                                 "  \"text\": \"a/b\",\n"
                                                                 "  \"when\": \"2026-07-01T12:00:00Z\"\n"
                                                                 "}");
}

TEST(ResponseEncoding, OutputReadsBackAsTheSameValues) {
    Sample sample{"\"quoted\" \\ back\nslash \t tab \x01 ctl",
                  "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8",
                  {},
                  1e-7,
                  {INT64_MIN, INT64_MAX}};
    auto parsed = nlohmann::json::parse(ResponseEncoding::encode(sample, TimeZone::utc()));
    EXPECT_EQ(parsed["maybe"], *sample.maybe);
    EXPECT_EQ(parsed["text"], sample.text);
    EXPECT_EQ(parsed["number"].get<double>(), 1e-7);
    EXPECT_EQ(parsed["numbers"][0].get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(parsed["numbers"][1].get<std::int64_t>(), INT64_MAX);
}

TEST(ResponseEncoding, EscapesWhatJSONRequiresAndLeavesSlashesAlone) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"a/b", R"("a/b")"},
        {"</script>", R"("</script>")"},
        {"https://example.com/a?b=c/d", R"("https://example.com/a?b=c/d")"},
        {"\"\\", R"("\"\\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x00\x1f", 2), R"("\u0000\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"\xC3\xA9", "\"\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        JsonWriter writer(TimeZone::utc());
        writer.value(c.input);
        EXPECT_EQ(writer.text(), c.expected) << c.input;
    }
}

TEST(ResponseEncoding, IllFormedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a" + fffd + "b"},                              // byte that never starts a sequence
        {"\xC3", fffd},                                  // truncated sequence at the end
        {"\xC0\xAF", fffd + fffd},                       // overlong "/"
        {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xE2\x82"
         "x",
         fffd + fffd + "x"}, // sequence cut by ASCII
    };
    for (const auto& c : cases) {
        JsonWriter writer(TimeZone::utc());
        writer.value(c.input);
        EXPECT_EQ(writer.text(), "\"" + c.expected + "\"");
        EXPECT_TRUE(nlohmann::json::accept(writer.text())) << writer.text();
    }
}

TEST(ResponseEncoding, NonFiniteNumbersFailWithoutPartialText) {
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        Sample sample{std::nullopt, "x", {}, bad, {}};
        EXPECT_THROW((void)ResponseEncoding::encode(sample, TimeZone::utc()), EncodingError);
    }
}

TEST(ResponseEncoding, KeysOutOfOrderAreAProgrammingError) {
    struct Unsorted {
        void encode(JsonWriter& w) const {
            w.beginObject();
            w.field("events", 1);
            w.field("count", 2);
            w.endObject();
        }
    };
    EXPECT_THROW((void)ResponseEncoding::encode(Unsorted{}, TimeZone::utc()), std::logic_error);
}

TEST(ResponseEncoding, EmptyObjectsAndNestedArrays) {
    JsonWriter w(TimeZone::utc());
    w.beginObject();
    w.key("a");
    w.beginObject();
    w.endObject();
    w.key("b");
    w.beginArray();
    w.beginArray();
    w.endArray();
    w.beginObject();
    w.field("c", true);
    w.endObject();
    w.endArray();
    w.endObject();
    EXPECT_EQ(w.text(), "{\n  \"a\": {},\n  \"b\": [\n    [],\n    {\n      \"c\": true\n    }\n  ]\n}");
}

/// Top-level text fields by name, with a nested object and array under "nested" whose keys sort around
/// the others: only the top level decides where a field goes.
struct Fields {
    std::map<std::string, std::string> texts;

    void encode(JsonWriter& w) const {
        w.beginObject();
        bool nestedWritten = false;
        const auto nested = [&] {
            w.key("nested");
            w.beginObject();
            w.key("a");
            w.beginArray();
            w.beginObject();
            w.field("zz", "deep");
            w.endObject();
            w.endArray();
            w.field("zz", "also deep");
            w.endObject();
            nestedWritten = true;
        };
        for (const auto& [name, text] : texts) {
            if (!nestedWritten && std::string_view("nested") < name) {
                nested();
            }
            w.field(name, text);
        }
        if (!nestedWritten) {
            nested();
        }
        w.endObject();
    }
};

TEST(ResponseEncoding, AFieldAddedToAnAnswerSitsWhereTheEncoderWouldHaveWrittenIt) {
    const Fields answer{{{"count", "1"}, {"mailbox", "INBOX"}, {"truncated", "no"}}};
    const std::string text = ResponseEncoding::encode(answer, TimeZone::utc());
    for (const std::string key : {"aaa", "argumentNote", "d", "n", "zz", "zzz"}) {
        Fields expected = answer;
        expected.texts[key] = "a/b \"c\"\n\x01 é";
        EXPECT_EQ(ResponseEncoding::withField(text, key, "a/b \"c\"\n\x01 é"),
                  ResponseEncoding::encode(expected, TimeZone::utc()))
            << key;
    }
    // An empty object, and one whose only member is nested.
    EXPECT_EQ(ResponseEncoding::withField("{}", "note", "x"), "{\n  \"note\": \"x\"\n}");
    EXPECT_EQ(ResponseEncoding::withField(ResponseEncoding::encode(Fields{}, TimeZone::utc()), "a", "x"),
              ResponseEncoding::encode(Fields{{{"a", "x"}}}, TimeZone::utc()));

    EXPECT_THROW((void)ResponseEncoding::withField(text, "mailbox", "again"), std::logic_error);
    EXPECT_THROW((void)ResponseEncoding::withField("[]", "note", "x"), std::logic_error);
    EXPECT_THROW((void)ResponseEncoding::withField("", "note", "x"), std::logic_error);
}

TEST(DayString, UsesTheZonesLocalDayZeroPadded) {
    EXPECT_EQ(ResponseEncoding::dayString(utcInstant(2026, 3, 4, 12, 0, 0), TimeZone::utc()), "2026-03-04");
    EXPECT_EQ(ResponseEncoding::dayString(utcInstant(2026, 3, 14, 23, 30, 0), namedZone("Asia/Tokyo")),
              "2026-03-15");
    EXPECT_EQ(ResponseEncoding::dayString(utcInstant(2026, 3, 14, 3, 0, 0), namedZone("America/Los_Angeles")),
              "2026-03-13");
    EXPECT_EQ(ResponseEncoding::dayString(utcInstant(999, 1, 2, 0, 0, 0), TimeZone::utc()), "0999-01-02");
}

} // namespace
} // namespace quorvel
