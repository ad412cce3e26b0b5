/*
 * Checks place search and directions over two files, places.json and routes.json, which the
 * adapter reads in its constructor. A search needs a known anchor and then filters places by their
 * "near" lists and the search text; directions look up both ends among the places before they look
 * for a route. The fixture's constructor writes five places and three routes, with capitals that
 * show which comparisons ignore case. Failed lookups are checked down to their sentence, whose
 * hint comes from the same places file.
 */
#include "QuorvelApp/Fixtures/FixtureMapsAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"
#include "QuorvelCore/Maps/MapsAccessError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::TemporaryFixtureFolder;

// Keeps the order of the answer, so a comparison covers both which places were found and how they
// are sorted.
std::vector<std::string> names(const std::vector<PlaceSummary>& places) {
    std::vector<std::string> result;
    for (const PlaceSummary& p : places) {
        result.push_back(p.name);
    }
    return result;
}

class FixtureMapsAdapterTest : public ::testing::Test {
protected:
    FixtureMapsAdapterTest() {
        // Nearness comes from the "near" lists, not from the coordinates. Harbour Coffee Hut lists
        // only "elsewhere", so it stays out of searches around Harbour Square although its name
        // and keyword would match.
        folder.write("maps", "places.json", json::parse(R"([
            {"name": "Harbour Square", "category": "Landmark", "latitude": 51.5, "longitude": -0.1,
             "near": [], "keywords": ["square", "fountain"]},
            {"name": "Tallow & Rye Bakery", "category": "Bakery", "address": "4 Quill Lane",
             "latitude": 51.501, "longitude": -0.101, "phone": "+44 20 7946 0410", "url": "https://tallow.example.com",
             "near": ["harbour square", "Elm Park"], "keywords": ["bread", "coffee"]},
            {"name": "Brindle Coffee", "latitude": 51.502, "longitude": -0.102,
             "near": ["harbour square"], "keywords": ["coffee", "espresso"]},
            {"name": "Elm Park Station", "latitude": 51.51, "longitude": -0.11, "near": ["elm park"],
             "keywords": ["train"]},
            {"name": "Harbour Coffee Hut", "latitude": 51.4, "longitude": -0.2, "near": ["elsewhere"],
             "keywords": ["coffee"]}
        ])"));
        // All three routes join the same two places in the same direction. The second walking
        // route, with 9 metres and 9 seconds, is there to lose against the first, and the capital
        // in "Driving" keeps that route from being found.
        folder.write("maps", "routes.json", json::parse(R"([
            {"from": "harbour square", "to": "ELM PARK STATION", "mode": "walking", "distanceMeters": 1400,
             "expectedTravelSeconds": 1080, "steps": [{"instruction": "Head north on Quill Lane", "distanceMeters": 400},
                                                       {"instruction": "Turn left", "distanceMeters": 1000}]},
            {"from": "Harbour Square", "to": "Elm Park Station", "mode": "Driving", "distanceMeters": 1, 
             "expectedTravelSeconds": 1, "steps": []},
            {"from": "Harbour Square", "to": "Elm Park Station", "mode": "walking", "distanceMeters": 9,
             "expectedTravelSeconds": 9, "steps": []}
        ])"));
    }

    TemporaryFixtureFolder folder;
};

TEST_F(FixtureMapsAdapterTest, SearchNearAnAnchorInFileOrder) {
    FixtureMapsAdapter adapter(folder.path());
    // The anchor is lower-cased; the anchor place itself counts as near; keywords and names both match.
    EXPECT_THAT(names(adapter.searchPlaces("COFFEE", "Harbour Square", 25)),
                ElementsAre("Tallow & Rye Bakery", "Brindle Coffee"));
    // "fount" is only a part of the keyword "fountain", so a part of a word is enough to match.
    EXPECT_THAT(names(adapter.searchPlaces("fount", "harbour square", 25)), ElementsAre("Harbour Square"));
    // The bakery and Brindle Coffee hold "harbour square" in their "near" lists, yet are not
    // found: those lists decide nearness and are not searched for the text.
    EXPECT_THAT(names(adapter.searchPlaces("harbour", "harbour square", 25)), ElementsAre("Harbour Square"));
    // Two places match, as above, and the limit of 1 keeps the one that stands first in the file.
    EXPECT_THAT(names(adapter.searchPlaces("coffee", "HARBOUR SQUARE", 1)),
                ElementsAre("Tallow & Rye Bakery"));
    // A known anchor with no match gives an empty list; only an unknown anchor is an error.
    EXPECT_TRUE(adapter.searchPlaces("sushi", "Harbour Square", 25).empty());
}

TEST_F(FixtureMapsAdapterTest, PlaceSummariesDropNearAndKeywords) {
    FixtureMapsAdapter adapter(folder.path());
    EXPECT_THAT(adapter.searchPlaces("bread", "harbour square", 25),
                ElementsAre(PlaceSummary{"Tallow & Rye Bakery", "Bakery", "4 Quill Lane", 51.501, -0.101,
                                         "+44 20 7946 0410", "https://tallow.example.com"}));
}

// The letter "e" occurs in the name of each place, so the anchor alone decides the result. Elm
// Park is not itself a place in the file; it works as an anchor because the station lists it in
// lower case. The typed anchor is lower-cased before the comparison, but the entries of the file
// are not.
TEST_F(FixtureMapsAdapterTest, NearEntriesWrittenWithCapitalsNeverMatch) {
    FixtureMapsAdapter adapter(folder.path());
    // "Elm Park" in the bakery's list is never matched; the station lists "elm park".
    EXPECT_THAT(names(adapter.searchPlaces("e", "Elm Park", 25)), ElementsAre("Elm Park Station"));
}

TEST_F(FixtureMapsAdapterTest, UnknownAnchorFailsWithTheTextAsTyped) {
    FixtureMapsAdapter adapter(folder.path());
    try {
        adapter.searchPlaces("coffee", "Nowhere Town", 25);
        FAIL();
    } catch (const MapsAccessError& error) {
        EXPECT_EQ(error, MapsAccessError::noSuchPlace("Nowhere Town"));
        // The hint names a place of this map, never one of the world outside.
        EXPECT_EQ(std::string(error.what()),
                  "Maps could not find anywhere called \"Nowhere Town\". Try a place it knows, e.g. "
                  "\"Harbour Square\".");
    }
}

TEST_F(FixtureMapsAdapterTest, DirectionsUseTheFirstMatchingRouteAndThePlacesFile) {
    FixtureMapsAdapter adapter(folder.path());
    const RouteSummary route = adapter.directions("HARBOUR square", "elm park station", TravelMode::walking);
    // The ends are returned as places.json describes them, not as typed in the call or written in
    // the route. This place has no address there, so the field stays empty.
    EXPECT_EQ(route.origin, (PlaceSummary{"Harbour Square", "Landmark", std::nullopt, 51.5, -0.1}));
    EXPECT_EQ(route.destination.name, "Elm Park Station");
    // From the first walking route, whose steps add up to the same length: 400 + 1000 = 1400.
    EXPECT_EQ(route.distanceMeters, 1400);
    EXPECT_EQ(route.expectedTravelSeconds, 1080);
    EXPECT_THAT(route.steps,
                ElementsAre(RouteStep{"Head north on Quill Lane", 400}, RouteStep{"Turn left", 1000}));
}

TEST_F(FixtureMapsAdapterTest, DirectionsFailures) {
    FixtureMapsAdapter adapter(folder.path());
    struct Case {
        const char* from;
        const char* to;
        TravelMode mode;
        MapsAccessError expected;
    };
    // A noRoute error needs both names to be known first. Routes run one way: the file leads from
    // Harbour Square to Elm Park Station, so the last case, the way back, finds none.
    const Case cases[] = {
        // The origin is looked up first.
        {"Atlantis", "Nowhere", TravelMode::walking, MapsAccessError::noSuchPlace("Atlantis")},
        {"Harbour Square", "Nowhere", TravelMode::walking, MapsAccessError::noSuchPlace("Nowhere")},
        // A mode written "Driving" in the file is not "driving".
        {"Harbour Square", "Elm Park Station", TravelMode::driving,
         MapsAccessError::noRoute("Harbour Square", "Elm Park Station", TravelMode::driving)},
        {"Elm Park Station", "Harbour Square", TravelMode::walking,
         MapsAccessError::noRoute("Elm Park Station", "Harbour Square", TravelMode::walking)},
    };
    for (const Case& c : cases) {
        try {
            adapter.directions(c.from, c.to, c.mode);
            // Unlike FAIL, this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << c.from << " to " << c.to;
        } catch (const MapsAccessError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
}

TEST(FixtureMapsAdapterHintTest, TheHintIsTheFirstPlaceThatIsNotTheNameThatFailed) {
    struct Case {
        const char* places;
        // The accented letter is written as its two UTF-8 bytes, \xC3\xA1. The escape ends there
        // because "y" is not a hexadecimal digit.
        const char* failed;
        const char* sentence;
    };
    const Case cases[] = {
        {R"([{"name": "Quay", "latitude": 0, "longitude": 0, "near": [], "keywords": []},
             {"name": "Mill", "latitude": 0, "longitude": 0, "near": [], "keywords": []}])",
         "Atlantis",
         "Maps could not find anywhere called \"Atlantis\". Try a place it knows, e.g. \"Quay\"."},
        // "Quáy" is not the place "Quay", but a hint of "Quay" would read as the same name again.
        {R"([{"name": "Quay", "latitude": 0, "longitude": 0, "near": [], "keywords": []},
             {"name": "Mill", "latitude": 0, "longitude": 0, "near": [], "keywords": []}])",
         "Qu\xC3\xA1y",
         "Maps could not find anywhere called \"Qu\xC3\xA1y\". Try a place it knows, e.g. \"Mill\"."},
        {"[]", "Atlantis", "Maps could not find anywhere called \"Atlantis\"; this map holds no places."},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the places of one case out of the next.
        TemporaryFixtureFolder folder;
        folder.write("maps", "places.json", json::parse(c.places));
        folder.write("maps", "routes.json", json::array());
        FixtureMapsAdapter adapter(folder.path());
        // The failing name is tried as a search anchor and as an origin, and both must give the
        // same sentence.
        std::vector<std::function<void()>> lookUps{
            [&] { adapter.searchPlaces("coffee", c.failed, 10); },
            [&] { adapter.directions(c.failed, "Mill", TravelMode::walking); }};
        // With no places, "Mill" would be unknown too and, as the origin, would be the name that
        // fails. The failing destination can therefore be tested only where the file holds "Mill".
        if (std::string_view(c.places) != "[]") {
            lookUps.emplace_back([&] { adapter.directions("Mill", c.failed, TravelMode::walking); });
        }
        for (const std::function<void()>& lookUp : lookUps) {
            try {
                lookUp();
                ADD_FAILURE() << c.failed;
            } catch (const MapsAccessError& error) {
                EXPECT_EQ(error, MapsAccessError::noSuchPlace(c.failed));
                EXPECT_STREQ(error.what(), c.sentence);
            }
        }
    }
}

// The folder starts without either file and gains one at a time. The path in the error moves from
// places.json to routes.json, and once both exist the constructor succeeds.
TEST(FixtureMapsAdapterLoadTest, PlacesFileIsReadFirstAndBothAreRequired) {
    TemporaryFixtureFolder folder;
    try {
        FixtureMapsAdapter adapter(folder.path());
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), (folder.path() / "maps" / "places.json").string());
    }
    folder.writeText("maps", "places.json", "[]");
    try {
        FixtureMapsAdapter adapter(folder.path());
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_EQ(error.path(), (folder.path() / "maps" / "routes.json").string());
    }
    folder.writeText("maps", "routes.json", "[]");
    FixtureMapsAdapter adapter(folder.path());
    // Two empty lists are valid files, so the failure comes from the search, whose anchor "y" is
    // unknown.
    EXPECT_THROW(adapter.searchPlaces("x", "y", 5), MapsAccessError);
}

TEST(FixtureMapsAdapterLoadTest, PlaceWithoutNearListIsUnreadable) {
    TemporaryFixtureFolder folder;
    // An empty "near" list is accepted, as Harbour Square shows in the fixture above; leaving the
    // key out is not.
    folder.write("maps", "places.json",
                 json::parse(R"([{"name": "P", "latitude": 1, "longitude": 2, "keywords": []}])"));
    folder.writeText("maps", "routes.json", "[]");
    try {
        FixtureMapsAdapter adapter(folder.path());
        FAIL();
    } catch (const FixtureError& error) {
        EXPECT_THAT(error.underlying(), ::testing::HasSubstr("\"near\" is missing"));
    }
}

} // namespace
} // namespace quorvel
