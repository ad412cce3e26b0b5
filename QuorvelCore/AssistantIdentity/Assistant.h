// One of the assistants Quorvel knows, and how each is detected, set up and reached.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// How a setup reaches an assistant.
enum class AssistantSetupMethod : std::uint8_t { claudeExtension, deeplink, commandLine, configFile, copy };

/// What the user must do after a setup.
enum class AssistantRestart : std::uint8_t { notNeeded, required, newSession, unconfirmed };

/// Whether an assistant can use the loopback HTTP endpoint.
enum class AssistantHTTPSupport : std::uint8_t { required, optional, unsupported };

constexpr std::string_view rawValue(AssistantSetupMethod method) {
    constexpr std::array<std::string_view, 5> raw{"claudeExtension", "deeplink", "commandLine", "configFile",
                                                  "copy"};
    return raw[static_cast<std::size_t>(method)];
}
constexpr std::string_view rawValue(AssistantRestart restart) {
    constexpr std::array<std::string_view, 4> raw{"not-needed", "required", "new-session", "unconfirmed"};
    return raw[static_cast<std::size_t>(restart)];
}
constexpr std::string_view rawValue(AssistantHTTPSupport support) {
    constexpr std::array<std::string_view, 3> raw{"required", "optional", "unsupported"};
    return raw[static_cast<std::size_t>(support)];
}

/// Exact, case-sensitive.
std::optional<AssistantSetupMethod> assistantSetupMethodFromRawValue(std::string_view raw);
std::optional<AssistantRestart> assistantRestartFromRawValue(std::string_view raw);
std::optional<AssistantHTTPSupport> assistantHTTPSupportFromRawValue(std::string_view raw);

/// Every value but `unsupported`.
constexpr bool isOffered(AssistantHTTPSupport support) {
    return support != AssistantHTTPSupport::unsupported;
}

/// How an assistant's presence on this computer shows.
struct AssistantDetection {
    /// Application identifiers, in the order tried; on Linux each stands for the desktop entries of
    /// `DesktopEntryNames`.
    std::vector<std::string_view> bundleIdentifiers;
    /// Executables looked up on the search path.
    std::vector<std::string_view> commandNames;
    /// Files or folders whose existence shows the assistant; a leading "~" stands for the home folder. None
    /// for a command-line assistant, which is on this computer only when its command is.
    std::vector<std::string_view> supportPaths;

    bool operator==(const AssistantDetection&) const = default;
};

/// One of the 24 assistants Quorvel knows.
class Assistant {
public:
    enum class Case : std::uint8_t {
        claudeDesktop,
        claudeCode,
        cursor,
        vsCode,
        vsCodeInsiders,
        codex,
        lmStudio,
        kiro,
        cherryStudio,
        cline,
        anythingLLM,
        geminiCLI,
        copilotCLI,
        openCode,
        raycast,
        chatWise,
        goose,
        windsurf,
        warp,
        zed,
        perplexity,
        jetBrains,
        boltAI,
        mstyStudio
    };
    using enum Case;

    constexpr Assistant(Case value)
        : value_(value) {}

    static std::optional<Assistant> fromRawValue(std::string_view raw);
    /// The 24 assistants in declaration order.
    static const std::array<Assistant, 24>& allCases();

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view displayName() const;
    /// One line about the assistant.
    std::string_view blurb() const;
    /// The maker's download or product page.
    std::string_view downloadURL() const;
    AssistantSetupMethod setupMethod() const;
    AssistantRestart restart() const;
    /// The sentence for `restart()`; nothing when no restart is needed.
    std::optional<std::string> restartNote() const;
    AssistantHTTPSupport httpSupport() const;
    /// Why the HTTP endpoint is not offered; only for the assistants whose support is `unsupported`.
    std::optional<std::string_view> httpUnavailableReason() const;
    /// How the HTTP setup reaches it; nothing where there is no HTTP setup.
    std::optional<AssistantSetupMethod> httpMethod() const;
    /// Whether it has an application to open: it has application identifiers.
    bool opensAsApp() const { return !detection().bundleIdentifiers.empty(); }
    const AssistantDetection& detection() const;

    /// The names under which the assistant's MCP client introduces itself in `initialize`; may be empty.
    std::span<const std::string_view> clientNames() const;

    /// The first assistant, in declaration order, one of whose client names equals `name` when both are
    /// lower-cased. The name is not trimmed.
    static std::optional<Assistant> fromClientName(std::string_view name);
    /// The assistant a client registered under `name` stands for: nothing when `name` is blank (spaces and
    /// tabs); else the client-name match of the untrimmed name; else the first assistant whose display name
    /// equals the trimmed name, both lower-cased.
    static std::optional<Assistant> fromRegisteredName(std::string_view name);

    constexpr bool operator==(const Assistant&) const = default;

private:
    Case value_;
};

} // namespace quorvel

template <> struct std::hash<quorvel::Assistant> {
    std::size_t operator()(quorvel::Assistant a) const noexcept {
        return static_cast<std::size_t>(a.value());
    }
};
