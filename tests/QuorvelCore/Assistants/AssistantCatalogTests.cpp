#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantHTTPOffer.h"
#include "QuorvelCore/Assistants/AssistantSetupMark.h"
#include "QuorvelCore/Assistants/ClaudeDesktop.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

TEST(AssistantCatalog, IdentifiersAreExactAndUnique) {
    std::set<std::string_view> identifiers;
    for (Assistant assistant : Assistant::allCases()) {
        EXPECT_TRUE(identifiers.insert(assistant.rawValue()).second) << assistant.rawValue();
        EXPECT_EQ(Assistant::fromRawValue(assistant.rawValue()), assistant);
        EXPECT_FALSE(assistant.blurb().empty()) << assistant.rawValue();
        EXPECT_TRUE(assistant.downloadURL().starts_with("https://")) << assistant.rawValue();
    }
    EXPECT_EQ(Assistant::fromRawValue("lm-studio"), Assistant(Assistant::lmStudio));
    for (const char* notAnIdentifier : {"Cursor", "CURSOR", " cursor", "cursor ", "LM Studio", ""}) {
        EXPECT_FALSE(Assistant::fromRawValue(notAnIdentifier)) << notAnIdentifier;
    }
}

// The blurbs and reasons are read on this computer: none of them names another system.
TEST(AssistantCatalog, TextsNameNoOtherSystem) {
    for (Assistant assistant : Assistant::allCases()) {
        std::vector<std::string_view> texts{assistant.blurb()};
        if (const auto reason = assistant.httpUnavailableReason()) {
            texts.push_back(*reason);
        }
        for (const std::string_view text : texts) {
            for (const char* word : {"Mac ", "macOS", "menu bar", "System Settings"}) {
                EXPECT_EQ(text.find(word), std::string_view::npos) << assistant.rawValue() << ": " << text;
            }
        }
    }
}

TEST(AssistantCatalog, RawValuesOfTheKindsRoundTrip) {
    for (auto method :
         {AssistantSetupMethod::claudeExtension, AssistantSetupMethod::deeplink,
          AssistantSetupMethod::commandLine, AssistantSetupMethod::configFile, AssistantSetupMethod::copy}) {
        EXPECT_EQ(assistantSetupMethodFromRawValue(rawValue(method)), method);
    }
    for (auto restart : {AssistantRestart::notNeeded, AssistantRestart::required,
                         AssistantRestart::newSession, AssistantRestart::unconfirmed}) {
        EXPECT_EQ(assistantRestartFromRawValue(rawValue(restart)), restart);
    }
    EXPECT_EQ(rawValue(AssistantRestart::notNeeded), "not-needed");
    EXPECT_EQ(rawValue(AssistantRestart::newSession), "new-session");
    EXPECT_EQ(assistantHTTPSupportFromRawValue("unsupported"), AssistantHTTPSupport::unsupported);
    EXPECT_FALSE(assistantSetupMethodFromRawValue("ConfigFile"));
    EXPECT_FALSE(assistantRestartFromRawValue("not needed"));
    EXPECT_EQ(assistantSetupMarkFromRawValue("set-up"), AssistantSetupMark::setUp);
    EXPECT_EQ(rawValue(AssistantSetupMark::copied), "copied");
    EXPECT_FALSE(assistantSetupMarkFromRawValue("setUp"));
}

TEST(AssistantCatalog, RestartNotesFollowTheRestartNeed) {
    EXPECT_EQ(Assistant(Assistant::codex).restartNote(), "Quit Codex and open it again.");
    EXPECT_EQ(Assistant(Assistant::goose).restartNote(), "Start a new goose session.");
    EXPECT_EQ(Assistant(Assistant::zed).restartNote(), "You may need to restart Zed.");
    EXPECT_EQ(Assistant(Assistant::vsCode).restartNote(), std::nullopt);
    EXPECT_EQ(Assistant(Assistant::goose).displayName(), "goose");
}

TEST(AssistantCatalog, HTTPSupportAndItsReasonGoTogether) {
    std::set<std::string_view> unsupported;
    for (Assistant assistant : Assistant::allCases()) {
        EXPECT_NE(assistant.httpSupport(), AssistantHTTPSupport::required);
        const bool offered = isOffered(assistant.httpSupport());
        EXPECT_EQ(assistant.httpUnavailableReason().has_value(), !offered) << assistant.rawValue();
        EXPECT_EQ(assistant.httpMethod().has_value(), offered) << assistant.rawValue();
        if (!offered) {
            unsupported.insert(assistant.rawValue());
        }
    }
    EXPECT_EQ(unsupported, (std::set<std::string_view>{"claude-desktop", "chatwise", "perplexity",
                                                       "jetbrains", "boltai"}));
}

TEST(AssistantCatalog, OnlyFiveHaveNoApplicationToOpen) {
    std::set<std::string_view> withoutApp;
    for (Assistant assistant : Assistant::allCases()) {
        if (!assistant.opensAsApp()) {
            withoutApp.insert(assistant.rawValue());
        }
    }
    EXPECT_EQ(withoutApp, (std::set<std::string_view>{"claude-code", "cline", "anythingllm", "gemini-cli",
                                                      "copilot-cli"}));
    // Perplexity shows only through its applications.
    EXPECT_TRUE(Assistant(Assistant::perplexity).detection().supportPaths.empty());
    EXPECT_EQ(Assistant(Assistant::windsurf).detection().bundleIdentifiers.size(), 2u);
    // Folders under the Mac's Application Support stand under the XDG configuration folder.
    EXPECT_EQ(Assistant(Assistant::claudeDesktop).detection().supportPaths,
              std::vector<std::string_view>{"~/.config/Claude"});
}

TEST(AssistantHTTPOffer, UnsupportedBeatsAddressAndConnection) {
    const std::optional<std::string> address = "http://127.0.0.1:13579/mcp";
    const AssistantHTTPOffer bolt = AssistantHTTPOffer::make(Assistant::boltAI, address, true);
    EXPECT_EQ(bolt.kind(), AssistantHTTPOffer::Case::unavailable);
    EXPECT_EQ(bolt.line(), *Assistant(Assistant::boltAI).httpUnavailableReason());
    EXPECT_FALSE(bolt.isAvailable());

    const AssistantHTTPOffer noAddress = AssistantHTTPOffer::make(Assistant::cursor, std::nullopt, true);
    EXPECT_EQ(noAddress.line(),
              "Quorvel has no local address on this computer. Settings \u2192 Connections says why.");

    const AssistantHTTPOffer reaching = AssistantHTTPOffer::make(Assistant::cursor, address, true);
    EXPECT_EQ(reaching, AssistantHTTPOffer::reaching(*address));
    EXPECT_EQ(reaching.line(), "Reaching Quorvel at http://127.0.0.1:13579/mcp");
    EXPECT_FALSE(reaching.isActionable());

    const AssistantHTTPOffer offered = AssistantHTTPOffer::make(Assistant::cursor, address, false);
    EXPECT_EQ(offered, AssistantHTTPOffer::offered());
    EXPECT_EQ(offered.line(), "Connect over HTTP instead");
    EXPECT_TRUE(offered.isActionable());
    EXPECT_TRUE(offered.isAvailable());
}

TEST(ClaudeDesktop, ExtensionStepPrefersOpened) {
    using Step = ClaudeDesktop::ExtensionStep;
    EXPECT_EQ(ClaudeDesktop::extensionStep(false, true), Step::opened);
    EXPECT_EQ(ClaudeDesktop::extensionStep(true, true), Step::opened);
    EXPECT_EQ(ClaudeDesktop::extensionStep(true, false), Step::ready);
    EXPECT_EQ(ClaudeDesktop::extensionStep(false, false), Step::claudeMissing);
    EXPECT_EQ(ClaudeDesktop::downloadURL, Assistant(Assistant::claudeDesktop).downloadURL());
}

} // namespace
} // namespace quorvel
