/*
 * Answers from a vector that is const after construction, which is why no method takes a lock. A
 * run is a lookup by name that builds its text from the matching record, and a failed lookup
 * reports the names that exist.
 */
#include "QuorvelApp/Fixtures/FixtureShortcutsAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelApp/Fixtures/FixtureText.h"
#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"

namespace quorvel {

FixtureShortcutsAdapter::Record FixtureShortcutsAdapter::Record::decode(const nlohmann::json& json) {
    JsonReader r(json, "FixtureShortcutsAdapter.Record");
    return Record{r.string("name"), r.optionalString("output"), r.boolean("echoesInput")};
}

FixtureShortcutsAdapter::FixtureShortcutsAdapter(const std::filesystem::path& fixtureDirectory)
    : all_(loadFixture<std::vector<Record>>(fixtureDirectory, "shortcuts", "shortcuts.json")) {}

std::vector<ShortcutListing> FixtureShortcutsAdapter::shortcuts() {
    std::vector<ShortcutListing> listings;
    listings.reserve(all_.size());
    for (const Record& record : all_) {
        listings.push_back(ShortcutListing{record.name});
    }
    return listings;
}

std::optional<std::string> FixtureShortcutsAdapter::run(const std::string& name,
                                                        const std::optional<std::string>& input) {
    for (const Record& record : all_) {
        if (!FixtureText::same(record.name, name)) {
            continue;
        }
        // An empty input counts as none, so the plain output is returned. With output "Done" and
        // input "hi" the answer is "Done", a newline, then "input: hi"; without an output it is
        // "input: hi" alone.
        if (record.echoesInput && input && !input->empty()) {
            const std::string echoed = "input: " + *input;
            return record.output ? *record.output + "\n" + echoed : echoed;
        }
        return record.output;
    }
    // Reached only when no record matched.
    std::vector<std::string> available;
    available.reserve(all_.size());
    for (const Record& record : all_) {
        available.push_back(record.name);
    }
    throw ShortcutsAccessError::noSuchShortcut(name, std::move(available));
}

} // namespace quorvel
