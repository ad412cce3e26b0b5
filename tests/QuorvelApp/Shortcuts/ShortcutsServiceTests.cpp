// The JSON layer of the shortcuts tools over a scripted adapter.
#include "QuorvelApp/Shortcuts/ShortcutsService.h"
#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

/// Answers from fixed values and records the runs it was asked for.
class CannedShortcutsAdapter final : public ShortcutsAdapter {
public:
    std::vector<ShortcutListing> listings;
    std::optional<std::string> output;
    // Checked first in both methods, so one stored error makes listing and running fail alike.
    // Throwing it copies it, so it stays set for the next call.
    std::optional<ShortcutsAccessError> failure;
    std::vector<std::pair<std::string, std::optional<std::string>>> runs;

    std::vector<ShortcutListing> shortcuts() override {
        if (failure) {
            throw *failure;
        }
        return listings;
    }
    std::optional<std::string> run(const std::string& name,
                                   const std::optional<std::string>& input) override {
        // Recorded before the failure check, so a run that throws still leaves its name and input
        // behind.
        runs.emplace_back(name, input);
        if (failure) {
            throw *failure;
        }
        return output;
    }
};

// Reads the names in the order of the JSON. A missing member throws out of the test, while a wrong
// count only marks it failed and the names are still returned.
std::vector<std::string> namesIn(const std::string& text) {
    std::vector<std::string> names;
    const auto json = nlohmann::json::parse(text);
    for (const auto& s : json.at("shortcuts")) {
        names.push_back(s.at("name").get<std::string>());
    }
    EXPECT_EQ(json.at("count").get<std::size_t>(), names.size());
    return names;
}

Instant now() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

class ShortcutsServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<CannedShortcutsAdapter> adapter = std::make_shared<CannedShortcutsAdapter>();
};

TEST_F(ShortcutsServiceTest, ListsNothing) {
    EXPECT_EQ(ShortcutsService(adapter).listJSON(), "{\n  \"count\": 0,\n  \"shortcuts\": []\n}");
}

TEST_F(ShortcutsServiceTest, ListsInTextOrderKeepingEqualNamesInTheAdaptersOrder) {
    // The two spellings of Café, one with U+00E9 and one with e plus U+0301, count as equal text,
    // so they keep the adapter's order. A comparison by bytes would put the second first, since
    // 'e' (0x65) is below 0xC3. Capitals come before small letters: B, Zoo, a.
    adapter->listings = {{"b"}, {"B"}, {"a"}, {"Caf\xC3\xA9"}, {"Cafe\xCC\x81"}, {"Zoo"}};
    EXPECT_EQ(namesIn(ShortcutsService(adapter).listJSON()),
              (std::vector<std::string>{"B", "Caf\xC3\xA9", "Cafe\xCC\x81", "Zoo", "a", "b"}));
    // The same two names the other way round: the result turns round with them, so it is the
    // incoming order that decides and not some tie-break between the spellings.
    adapter->listings = {{"Cafe\xCC\x81"}, {"Caf\xC3\xA9"}};
    EXPECT_EQ(namesIn(ShortcutsService(adapter).listJSON()),
              (std::vector<std::string>{"Cafe\xCC\x81", "Caf\xC3\xA9"}));
}

TEST_F(ShortcutsServiceTest, ARunWithAFixedNowReportsExactlyThatInstant) {
    adapter->output = "done";
    const Instant fixed = utcInstant(2026, 3, 14, 9, 0, 0);
    const auto json =
        nlohmann::json::parse(ShortcutsService(adapter, fixed).runJSON("Log", std::string("in")));
    EXPECT_EQ(json.at("ranAt"), iso8601::format(fixed, TimeZone::current()));
    EXPECT_EQ(json.at("name"), "Log");
    EXPECT_EQ(json.at("output"), "done");
    EXPECT_EQ(json.at("producedOutput"), true);
    EXPECT_EQ(json.at("outputCharacters"), 4);
    EXPECT_EQ(json.at("outputTruncated"), false);
    EXPECT_EQ(adapter->runs,
              (std::vector<std::pair<std::string, std::optional<std::string>>>{{"Log", "in"}}));
}

TEST_F(ShortcutsServiceTest, ARunWithoutAFixedNowReportsWhenItFinished) {
    // Rounded down to the second so that a ranAt written without its fraction still passes: a run
    // at 10.7 s reported as 10 would otherwise fall before a start of 10.6.
    const Instant before = std::chrono::floor<std::chrono::seconds>(now());
    const auto json = nlohmann::json::parse(ShortcutsService(adapter).runJSON("Quiet", std::nullopt));
    const Instant after = now();
    const auto ranAt = iso8601::parse(json.at("ranAt").get<std::string>());
    // Stops the test here if the text is no instant, because the next lines dereference it.
    ASSERT_TRUE(ranAt);
    EXPECT_GE(*ranAt, before);
    EXPECT_LE(*ranAt, after);
    EXPECT_EQ(json.at("producedOutput"), false);
    EXPECT_FALSE(json.contains("output"));
    EXPECT_EQ(adapter->runs[0].second, std::nullopt);
}

TEST_F(ShortcutsServiceTest, CutsLongOutput) {
    // One character over the 4000 that are kept; outputCharacters still gives the full 4001, the
    // length before the cut.
    adapter->output = std::string(4001, 'x');
    const auto json = nlohmann::json::parse(ShortcutsService(adapter).runJSON("Long", std::nullopt));
    EXPECT_EQ(json.at("outputCharacters"), 4001);
    EXPECT_EQ(json.at("outputTruncated"), true);
    EXPECT_EQ(json.at("output").get<std::string>().size(), 4000u);
}

TEST_F(ShortcutsServiceTest, PassesAdapterErrorsOnUnchanged) {
    adapter->failure = ShortcutsAccessError::noSuchShortcut("backup", {"Backup"});
    ShortcutsService service(adapter);
    try {
        service.runJSON("backup", std::nullopt);
        FAIL() << "expected noSuchShortcut";
    } catch (const ShortcutsAccessError& error) {
        EXPECT_EQ(error.kind(), ShortcutsAccessError::Case::noSuchShortcut);
    }
    // The adapter still holds the failure, so the same service throws from the listing too.
    EXPECT_THROW(service.listJSON(), ShortcutsAccessError);
}

} // namespace
} // namespace quorvel
