#include "QuorvelCore/AssistantIdentity/Assistant.h"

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

using Method = AssistantSetupMethod;
using Restart = AssistantRestart;
using Support = AssistantHTTPSupport;

struct AssistantTraits {
    std::string_view blurb;
    std::string_view downloadURL;
    Method setupMethod;
    Restart restart;
    Support httpSupport;
    std::optional<Method> httpMethod;
    std::optional<std::string_view> httpUnavailableReason;
};

// Paths under the Mac's "~/Library/Application Support" stand under the XDG configuration folder here
// ("~/.config", which the launcher reads as XDG_CONFIG_HOME).
const std::array<AssistantTraits, 24> kTraits{{
    {"Anthropic's desktop app", "https://claude.ai/download", Method::claudeExtension, Restart::required,
     Support::unsupported, std::nullopt,
     "Claude Desktop reaches Quorvel through its extension. Its own connector field is served from "
     "Anthropic's "
     "computers, which cannot reach this computer."},
    {"Anthropic's terminal agent", "https://docs.anthropic.com/en/docs/claude-code/setup",
     Method::commandLine, Restart::newSession, Support::optional, Method::commandLine, std::nullopt},
    {"The AI code editor", "https://cursor.com/downloads", Method::deeplink, Restart::unconfirmed,
     Support::optional, Method::configFile, std::nullopt},
    {"Visual Studio Code with Copilot chat", "https://code.visualstudio.com/download", Method::deeplink,
     Restart::notNeeded, Support::optional, Method::copy, std::nullopt},
    {"The nightly build of VS Code", "https://code.visualstudio.com/insiders/", Method::deeplink,
     Restart::notNeeded, Support::optional, Method::copy, std::nullopt},
    {"OpenAI's agent, in the terminal and ChatGPT", "https://developers.openai.com/codex",
     Method::commandLine, Restart::required, Support::optional, Method::configFile, std::nullopt},
    {"Runs models on this computer", "https://lmstudio.ai/download", Method::configFile, Restart::notNeeded,
     Support::optional, Method::configFile, std::nullopt},
    {"AWS's agentic editor", "https://kiro.dev/downloads/", Method::deeplink, Restart::notNeeded,
     Support::optional, Method::configFile, std::nullopt},
    {"A desktop client for any model", "https://www.cherry-ai.com/download", Method::deeplink,
     Restart::unconfirmed, Support::optional, Method::copy, std::nullopt},
    {"The coding agent inside VS Code and JetBrains", "https://cline.bot/", Method::configFile,
     Restart::notNeeded, Support::optional, Method::configFile, std::nullopt},
    {"A private desktop chat app", "https://anythingllm.com/desktop", Method::configFile, Restart::notNeeded,
     Support::optional, Method::configFile, std::nullopt},
    {"Google's terminal agent", "https://github.com/google-gemini/gemini-cli", Method::commandLine,
     Restart::newSession, Support::optional, Method::configFile, std::nullopt},
    {"GitHub Copilot, in the terminal", "https://github.com/github/copilot-cli", Method::commandLine,
     Restart::notNeeded, Support::optional, Method::commandLine, std::nullopt},
    {"The open-source terminal agent", "https://opencode.ai/download", Method::commandLine,
     Restart::unconfirmed, Support::optional, Method::configFile, std::nullopt},
    {"The launcher, with AI built in", "https://www.raycast.com/", Method::copy, Restart::notNeeded,
     Support::optional, Method::copy, std::nullopt},
    {"A desktop chat app for any model", "https://chatwise.app/", Method::copy, Restart::notNeeded,
     Support::unsupported, std::nullopt,
     "ChatWise takes an address but documents no way to authenticate on it yet, so the pipe is the way in."},
    {"Block's open-source agent", "https://block.github.io/goose/docs/getting-started/installation",
     Method::copy, Restart::newSession, Support::optional, Method::copy, std::nullopt},
    {"The editor now called Devin Desktop", "https://windsurf.com/download", Method::copy, Restart::notNeeded,
     Support::optional, Method::copy, std::nullopt},
    {"The terminal with an agent in it", "https://www.warp.dev/download", Method::copy, Restart::unconfirmed,
     Support::optional, Method::copy, std::nullopt},
    {"The editor, with assistant panels", "https://zed.dev/download", Method::copy, Restart::unconfirmed,
     Support::optional, Method::copy, std::nullopt},
    {"The answer engine's desktop app", "https://www.perplexity.ai/download", Method::copy,
     Restart::unconfirmed, Support::unsupported, std::nullopt,
     "Perplexity reads a local server only through its helper. Its help centre still lists a remote one as "
     "coming."},
    {"AI Assistant inside IntelliJ, PyCharm and the rest", "https://www.jetbrains.com/ai-assistant/",
     Method::copy, Restart::notNeeded, Support::unsupported, std::nullopt,
     "JetBrains AI Assistant takes an address but documents nowhere to put a credential, so the pipe is the "
     "way in."},
    {"A native chat app for any model", "https://boltai.com/", Method::copy, Restart::notNeeded,
     Support::unsupported, std::nullopt,
     "BoltAI reaches a remote server through a converter rather than directly, so the pipe is the shorter "
     "way."},
    {"A desktop chat app with a toolbox", "https://msty.ai/", Method::copy, Restart::unconfirmed,
     Support::optional, Method::copy, std::nullopt},
}};

// A command-line assistant (a command and no application) shows by its command alone: its files in the home
// folder outlive the command.
const std::array<AssistantDetection, 24>& detections() {
    static const std::array<AssistantDetection, 24> table{{
        {{"com.anthropic.claudefordesktop"}, {}, {"~/.config/Claude"}},
        {{}, {"claude"}, {}},
        {{"com.todesktop.230313mzl4w4u92"}, {}, {"~/.cursor"}},
        {{"com.microsoft.VSCode"}, {}, {"~/.vscode"}},
        {{"com.microsoft.VSCodeInsiders"}, {}, {"~/.vscode-insiders"}},
        {{"com.openai.codex"}, {"codex"}, {"~/.codex"}},
        {{"ai.elementlabs.lmstudio"}, {}, {"~/.lmstudio"}},
        {{"dev.kiro.desktop"}, {"kiro-cli"}, {"~/.kiro"}},
        {{"com.kangfenmao.CherryStudio"}, {}, {"~/.config/CherryStudio"}},
        {{}, {"cline"}, {}},
        {{}, {}, {"~/.config/anythingllm-desktop"}},
        {{}, {"gemini"}, {}},
        {{}, {"copilot"}, {}},
        {{"ai.opencode.desktop"}, {"opencode"}, {"~/.config/opencode"}},
        {{"com.raycast.macos"}, {}, {"~/.config/raycast"}},
        {{"app.chatwise"}, {}, {"~/.config/app.chatwise"}},
        {{"com.block.goose"}, {"goose"}, {"~/.config/goose"}},
        {{"com.exafunction.windsurf", "com.exafunction.windsurfNext"}, {}, {"~/.codeium/windsurf"}},
        {{"dev.warp.Warp-Stable"}, {}, {"~/.warp"}},
        {{"dev.zed.Zed"}, {}, {"~/.config/zed"}},
        {{"ai.perplexity.mac", "ai.perplexity.macv3"}, {}, {}},
        {{"com.jetbrains.intellij", "com.jetbrains.pycharm", "com.jetbrains.WebStorm"},
         {},
         {"~/.config/JetBrains"}},
        {{"co.podzim.BoltGPT", "co.podzim.BoltGPT-setapp"}, {}, {"~/.boltai"}},
        {{"MstyStudio"}, {}, {"~/.config/MstyStudio"}},
    }};
    return table;
}

template <typename Enum, std::size_t Count> std::optional<Enum> fromRaw(std::string_view raw) {
    for (std::size_t index = 0; index < Count; ++index) {
        const auto value = static_cast<Enum>(index);
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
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

std::string_view Assistant::blurb() const {
    return kTraits[static_cast<std::size_t>(value_)].blurb;
}
std::string_view Assistant::downloadURL() const {
    return kTraits[static_cast<std::size_t>(value_)].downloadURL;
}
AssistantSetupMethod Assistant::setupMethod() const {
    return kTraits[static_cast<std::size_t>(value_)].setupMethod;
}
AssistantRestart Assistant::restart() const {
    return kTraits[static_cast<std::size_t>(value_)].restart;
}
AssistantHTTPSupport Assistant::httpSupport() const {
    return kTraits[static_cast<std::size_t>(value_)].httpSupport;
}
std::optional<std::string_view> Assistant::httpUnavailableReason() const {
    return kTraits[static_cast<std::size_t>(value_)].httpUnavailableReason;
}
std::optional<AssistantSetupMethod> Assistant::httpMethod() const {
    return kTraits[static_cast<std::size_t>(value_)].httpMethod;
}
const AssistantDetection& Assistant::detection() const {
    return detections()[static_cast<std::size_t>(value_)];
}

std::optional<std::string> Assistant::restartNote() const {
    const std::string name(displayName());
    switch (restart()) {
    case AssistantRestart::required:
        return "Quit " + name + " and open it again.";
    case AssistantRestart::newSession:
        return "Start a new " + name + " session.";
    case AssistantRestart::unconfirmed:
        return "You may need to restart " + name + ".";
    case AssistantRestart::notNeeded:
        break;
    }
    return std::nullopt;
}

std::optional<AssistantSetupMethod> assistantSetupMethodFromRawValue(std::string_view raw) {
    return fromRaw<AssistantSetupMethod, 5>(raw);
}
std::optional<AssistantRestart> assistantRestartFromRawValue(std::string_view raw) {
    return fromRaw<AssistantRestart, 4>(raw);
}
std::optional<AssistantHTTPSupport> assistantHTTPSupportFromRawValue(std::string_view raw) {
    return fromRaw<AssistantHTTPSupport, 3>(raw);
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
