#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace quorvel {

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
