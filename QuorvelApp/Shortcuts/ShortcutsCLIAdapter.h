#pragma once

#include "QuorvelApp/Shortcuts/ShortcutsAdapter.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The shortcuts adapter over the system's `shortcuts` command-line tool: `list` for the names, `run` for one
/// shortcut, whose input and output pass through files in a private temporary folder removed after the run.
/// Every process is bounded by a time-out; failures are `ShortcutsAccessError`s. Keeps no state.
class ShortcutsCLIAdapter final : public ShortcutsAdapter {
public:
    struct Configuration {
        /// The command-line tool.
        std::string toolPath = "/usr/bin/shortcuts";
        std::chrono::milliseconds listTimeout{30000};
        std::chrono::milliseconds runTimeout{120000};
        /// Between SIGTERM and SIGKILL to a process that outlived its time-out.
        std::chrono::milliseconds killGrace{2000};
        /// Where run folders are made; absent: $TMPDIR when set, else /tmp.
        std::optional<std::string> temporaryDirectory;
    };

    ShortcutsCLIAdapter();
    explicit ShortcutsCLIAdapter(Configuration configuration);

    /// `toolMissing` while the command-line tool is not there to run.
    std::optional<std::string> unreachable() const override;
    /// One listing per non-empty line of `shortcuts list`, unchanged, in the tool's order.
    std::vector<ShortcutListing> shortcuts() override;
    /// Lists first (a name not listed exactly is `noSuchShortcut`), then runs `shortcuts run NAME
    /// --output-path FILE [--input-path FILE]` and reads the output file back as UTF-8 text.
    std::optional<std::string> run(const std::string& name, const std::optional<std::string>& input) override;

    const Configuration& configuration() const { return configuration_; }

private:
    /// Runs the tool with `arguments` and returns its standard output; failures carry `failureName`, else
    /// "shortcuts " and the first argument.
    std::string execute(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                        const std::optional<std::string>& failureName) const;
    std::string temporaryDirectory() const;

    Configuration configuration_;
};

} // namespace quorvel
