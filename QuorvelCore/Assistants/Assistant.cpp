#include "QuorvelCore/Assistants/Assistant.h"

#include "QuorvelCore/Support/NameTrimming.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <string>
#include <vector>

namespace quorvel {
namespace {

struct AssistantText {
    std::string_view raw;
    std::string_view displayName;
};

constexpr std::array<AssistantText, 24> kTexts{{
    {"claude-desktop", "Claude Desktop"},
    {"claude-code", "Claude Code"},
    {"cursor", "Cursor"},
    {"vscode", "VS Code"},
    {"vscode-insiders", "VS Code Insiders"},
    {"codex", "Codex"},
    {"lm-studio", "LM Studio"},
    {"kiro", "Kiro"},
    {"cherry-studio", "Cherry Studio"},
    {"cline", "Cline"},
    {"anythingllm", "AnythingLLM"},
    {"gemini-cli", "Gemini CLI"},
    {"copilot-cli", "GitHub Copilot CLI"},
    {"opencode", "OpenCode"},
    {"raycast", "Raycast"},
    {"chatwise", "ChatWise"},
    {"goose", "goose"},
    {"windsurf", "Windsurf"},
    {"warp", "Warp"},
    {"zed", "Zed"},
    {"perplexity", "Perplexity"},
    {"jetbrains", "JetBrains AI Assistant"},
    {"boltai", "BoltAI"},
    {"msty-studio", "Msty Studio"},
}};

constexpr std::string_view kClaudeDesktop[] = {"claude-ai"};
constexpr std::string_view kClaudeCode[] = {"claude-code"};
constexpr std::string_view kCursor[] = {"cursor-vscode"};
constexpr std::string_view kVsCode[] = {"Visual Studio Code"};
constexpr std::string_view kVsCodeInsiders[] = {"Visual Studio Code - Insiders"};
constexpr std::string_view kCodex[] = {"codex-mcp-client", "Codex"};
constexpr std::string_view kLmStudio[] = {"LM Studio"};
constexpr std::string_view kCherryStudio[] = {"Cherry Studio"};
constexpr std::string_view kCline[] = {"Cline", "@cline/core"};
constexpr std::string_view kGeminiCLI[] = {"gemini-cli-mcp-client"};
constexpr std::string_view kOpenCode[] = {"opencode"};
constexpr std::string_view kRaycast[] = {"com.raycast.macos", "raycast"};
constexpr std::string_view kGoose[] = {"goose"};
constexpr std::string_view kWindsurf[] = {"windsurf-client", "Windsurf"};
constexpr std::string_view kWarp[] = {"warp"};
constexpr std::string_view kZed[] = {"Zed"};
constexpr std::string_view kJetBrains[] = {"jetbrains-ai-assistant-client"};

/// Client names by case, in declaration order.
const std::array<std::span<const std::string_view>, 24> kClientNames{{
    kClaudeDesktop,
    kClaudeCode,
    kCursor,
    kVsCode,
    kVsCodeInsiders,
    kCodex,
    kLmStudio,
    {}, // kiro
    kCherryStudio,
    kCline,
    {}, // anythingLLM
    kGeminiCLI,
    {}, // copilotCLI
    kOpenCode,
    kRaycast,
    {}, // chatWise
    kGoose,
    kWindsurf,
    kWarp,
    kZed,
    {}, // perplexity
    kJetBrains,
    {}, // boltAI
    {}, // mstyStudio
}};

/// Lower-cased client names and display names, made once.
struct LowercasedNames {
    std::array<std::vector<std::string>, 24> clientNames;
    std::array<std::string, 24> displayNames;
};

const LowercasedNames& lowercasedNames() {
    static const LowercasedNames names = [] {
        LowercasedNames made;
        for (std::size_t index = 0; index < kTexts.size(); ++index) {
            for (std::string_view name : kClientNames[index]) {
                made.clientNames[index].push_back(unicode::lowercased(name));
            }
            made.displayNames[index] = unicode::lowercased(kTexts[index].displayName);
        }
        return made;
    }();
    return names;
}

} // namespace

const std::array<Assistant, 24>& Assistant::allCases() {
    static const std::array<Assistant, 24> cases = [] {
        std::array<Assistant, 24> made{claudeDesktop, claudeCode, cursor,     vsCode,       vsCodeInsiders,
                                       codex,         lmStudio,   kiro,       cherryStudio, cline,
                                       anythingLLM,   geminiCLI,  copilotCLI, openCode,     raycast,
                                       chatWise,      goose,      windsurf,   warp,         zed,
                                       perplexity,    jetBrains,  boltAI,     mstyStudio};
        return made;
    }();
    return cases;
}

std::optional<Assistant> Assistant::fromRawValue(std::string_view raw) {
    for (Assistant a : allCases()) {
        if (a.rawValue() == raw) {
            return a;
        }
    }
    return std::nullopt;
}

std::string_view Assistant::rawValue() const {
    return kTexts[static_cast<std::size_t>(value_)].raw;
}
std::string_view Assistant::displayName() const {
    return kTexts[static_cast<std::size_t>(value_)].displayName;
}

std::span<const std::string_view> Assistant::clientNames() const {
    return kClientNames[static_cast<std::size_t>(value_)];
}

std::optional<Assistant> Assistant::fromClientName(std::string_view name) {
    const std::string lowered = unicode::lowercased(name);
    const LowercasedNames& names = lowercasedNames();
    for (Assistant a : allCases()) {
        for (const std::string& candidate : names.clientNames[static_cast<std::size_t>(a.value())]) {
            if (candidate == lowered) {
                return a;
            }
        }
    }
    return std::nullopt;
}

std::optional<Assistant> Assistant::fromRegisteredName(std::string_view name) {
    const std::string trimmed = unicode::lowercased(trimmingSpaces(name));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    if (auto byClientName = fromClientName(name)) {
        return byClientName;
    }
    const LowercasedNames& names = lowercasedNames();
    for (Assistant a : allCases()) {
        if (names.displayNames[static_cast<std::size_t>(a.value())] == trimmed) {
            return a;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
