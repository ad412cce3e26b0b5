#pragma once

#include "QuorvelCore/Assistants/AssistantEffects.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// The effects of fixture runs: no application counts as installed, a command only as an executable file in
/// the run's own command folder, nothing runs, and what would have been opened or copied is recorded.
class RecordedAssistantEffects : public AssistantEffects {
public:
    /// `commandFolder`: where the run finds commands (a fake run's assistants' home's ".local/bin"); none
    /// when empty.
    explicit RecordedAssistantEffects(std::string commandFolder = {})
        : commandFolder_(std::move(commandFolder)) {}

    std::optional<std::string> applicationPath(std::string_view) override { return std::nullopt; }
    std::optional<std::string> executablePath(std::string_view command) override {
        if (commandFolder_.empty() || command.empty() || command.find('/') != std::string_view::npos) {
            return std::nullopt;
        }
        const std::filesystem::path candidate = std::filesystem::path(commandFolder_) / command;
        std::error_code ignored;
        const std::filesystem::file_status status = std::filesystem::status(candidate, ignored);
        if (!std::filesystem::is_regular_file(status) ||
            (status.permissions() & std::filesystem::perms::owner_exec) == std::filesystem::perms::none) {
            return std::nullopt;
        }
        return candidate.string();
    }
    AssistantCommandOutcome run(const std::vector<std::string>&) override {
        return AssistantCommandOutcome::couldNotRun();
    }
    /// Records the location; true.
    bool open(std::string_view location) override {
        openedURLs_.emplace_back(location);
        return true;
    }
    bool openApplication(std::string_view) override { return false; }
    /// Keeps the text in place of the last one; true.
    bool copyToClipboard(std::string_view text) override {
        clipboard_ = std::string(text);
        return true;
    }

    /// Every location opened, in order, repeats included.
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    /// The last text copied.
    const std::optional<std::string>& clipboard() const { return clipboard_; }

private:
    std::string commandFolder_;
    std::vector<std::string> openedURLs_;
    std::optional<std::string> clipboard_;
};

} // namespace quorvel
