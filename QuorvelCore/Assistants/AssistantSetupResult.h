#pragma once

#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantSetupMark.h"
#include "QuorvelCore/Assistants/SetupAction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

/// How one setup of an assistant went. Never an error: every failure is a reason in lower case without a
/// final full stop, reasons met on the way joined with "; ".
class AssistantSetupResult {
public:
    enum class Case : std::uint8_t {
        /// The setup link was handed to the system.
        openedURL,
        /// The assistant's command ran and exited with status 0.
        ranCommand,
        /// The entry was merged into the file at `path()` (absolute).
        wroteConfigFile,
        /// A snippet is on the clipboard; `destination()` says where it goes (possibly empty).
        copiedConfiguration,
        /// There was no clipboard to put the snippet on; `configuration()` is to be shown instead.
        configurationNotCopied,
        /// Nothing was set up.
        failed,
        /// The desktop extension package was handed to the system.
        openedClaudeExtension,
    };

    static AssistantSetupResult openedURL(std::string url) { return {Case::openedURL, std::move(url)}; }
    /// `command` as run (over HTTP, with the key masked).
    static AssistantSetupResult ranCommand(std::vector<std::string> command) {
        AssistantSetupResult result{Case::ranCommand, {}};
        result.command_ = std::move(command);
        return result;
    }
    static AssistantSetupResult wroteConfigFile(std::string path, std::optional<std::string> insteadOf = {}) {
        return {Case::wroteConfigFile, std::move(path), std::move(insteadOf)};
    }
    static AssistantSetupResult copiedConfiguration(std::string destination,
                                                    std::optional<std::string> insteadOf = {}) {
        return {Case::copiedConfiguration, std::move(destination), std::move(insteadOf)};
    }
    static AssistantSetupResult configurationNotCopied(std::string destination,
                                                       std::optional<std::string> insteadOf,
                                                       std::string configuration) {
        AssistantSetupResult result{Case::configurationNotCopied, std::move(destination),
                                    std::move(insteadOf)};
        result.configuration_ = std::move(configuration);
        return result;
    }
    static AssistantSetupResult failed(std::string reason) { return {Case::failed, std::move(reason)}; }
    static AssistantSetupResult openedClaudeExtension() { return {Case::openedClaudeExtension, {}}; }

    /// The mark the setup leaves: copied for a snippet on the clipboard, set up for anything that reached
    /// the assistant, none where nothing reached it or the clipboard (an earlier mark stays).
    std::optional<AssistantSetupMark> mark() const;

    /// Variables the written or copied entry carries in its "env", in order.
    using Environment = std::vector<std::pair<std::string, std::string>>;
    /// The same result, its entry carrying `environment`.
    AssistantSetupResult carrying(Environment environment) && {
        environment_ = std::move(environment);
        return std::move(*this);
    }

    Case kind() const { return kind_; }
    /// The link of `openedURL`.
    const std::string& url() const { return text_; }
    /// The file of `wroteConfigFile`.
    const std::string& path() const { return text_; }
    /// Where the snippet goes, for `copiedConfiguration` and `configurationNotCopied`.
    const std::string& destination() const { return text_; }
    /// Why nothing was set up, for `failed`.
    const std::string& reason() const { return text_; }
    const std::vector<std::string>& command() const { return command_; }
    /// What failed before, or what remained undone.
    const std::optional<std::string>& insteadOf() const { return insteadOf_; }
    /// The text to show, for `configurationNotCopied`.
    const std::string& configuration() const { return configuration_; }
    /// What the entry carries in its "env"; empty when it carries nothing.
    const Environment& environment() const { return environment_; }

    /// Whether the run opened and copied for real, or only recorded what it would have opened (under
    /// "opened") and copied (under "clipboard"), as a demo run does.
    enum class Effects : std::uint8_t { performed, recorded };

    /// The one sentence shown to the user. Paths under `home` (the user's own home folder) are shown with
    /// "~".
    std::string summary(Assistant assistant, std::string_view home,
                        Effects effects = Effects::performed) const;

    bool operator==(const AssistantSetupResult&) const = default;

private:
    AssistantSetupResult(Case kind, std::string text, std::optional<std::string> insteadOf = {})
        : kind_(kind)
        , text_(std::move(text))
        , insteadOf_(std::move(insteadOf)) {}

    Case kind_;
    std::string text_;
    std::vector<std::string> command_;
    std::optional<std::string> insteadOf_;
    std::string configuration_;
    Environment environment_;
};

/// An assistant set up over HTTP: the connection recorded for it, how its setup went, and the configuration
/// holding the endpoint token for the window to show once (only when the configuration was copied or is to
/// be shown).
struct AddedConnection {
    HTTPConnection connection;
    AssistantSetupResult result;
    std::optional<CopySnippet> showOnce;

    bool operator==(const AddedConnection&) const = default;
};

/// How setting an assistant up over HTTP went: added, or refused with a reason (and then no connection is
/// left recorded).
class AssistantHTTPSetupResult {
public:
    static AssistantHTTPSetupResult added(AddedConnection connection) {
        return AssistantHTTPSetupResult(std::move(connection), {});
    }
    static AssistantHTTPSetupResult refused(std::string reason) {
        return AssistantHTTPSetupResult(std::nullopt, std::move(reason));
    }

    bool isAdded() const { return added_.has_value(); }
    const std::optional<AddedConnection>& addedConnection() const { return added_; }
    const std::string& refusalReason() const { return reason_; }

    std::string summary(Assistant assistant, std::string_view home) const;

    bool operator==(const AssistantHTTPSetupResult&) const = default;

private:
    AssistantHTTPSetupResult(std::optional<AddedConnection> added, std::string reason)
        : added_(std::move(added))
        , reason_(std::move(reason)) {}

    std::optional<AddedConnection> added_;
    std::string reason_;
};

/// `path` with `home` + "/" at its start shown as "~/".
std::string pathForDisplay(std::string_view path, std::string_view home);

} // namespace quorvel
