#include "ConnectionsRealDoorFixture.h"

#include "MCP/Server/Server.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Panes/AssistantsPaneState.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include "Support/Eventually.h"
#include "Support/HttpClient.h"
#include "Support/PortHolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace quorvel {
namespace {

using ::quorvel::testing::HttpClient;

const std::string modeSessionsInitializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"pane-test","version":"1.0"}}})";
const std::string modeSessionsPingBody = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";

/// How often `text` says `part`.
std::size_t paneTestOccurrences(const QString& text, const QString& part) {
    return static_cast<std::size_t>(text.count(part));
}

/// The pane's model over the real door, with clients that open sessions and ping through it.
class ConnectionsPaneModeSessionsTest : public desktoptests::ConnectionsRealDoorFixture {
protected:
    /// Opens a session with `bearer`; its id, or "" when refused.
    std::string initialize(const std::optional<std::string>& bearer) {
        HttpClient client(static_cast<int>(port));
        const auto answer =
            client.request("POST", "/mcp", HttpClient::mcpHeaders(bearer), modeSessionsInitializeBody);
        return answer.status == 200 ? answer.header("mcp-session-id") : "";
    }
    int ping(const std::optional<std::string>& bearer, const std::string& session) {
        HttpClient client(static_cast<int>(port));
        return client.request("POST", "/mcp", HttpClient::mcpHeaders(bearer, session), modeSessionsPingBody)
            .status;
    }
    /// The live sessions the pane shows for the connection `id`, once the registry settled on `count`.
    bool paneShows(std::string_view id, std::size_t count) {
        return ::quorvel::testing::eventually([&] {
            settle();
            std::size_t found = 0;
            for (const Session& session : sessions.sessions()) {
                found += session.via.connection() == id ? 1 : 0;
            }
            return found == count;
        });
    }
};

TEST_F(ConnectionsPaneModeSessionsTest, SwitchingOpenAndTokenEndsTheirSessionsAndKeepsOAuthOnes) {
    defaults->setBool("connections.localAddress", true);
    defaults->setString("connections.auth", "approval");
    build();
    ASSERT_TRUE(realDoor && realDoor->isOpen());
    const AccessKey key = AccessKey::mint();
    const HTTPConnection granted = endpoint->endpoint()->keys().record(ConnectionName::other("Granted"),
                                                                       CredentialKind::oauthToken, key);
    settle();
    const std::string oauthSession = initialize(key.presented);
    ASSERT_FALSE(oauthSession.empty());
    ASSERT_TRUE(paneShows(granted.id, 1));

    // Open, as the pane chooses it: asked first, then confirmed.
    model->confirmAuth(EndpointAuth::open);
    finishBackground();
    ASSERT_EQ(sheetKind(), desktoptests::SheetKind::openingDoor);
    model->setAuth(EndpointAuth::open);
    finishBackground();
    const std::string openSession = initialize(std::nullopt);
    ASSERT_FALSE(openSession.empty());
    ASSERT_TRUE(paneShows(HTTPConnection::unkeyedID, 1));
    EXPECT_EQ(model->unkeyedSessions().size(), 1u);

    // Open to token: the open session ends, the OAuth one stays.
    model->confirmAuth(EndpointAuth::token);
    finishBackground();
    EXPECT_TRUE(paneShows(HTTPConnection::unkeyedID, 0));
    EXPECT_TRUE(model->unkeyedSessions().empty());
    EXPECT_EQ(ping(tokenNow(), openSession), 404);
    EXPECT_TRUE(paneShows(granted.id, 1));
    const std::string tokenSession = initialize(tokenNow());
    ASSERT_FALSE(tokenSession.empty());
    ASSERT_TRUE(paneShows(HTTPConnection::endpointID, 1));
    EXPECT_EQ(ping(tokenNow(), tokenSession), 200);

    // Token to open: the token session ends, the OAuth one stays.
    const std::string oldToken = tokenNow();
    model->confirmAuth(EndpointAuth::open);
    finishBackground();
    model->setAuth(EndpointAuth::open);
    finishBackground();
    EXPECT_TRUE(paneShows(HTTPConnection::endpointID, 0));
    EXPECT_EQ(ping(oldToken, tokenSession), 404);
    EXPECT_TRUE(paneShows(granted.id, 1));
    EXPECT_EQ(log.count("http session ended by a change of mode"), 2u);

    // Back in approval mode the OAuth session answers as before.
    model->setAuth(EndpointAuth::approval);
    finishBackground();
    EXPECT_EQ(ping(key.presented, oauthSession), 200);
}

TEST_F(ConnectionsPaneModeSessionsTest, ThePaneShowsTheDoorAsItIsAtEverySwitch) {
    build();
    ASSERT_TRUE(realDoor);
    ASSERT_FALSE(realDoor->isOpen());
    ::quorvel::testing::PortHolder other(port);
    ASSERT_TRUE(other.held());

    // Switched on while another program holds the port: on, not open, and why, said once.
    model->setLocalAddressEnabled(true);
    EXPECT_FALSE(realDoor->isOpen());
    EXPECT_THAT(log.text(), ::testing::HasSubstr("http door did not open"));
    ConnectionsPane shown = model->pane();
    EXPECT_TRUE(shown.isLocalFailing());
    EXPECT_EQ(shown.line(ConnectionsPane::Way::local, 0), "on \u00b7 could not open");
    EXPECT_EQ(shown.summaryLine(0), "Direct only \u00b7 0 connected now");
    QVariantMap map = model->paneMap();
    EXPECT_FALSE(map["isLocalServing"].toBool());
    EXPECT_EQ(map["localMark"].toInt(), int(RowStates::Mark::Attention));
    EXPECT_EQ(map["pills"].toMap()["local"].toMap()["tone"].toInt(), int(RowStates::Tone::Alert));
    const QString sentence = map["failureLine"].toString();
    EXPECT_TRUE(sentence.contains(QString::number(port))) << sentence.toStdString();
    EXPECT_EQ(paneTestOccurrences(sentence, "could not open"), 1u) << sentence.toStdString();

    // The port freed, off and on again: the door opens and the pane says so, with no sentence left.
    other.release();
    model->setLocalAddressEnabled(false);
    EXPECT_EQ(model->pane().line(ConnectionsPane::Way::local, 0), "off");
    EXPECT_EQ(model->failure(), std::nullopt);
    model->setLocalAddressEnabled(true);
    ASSERT_TRUE(realDoor->isOpen());
    HttpClient client(static_cast<int>(port));
    EXPECT_EQ(
        client.request("POST", "/mcp", HttpClient::mcpHeaders(std::nullopt), modeSessionsPingBody).status,
        401);
    shown = model->pane();
    EXPECT_FALSE(shown.failure);
    EXPECT_EQ(shown.line(ConnectionsPane::Way::local, 0), "on \u00b7 nothing using it");
    EXPECT_EQ(shown.summaryLine(0), "Direct + address \u00b7 0 connected now");
    map = model->paneMap();
    EXPECT_TRUE(map["isLocalServing"].toBool());
    EXPECT_EQ(map["localMark"].toInt(), int(RowStates::Mark::Live));
    EXPECT_TRUE(map["failureLine"].toString().isEmpty());

    // Off, taken again, and on: the pane says it failed again at once.
    model->setLocalAddressEnabled(false);
    ::quorvel::testing::PortHolder again(port);
    ASSERT_TRUE(again.held());
    model->setLocalAddressEnabled(true);
    EXPECT_TRUE(model->pane().isLocalFailing());
}

/// The pane and the assistants model over a door whose port another program holds, with Cursor set up on
/// the bridge and working.
class PortHeldSetUpTest : public ConnectionsPaneModeSessionsTest {
protected:
    PortHeldSetUpTest() {
        defaults->setBool("connections.localAddress", true);
        if (!holder.held()) {
            ADD_FAILURE() << "the port could not be held";
        }
    }

    void build() {
        ConnectionsPaneModeSessionsTest::build();
        ASSERT_TRUE(realDoor);
        ASSERT_EQ(realDoor->isOpen(), !holder.held());
        ASSERT_EQ(endpoint->launcher().putBackOnBridge(Assistant::cursor).kind(),
                  AssistantSetupResult::Case::wroteConfigFile);
        working = fileText(cursorSettings);
        ASSERT_THAT(working, ::testing::HasSubstr(endpoint->launcher().pipePath()));
        assistants = followingAssistants([this] { endpoint->endpoint()->oauth().invite(); });
    }

    /// Nothing of the address or the token reached Cursor, nothing was stored, and nothing was invited.
    void expectNothingHandedOut() {
        EXPECT_EQ(fileText(cursorSettings), working);
        EXPECT_TRUE(endpoint->endpoint()->keys().connections().empty());
        EXPECT_FALSE(endpoint->endpoint()->oauth().isInviting());
        EXPECT_FALSE(realDoor->isOpen());
    }

    ::quorvel::testing::PortHolder holder{port};
    const std::string cursorSettings = folder.file("home/.cursor/mcp.json");
    std::string working;
    std::unique_ptr<AssistantsStepModel> assistants;
};

// While another program holds the port, no setup hands out the address or the token: "Add…", the "Use it
// for" switch and the Assistants page's Set up each say why where they were pressed, and Cursor keeps the
// entry that works.
TEST_F(PortHeldSetUpTest, NoSetUpWritesTheAddressAndEachSaysWhyWhereItWasPressed) {
    build();
    // Two plain sentences of the door's, after one of the pane's; "could not" once.
    const std::string number = std::to_string(port);
    const std::string why =
        "Cursor's settings were left as they were, because the local address is not open. "
        "Another program uses port " +
        number + ", so Quorvel could not open its local address http://127.0.0.1:" + number +
        "/mcp. Quit that program (ss -ltnp 'sport = :" + number +
        "' names it), or switch the local address off.";
    const std::function<void()> presses[] = {
        [&] { model->add(Assistant::cursor); },
        [&] { model->setEndpointOn(QStringLiteral("cursor"), true); },
    };
    for (const auto& press : presses) {
        model->startAdding();
        press();
        finishBackground();
        ASSERT_EQ(sheetKind(), desktoptests::SheetKind::refused);
        EXPECT_EQ(model->sheet()->message, why);
        expectNothingHandedOut();
        model->dismissSheet();
    }

    // The Assistants page offers the address, and its Set up says on the page why it wrote nothing, in
    // two sentences: what failed and why, then what to do.
    AssistantsPaneState page;
    page.setStepModel(assistants.get());
    page.setOpenedAssistant(QStringLiteral("cursor"));
    assistants->setUp(Assistant::cursor, ConnectionsPane::Way::local);
    finishBackground();
    ASSERT_EQ(assistants->lastResult(Assistant::cursor)->kind(), AssistantSetupResult::Case::failed);
    const QVariantMap shown = page.pagedAssistantDetail();
    EXPECT_TRUE(shown.value("outcomeFailed").toBool());
    EXPECT_EQ(shown.value("outcome").toString().toStdString(),
              "Cursor could not be set up: another program uses port " + number +
                  ", so Quorvel could not open its local address http://127.0.0.1:" + number +
                  "/mcp. Quit that program (ss -ltnp 'sport = :" + number +
                  "' names it), or switch the local address off.");
    expectNothingHandedOut();

    // Once the port is free, Add… opens the door and sets Cursor up there.
    holder.release();
    model->add(Assistant::cursor);
    finishBackground();
    ASSERT_EQ(sheetKind(), desktoptests::SheetKind::added);
    EXPECT_TRUE(realDoor->isOpen());
    EXPECT_THAT(fileText(cursorSettings), ::testing::HasSubstr(model->address()));
}

// The page's Set up again tries the door afresh at each press, as the pane's switch does: while the port is
// held each press says so and logs it; once the holder has let it go, the next press opens the door and sets
// Cursor up over it.
TEST_F(PortHeldSetUpTest, EachSetUpFromThePageTriesTheDoorAfresh) {
    build();
    const auto refusalsLogged = [this] {
        const std::string text = log.text();
        std::size_t count = 0;
        for (std::size_t at = text.find("http door did not open"); at != std::string::npos;
             at = text.find("http door did not open", at + 1)) {
            ++count;
        }
        return count;
    };
    for (int press = 0; press < 2; ++press) {
        const std::size_t before = refusalsLogged();
        assistants->setUp(Assistant::cursor, ConnectionsPane::Way::local);
        finishBackground();
        ASSERT_EQ(assistants->lastResult(Assistant::cursor)->kind(), AssistantSetupResult::Case::failed);
        EXPECT_EQ(refusalsLogged(), before + 1) << "press " << press << " tried nothing";
        expectNothingHandedOut();
    }

    holder.release();
    assistants->setUp(Assistant::cursor, ConnectionsPane::Way::local);
    finishBackground();
    const std::optional<AssistantSetupResult> result = assistants->lastResult(Assistant::cursor);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), AssistantSetupResult::Case::wroteConfigFile) << result->reason();
    EXPECT_TRUE(realDoor->isOpen());
    EXPECT_THAT(fileText(cursorSettings), ::testing::HasSubstr(model->address()));
    EXPECT_THAT(fileText(cursorSettings), ::testing::HasSubstr(tokenNow()));
    // The pane reads the door as it is now.
    refresh();
    EXPECT_FALSE(model->pane().isLocalFailing());
}

// Approval mode: "Other assistant…" gives no address for another program's port; it says there is none.
TEST_F(PortHeldSetUpTest, OtherAssistantShowsThatThereIsNoAddress) {
    defaults->setString("connections.auth", "approval");
    build();
    model->startAdding();
    model->addOther();
    ASSERT_EQ(sheetKind(), desktoptests::SheetKind::refused);
    const QVariantMap sheet = model->sheetMap().toMap();
    // The reason itself: the person is in Settings → Connections already.
    const std::string message = sheet.value("message").toString().toStdString();
    EXPECT_THAT(message,
                ::testing::StartsWith("There is no address to give out, because the local address is "
                                      "not open. Another program uses port " +
                                      std::to_string(port)));
    EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("Settings")));
    EXPECT_EQ(sheet.value("assistantName").toString(), toQString(ConnectionsPane::otherTitle));
    EXPECT_FALSE(model->isInviting());
    expectNothingHandedOut();
}

// A revoke's new token is written nowhere while the port is held: the assistants on the address are named
// as left as they were, and keep what they hold.
TEST_F(PortHeldSetUpTest, TheTokensRenewalWritesNothingWhileThePortIsHeld) {
    holder.release();
    build();
    model->add(Assistant::cursor);
    finishBackground();
    model->add(Assistant::claudeCode);
    finishBackground();
    ASSERT_EQ(endpoint->endpoint()->keys().connections().size(), 2u);
    const std::string cursorBefore = fileText(cursorSettings);
    ASSERT_THAT(cursorBefore, ::testing::HasSubstr(tokenNow()));

    model->setLocalAddressEnabled(false);
    ::quorvel::testing::PortHolder again(port);
    ASSERT_TRUE(again.held());
    model->setLocalAddressEnabled(true);
    ASSERT_FALSE(realDoor->isOpen());
    const HTTPConnection claude = endpoint->endpoint()->keys().connections().at(1);
    ASSERT_EQ(claude.name, ConnectionName::assistant(Assistant::claudeCode));
    model->revoke(QString::fromStdString(claude.id));
    finishBackground();
    ASSERT_EQ(sheetKind(), desktoptests::SheetKind::rewritten);
    EXPECT_EQ(model->sheet()->missed, std::vector<std::string>{"Cursor"});
    const QVariantMap report = model->sheetMap().toMap();
    EXPECT_EQ(report.value("title").toString(), QStringLiteral("Claude Code is revoked"));
    // Claude Code's revoke wrote its direct entry back; the report says so after the token.
    EXPECT_THAT(report.value("body").toString().toStdString(),
                ::testing::StartsWith("A new token is set.\n"));
    EXPECT_THAT(report.value("body").toString().toStdString(),
                ::testing::Not(::testing::HasSubstr("Nothing was configured")));
    // It says what was not written, under what was.
    EXPECT_EQ(
        report.value("warning").toString().toStdString(),
        "Cursor still holds the old token: Quorvel writes neither the address nor a token while the local "
        "address is not open. Once it is, set it up again.");
    EXPECT_EQ(fileText(cursorSettings), cursorBefore);
    EXPECT_THAT(fileText(cursorSettings), ::testing::Not(::testing::HasSubstr(tokenNow())));
    // Cursor no longer reads set up, here and after a restart.
    EXPECT_EQ(assistants->setUp(), std::vector<Assistant>{Assistant::claudeCode});
    EXPECT_EQ(DefaultsAssistantRecord(defaults).mark(Assistant::cursor), std::nullopt);
}

} // namespace
} // namespace quorvel
