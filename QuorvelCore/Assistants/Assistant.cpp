#include "QuorvelCore/Assistants/Assistant.h"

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

} // namespace

const std::array<Assistant, 24>& Assistant::allCases() {
    static const std::array<Assistant, 24> cases = [] {
        std::array<Assistant, 24> made{claudeDesktop, claudeCode, cursor,   vsCode,   vsCodeInsiders, codex,
                                       lmStudio,      kiro,       cherryStudio, cline, anythingLLM,    geminiCLI,
                                       copilotCLI,    openCode,   raycast,  chatWise, goose,          windsurf,
                                       warp,          zed,        perplexity, jetBrains, boltAI,      mstyStudio};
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

std::string_view Assistant::rawValue() const { return kTexts[static_cast<std::size_t>(value_)].raw; }
std::string_view Assistant::displayName() const { return kTexts[static_cast<std::size_t>(value_)].displayName; }

} // namespace quorvel
