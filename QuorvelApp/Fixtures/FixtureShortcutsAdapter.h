#pragma once

#include "QuorvelApp/Shortcuts/ShortcutsAdapter.h"
#include "QuorvelCore/Encoding/JsonReader.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The shortcuts adapter of fake runs: the shortcuts of "shortcuts/shortcuts.json", fixed at construction. A
/// run has no effect beyond its answer.
class FixtureShortcutsAdapter final : public ShortcutsAdapter {
public:
    /// One shortcut as the file holds it.
    struct Record {
        /// Compared exactly.
        std::string name;
        /// What a run returns.
        std::optional<std::string> output;
        /// Whether a run also returns a non-empty input, on a line "input: INPUT" after the output.
        bool echoesInput = false;

        static Record decode(const nlohmann::json& json);
        bool operator==(const Record&) const = default;
    };

    /// Reads the shortcuts file under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureShortcutsAdapter(const std::filesystem::path& fixtureDirectory);

    /// One listing per shortcut, in file order.
    std::vector<ShortcutListing> shortcuts() override;
    /// The first shortcut named exactly `name`: its output, then the echoed input when it echoes one, joined
    /// by a newline; nothing when both are absent. `noSuchShortcut` with every listed name when none has the
    /// name.
    std::optional<std::string> run(const std::string& name, const std::optional<std::string>& input) override;

private:
    const std::vector<Record> all_;
};

} // namespace quorvel
