// The contacts adapter of fake runs over its fixture file.
#include "QuorvelApp/Fixtures/FixtureContactsAdapter.h"

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelApp/Fixtures/TemporaryFixtureFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;
using ::testing::ElementsAreArray;
using testing::TemporaryFixtureFolder;

class FixtureContactsAdapterTest : public ::testing::Test {
protected:
    FixtureContactsAdapterTest() {
        folder.write("contacts", "contacts.json", json::parse(R"([
            {"id": "c1", "name": "Zoë Marchetti", "organization": "Fernhill Studio",
             "emails": ["zoe@fernhill.example.com"], "phones": ["+44 20 7946 0101"]},
            {"id": "c2", "name": "Anders Voll", "emails": [], "phones": ["555-0142"]},
            {"id": "c3", "name": "Mira Ocampo", "organization": "Tidewater Labs",
             "emails": ["MIRA@TIDEWATER.EXAMPLE.ORG"], "phones": []}
        ])"));
    }

    std::vector<std::string> ids(const std::string& query) {
        FixtureContactsAdapter adapter(folder.path());
        std::vector<std::string> found;
        for (const ContactSummary& contact : adapter.search(query)) {
            found.push_back(contact.id);
        }
        return found;
    }

    TemporaryFixtureFolder folder;
};

TEST_F(FixtureContactsAdapterTest, SearchFollowsTheMatchRuleInFileOrder) {
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},         {"ZOË", {"c1"}},       {"fernhill", {"c1"}},      {"mira@tidewater", {"c3"}},
        {"0142", {"c2"}}, {"7946 0101", {"c1"}}, {"a", {"c1", "c2", "c3"}}, {"nobody", {}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(ids(c.query), ElementsAreArray(c.expected)) << "query: " << c.query;
    }
}

TEST_F(FixtureContactsAdapterTest, ReturnsWholeRecords) {
    FixtureContactsAdapter adapter(folder.path());
    EXPECT_THAT(adapter.search("anders"),
                ::testing::ElementsAre(ContactSummary{"c2", "Anders Voll", std::nullopt, {}, {"555-0142"}}));
}

TEST(FixtureContactsAdapterLoadTest, MissingPhonesListIsUnreadable) {
    TemporaryFixtureFolder folder;
    folder.write("contacts", "contacts.json", json::parse(R"([{"id": "c1", "name": "N", "emails": []}])"));
    EXPECT_THROW(FixtureContactsAdapter{folder.path()}, FixtureError);
}

} // namespace
} // namespace quorvel
