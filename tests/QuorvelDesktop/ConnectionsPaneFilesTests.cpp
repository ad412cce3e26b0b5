#include "ConnectionsRealDoorFixture.h"

#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/OAuth/DefaultsOAuthInvitation.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Panes/AssistantsPaneState.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include "Support/PortHolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using FilesSheet = ConnectionsPaneModel::Sheet::Kind;

/// The pane and the assistants model over the real door, with the assistants' files read byte for byte
/// around every change: Cursor, Claude Code and Cline.
class PaneFilesTest : public desktoptests::ConnectionsRealDoorFixture {
protected:
    PaneFilesTest() { defaults->setBool("connections.localAddress", true); }

    void build() {
        ConnectionsRealDoorFixture::build();
        assistants = followingAssistants([this] { endpoint->endpoint()->oauth().invite(); });
        finishBackground();
    }
    std::string path(Assistant assistant) const {
        switch (assistant.value()) {
        case Assistant::cursor:
            return folder.file("home/.cursor/mcp.json");
        case Assistant::cline:
            return folder.file("home/.cline/data/settings/cline_mcp_settings.json");
        default:
            break;
        }
        return folder.file("home/.claude.json");
    }
    /// Every file as it is now.
    std::map<Assistant::Case, std::string> files() const {
        std::map<Assistant::Case, std::string> texts;
        for (Assistant assistant : watched) {
            texts[assistant.value()] = fileText(path(assistant));
        }
        return texts;
    }
    bool holdsBareAddress(Assistant assistant) const {
        const std::string text = fileText(path(assistant));
        return text.find(model->address()) != std::string::npos &&
               text.find("Authorization") == std::string::npos;
    }
    /// Another program takes the port: the address is switched off, the port taken, and on again.
    void takePort() {
        model->setLocalAddressEnabled(false);
        held = std::make_unique<::quorvel::testing::PortHolder>(port);
        ASSERT_TRUE(held->held());
        model->setLocalAddressEnabled(true);
        ASSERT_FALSE(realDoor->isOpen());
    }
    void choose(EndpointAuth mode) {
        model->setAuth(mode);
        finishBackground();
    }
    /// The assistant's "Use it for" line; empty when it is not listed.
    QVariantMap line(Assistant assistant) const {
        for (const QVariant& each : model->endpointList()) {
            if (each.toMap().value("assistant").toString() == toQString(assistant.rawValue())) {
                return each.toMap();
            }
        }
        return {};
    }
    /// The Added card's rows by name, with their second lines.
    std::map<std::string, std::string> added() const {
        std::map<std::string, std::string> rows;
        for (const QVariant& each : model->unnamedRowList()) {
            rows[each.toMap().value("name").toString().toStdString()] =
                each.toMap().value("provenance").toString().toStdString();
        }
        return rows;
    }
    std::string connectionOf(Assistant assistant) const {
        for (const HTTPConnection& row : model->connections()) {
            if (row.name.assistant() == assistant) {
                return row.id;
            }
        }
        return {};
    }
    std::string warning() const {
        return model->sheetMap().toMap().value("warning").toString().toStdString();
    }

    const std::vector<Assistant> watched{Assistant::cursor, Assistant::claudeCode, Assistant::cline};
    std::unique_ptr<AssistantsStepModel> assistants;
    std::unique_ptr<::quorvel::testing::PortHolder> held;
};

// Leaving approval closes the invitation it opened, with the address open or another program on its port,
// and an invitation an earlier run left open in another mode is closed at start.
TEST_F(PaneFilesTest, LeavingApprovalClosesTheInvitationItOpened) {
    struct Case {
        const char* name;
        bool portHeld;
        EndpointAuth to;
    };
    const Case cases[] = {
        {"to token", false, EndpointAuth::token},
        {"to open", false, EndpointAuth::open},
        {"to token with the port held", true, EndpointAuth::token},
    };
    defaults->setString("connections.auth", "approval");
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(EndpointAuth::approval);
        model->startAdding();
        model->addOther();
        model->dismissSheet();
        ASSERT_TRUE(model->pane().isInviting);
        if (c.portHeld) {
            takePort();
            // Waiting, but not listening at an address that did not open.
            EXPECT_EQ(model->paneMap().value("invitationBody").toString(),
                      toQString(ConnectionsPane::invitationNotOpenBody));
            EXPECT_TRUE(model->pane().isInviting);
        }
        choose(c.to);
        settle();
        EXPECT_FALSE(model->isInviting());
        EXPECT_FALSE(model->pane().isInviting);
        EXPECT_FALSE(endpoint->endpoint()->oauth().isInviting());
        EXPECT_EQ(defaults->storedBoolForKey(DefaultsOAuthInvitation::key), false);
        // Back in approval it stays closed until something opens it.
        choose(EndpointAuth::approval);
        settle();
        EXPECT_FALSE(model->pane().isInviting);
        if (held) {
            held.reset();
            model->setLocalAddressEnabled(false);
            model->setLocalAddressEnabled(true);
            ASSERT_TRUE(realDoor->isOpen());
        }
    }

    // Left open in the settings by an earlier run, in token mode: closed at the start.
    defaults->setString("connections.auth", "token");
    defaults->setBool(DefaultsOAuthInvitation::key, true);
    ConnectionsRealDoorFixture::build();
    settle();
    EXPECT_FALSE(endpoint->endpoint()->oauth().isInviting());
    EXPECT_FALSE(model->pane().isInviting);
    EXPECT_EQ(defaults->storedBoolForKey(DefaultsOAuthInvitation::key), false);
}

// Cline and Claude Code hold the bare address while another program holds the port: the changes of mode and
// Cursor's revoke write nothing into them, say what their files hold (the address without a token, never "the
// old token"), and back in approval their bare entries are set up as they are.
TEST_F(PaneFilesTest, WarningsAndMarksFollowWhatTheFilesHoldNotThePort) {
    build();
    model->add(Assistant::cursor);
    finishBackground();
    ASSERT_EQ(sheetKind(), FilesSheet::added);
    model->dismissSheet();
    choose(EndpointAuth::approval);
    for (Assistant assistant : {Assistant(Assistant::cline), Assistant(Assistant::claudeCode)}) {
        assistants->setUp(assistant, ConnectionsPane::Way::local);
        finishBackground();
    }
    for (Assistant assistant : watched) {
        ASSERT_TRUE(holdsBareAddress(assistant)) << assistant.rawValue();
    }
    takePort();
    const auto bare = files();

    choose(EndpointAuth::token);
    EXPECT_EQ(files(), bare);
    ASSERT_EQ(sheetKind(), FilesSheet::rewritten);
    EXPECT_EQ(warning(),
              ConnectionsPane::missedBody({"Cursor", "Claude Code", "Cline"}, ConnectionsPane::Held::noToken,
                                          ConnectionsPane::Rewrite::toToken, true));
    for (Assistant assistant : watched) {
        EXPECT_EQ(line(assistant).value("provenance").toString(), toQString(ConnectionsPane::notUpdatedLine));
        EXPECT_EQ(assistants->detailState(assistant).kind, AssistantDetail::State::Case::notUpdated);
    }
    model->dismissSheet();

    // Cursor's revoke issues a token written nowhere; Cursor alone goes back to the direct way.
    model->revoke(QString::fromStdString(connectionOf(Assistant::cursor)));
    finishBackground();
    ASSERT_EQ(sheetKind(), FilesSheet::rewritten);
    EXPECT_TRUE(model->sheet()->reissued);
    EXPECT_THAT(model->sheetMap().toMap().value("body").toString().toStdString(),
                HasSubstr("Cursor is back on the direct way"));
    EXPECT_EQ(warning(), ConnectionsPane::missedBody({"Claude Code", "Cline"}, ConnectionsPane::Held::noToken,
                                                     ConnectionsPane::Rewrite::reissue, true));
    EXPECT_THAT(warning(), Not(HasSubstr("old token")));
    EXPECT_THAT(fileText(path(Assistant::cursor)), HasSubstr(endpoint->launcher().pipePath()));
    EXPECT_EQ(fileText(path(Assistant::cline)), bare.at(Assistant::cline));
    EXPECT_EQ(fileText(path(Assistant::claudeCode)), bare.at(Assistant::claudeCode));
    model->dismissSheet();

    // Approval takes their bare entries as they are: nothing to report, nothing written, both set up.
    const auto beforeApproval = files();
    choose(EndpointAuth::approval);
    EXPECT_EQ(sheetKind(), std::nullopt) << warning();
    EXPECT_EQ(files(), beforeApproval);
    EXPECT_EQ(added(),
              (std::map<std::string, std::string>{
                  {"Claude Code", std::string(ConnectionsPane::onAddressLine(EndpointAuth::approval))},
                  {"Cline", std::string(ConnectionsPane::onAddressLine(EndpointAuth::approval))}}));
    for (Assistant assistant : {Assistant(Assistant::cline), Assistant(Assistant::claudeCode)}) {
        EXPECT_EQ(assistants->detailState(assistant).kind, AssistantDetail::State::Case::setUp);
        EXPECT_EQ(DefaultsAssistantRecord(defaults).mark(assistant), AssistantSetupMark::setUp);
    }
}

// An assistant's page says what its file holds now: the bridge's sentence goes once Cursor is on the address,
// and a renewal that could not reach it reads "not updated" on its page as in the Connections pane, with why.
TEST_F(PaneFilesTest, AnAssistantsPageSaysWhatItsFileHoldsNow) {
    build();
    AssistantsPaneState page;
    page.setStepModel(assistants.get());
    page.setOpenedAssistant(QStringLiteral("cursor"));
    assistants->setUp(Assistant::cursor);
    finishBackground();
    const QString bridgeSentence = page.pagedAssistantDetail().value("outcome").toString();
    ASSERT_THAT(bridgeSentence.toStdString(), HasSubstr("Cursor"));
    ASSERT_EQ(page.pagedAssistantDetail().value("currentWay").toString(), "direct");

    model->add(Assistant::cursor);
    finishBackground();
    for (EndpointAuth mode : {EndpointAuth::token, EndpointAuth::approval, EndpointAuth::token}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        choose(mode);
        const QVariantMap shown = page.pagedAssistantDetail();
        EXPECT_EQ(shown.value("currentWay").toString(), "local");
        EXPECT_FALSE(shown.contains("outcome")) << shown.value("outcome").toString().toStdString();
        EXPECT_EQ(shown.value("stateTitle").toString(), "Set up on this computer");
    }

    // A renewal with the port held leaves Cursor's old token in place: both panes say so.
    takePort();
    const std::string before = fileText(path(Assistant::cursor));
    model->openReissue();
    model->reissueToken();
    finishBackground();
    EXPECT_EQ(fileText(path(Assistant::cursor)), before);
    EXPECT_EQ(line(Assistant::cursor).value("provenance").toString(),
              toQString(ConnectionsPane::notUpdatedLine));
    const QVariantMap shown = page.pagedAssistantDetail();
    EXPECT_EQ(shown.value("state").toInt(), int(RowStates::Assistant::NotUpdated));
    EXPECT_EQ(shown.value("stateTitle").toString(), "Not updated, set it up again");
    EXPECT_EQ(shown.value("notUpdatedLine").toString().toStdString(),
              "Its settings hold a token that no longer lets it in. Set it up again for the token of now.");
    EXPECT_EQ(shown.value("actionTitle").toString(), "Set up again");
}

// Approval's Added card lists every assistant on the address, whether a connection is stored for it (kept
// from token mode) or not (set up from its page in approval), the same after a round through the other
// modes; each is revoked there back onto the direct way.
TEST_F(PaneFilesTest, ApprovalListsEveryAssistantOnTheAddressWhateverItsHistory) {
    build();
    model->add(Assistant::cursor);
    finishBackground();
    model->dismissSheet();
    choose(EndpointAuth::approval);
    assistants->setUp(Assistant::cline, ConnectionsPane::Way::local);
    finishBackground();
    const auto listed = [this] {
        std::vector<std::string> names;
        for (const auto& [name, provenance] : added()) {
            names.push_back(name);
        }
        return names;
    };
    const std::vector<std::string> both{"Cline", "Cursor"};
    EXPECT_EQ(listed(), both);
    for (EndpointAuth mode : {EndpointAuth::token, EndpointAuth::open, EndpointAuth::approval}) {
        choose(mode);
    }
    EXPECT_EQ(listed(), both);

    // Revoked from the card, Cline is back on the direct way.
    QString clineLine;
    for (const QVariant& row : model->unnamedRowList()) {
        if (row.toMap().value("name") == "Cline") {
            clineLine = row.toMap().value("id").toString();
        }
    }
    model->confirmRevokeRow(clineLine);
    ASSERT_EQ(sheetKind(), FilesSheet::revoking);
    EXPECT_THAT(model->sheetMap().toMap().value("body").toString().toStdString(),
                HasSubstr("Cline goes back to the direct way"));
    model->revoke(QString::fromStdString(model->sheet()->id));
    finishBackground();
    EXPECT_THAT(fileText(path(Assistant::cline)), HasSubstr(endpoint->launcher().pipePath()));
    EXPECT_EQ(listed(), std::vector<std::string>{"Cursor"});
}

/// One revoke of Cursor's token connection: the mode and the port, what the question says, and what is done.
struct RevokeQuestionCase {
    const char* name;
    EndpointAuth mode;
    bool portHeld;
    const char* says;
    bool newToken;
};

void PrintTo(const RevokeQuestionCase& c, std::ostream* out) {
    *out << c.name;
}

class RevokeQuestionTest : public PaneFilesTest, public ::testing::WithParamInterface<RevokeQuestionCase> {};

// Every revoke question says what revoking will do in the mode in force, and the report says what was: a new
// token written into Claude Code only where the address is open, none outside token mode.
TEST_P(RevokeQuestionTest, SaysWhatWillBeDoneAndTheReportWhatWas) {
    const RevokeQuestionCase& c = GetParam();
    build();
    for (Assistant assistant : {Assistant(Assistant::cursor), Assistant(Assistant::claudeCode)}) {
        model->add(assistant);
        finishBackground();
        model->dismissSheet();
    }
    choose(c.mode);
    if (c.portHeld) {
        takePort();
    }
    const std::string claudeBefore = fileText(path(Assistant::claudeCode));
    const std::optional<std::string> tokenBefore =
        tokens().cached() ? std::optional(tokens().cached()->secret) : std::nullopt;
    for (const ConnectionsPane::Row& row : model->pane().rows) {
        if (row.assistant == Assistant::cursor) {
            model->confirmRevoke(row);
        }
    }
    const std::string question = model->sheetMap().toMap().value("body").toString().toStdString();
    EXPECT_THAT(question, HasSubstr("Cursor goes back to the direct way"));
    EXPECT_THAT(question, HasSubstr(c.says));
    if (!c.newToken) {
        EXPECT_THAT(question, Not(HasSubstr("token")));
    }

    model->revoke(QString::fromStdString(model->sheet()->id));
    finishBackground();
    ASSERT_EQ(sheetKind(), FilesSheet::rewritten);
    EXPECT_EQ(model->sheet()->reissued, c.newToken);
    const std::optional<std::string> tokenAfter =
        tokens().cached() ? std::optional(tokens().cached()->secret) : std::nullopt;
    EXPECT_EQ(tokenAfter != tokenBefore, c.newToken);
    EXPECT_THAT(model->sheetMap().toMap().value("body").toString().toStdString(),
                HasSubstr("Cursor is back on the direct way"));
    EXPECT_THAT(fileText(path(Assistant::cursor)), HasSubstr(endpoint->launcher().pipePath()));
    const bool claudeWritten = c.newToken && !c.portHeld;
    EXPECT_EQ(fileText(path(Assistant::claudeCode)) != claudeBefore, claudeWritten);
    if (claudeWritten) {
        EXPECT_THAT(fileText(path(Assistant::claudeCode)), HasSubstr(*tokenAfter));
    }
}

const RevokeQuestionCase revokeQuestionCases[] = {
    {"TokenAddressOpen", EndpointAuth::token, false, "puts it into the settings of every other assistant",
     true},
    {"TokenPortHeld", EndpointAuth::token, true, "writes the new one nowhere", true},
    {"Approval", EndpointAuth::approval, false, "Nothing else changes", false},
    {"Open", EndpointAuth::open, false, "Nothing else changes", false},
};

INSTANTIATE_TEST_SUITE_P(Modes, RevokeQuestionTest, ::testing::ValuesIn(revokeQuestionCases),
                         [](const ::testing::TestParamInfo<RevokeQuestionCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace quorvel
