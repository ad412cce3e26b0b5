#include "QuorvelApp/Fixtures/FixtureLoader.h"

#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Calendar/EventSummary.h"
#include "QuorvelCore/Location/LocationFix.h"
#include "Support/SpecialFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quorvel {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::TemporaryFixtureFolder;

const char* const goodEvent = R"({"id": "e1", "title": "Stand-up", "calendar": "Work",
    "start": "2026-03-11T09:00:00Z", "end": "2026-03-11T09:15:00Z", "isAllDay": false})";

struct BadFileCase {
    const char* name;
    /// Absent: no file is written.
    std::optional<std::string> contents;
    /// Part of the underlying text that tells what went wrong.
    const char* underlying;
};

void PrintTo(const BadFileCase& c, std::ostream* out) {
    *out << c.name;
}

class FixtureLoaderBadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(FixtureLoaderBadFileTest, ThrowsUnreadableNamingTheFile) {
    const BadFileCase& c = GetParam();
    TemporaryFixtureFolder folder;
    const std::filesystem::path file = folder.path() / "calendar" / "events.json";
    if (c.contents) {
        folder.writeText("calendar", "events.json", *c.contents);
    }
    try {
        loadFixture<std::vector<EventSummary>>(folder.path(), "calendar", "events.json");
        FAIL() << "loaded a bad file";
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.kind(), FixtureError::Case::unreadable);
        EXPECT_EQ(error.path(), file.string());
        EXPECT_THAT(error.underlying(), HasSubstr(c.underlying));
        EXPECT_EQ(std::string(error.what()),
                  "could not load fixture " + file.string() + ": " + error.underlying());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixtureLoaderBadFileTest,
    ::testing::Values(
        BadFileCase{"MissingFile", std::nullopt, "No such file or directory"},
        BadFileCase{"NotJSON", std::string("[{\"title\": "), "parse error"},
        BadFileCase{"EmptyFile", std::string(""), "parse error"},
        BadFileCase{"ObjectWhereArrayExpected", std::string(goodEvent),
                    "expected a JSON array, found object"},
        BadFileCase{"MissingRequiredKey",
                    std::string(R"([{"calendar": "Work", "start": "2026-03-11T09:00:00Z",
                                    "end": "2026-03-11T09:15:00Z", "isAllDay": false}])"),
                    "element 0: EventSummary: \"title\" is missing."},
        BadFileCase{"NullRequiredKey",
                    std::string(R"([{"title": null, "calendar": "Work", "start": "2026-03-11T09:00:00Z",
                                    "end": "2026-03-11T09:15:00Z", "isAllDay": false}])"),
                    "\"title\" is null"},
        BadFileCase{"WrongKind",
                    std::string(R"([{"title": "A", "calendar": "Work", "start": "2026-03-11T09:00:00Z",
                                    "end": "2026-03-11T09:15:00Z", "isAllDay": "no"}])"),
                    "\"isAllDay\" is not a boolean"},
        BadFileCase{"FractionalSeconds",
                    std::string(R"([{"title": "A", "calendar": "Work", "start": "2026-03-11T09:00:00.500Z",
                                    "end": "2026-03-11T09:15:00Z", "isAllDay": false}])"),
                    "\"start\" is not an ISO 8601 instant"},
        BadFileCase{"InstantWithoutZone",
                    std::string(R"([{"title": "A", "calendar": "Work", "start": "2026-03-11T09:00:00",
                                    "end": "2026-03-11T09:15:00Z", "isAllDay": false}])"),
                    "\"start\" is not an ISO 8601 instant"},
        BadFileCase{"DateOnly", std::string(R"([{"title": "A", "calendar": "Work", "start": "2026-03-11",
                                    "end": "2026-03-11T09:15:00Z", "isAllDay": false}])"),
                    "\"start\" is not an ISO 8601 instant"},
        BadFileCase{"LaterElementBroken", "[" + std::string(goodEvent) + ", {\"title\": 3}]",
                    "element 1: EventSummary"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST(FixtureLoaderTest, DirectoryInPlaceOfTheFileIsUnreadable) {
    TemporaryFixtureFolder folder;
    std::filesystem::create_directories(folder.path() / "calendar" / "events.json");
    try {
        loadFixture<std::vector<EventSummary>>(folder.path(), "calendar", "events.json");
        FAIL() << "read a directory";
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), (folder.path() / "calendar" / "events.json").string());
        EXPECT_EQ(error.underlying(), "Is a directory");
    }
}

TEST(FixtureLoaderTest, AFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
    TemporaryFixtureFolder folder;
    std::filesystem::create_directories(folder.path() / "calendar");
    std::filesystem::create_directories(folder.path() / "location");
    const auto fifo = folder.path() / "calendar" / "events.json";
    testing::makeFifo(fifo);
    const auto socket = folder.path() / "location" / "location.json";
    testing::makeSocketFile(socket);
    struct Case {
        std::filesystem::path file;
        std::function<void()> load;
        const char* underlying;
    };
    const std::vector<Case> cases = {
        {fifo, [&] { loadFixture<std::vector<EventSummary>>(folder.path(), "calendar", "events.json"); },
         "Is a FIFO, not a regular file"},
        {socket, [&] { loadFixture<LocationFix>(folder.path(), "location", "location.json"); },
         "Is a socket, not a regular file"},
    };
    for (const Case& c : cases) {
        const auto underlying = testing::callReadingFifo(fifo, [&]() -> std::string {
            try {
                c.load();
                ADD_FAILURE() << "loaded " << c.file;
            } catch (const FixtureError& error) {
                EXPECT_EQ(error.path(), c.file.string());
                EXPECT_EQ(std::string(error.what()),
                          "could not load fixture " + c.file.string() + ": " + c.underlying);
                return error.underlying();
            }
            return {};
        });
        EXPECT_EQ(underlying, c.underlying);
    }
}

TEST(FixtureLoaderTest, RelativeFolderIsNamedByItsFullPath) {
    const std::filesystem::path relative = "quorvel-no-such-fixtures-folder";
    ASSERT_FALSE(std::filesystem::exists(relative));
    try {
        loadFixture<std::vector<EventSummary>>(relative, "calendar", "events.json");
        FAIL() << "loaded a missing file";
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(),
                  (std::filesystem::current_path() / relative / "calendar" / "events.json").string());
    }
}

TEST(FixtureLoaderTest, ReadsRecordsInFileOrderIgnoringExtraKeysAndNullOptionals) {
    TemporaryFixtureFolder folder;
    folder.write("calendar", "events.json", json::parse(R"([
        {"id": "b", "title": "Later", "calendar": "Work", "start": "2026-03-12T10:00:00+01:00",
         "end": "2026-03-12T11:00:00+01:00", "isAllDay": false, "colour": "teal", "location": null},
        {"title": "No id", "calendar": "Home", "start": "2026-03-11T00:00:00Z", "end": "2026-03-12T00:00:00Z",
         "isAllDay": true, "notes": "Bring cake"}
    ])"));
    const auto events = loadFixture<std::vector<EventSummary>>(folder.path(), "calendar", "events.json");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (EventSummary{"b", "Later", "Work", utcInstant(2026, 3, 12, 9),
                                       utcInstant(2026, 3, 12, 10), false, std::nullopt, std::nullopt}));
    EXPECT_EQ(events[1], (EventSummary{std::nullopt, "No id", "Home", utcInstant(2026, 3, 11),
                                       utcInstant(2026, 3, 12), true, std::nullopt, "Bring cake"}));
}

TEST(FixtureLoaderTest, EmptyArrayIsValid) {
    TemporaryFixtureFolder folder;
    folder.writeText("calendar", "events.json", "[]");
    EXPECT_TRUE(loadFixture<std::vector<EventSummary>>(folder.path(), "calendar", "events.json").empty());
}

TEST(FixtureLoaderTest, SingleObjectFile) {
    TemporaryFixtureFolder folder;
    folder.write("location", "location.json",
                 json{{"latitude", 51.5},
                      {"longitude", -0.12},
                      {"accuracyMeters", 30},
                      {"timestamp", "2026-03-11T09:28:00Z"}});
    EXPECT_EQ(loadFixture<LocationFix>(folder.path(), "location", "location.json"),
              (LocationFix{51.5, -0.12, 30, std::nullopt, utcInstant(2026, 3, 11, 9, 28)}));
}

TEST(FixtureLoaderTest, ArrayWhereObjectExpectedIsUnreadable) {
    TemporaryFixtureFolder folder;
    const auto file = folder.writeText("location", "location.json", "[]");
    try {
        loadFixture<LocationFix>(folder.path(), "location", "location.json");
        FAIL() << "decoded an array as one fix";
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), file.string());
        EXPECT_THAT(error.underlying(), HasSubstr("must be a JSON object"));
    }
}

TEST(FixtureLoaderTest, ComponentsAreAppendedInOrder) {
    EXPECT_EQ(fixtureFile("/fixtures", "maps", "routes.json"),
              std::filesystem::path("/fixtures/maps/routes.json"));
    EXPECT_EQ(fixtureFile("/fixtures", "a", "b", "c.json"), std::filesystem::path("/fixtures/a/b/c.json"));
}

} // namespace
} // namespace quorvel
