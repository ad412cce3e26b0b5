#include "QuorvelApp/Assistants/AssistantRewriteHook.h"

#include "FileContents.h"
#include "FileModes.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Assistants/RecordedAssistantEffects.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvel {
namespace {

using testing::fileContents;
using testing::LogCapture;
using testing::ScratchFolder;

/// The revoker as the running application holds it, with the launcher's rewrite as its hook.
class AssistantRewriteHookTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    const std::string socketPath = (folder.path() / "mcp.sock").string();
    const std::filesystem::path home = folder.path() / "home";
    const std::string url = "http://127.0.0.1:13579/mcp";
    LogCapture log;
    platform::ManualMainQueue mainQueue;
    AccessKeyRegistry registry{std::make_shared<HTTPConnectionStore>(socketPath), log.logger(), mainQueue};
    EndpointTokenStore tokens{socketPath, log.logger()};
    TokenHashBox box;
    std::vector<AssistantLauncher::RewriteOutcome> reports;
    std::optional<ConnectionRevoker> revoker;

    void SetUp() override {
        tokens.ensure();
        box.replace(tokens.currentHash());
        AssistantLauncher::Parts parts;
        parts.effects = std::make_shared<RecordedAssistantEffects>();
        parts.home = home.string();
        parts.configHome = (home / ".config").string();
        parts.pipePath = "/opt/quorvel/bin/quorvel-mcp";
        parts.accessKeys = [this] { return &registry; };
        parts.endpointKey = [this] {
            return tokens.cached() ? std::optional<AccessKey>(AccessKey{tokens.cached()->secret})
                                   : std::nullopt;
        };
        parts.httpURL = url;
        revoker.emplace(
            registry, &tokens, &box,
            AssistantRewriteHook::make(AssistantLauncher(std::move(parts)), log.logger(),
                                       [this](const auto& outcome) { reports.push_back(outcome); }));
    }

    HTTPConnection setUpWithToken(Assistant assistant) {
        const AccessKey key{tokens.cached()->secret};
        if (const auto edit = AssistantSetup::httpConfigFileEdit(assistant, url, key)) {
            const std::filesystem::path file = home / edit->path.substr(2);
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << edit->snippet << "\n";
        }
        return registry.record(ConnectionName::assistant(assistant), CredentialKind::endpointToken, key);
    }
};

TEST_F(AssistantRewriteHookTest, ReissuingTheTokenRewritesEveryHTTPAssistantAndReportsTheOnesItCouldNot) {
    const std::string old = tokens.cached()->secret;
    setUpWithToken(Assistant::cursor);
    setUpWithToken(Assistant::openCode);
    const HTTPConnection revoked = setUpWithToken(Assistant::kiro);
    registry.record(ConnectionName::assistant(Assistant::geminiCLI), CredentialKind::endpointToken,
                    AccessKey{old});
    std::filesystem::create_directories(home / ".gemini/settings.json"); // a folder: cannot be written

    const ConnectionRevoker::Outcome outcome = revoker->revoke(revoked.id);
    ASSERT_TRUE(outcome.reissued);
    const std::string fresh = outcome.reissued->token.secret;

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rewritten, (std::vector<Assistant>{Assistant::cursor, Assistant::openCode}));
    EXPECT_EQ(reports[0].failed, std::vector<Assistant>{Assistant::geminiCLI});
    for (const char* file : {".cursor/mcp.json", ".config/opencode/opencode.json"}) {
        EXPECT_NE(fileContents(home / file).find("Bearer " + fresh), std::string::npos) << file;
        EXPECT_EQ(fileContents(home / file).find(old), std::string::npos) << file;
        EXPECT_EQ(testing::modeOf(home / file), 0600u) << file;
    }
    EXPECT_EQ(log.count("assistant configuration not rewritten assistant=gemini-cli"), 1u) << log.text();
    EXPECT_EQ(log.count("assistant configurations rewritten count=2"), 1u) << log.text();
    EXPECT_EQ(log.text().find(fresh), std::string::npos) << "the token is never logged";
    EXPECT_EQ(log.text().find(old), std::string::npos);
}

TEST_F(AssistantRewriteHookTest, RevokingARowOfAnotherKindRewritesNothing) {
    setUpWithToken(Assistant::cursor);
    const HTTPConnection oauth =
        registry.record(ConnectionName::other("Bot"), CredentialKind::oauthToken, AccessKey::mint());
    revoker->revoke(oauth.id);
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace quorvel
