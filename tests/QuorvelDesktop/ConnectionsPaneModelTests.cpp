#include "ConnectionsPaneFixture.h"
#include "DesktopTestSupport.h"

#include "Platform/Desktop/RecordingClipboard.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/EndpointTokenStore.h"
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/MediumDate.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Connections/DesktopHTTPEndpoint.h"
#include "QuorvelDesktop/Panes/AssistantsPaneState.h"
#include "QuorvelDesktop/Views/QtText.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include "Support/TemporaryFolder.h"

#include <QMetaEnum>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using SheetKind = ConnectionsPaneModel::Sheet::Kind;

using ConnectionsPaneModelTest = desktoptests::ConnectionsPaneFixture;

/// One row of the sheet's transitions: the state before, the event, and the sheet after.
struct PaneTransition {
    const char* name;
    std::function<void(ConnectionsPaneModelTest&)> arrange;
    std::function<void(ConnectionsPaneModelTest&)> event;
    std::optional<SheetKind> after;
};

void PrintTo(const PaneTransition& c, std::ostream* out) {
    *out << c.name;
}

class ConnectionsPaneTransitionTest : public ConnectionsPaneModelTest,
                                      public ::testing::WithParamInterface<PaneTransition> {};

void paneOpenPicker(ConnectionsPaneModelTest& t) {
    t.model->startAdding();
}

const PaneTransition paneTransitions[] = {
    {"AnySheetStartAddingPicks", [](ConnectionsPaneModelTest& t) { t.model->openReissue(); }, paneOpenPicker,
     SheetKind::picking},
    {"PickingAnAssistantAdded", paneOpenPicker,
     [](ConnectionsPaneModelTest& t) {
         t.model->add(Assistant::cursor);
         t.finishBackground();
     },
     SheetKind::added},
    {"PickingAnAssistantRefused",
     [](ConnectionsPaneModelTest& t) {
         t.door->refusePort = t.port;
         t.model->startAdding();
     },
     [](ConnectionsPaneModelTest& t) {
         t.model->add(Assistant::cursor);
         t.finishBackground();
     },
     SheetKind::refused},
    {"PickingAnotherClientInvites", paneOpenPicker, [](ConnectionsPaneModelTest& t) { t.model->addOther(); },
     SheetKind::inviting},
    {"InvitingStopWaitingCloses",
     [](ConnectionsPaneModelTest& t) {
         t.model->startAdding();
         t.model->addOther();
     },
     [](ConnectionsPaneModelTest& t) { t.model->stopWaiting(); }, std::nullopt},
    {"InvitingClosedByTheServerCloses",
     [](ConnectionsPaneModelTest& t) {
         t.model->startAdding();
         t.model->addOther();
     },
     [](ConnectionsPaneModelTest& t) {
         t.endpoint->endpoint()->oauth().cancelInvitation();
         t.settle();
     },
     std::nullopt},
    {"AnyConfirmRevokeAsks",
     [](ConnectionsPaneModelTest& t) {
         t.store(ConnectionName::other("Remote"), CredentialKind::oauthToken);
         t.model->startAdding();
     },
     [](ConnectionsPaneModelTest& t) { t.model->confirmRevoke(t.model->pane().rows.at(0)); },
     SheetKind::revoking},
    // The question closes, and the revoke's report follows.
    {"RevokingConfirmedReports",
     [](ConnectionsPaneModelTest& t) {
         t.store(ConnectionName::other("Remote"), CredentialKind::oauthToken);
         t.model->confirmRevoke(t.model->pane().rows.at(0));
     },
     [](ConnectionsPaneModelTest& t) { t.model->revoke(QString::fromStdString(t.model->sheet()->id)); },
     SheetKind::rewritten},
    {"AnyChoosingOpenAsks", paneOpenPicker,
     [](ConnectionsPaneModelTest& t) { t.model->confirmAuth(EndpointAuth::open); }, SheetKind::openingDoor},
    {"OpeningDoorConfirmedCloses",
     [](ConnectionsPaneModelTest& t) { t.model->confirmAuth(EndpointAuth::open); },
     [](ConnectionsPaneModelTest& t) { t.model->setAuth(EndpointAuth::open); }, std::nullopt},
    {"AnyNewModeWithNothingMissedCloses", paneOpenPicker,
     [](ConnectionsPaneModelTest& t) { t.model->confirmAuth(EndpointAuth::approval); }, std::nullopt},
    // Approval has no token to write: nothing is rewritten and nobody missed, so nothing is reported.
    {"ApprovalWithATokenAssistantCloses",
     [](ConnectionsPaneModelTest& t) {
         t.store(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken);
     },
     [](ConnectionsPaneModelTest& t) { t.model->confirmAuth(EndpointAuth::approval); }, std::nullopt},
    {"TokenModeWithAnAssistantMissedReports",
     [](ConnectionsPaneModelTest& t) {
         t.model->setAuth(EndpointAuth::approval);
         t.store(ConnectionName::assistant(Assistant::vsCode), CredentialKind::endpointToken);
     },
     [](ConnectionsPaneModelTest& t) { t.model->confirmAuth(EndpointAuth::token); }, SheetKind::rewritten},
    {"AnyReissueAsks", paneOpenPicker, [](ConnectionsPaneModelTest& t) { t.model->openReissue(); },
     SheetKind::reissuing},
    {"ReissuingConfirmedReports", [](ConnectionsPaneModelTest& t) { t.model->openReissue(); },
     [](ConnectionsPaneModelTest& t) { t.model->reissueToken(); }, SheetKind::rewritten},
    {"AnyDismissedCloses", [](ConnectionsPaneModelTest& t) { t.model->openReissue(); },
     [](ConnectionsPaneModelTest& t) { t.model->dismissSheet(); }, std::nullopt},
};

TEST_P(ConnectionsPaneTransitionTest, SheetAfterTheEvent) {
    build();
    GetParam().arrange(*this);
    finishBackground();
    GetParam().event(*this);
    finishBackground();
    EXPECT_EQ(sheetKind(), GetParam().after);
    // The views read the kind as an enum and by its name.
    EXPECT_EQ(model->property("hasSheet").toBool(), GetParam().after.has_value());
    if (const std::optional<SheetKind> after = GetParam().after) {
        EXPECT_EQ(model->property("sheetKind").value<SheetKind>(), *after);
        EXPECT_EQ(model->sheetMap().toMap().value("kind").toString(),
                  QString::fromLatin1(QMetaEnum::fromType<SheetKind>().valueToKey(int(*after))));
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, ConnectionsPaneTransitionTest, ::testing::ValuesIn(paneTransitions),
                         [](const ::testing::TestParamInfo<PaneTransition>& info) {
                             return info.param.name;
                         });

/// The text of the file at `path`; empty when there is none.
std::string paneModelFileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(ConnectionsPaneModelTest, AddingRunsOffTheMainThreadAndTheSheetFollowsThroughTheMainQueue) {
    build();
    model->startAdding();
    model->add(Assistant::cursor);
    EXPECT_EQ(model->adding(), Assistant::cursor);
    EXPECT_EQ(sheetKind(), SheetKind::picking);
    ASSERT_EQ(background.pending.size(), 1u);
    // A second choice while one runs starts nothing.
    model->add(Assistant::zed);
    EXPECT_EQ(background.pending.size(), 1u);

    background.runAll();
    // Done off the main thread, not shown until the main queue runs.
    EXPECT_EQ(sheetKind(), SheetKind::picking);
    settle();
    EXPECT_EQ(model->adding(), std::nullopt);
    ASSERT_EQ(sheetKind(), SheetKind::added);
    EXPECT_EQ(model->sheet()->identity(), "added.cursor");
    ASSERT_EQ(model->connections().size(), 1u);
    EXPECT_EQ(model->connections()[0].name, ConnectionName::assistant(Assistant::cursor));
    EXPECT_EQ(model->sheet()->added->connection, model->connections()[0]);
}

TEST_F(ConnectionsPaneModelTest, ARefusedSetupShowsWhyAndStoresNothing) {
    build();
    tokens().clear();
    model->add(Assistant::cursor);
    finishBackground();
    ASSERT_EQ(sheetKind(), SheetKind::refused);
    EXPECT_EQ(model->sheet()->message, "Cursor could not be connected over HTTP: " +
                                           std::string(ConnectionsPane::noTokenToWriteReason));
    EXPECT_TRUE(model->connections().empty());
}

TEST_F(ConnectionsPaneModelTest, RefreshRegistersOnceAndNotBeforeTheRegistriesExist) {
    build(false);
    int changes = 0;
    QObject::connect(model.get(), &ConnectionsPaneModel::changed, [&changes] { ++changes; });
    // The endpoint appears only now: nothing was registered, so a stored row is not seen.
    endpoint->start();
    settle();
    endpoint->endpoint()->keys().record(ConnectionName::other("Early"), CredentialKind::oauthToken,
                                        AccessKey::mint());
    settle();
    EXPECT_TRUE(model->connections().empty());
    EXPECT_EQ(changes, 0);

    refresh();
    refresh();
    settle();
    ASSERT_EQ(model->connections().size(), 1u);
    changes = 0;
    store(ConnectionName::other("Later"), CredentialKind::oauthToken);
    EXPECT_EQ(model->connections().size(), 2u);
    // One observer: one change for one publication.
    EXPECT_EQ(changes, 1);
}

TEST_F(ConnectionsPaneModelTest, ChoosingTheModeInForceAgainRewritesNothing) {
    build();
    store(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken);
    const std::string token = tokens().cached()->secret;
    tokens().clear();
    model->openReissue();
    model->confirmAuth(EndpointAuth::token);
    finishBackground();
    EXPECT_EQ(defaults->stringForKey("connections.auth"), "token");
    EXPECT_TRUE(defaults->boolForKey("connections.requireKey"));
    // The token the mode needs is made again; the door told; the sheet closed; nobody rewritten.
    ASSERT_TRUE(tokens().cached());
    EXPECT_NE(tokens().cached()->secret, token);
    EXPECT_EQ(authChanges, 1);
    EXPECT_EQ(sheetKind(), std::nullopt);
}

TEST_F(ConnectionsPaneModelTest, TheTokenRowMasksRevealsAndCopiesOnlyInTokenMode) {
    build();
    const std::string secret = tokens().cached()->secret;
    EXPECT_EQ(model->tokenText(), EndpointToken::masked());
    model->setTokenRevealed(true);
    EXPECT_EQ(model->tokenText(), secret);
    model->copyToken();
    EXPECT_EQ(clipboard.text(), secret);
    EXPECT_EQ(clipboard.content(), platform::Clipboard::Content::secret);
    // Closing the window, or a refresh, masks it again.
    model->windowClosed();
    EXPECT_EQ(model->tokenText(), EndpointToken::masked());
    model->setTokenRevealed(true);
    refresh();
    EXPECT_FALSE(model->isTokenRevealed());

    platform::RecordingClipboard before = clipboard;
    model->setAuth(EndpointAuth::approval);
    finishBackground();
    EXPECT_EQ(model->tokenText(), std::nullopt);
    EXPECT_FALSE(tokens().cached());
    clipboard.copy("something else", platform::Clipboard::Content::plain);
    model->copyToken();
    EXPECT_EQ(clipboard.text(), "something else");
    EXPECT_EQ(clipboard.content(), platform::Clipboard::Content::plain);
}

TEST_F(ConnectionsPaneModelTest, TheEndpointTokenNeverReachesTheLog) {
    std::filesystem::create_directories(folder.file("home/.codeium/windsurf"));
    build();
    std::vector<std::string> secrets{tokens().cached()->secret};
    const auto noteToken = [&] {
        if (tokens().cached() && tokens().cached()->secret != secrets.back()) {
            secrets.push_back(tokens().cached()->secret);
        }
    };
    model->setTokenRevealed(true);
    model->copyToken();
    for (Assistant assistant : {Assistant::cursor, Assistant::windsurf}) {
        model->add(assistant);
        finishBackground();
        ASSERT_EQ(sheetKind(), SheetKind::added);
        model->copySnippet();
        model->dismissSheet();
    }
    model->openReissue();
    model->reissueToken();
    finishBackground();
    noteToken();
    model->setTokenRevealed(true);
    model->copyToken();

    // Cursor's file no longer reads but still holds the token: revoking Windsurf reissues the token, and
    // the rewrite that follows fails on Cursor and is logged.
    const std::filesystem::path config = folder.file("home/.cursor/mcp.json");
    ASSERT_TRUE(std::filesystem::exists(config));
    std::filesystem::resize_file(config, std::filesystem::file_size(config) - 2);
    const auto windsurf =
        std::find_if(model->connections().begin(), model->connections().end(), [](const HTTPConnection& row) {
            return row.name == ConnectionName::assistant(Assistant::windsurf);
        });
    ASSERT_NE(windsurf, model->connections().end());
    model->revoke(QString::fromStdString(windsurf->id));
    finishBackground();
    settle();
    noteToken();
    ASSERT_EQ(secrets.size(), 3u);
    ASSERT_EQ(sheetKind(), SheetKind::rewritten);
    EXPECT_FALSE(model->sheet()->missed.empty());

    const std::string logged = log.text();
    EXPECT_EQ(log.count("assistant configuration not rewritten"), 1u) << logged;
    for (const std::string& secret : secrets) {
        // The random part alone: a line that drops the prefix still leaks the token.
        EXPECT_EQ(logged.find(secret.substr(AccessKey::prefix.size())), std::string::npos) << logged;
    }
}

TEST_F(ConnectionsPaneModelTest, ARevokesFailureGivesWayToTheEndpointsAtTheNextChange) {
    build();
    const HTTPConnection row = store(ConnectionName::other("Remote"), CredentialKind::oauthToken);
    const std::string path = folder.file("http-connections.json");
    std::filesystem::create_directories(path + ".new/x");
    model->confirmRevoke(model->pane().rows.at(0));
    model->revoke(QString::fromStdString(row.id));
    finishBackground();
    EXPECT_EQ(sheetKind(), std::nullopt);
    ASSERT_TRUE(model->failure());
    EXPECT_THAT(*model->failure(), HasSubstr("the connections could not be saved to " + path));
    EXPECT_EQ(model->connections().size(), 1u);

    std::filesystem::remove_all(path + ".new");
    store(ConnectionName::other("Another"), CredentialKind::oauthToken);
    EXPECT_EQ(model->failure(), std::nullopt);
}

TEST_F(ConnectionsPaneModelTest, RevokingAnEndpointTokenRowReissuesAndReportsTheRewrite) {
    build();
    const std::string old = tokens().cached()->secret;
    model->add(Assistant::cursor);
    finishBackground();
    const std::string id = model->connections().at(0).id;
    model->confirmRevoke(model->pane().rows.at(0));
    EXPECT_EQ(model->sheetMap().toMap().value("body").toString().toStdString(),
              ConnectionsPane::revokeBody(
                  {"Cursor", CredentialKind::endpointToken, EndpointAuth::token, true, true, true}));
    const int doorAuthChanges = door->authChanges;
    model->revoke(QString::fromStdString(id));
    finishBackground();
    settle();
    EXPECT_NE(tokens().cached()->secret, old);
    EXPECT_EQ(door->authChanges, doorAuthChanges + 1);
    EXPECT_TRUE(model->connections().empty());
    ASSERT_EQ(sheetKind(), SheetKind::rewritten);
    EXPECT_TRUE(model->sheet()->reissued);
    EXPECT_EQ(model->sheetMap().toMap().value("title").toString(), QStringLiteral("Cursor is revoked"));
}

TEST_F(ConnectionsPaneModelTest, WithoutAnEndpointTheFailureShowsForInvitingAndReissuing) {
    std::filesystem::create_directories(folder.file("oauth-clients.json"));
    build();
    ASSERT_EQ(endpoint->endpoint(), nullptr);
    const std::optional<std::string> reason = endpoint->failure();
    ASSERT_TRUE(reason);
    EXPECT_EQ(model->failure(), reason);

    // Inviting another client: no server to invite with.
    model->startAdding();
    model->addOther();
    EXPECT_EQ(sheetKind(), std::nullopt);
    // Why, said here: the pane is Settings → Connections.
    EXPECT_EQ(model->failure(), reason);
    // Shown with the address off too.
    EXPECT_FALSE(model->pane().isLocalOpen);
    EXPECT_EQ(model->pane().failure, reason);

    // Reissuing without a token store closes the sheet and shows why.
    model->openReissue();
    model->reissueToken();
    finishBackground();
    EXPECT_EQ(sheetKind(), std::nullopt);
    EXPECT_EQ(model->failure(), reason);
}

TEST_F(ConnectionsPaneModelTest, ATakenPortShowsWithTheAddressOff) {
    door->refusePort = 45122;
    defaults->setBool("connections.localAddress", true);
    build();
    model->setLocalAddressEnabled(false);
    EXPECT_EQ(localChanges, 1);
    // Closing worked, so the endpoint's failure is gone; opening again fails again.
    refresh();
    EXPECT_EQ(model->failure(), std::nullopt);
    model->setLocalAddressEnabled(true);
    refresh();
    EXPECT_EQ(model->failure(), std::string(HTTPDoorError::portUnavailable(45122).what()));
    // Without a refresh: the pane shows each switch's outcome as it happens.
    model->setLocalAddressEnabled(false);
    EXPECT_FALSE(model->pane().isLocalOpen);
    EXPECT_EQ(model->pane().failure, std::nullopt);
    model->setLocalAddressEnabled(true);
    EXPECT_EQ(model->pane().failure, std::string(HTTPDoorError::portUnavailable(45122).what()));
}

// The program that held the port is gone: the pane shown again tries the door afresh, on the background
// work, once at a time, and stops saying that another program uses the port; with the address off it tries
// nothing.
TEST_F(ConnectionsPaneModelTest, ARefreshTriesTheDoorAfreshOffTheInterfacesThread) {
    door->refusePort = 45122;
    defaults->setBool("connections.localAddress", true);
    build();
    const std::string taken = HTTPDoorError::portUnavailable(45122).what();
    ASSERT_EQ(model->failure(), taken);

    // Still held: the try fails and the pane keeps saying so.
    refresh();
    EXPECT_EQ(model->failure(), taken);
    EXPECT_EQ(model->pane().failure, taken);

    door->refusePort.reset();
    model->refresh();
    model->refresh();
    EXPECT_EQ(model->failure(), taken) << "the door was opened on the interface's thread";
    EXPECT_EQ(door->opened, 0);
    finishBackground();
    EXPECT_EQ(door->opened, 2) << "the try, then the endpoint's match, which finds it open";
    EXPECT_EQ(model->failure(), std::nullopt);
    EXPECT_EQ(model->pane().failure, std::nullopt);

    // Held again while the address is off: nothing is tried.
    model->setLocalAddressEnabled(false);
    door->refusePort = 45122;
    const int before = door->opened;
    refresh();
    EXPECT_EQ(door->opened, before);
}

TEST_F(ConnectionsPaneModelTest, TheInstalledAssistantsAreProbedOnTheBackgroundWorkAtRefreshNotAtEachRead) {
    build();
    EXPECT_EQ(model->addable().found, std::vector<Assistant>{Assistant::cursor});
    // Installed after the last refresh: the lists read as before until the next one.
    std::filesystem::create_directories(folder.file("home/.codeium/windsurf"));
    EXPECT_EQ(model->addable().found, std::vector<Assistant>{Assistant::cursor});
    EXPECT_EQ(model->endpoints().size(), 1u);
    model->refresh();
    settle();
    EXPECT_EQ(model->addable().found, std::vector<Assistant>{Assistant::cursor})
        << "the interface's thread looked at the file system";
    EXPECT_EQ(background.pending.size(), 1u);
    finishBackground();
    const std::vector<Assistant> found = model->addable().found;
    EXPECT_NE(std::find(found.begin(), found.end(), Assistant::windsurf), found.end());
    EXPECT_EQ(model->endpoints().size(), found.size());
}

TEST_F(ConnectionsPaneModelTest, EndpointsAndAddableFollowTheModeAndTheStoredRows) {
    build();
    // Token mode: Cursor is installed and offered without a row.
    std::vector<ConnectionsPaneModel::Endpoint> lines = model->endpoints();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (ConnectionsPaneModel::Endpoint{Assistant::cursor, std::nullopt}));
    const ConnectionsPaneModel::Addable addable = model->addable();
    EXPECT_EQ(addable.found, std::vector<Assistant>{Assistant::cursor});
    for (Assistant missing : addable.missing) {
        EXPECT_TRUE(isOffered(missing.httpSupport()));
    }

    store(ConnectionName::assistant(Assistant::cursor), CredentialKind::oauthToken);
    lines = model->endpoints();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(lines[0].row);
    EXPECT_EQ(lines[0].row->credential, CredentialKind::oauthToken);
    EXPECT_TRUE(model->addable().found.empty());

    // Switching a line with a row off asks first; one without a row switched off does nothing.
    model->setEndpoint(lines[0], false);
    EXPECT_EQ(sheetKind(), SheetKind::revoking);
    model->dismissSheet();
    model->setEndpoint({Assistant::zed, std::nullopt}, false);
    EXPECT_EQ(sheetKind(), std::nullopt);

    model->setAuth(EndpointAuth::open);
    finishBackground();
    EXPECT_TRUE(model->endpoints().empty());
}

TEST_F(ConnectionsPaneModelTest, EveryStoredConnectionIsListedOnceInEveryModeAndRevocableThere) {
    build();
    store(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken);
    store(ConnectionName::other("Remote"), CredentialKind::oauthToken);
    for (const EndpointAuth mode : allEndpointAuths) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        model->setAuth(mode);
        finishBackground();
        model->dismissSheet();
        std::vector<std::string> listed;
        for (const ConnectionsPaneModel::Endpoint& endpoint : model->endpoints()) {
            if (endpoint.row) {
                listed.push_back(endpoint.row->name);
            }
        }
        for (const ConnectionsPane::Row& row : model->unnamedLocalRows()) {
            listed.push_back(row.name);
        }
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> counted;
        for (const ConnectionsPane::Row& row : model->pane().rows) {
            counted.push_back(row.name);
        }
        std::sort(counted.begin(), counted.end());
        EXPECT_EQ(listed, counted);
        EXPECT_EQ(model->pane().stats(ConnectionsPane::Way::local, 0, 1).front().value,
                  std::to_string(counted.size()));
    }
    // In approval mode the token's connection is revoked from its row like any other.
    ASSERT_EQ(model->endpointAuth(), EndpointAuth::approval);
    const std::vector<ConnectionsPane::Row> rows = model->unnamedLocalRows();
    const auto held = std::find_if(rows.begin(), rows.end(),
                                   [](const ConnectionsPane::Row& row) { return row.assistant.has_value(); });
    ASSERT_NE(held, rows.end());
    model->confirmRevoke(*held);
    ASSERT_EQ(sheetKind(), SheetKind::revoking);
    model->revoke(QString::fromStdString(model->sheet()->id));
    settle();
    EXPECT_EQ(model->pane().rows.size(), 1u);
    EXPECT_FALSE(model->pane().rows.front().assistant.has_value());
}

TEST_F(ConnectionsPaneModelTest, SessionsAndSecondaryLines) {
    build();
    const HTTPConnection remote = store(ConnectionName::other("Remote"), CredentialKind::oauthToken);
    sessions.opened(Instant{}, Session::Via::socket());
    sessions.opened(Instant{}, Session::Via::http(std::string(HTTPConnection::unkeyedID),
                                                  ConnectionName::other("Other assistant")));
    settle();
    EXPECT_EQ(model->directSessions().size(), 1u);
    EXPECT_EQ(model->unkeyedSessions().size(), 1u);
    ASSERT_EQ(model->unnamedLocalRows().size(), 1u);
    const ConnectionsPane::Row row = model->unnamedLocalRows()[0];
    EXPECT_EQ(model->secondaryLine(row),
              "approved by you \u00b7 Added " + mediumDate(remote.createdAt) + " \u00b7 last used never");
    const desktoptests::ListChanges rowChanges(*model->unnamedRowModel());
    const desktoptests::ListChanges directChanges(*model->directSessionModel());
    sessions.opened(Instant{}, Session::Via::http(remote.id, remote.name));
    settle();
    EXPECT_EQ(model->secondaryLine(model->unnamedLocalRows()[0]), "Connected");
    // Its row alone tells the change; the list of the bridge's sessions stays as it was.
    EXPECT_EQ(rowChanges.told(), std::vector<std::string>{"change 0-0 isConnected secondaryLine modelData"});
    EXPECT_TRUE(directChanges.told().empty());
    EXPECT_EQ(model->unnamedRowModel()->get(0).value("secondaryLine"), "Connected");
    // The bridge session and both HTTP sessions are connected now, and with a connection stored and no
    // choice made the address is on.
    EXPECT_EQ(model->pane().summaryLine(1), "Direct + address \u00b7 3 connected now");
}

TEST_F(ConnectionsPaneModelTest, SwitchesAreStoredAndTold) {
    build();
    model->setLocalAddressEnabled(true);
    EXPECT_EQ(defaults->boolForKey("connections.localAddress"), true);
    EXPECT_EQ(localChanges, 1);
    model->setAskBeforeConnect(true);
    EXPECT_EQ(defaults->boolForKey("connections.askBefore"), true);
    EXPECT_EQ(localChanges, 1);
    model->copyAddress();
    EXPECT_EQ(clipboard.text(), "http://127.0.0.1:45122/mcp");
    EXPECT_EQ(clipboard.content(), platform::Clipboard::Content::plain);
    EXPECT_TRUE(model->copiedAddress());
    model->startAdding();
    EXPECT_FALSE(model->copiedAddress());
    model->openAssistantsPane();
    EXPECT_EQ(assistantsOpened, 1);
}

TEST_F(ConnectionsPaneModelTest, ClosingTheWindowDropsTheSheetItHolds) {
    build();
    const HTTPConnection remote = store(ConnectionName::other("Zed Helper"), CredentialKind::oauthToken);
    const std::function<void()> opens[] = {
        [&] { model->confirmRevoke(model->pane().rows.at(0)); },
        [&] { model->confirmAuth(EndpointAuth::open); },
        [&] { model->openReissue(); },
        [&] { model->startAdding(); },
        [&] { model->addOther(); },
    };
    for (const auto& open : opens) {
        open();
        ASSERT_TRUE(model->hasSheet());
        const std::string shown = model->sheet()->identity();
        SCOPED_TRACE(shown);
        model->windowClosed();
        EXPECT_FALSE(model->hasSheet());
        EXPECT_FALSE(model->property("hasSheet").toBool());
        // Nothing the question asked was done.
        EXPECT_EQ(model->connections().size(), 1u);
        EXPECT_EQ(model->endpointAuth(), EndpointAuth::token);
    }
    // The invitation outlives its sheet, as Done leaves it.
    EXPECT_TRUE(model->isInviting());
    EXPECT_EQ(model->connections().at(0), remote);
}

TEST_F(ConnectionsPaneModelTest, ThePickerOffersOnlyWhatWorksInTheModeInForce) {
    build();
    struct Case {
        EndpointAuth mode;
        bool assistants;
        bool other;
    };
    const Case cases[] = {
        {EndpointAuth::token, true, false},
        {EndpointAuth::approval, true, true},
        {EndpointAuth::open, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mode)));
        model->setAuth(c.mode);
        finishBackground();
        model->startAdding();
        const ConnectionsPaneModel::Addable offered = model->addable();
        EXPECT_EQ(!offered.found.empty() || !offered.missing.empty(), c.assistants);
        EXPECT_EQ(model->addableFoundModel()->count() + model->addableMissingModel()->count() > 0,
                  c.assistants);
        EXPECT_EQ(model->property("offersOther").toBool(), c.other);
        EXPECT_EQ(model->property("pickerBody").toString().toStdString(),
                  ConnectionsPane::pickerBody(c.mode));
        // Every assistant offered is set up in this mode.
        for (const Assistant assistant : offered.found) {
            model->add(assistant);
            finishBackground();
            EXPECT_EQ(sheetKind(), SheetKind::added) << assistant.rawValue();
        }
    }
    // The sentence says before the choice what each mode allows.
    EXPECT_THAT(std::string(ConnectionsPane::pickerBody(EndpointAuth::approval)), HasSubstr("no token"));
    EXPECT_EQ(ConnectionsPane::pickerBody(EndpointAuth::token), ConnectionsPane::addSheetBody);
}

// The Assistants pane, the panel and the onboarding read the one assistants model; an assistant set up or
// revoked in the Connections pane reads the same there.
TEST_F(ConnectionsPaneModelTest, AnAssistantAddedOverTheAddressReadsSetUpInTheAssistantsModelUntilRevoked) {
    build();
    const std::unique_ptr<AssistantsStepModel> following = followingAssistants();
    AssistantsStepModel& assistants = *following;
    const Assistant claude = Assistant::claudeCode;
    ASSERT_EQ(assistants.detailState(claude), AssistantDetail::State::notInstalled());
    // Set up through the bridge first: its sentence is the assistant's line.
    assistants.setUp(claude);
    finishBackground();
    ASSERT_EQ(assistants.detailState(claude).kind, AssistantDetail::State::Case::setUp);
    ASSERT_THAT(assistants.setupSummary(claude).value_or(""), HasSubstr("Quorvel is set up in Claude Code"));

    model->startAdding();
    model->add(claude);
    finishBackground();
    ASSERT_EQ(sheetKind(), SheetKind::added)
        << model->sheetMap().toMap().value("message").toString().toStdString();
    // Without a refresh: the assistant reads set up at once, and in the panel's list of those set up.
    EXPECT_EQ(assistants.detailState(claude).kind, AssistantDetail::State::Case::setUp);
    EXPECT_EQ(assistants.setUp(), std::vector<Assistant>{claude});
    assistants.refresh();
    EXPECT_EQ(assistants.detailState(claude).kind, AssistantDetail::State::Case::setUp);

    // Revoked, it goes back to the direct way: its settings file holds the bridge's entry again in place of
    // the address, and it still reads set up.
    const std::string settings = folder.file("home/.claude.json");
    ASSERT_THAT(paneModelFileText(settings), HasSubstr(model->address()));
    model->confirmRevoke(model->pane().rows.at(0));
    EXPECT_TRUE(model->sheet()->backToDirect);
    EXPECT_THAT(model->sheetMap().toMap().value("body").toString().toStdString(),
                HasSubstr("Claude Code goes back to the direct way"));
    model->revoke(QString::fromStdString(model->sheet()->id));
    finishBackground();
    EXPECT_THAT(paneModelFileText(settings), HasSubstr(endpoint->launcher().pipePath()));
    EXPECT_THAT(paneModelFileText(settings), Not(HasSubstr(model->address())));
    EXPECT_EQ(assistants.detailState(claude).kind, AssistantDetail::State::Case::setUp);
    EXPECT_EQ(DefaultsAssistantRecord(defaults).mark(claude), AssistantSetupMark::setUp);
    // The report says what the sheet promised.
    ASSERT_EQ(sheetKind(), SheetKind::rewritten);
    EXPECT_THAT(model->sheetMap().toMap().value("body").toString().toStdString(),
                HasSubstr("Claude Code is back on the direct way: Quorvel wrote its direct entry back into "
                          "its settings."));
}

// One record of each assistant's way: Claude Code moved to "Direct" on its page stays there through the
// revoke of another assistant and the renewal of the token it brings, both panes read the move, and the
// "Use it for" switch puts it back on the address.
TEST_F(ConnectionsPaneModelTest, ADirectChoiceOutlivesTheRevokeOfAnotherAndBothPanesReadIt) {
    build();
    const std::unique_ptr<AssistantsStepModel> following = followingAssistants();
    AssistantsStepModel& assistants = *following;
    const Assistant claude = Assistant::claudeCode;
    const auto lineOn = [this](Assistant assistant) {
        for (const QVariant& line : model->endpointList()) {
            if (line.toMap().value("assistant").toString() == toQString(assistant.rawValue())) {
                return line.toMap().value("on").toBool();
            }
        }
        return false;
    };
    const auto pageWay = [&assistants, claude] {
        assistants.setOpenedAssistant(claude);
        return assistants.pagedAssistantDetail()->current;
    };
    for (const Assistant assistant : {claude, Assistant(Assistant::cursor)}) {
        model->add(assistant);
        finishBackground();
        ASSERT_EQ(sheetKind(), SheetKind::added);
    }
    const std::string settings = folder.file("home/.claude.json");
    ASSERT_THAT(paneModelFileText(settings), HasSubstr(model->address()));
    EXPECT_TRUE(lineOn(claude));
    EXPECT_EQ(pageWay(), ConnectionsPane::Way::local);

    // Its page: Direct, Set up again.
    assistants.setUp(claude, ConnectionsPane::Way::direct);
    finishBackground();
    ASSERT_THAT(paneModelFileText(settings), Not(HasSubstr(model->address())));
    EXPECT_EQ(DefaultsAssistantRecord(defaults).way(claude, model->connections()),
              ConnectionsPane::Way::direct);
    EXPECT_FALSE(lineOn(claude)) << "the Connections pane no longer lists it on the address";
    for (const QVariant& line : model->endpointList()) {
        if (line.toMap().value("assistant").toString() == toQString(claude.rawValue())) {
            EXPECT_EQ(line.toMap().value("provenance").toString(), toQString(ConnectionsPane::onDirectLine));
        }
    }
    EXPECT_EQ(pageWay(), ConnectionsPane::Way::direct);

    // Revoking Cursor renews the token; the renewal leaves Claude Code on the bridge.
    const std::string old = tokens().cached()->secret;
    for (const ConnectionsPane::Row& row : model->pane().rows) {
        if (row.assistant == Assistant::cursor) {
            model->revoke(QString::fromStdString(row.id));
        }
    }
    finishBackground();
    ASSERT_NE(tokens().cached()->secret, old);
    ASSERT_EQ(sheetKind(), SheetKind::rewritten);
    EXPECT_TRUE(model->sheet()->rewritten.empty());
    EXPECT_TRUE(model->sheet()->missed.empty());
    EXPECT_THAT(paneModelFileText(settings), HasSubstr(endpoint->launcher().pipePath()));
    EXPECT_THAT(paneModelFileText(settings), Not(HasSubstr(model->address())));
    EXPECT_EQ(DefaultsAssistantRecord(defaults).way(Assistant::cursor, model->connections()),
              ConnectionsPane::Way::direct);

    // A reissue as well.
    model->reissueToken();
    finishBackground();
    EXPECT_THAT(paneModelFileText(settings), Not(HasSubstr(model->address())));

    // Its "Use it for" switch puts it back on the address, with the token of now, on both panes.
    model->setEndpointOn(toQString(claude.rawValue()), true);
    finishBackground();
    ASSERT_EQ(sheetKind(), SheetKind::added);
    EXPECT_THAT(paneModelFileText(settings), HasSubstr(tokens().cached()->secret));
    EXPECT_TRUE(lineOn(claude));
    EXPECT_EQ(pageWay(), ConnectionsPane::Way::local);
}

// Approval mode: the page's Set up for the local address writes the bare address the page shows, opens
// the invitation so that the assistant's first connection asks, and the page then shows the address as its
// way. Nothing is recorded before that connection.
TEST_F(ConnectionsPaneModelTest, ApprovalModeSetsTheBareAddressUpAndItsFirstConnectionAsks) {
    defaults->setString("connections.auth", "approval");
    defaults->setBool("connections.localAddress", true);
    build();
    const std::unique_ptr<AssistantsStepModel> following =
        followingAssistants([this] { endpoint->endpoint()->oauth().invite(); });
    AssistantsStepModel& assistants = *following;
    assistants.setOpenedAssistant(Assistant::cursor);
    const AssistantDetail page = *assistants.pagedAssistantDetail();
    ASSERT_EQ(page.ways.size(), 2u);
    ASSERT_EQ(page.ways[1].kind, ConnectionsPane::Way::local);
    ASSERT_THAT(page.ways[1].note.value_or(""), HasSubstr("will ask to connect the first time"));

    assistants.setUp(Assistant::cursor, ConnectionsPane::Way::local);
    finishBackground();
    ASSERT_EQ(assistants.lastResult(Assistant::cursor)->kind(), AssistantSetupResult::Case::wroteConfigFile)
        << assistants.setupSummary(Assistant::cursor).value_or("");
    const std::string settings = paneModelFileText(folder.file("home/.cursor/mcp.json"));
    EXPECT_THAT(settings, HasSubstr(model->address()));
    EXPECT_THAT(settings, Not(HasSubstr("Authorization")));
    EXPECT_TRUE(endpoint->endpoint()->oauth().isInviting());
    EXPECT_TRUE(endpoint->endpoint()->keys().connections().empty());
    EXPECT_EQ(assistants.pagedAssistantDetail()->current, ConnectionsPane::Way::local);
}

// An assistant whose settings Quorvel cannot write keeps the dead token there once revoked: it no longer
// reads set up anywhere, and the sheet said so before.
TEST_F(ConnectionsPaneModelTest, AnAssistantRevokedWhereQuorvelCannotWriteNoLongerReadsSetUp) {
    build();
    AssistantsStepModel assistants(AssistantsStepModel::Parts{
        std::make_shared<AssistantLauncher>(endpoint->launcher()), defaults, queue, background, {}});
    QObject::connect(model.get(), &ConnectionsPaneModel::assistantMarksChanged, &assistants,
                     &AssistantsStepModel::reloadMarks);
    const Assistant windsurf = Assistant::windsurf;
    ASSERT_FALSE(AssistantLauncher::canPutBackOnBridge(windsurf));
    model->add(windsurf);
    finishBackground();
    ASSERT_EQ(sheetKind(), SheetKind::added)
        << model->sheetMap().toMap().value("message").toString().toStdString();
    assistants.refresh();
    model->confirmRevoke(model->pane().rows.at(0));
    EXPECT_FALSE(model->sheet()->backToDirect);
    EXPECT_THAT(model->sheetMap().toMap().value("body").toString().toStdString(),
                HasSubstr("Windsurf stops working now"));
    model->revoke(QString::fromStdString(model->sheet()->id));
    finishBackground();
    EXPECT_EQ(DefaultsAssistantRecord(defaults).mark(windsurf), std::nullopt);
    EXPECT_TRUE(assistants.handedOff().empty());
    EXPECT_EQ(assistants.setupSummary(windsurf), std::nullopt);
}

TEST_F(ConnectionsPaneModelTest, RevokingAnotherClientLeavesTheAssistantsMarks) {
    build();
    DefaultsAssistantRecord(defaults).record(AssistantSetupMark::setUp, Assistant::zed);
    store(ConnectionName::other("Zed Helper"), CredentialKind::oauthToken);
    int told = 0;
    QObject::connect(model.get(), &ConnectionsPaneModel::assistantMarksChanged, [&told] { ++told; });
    model->revoke(QString::fromStdString(model->pane().rows.at(0).id));
    finishBackground();
    EXPECT_TRUE(model->pane().rows.empty());
    EXPECT_EQ(DefaultsAssistantRecord(defaults).mark(Assistant::zed), AssistantSetupMark::setUp);
    EXPECT_EQ(told, 0);
}

// A revoke that writes nothing anywhere (no new token, no entry put back) still has its report and its log
// line, as every other revoke has: an approved client, an access key, a connection left from another mode.
TEST_F(ConnectionsPaneModelTest, ARevokeThatWritesNothingIsReportedAndLogged) {
    struct Case {
        const char* mode;
        ConnectionName name;
        CredentialKind credential;
        const char* says;
    };
    const Case cases[] = {
        {"approval", ConnectionName::other("Remote Helper"), CredentialKind::oauthToken,
         "Quorvel forgot Remote Helper's connection and closed its sessions. If it asks to connect again, "
         "Quorvel asks you first."},
        {"approval", ConnectionName::assistant(Assistant::windsurf), CredentialKind::oauthToken,
         "Quorvel forgot Windsurf's connection and closed its sessions. If it asks to connect again, Quorvel "
         "asks you first."},
        {"token", ConnectionName::other("Script"), CredentialKind::accessKey,
         "Quorvel forgot Script's connection and closed its sessions: it stops working until you add it "
         "again."},
        {"open", ConnectionName::other("Remote Helper"), CredentialKind::oauthToken,
         "Quorvel forgot Remote Helper's connection, but while anything on this computer gets in, so does "
         "Remote Helper."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.name.displayName());
        defaults->setString("connections.auth", c.mode);
        build();
        const HTTPConnection row = store(c.name, c.credential);
        model->revoke(QString::fromStdString(row.id));
        finishBackground();
        EXPECT_TRUE(model->connections().empty());
        ASSERT_EQ(sheetKind(), SheetKind::rewritten);
        const QVariantMap sheet = model->sheetMap().toMap();
        EXPECT_EQ(sheet.value("title").toString().toStdString(), c.name.displayName() + " is revoked");
        EXPECT_EQ(sheet.value("body").toString().toStdString(), c.says);
        EXPECT_FALSE(sheet.contains("warning"));
        const std::string name = c.name.displayName();
        const std::string logged = name.find(' ') == std::string::npos ? name : "\"" + name + "\"";
        EXPECT_THAT(log.text(), HasSubstr("connection revoked connection=" + logged +
                                          " credential=" + std::string(rawValue(c.credential))));
        model.reset();
        endpoint.reset();
        queue.runAll();
    }
}

// Taking an assistant off the address when no connection of it is stored (set up on the bare address) is a
// revoke like any other: its report says what became of it, and the log has its line. Quorvel writes Cursor's
// direct entry back; it knows no settings file of VS Code, whose report says the address stays there.
TEST_F(ConnectionsPaneModelTest, TakingOffAnAssistantWithoutAConnectionIsReportedAndLogged) {
    struct Case {
        Assistant assistant;
        const char* says;
    };
    const Case cases[] = {
        {Assistant::cursor, "Cursor is back on the direct way: Quorvel wrote its direct entry back into its "
                            "settings."},
        {Assistant::vsCode, "Quorvel cannot write VS Code's settings, so the address stays in them until you "
                            "take it out; Quorvel no longer counts it as set up."},
    };
    for (const Case& c : cases) {
        const std::string name(c.assistant.displayName());
        SCOPED_TRACE(name);
        defaults->setString("connections.auth", "approval");
        DefaultsAssistantRecord(defaults).setWay(c.assistant, ConnectionsPane::Way::local);
        DefaultsAssistantRecord(defaults).record(AssistantSetupMark::setUp, c.assistant);
        build();
        const QString id = QStringLiteral("assistant.") + toQString(c.assistant.rawValue());
        model->confirmRevokeRow(id);
        ASSERT_EQ(sheetKind(), SheetKind::revoking);
        model->revoke(id);
        finishBackground();
        EXPECT_EQ(DefaultsAssistantRecord(defaults).way(c.assistant, model->connections()),
                  ConnectionsPane::Way::direct);
        ASSERT_EQ(sheetKind(), SheetKind::rewritten);
        const QVariantMap sheet = model->sheetMap().toMap();
        EXPECT_EQ(sheet.value("title").toString().toStdString(), name + " is revoked");
        EXPECT_EQ((sheet.value("body").toString() + sheet.value("warning").toString()).toStdString(), c.says);
        const std::string logged = name.find(' ') == std::string::npos ? name : "\"" + name + "\"";
        EXPECT_THAT(log.text(), HasSubstr("connection revoked connection=" + logged + " credential=none"));
        model.reset();
        endpoint.reset();
        queue.runAll();
        defaults = std::make_shared<platform::InMemoryUserDefaults>();
    }
}

// The views draw the mode, the ways' pills and the figures' colours as the model decides them.
TEST_F(ConnectionsPaneModelTest, TheModePillsAndTonesAreDecidedForTheViews) {
    using Auth = ConnectionsPaneModel::Auth;
    build();
    struct Case {
        bool open;
        EndpointAuth mode;
        Auth auth;
        const char* localPill;
        RowStates::Tone localTone;
    };
    const Case cases[] = {
        {false, EndpointAuth::token, Auth::Token, "Off", RowStates::Tone::Plain},
        {true, EndpointAuth::token, Auth::Token, "Token", RowStates::Tone::Positive},
        {true, EndpointAuth::open, Auth::Open, "Open", RowStates::Tone::Alert},
        {true, EndpointAuth::approval, Auth::Approval, "Approval", RowStates::Tone::Positive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mode)) + (c.open ? " on" : " off"));
        model->setLocalAddressEnabled(c.open);
        model->setAuth(c.mode);
        finishBackground();
        EXPECT_EQ(model->property("auth").value<Auth>(), c.auth);
        const QVariantMap pills = model->paneMap().value("pills").toMap();
        EXPECT_EQ(pills.value("local").toMap().value("title").toString(), c.localPill);
        EXPECT_EQ(pills.value("local").toMap().value("tone").toInt(), int(c.localTone));
        EXPECT_EQ(pills.value("direct").toMap().value("title").toString(),
                  QString::fromUtf8(ConnectionsPane::alwaysOnTitle.data()));
        EXPECT_EQ(pills.value("direct").toMap().value("tone").toInt(), int(RowStates::Tone::Positive));
        // The third figure of the local page is the mode, in the pill's colour while the address is on.
        const QVariantList figures = model->paneMap().value("stats").toMap().value("local").toList();
        ASSERT_EQ(figures.size(), 3);
        EXPECT_EQ(figures[0].toMap().value("tone").toInt(), int(RowStates::Tone::Plain));
        EXPECT_EQ(figures[2].toMap().value("tone").toInt(),
                  int(c.mode == EndpointAuth::open ? RowStates::Tone::Alert : RowStates::Tone::Positive));
    }
}

/// The "Use it for" line of `assistant` as the views read it; empty when it is not listed.
QVariantMap endpointLine(const ConnectionsPaneModel& model, Assistant assistant) {
    for (const QVariant& line : model.endpointList()) {
        if (line.toMap().value("assistant").toString() == toQString(assistant.rawValue())) {
            return line.toMap();
        }
    }
    return {};
}

/// Makes the file no longer read as JSON, so that Quorvel leaves it alone; its text as left.
std::string breakSettings(const std::string& path) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2);
    return paneModelFileText(path);
}

// A change of mode carries the assistants on the address with it. Cursor, set up on the bare address in
// approval mode from its page, gets the token (and the row that lists it, switched on) in token mode; back in
// approval its settings are the bare entry they were, byte for byte, and its next connection may ask.
TEST_F(ConnectionsPaneModelTest, ChangesOfModeCarryTheAssistantsOnTheAddressThereAndBack) {
    defaults->setString("connections.auth", "approval");
    defaults->setBool("connections.localAddress", true);
    build();
    const std::unique_ptr<AssistantsStepModel> following = followingAssistants();
    AssistantsStepModel& assistants = *following;
    const std::string settings = folder.file("home/.cursor/mcp.json");
    assistants.setUp(Assistant::cursor, ConnectionsPane::Way::local);
    finishBackground();
    const std::string bare = paneModelFileText(settings);
    ASSERT_THAT(bare, HasSubstr(model->address()));
    ASSERT_THAT(bare, Not(HasSubstr("Authorization")));

    model->setAuth(EndpointAuth::token);
    finishBackground();
    EXPECT_EQ(sheetKind(), std::nullopt);
    EXPECT_THAT(paneModelFileText(settings), HasSubstr(tokens().cached()->secret));
    const QVariantMap line = endpointLine(*model, Assistant::cursor);
    EXPECT_TRUE(line.value("on").toBool());
    EXPECT_EQ(line.value("provenance").toString(), toQString(ConnectionsPane::setUpLine));
    ASSERT_EQ(model->connections().size(), 1u);
    EXPECT_TRUE(model->connections()[0].isEndpointToken());
    assistants.setOpenedAssistant(Assistant::cursor);
    EXPECT_EQ(assistants.pagedAssistantDetail()->current, ConnectionsPane::Way::local);
    EXPECT_EQ(assistants.setUp(), std::vector<Assistant>{Assistant::cursor});

    model->setAuth(EndpointAuth::approval);
    finishBackground();
    EXPECT_EQ(sheetKind(), std::nullopt);
    EXPECT_EQ(paneModelFileText(settings), bare);
    EXPECT_TRUE(model->isInviting());
    EXPECT_EQ(assistants.setUp(), std::vector<Assistant>{Assistant::cursor});
}

// Token to approval: each assistant on the address loses the token for the bare address; only one whose
// settings Quorvel could not change is named, and it no longer reads set up. One on the direct way is left
// alone.
TEST_F(ConnectionsPaneModelTest, LeavingTokenModeNamesOnlyThoseItCouldNotChange) {
    build();
    const std::unique_ptr<AssistantsStepModel> following = followingAssistants();
    for (const Assistant assistant : {Assistant(Assistant::claudeCode), Assistant(Assistant::cursor)}) {
        model->add(assistant);
        finishBackground();
        ASSERT_EQ(sheetKind(), SheetKind::added) << assistant.rawValue();
        model->dismissSheet();
    }
    const std::string cursorSettings = folder.file("home/.cursor/mcp.json");
    const std::string claudeSettings = folder.file("home/.claude.json");
    const std::string broken = breakSettings(claudeSettings);

    model->setAuth(EndpointAuth::approval);
    finishBackground();
    EXPECT_THAT(paneModelFileText(cursorSettings), HasSubstr(model->address()));
    EXPECT_THAT(paneModelFileText(cursorSettings), Not(HasSubstr("Authorization")));
    EXPECT_EQ(paneModelFileText(claudeSettings), broken);
    ASSERT_EQ(sheetKind(), SheetKind::rewritten);
    EXPECT_EQ(model->sheet()->missed, std::vector<std::string>{"Claude Code"});
    const QVariantMap shown = model->sheetMap().toMap();
    EXPECT_EQ(shown.value("title").toString(), QString());
    EXPECT_EQ(shown.value("warning").toString().toStdString(),
              "This mode does not take the token Claude Code was set up with, and Quorvel could not change "
              "that for you. Set it up again from the address above, or switch back.");
    EXPECT_EQ(DefaultsAssistantRecord(defaults).mark(Assistant::claudeCode), std::nullopt);
    EXPECT_EQ(following->setUp(), std::vector<Assistant>{Assistant::cursor});
}

// A renewal names who is left on the old token, singular for one, and that mark outlives a restart: the
// Assistants model no longer counts it set up and its "Use it for" line says it was not updated.
TEST_F(ConnectionsPaneModelTest, ARenewalSaysWhoKeepsTheOldTokenAndThatOutlivesARestart) {
    build();
    for (const Assistant assistant : {Assistant(Assistant::claudeCode), Assistant(Assistant::cursor)}) {
        model->add(assistant);
        finishBackground();
        model->dismissSheet();
    }
    breakSettings(folder.file("home/.claude.json"));
    model->openReissue();
    model->reissueToken();
    finishBackground();
    ASSERT_EQ(sheetKind(), SheetKind::rewritten);
    const QVariantMap shown = model->sheetMap().toMap();
    EXPECT_EQ(shown.value("title").toString(), toQString(ConnectionsPane::reissueTitle));
    EXPECT_EQ(shown.value("body").toString().toStdString(),
              "A new token is set, and Quorvel updated Cursor.");
    EXPECT_EQ(shown.value("warning").toString().toStdString(),
              "Quorvel could not update Claude Code. Open it and paste the new token in yourself.");

    build();
    EXPECT_EQ(followingAssistants()->setUp(), std::vector<Assistant>{Assistant::cursor});
    EXPECT_EQ(endpointLine(*model, Assistant::claudeCode).value("provenance").toString(),
              toQString(ConnectionsPane::notUpdatedLine));
    EXPECT_TRUE(endpointLine(*model, Assistant::claudeCode).value("on").toBool());
    EXPECT_EQ(endpointLine(*model, Assistant::cursor).value("provenance").toString(),
              toQString(ConnectionsPane::setUpLine));
}

// Approval mode: "Add…" offers the assistants and writes the bare address, as their page does, and opens
// registration so that the first connection asks.
TEST_F(ConnectionsPaneModelTest, AddInApprovalModeWritesTheBareAddress) {
    defaults->setString("connections.auth", "approval");
    build();
    const std::unique_ptr<AssistantsStepModel> following = followingAssistants();
    model->startAdding();
    ASSERT_EQ(model->addable().found, std::vector<Assistant>{Assistant::cursor});
    model->add(Assistant::cursor);
    finishBackground();
    ASSERT_EQ(sheetKind(), SheetKind::added)
        << model->sheetMap().toMap().value("message").toString().toStdString();
    const QVariantMap shown = model->sheetMap().toMap();
    EXPECT_EQ(shown.value("title").toString(), QStringLiteral("Cursor"));
    EXPECT_THAT(shown.value("summary").toString().toStdString(), HasSubstr(".cursor/mcp.json"));
    const std::string settings = paneModelFileText(folder.file("home/.cursor/mcp.json"));
    EXPECT_THAT(settings, HasSubstr(model->address()));
    EXPECT_THAT(settings, Not(HasSubstr("Authorization")));
    EXPECT_TRUE(model->connections().empty());
    EXPECT_TRUE(model->isInviting());
    EXPECT_EQ(following->setUp(), std::vector<Assistant>{Assistant::cursor});
    following->setOpenedAssistant(Assistant::cursor);
    EXPECT_EQ(following->pagedAssistantDetail()->current, ConnectionsPane::Way::local);
}

// Switching off a line with no row to revoke (set up on the address in another mode) puts the assistant
// back on the direct way.
TEST_F(ConnectionsPaneModelTest, SwitchingOffALineWithoutARowPutsItBackOnTheDirectWay) {
    build();
    const std::unique_ptr<AssistantsStepModel> following = followingAssistants();
    DefaultsAssistantRecord(defaults).setWay(Assistant::cursor, ConnectionsPane::Way::local);
    DefaultsAssistantRecord(defaults).record(AssistantSetupMark::setUp, Assistant::cursor);
    refresh();
    ASSERT_TRUE(endpointLine(*model, Assistant::cursor).value("on").toBool());
    model->setEndpointOn(QStringLiteral("cursor"), false);
    finishBackground();
    EXPECT_FALSE(endpointLine(*model, Assistant::cursor).value("on").toBool());
    EXPECT_THAT(paneModelFileText(folder.file("home/.cursor/mcp.json")),
                HasSubstr(endpoint->launcher().pipePath()));
    EXPECT_EQ(DefaultsAssistantRecord(defaults).way(Assistant::cursor, model->connections()),
              ConnectionsPane::Way::direct);
}

} // namespace
} // namespace quorvel
