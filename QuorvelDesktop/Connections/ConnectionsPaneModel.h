#pragma once

#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/Assistants/AssistantHolding.h"
#include "QuorvelCore/Assistants/AssistantSetupResult.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelDesktop/Views/AssistantFiles.h"
#include "QuorvelDesktop/Views/BackgroundWork.h"
#include "QuorvelDesktop/Views/PropertySignals.h"
#include "QuorvelDesktop/Views/QtText.h"
#include "QuorvelDesktop/Views/RowListModel.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvel {

class AccessKeyRegistry;
class EndpointTokenStore;
class MainQueue;
class OAuthAuthorizationServer;
class SessionRegistry;

namespace platform {
class Clipboard;
class UserDefaults;
} // namespace platform

/// The state behind the settings window's Connections pane: the stored connections and live sessions (kept
/// current by the registries' observers once the endpoint exists), the door's failure, the invitation, the
/// three switches (local address, who gets in, ask before connecting), the token as shown, and the one sheet
/// over the pane; and what the user's actions do to them. Main thread only, Qt Core only.
///
/// QML reads the properties (each fixed text as its own, the lists as list models, the pane and the sheet as
/// maps) and acts through the invokable methods; `changed` tells that anything changed.
class ConnectionsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the Connections pane's model")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString waysInTitle READ waysInTitle CONSTANT)
    Q_PROPERTY(QString alwaysOnTitle READ alwaysOnTitle CONSTANT)
    Q_PROPERTY(QString offTitle READ offTitle CONSTANT)
    Q_PROPERTY(QString setUpAssistantTitle READ setUpAssistantTitle CONSTANT)
    Q_PROPERTY(QString directPledge READ directPledge CONSTANT)
    Q_PROPERTY(QString usingNowTitle READ usingNowTitle CONSTANT)
    Q_PROPERTY(QString nothingToConfigure READ nothingToConfigure CONSTANT)
    Q_PROPERTY(QString directEmptyBody READ directEmptyBody CONSTANT)
    Q_PROPERTY(QString localOffBody READ localOffBody CONSTANT)
    Q_PROPERTY(QString endpointTitle READ endpointTitle CONSTANT)
    Q_PROPERTY(QString thisMacOnly READ thisMacOnly CONSTANT)
    Q_PROPERTY(QString copyTitle READ copyTitle CONSTANT)
    Q_PROPERTY(QString copiedTitle READ copiedTitle CONSTANT)
    Q_PROPERTY(QString authTitle READ authTitle CONSTANT)
    Q_PROPERTY(QString tokenTitle READ tokenTitle CONSTANT)
    Q_PROPERTY(QString tokenBody READ tokenBody CONSTANT)
    Q_PROPERTY(QString revealTitle READ revealTitle CONSTANT)
    Q_PROPERTY(QString hideTitle READ hideTitle CONSTANT)
    Q_PROPERTY(QString reissueTitle READ reissueTitle CONSTANT)
    Q_PROPERTY(QString openNoTokenBody READ openNoTokenBody CONSTANT)
    Q_PROPERTY(QString approvalNoTokenBody READ approvalNoTokenBody CONSTANT)
    Q_PROPERTY(QString useItForTitle READ useItForTitle CONSTANT)
    Q_PROPERTY(QString useItForNote READ useItForNote CONSTANT)
    Q_PROPERTY(QString addTitle READ addTitle CONSTANT)
    Q_PROPERTY(QString addBody READ addBody CONSTANT)
    Q_PROPERTY(QString addedTitle READ addedTitle CONSTANT)
    Q_PROPERTY(QString emptyBody READ emptyBody CONSTANT)
    Q_PROPERTY(QString unkeyedTitle READ unkeyedTitle CONSTANT)
    Q_PROPERTY(QString unkeyedEmptyBody READ unkeyedEmptyBody CONSTANT)
    Q_PROPERTY(QString askBeforeTitle READ askBeforeTitle CONSTANT)
    Q_PROPERTY(QString askBeforeBody READ askBeforeBody CONSTANT)
    Q_PROPERTY(QString invitationTitle READ invitationTitle CONSTANT)
    Q_PROPERTY(QString invitationBody READ invitationBody CONSTANT)
    Q_PROPERTY(QString invitationCancelTitle READ invitationCancelTitle CONSTANT)
    Q_PROPERTY(QString connectedTitle READ connectedTitle CONSTANT)
    Q_PROPERTY(QString nameNotCheckedTag READ nameNotCheckedTag CONSTANT)
    Q_PROPERTY(QString nameNotCheckedHelp READ nameNotCheckedHelp CONSTANT)
    Q_PROPERTY(QString revokeTitle READ revokeTitle CONSTANT)
    Q_PROPERTY(QString addSheetTitle READ addSheetTitle CONSTANT)
    Q_PROPERTY(QString addSheetBody READ addSheetBody CONSTANT)
    Q_PROPERTY(QString addSheetCancel READ addSheetCancel CONSTANT)
    /// What the picker says of the mode in force; it offers only what works in that mode.
    Q_PROPERTY(QString pickerBody READ pickerBody NOTIFY pickerBodyChanged)
    Q_PROPERTY(bool offersOther READ offersOther NOTIFY offersOtherChanged)
    Q_PROPERTY(QString otherTitle READ otherTitle CONSTANT)
    Q_PROPERTY(QString otherBody READ otherBody CONSTANT)
    Q_PROPERTY(QString addressLabel READ addressLabel CONSTANT)
    Q_PROPERTY(QString doneTitle READ doneTitle CONSTANT)
    Q_PROPERTY(QString reissueQuestion READ reissueQuestion CONSTANT)
    Q_PROPERTY(QString reissueBody READ reissueBody CONSTANT)
    Q_PROPERTY(QString reissueConfirm READ reissueConfirm CONSTANT)
    Q_PROPERTY(QString reissueCancel READ reissueCancel CONSTANT)
    Q_PROPERTY(QString openDoorTitle READ openDoorTitle CONSTANT)
    Q_PROPERTY(QString openDoorBody READ openDoorBody CONSTANT)
    Q_PROPERTY(QString openDoorConfirm READ openDoorConfirm CONSTANT)
    Q_PROPERTY(QString openDoorCancel READ openDoorCancel CONSTANT)
    Q_PROPERTY(QString missingHeader READ missingHeader CONSTANT)
    /// Per mode of who gets in (by raw value): "title", "symbol", "body" and, where it applies,
    /// "useItForUnavailable".
    Q_PROPERTY(QVariantMap modes READ modes CONSTANT)
    /// Per way in (by raw value): "title", "symbol", "body".
    Q_PROPERTY(QVariantMap ways READ ways CONSTANT)
    Q_PROPERTY(QVariantMap pane READ paneMap NOTIFY paneChanged)
    Q_PROPERTY(quorvel::RowListModel* directSessions READ directSessionModel CONSTANT)
    Q_PROPERTY(quorvel::RowListModel* unkeyedSessions READ unkeyedSessionModel CONSTANT)
    Q_PROPERTY(quorvel::RowListModel* endpoints READ endpointModel CONSTANT)
    Q_PROPERTY(quorvel::RowListModel* unnamedLocalRows READ unnamedRowModel CONSTANT)
    Q_PROPERTY(quorvel::RowListModel* addableFound READ addableFoundModel CONSTANT)
    Q_PROPERTY(quorvel::RowListModel* addableMissing READ addableMissingModel CONSTANT)
    Q_PROPERTY(QVariant sheet READ sheetMap NOTIFY sheetChanged)
    Q_PROPERTY(bool hasSheet READ hasSheet NOTIFY hasSheetChanged)
    Q_PROPERTY(quorvel::ConnectionsPaneModel::SheetKind sheetKind READ sheetKind NOTIFY sheetKindChanged)
    Q_PROPERTY(QString tokenText READ tokenQString NOTIFY tokenTextChanged)
    Q_PROPERTY(bool isTokenRevealed READ isTokenRevealed WRITE setTokenRevealed NOTIFY isTokenRevealedChanged)
    Q_PROPERTY(bool localAddressEnabled READ localAddressEnabled WRITE setLocalAddressEnabled NOTIFY
                   localAddressEnabledChanged)
    Q_PROPERTY(
        bool askBeforeConnect READ askBeforeConnect WRITE setAskBeforeConnect NOTIFY askBeforeConnectChanged)
    Q_PROPERTY(QString endpointAuth READ endpointAuthName NOTIFY endpointAuthChanged)
    /// Who gets in, as the views compare it.
    Q_PROPERTY(quorvel::ConnectionsPaneModel::Auth auth READ authCase NOTIFY authChanged)
    Q_PROPERTY(bool copiedAddress READ copiedAddress NOTIFY copiedAddressChanged)
    Q_PROPERTY(bool copiedToken READ copiedToken NOTIFY copiedTokenChanged)
    Q_PROPERTY(QString address READ addressQString CONSTANT)
    Q_PROPERTY(QString adding READ addingName NOTIFY addingChanged)
    Q_PROPERTY(bool rewriting READ isRewriting NOTIFY rewritingChanged)

public:
    /// What the model reads its state from; each gives nothing while the endpoint does not exist.
    struct Sources {
        std::function<AccessKeyRegistry*()> keys;
        std::function<SessionRegistry*()> sessions;
        std::function<std::optional<std::string>()> doorFailure;
        std::function<OAuthAuthorizationServer*()> oauth;
    };

    /// What revoking did beyond removing the rows: a reissued token, and the rewrite of the other assistants
    /// that follows it, to run off the main thread.
    struct Revoked {
        bool reissued = false;
        std::function<AssistantLauncher::RewriteOutcome()> rewrite;
    };

    /// A fresh try at a door that did not open: `open` runs off the main thread and says whether the door
    /// opened; `opened`, on the main thread after it did, lets the endpoint take the open door in. Empty
    /// where there is nothing to try.
    struct DoorRetry {
        std::function<bool()> open;
        std::function<void()> opened;
    };

    /// What the application sets each time it shows the settings window. Each may be empty.
    struct Callbacks {
        std::function<void()> openAssistants;
        /// After the local-address switch changed.
        std::function<void()> onLocalAddressChanged;
        /// After a change of mode or a new token.
        std::function<void()> onAuthChanged;
        /// The endpoint token's store; none while the endpoint does not exist.
        std::function<EndpointTokenStore*()> endpointToken;
        /// Revokes through the endpoint (an endpoint-token row reissues the token); without it the registry
        /// revokes the rows alone.
        std::function<Revoked(std::string_view id)> revoke;
        /// Opens the door for a setup or an invitation about to hand its address out; why it did not open.
        std::function<std::optional<std::string>()> openDoor;
        /// After an assistant on the address with no connection stored was taken off it: logged as every
        /// revoke is.
        std::function<void(Assistant)> tookOff;
        /// The door's fresh try, for a refresh that finds it failed with the address on.
        std::function<DoorRetry()> retryDoor;
    };

    /// One assistant's line among those that use the local address.
    struct Endpoint {
        Assistant assistant;
        std::optional<ConnectionsPane::Row> row;
        bool operator==(const Endpoint&) const = default;
    };

    struct Addable {
        std::vector<Assistant> found;
        std::vector<Assistant> missing;
        bool operator==(const Addable&) const = default;
    };

    /// Who gets in, as the views compare it.
    enum class Auth { Open, Token, Approval };
    Q_ENUM(Auth)

    /// What the sheet over the pane shows.
    enum class SheetKind { added, refused, revoking, rewritten, picking, inviting, openingDoor, reissuing };
    Q_ENUM(SheetKind)

    /// The sheet over the pane.
    struct Sheet {
        using Kind = SheetKind;
        Kind kind = Kind::picking;
        /// `added`, `refused`.
        std::optional<Assistant> assistant;
        std::optional<AddedConnection> added;
        /// `added`: the endpoint token its configuration holds, shown masked unless `revealed`.
        std::string secret;
        bool revealed = false;
        /// `added` without a connection: the bare address written (approval mode).
        std::optional<AssistantSetupResult> addressSetUp;
        /// `refused`, `revoking`: what it says; `rewritten` after a revoke nothing else reports: what the
        /// revoke did.
        std::string message;
        /// `revoking`: the connection's id, or `assistantLinePrefix` and the assistant's identifier for an
        /// assistant on the address with no connection stored; what revoking it does is `message`.
        std::string id;
        std::string name;
        CredentialKind credential = CredentialKind::accessKey;
        /// The assistant that holds it goes back to the direct way once it is revoked.
        bool backToDirect = false;
        /// `rewritten`: the display names rewritten and missed.
        bool reissued = false;
        /// The name of the connection whose revoke the report follows; empty after a reissue or a mode
        /// change.
        std::string revoked;
        /// The mode a change of mode went to.
        std::optional<ConnectionsPane::EndpointAuth> mode;
        std::vector<std::string> rewritten;
        std::vector<std::string> missed;
        /// What the file of each of `missed` holds, in the same order.
        std::vector<ConnectionsPane::Held> held;
        /// Missed because the local address was not open.
        bool doorClosed = false;
        /// `rewritten` after a revoke: the display names whose direct entry was written back, and those
        /// whose entry could not be.
        std::vector<std::string> backOnDirect;
        std::vector<std::string> notBackOnDirect;

        static Sheet of(Kind kind) { return Sheet{kind}; }
        /// Tells one sheet from the next.
        std::string identity() const;
        bool operator==(const Sheet&) const = default;
    };

    /// The id of the line of an assistant on the address with no connection stored, before its identifier.
    static constexpr std::string_view assistantLinePrefix = "assistant.";

    /// `files`: what the assistants' files hold, shared with the other models that show assistants; one of
    /// its own when none is given.
    ConnectionsPaneModel(AssistantLauncher launcher, Sources sources,
                         std::shared_ptr<platform::UserDefaults> defaults, MainQueue& mainQueue,
                         platform::Clipboard& clipboard, BackgroundWork& background,
                         std::shared_ptr<AssistantFiles> files = nullptr, QObject* parent = nullptr);
    ~ConnectionsPaneModel() override;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

    // State.
    ConnectionsPane pane() const;
    std::vector<Endpoint> endpoints() const;
    /// Where the assistant stands: what its file holds, else the record of its mark and way, in the mode in
    /// force.
    AssistantStanding standing(Assistant assistant) const;
    /// Whether the endpoint's switch shows it on the address: it stands there.
    bool isOn(const Endpoint& endpoint) const;
    /// The line under the endpoint's name: where it stands, else its row's origin.
    std::string provenance(const Endpoint& endpoint) const;
    Addable addable() const;
    std::vector<Session> directSessions() const;
    std::vector<Session> unkeyedSessions() const;
    /// The stored connections the Added card lists: those of other clients in token mode (the assistants' are
    /// lines of their own there), every one in the other modes.
    std::vector<ConnectionsPane::Row> unnamedLocalRows() const;
    /// Outside token mode, the assistants that stand on the address with no connection stored, which the
    /// Added card lists after the connections, in catalogue order.
    std::vector<Assistant> addressOnlyAssistants() const;
    std::string secondaryLine(const ConnectionsPane::Row& row) const;
    /// What the assistants' files hold, as last read.
    const AssistantFiles& files() const { return *files_; }
    std::optional<std::string> tokenText() const;
    const std::vector<HTTPConnection>& connections() const { return connections_; }
    const std::optional<std::string>& failure() const { return failure_; }
    bool isInviting() const { return isInviting_; }
    const std::optional<Sheet>& sheet() const { return sheet_; }
    bool hasSheet() const { return sheet_.has_value(); }
    /// The kind of the sheet shown; `picking` without one.
    SheetKind sheetKind() const { return sheet_ ? sheet_->kind : SheetKind::picking; }
    void setSheet(std::optional<Sheet> sheet);
    bool isTokenRevealed() const { return isTokenRevealed_; }
    void setTokenRevealed(bool revealed);
    ConnectionsPane::EndpointAuth endpointAuth() const { return endpointAuth_; }
    bool copiedAddress() const { return copiedAddress_; }
    /// The revealed token was copied; until it is hidden.
    bool copiedToken() const { return copiedToken_; }
    bool askBefore() const { return askBefore_; }
    /// The assistant being set up over HTTP right now.
    std::optional<Assistant> adding() const { return adding_; }
    const std::string& address() const { return address_; }
    /// The assistants' configurations are being rewritten with a new token or mode; a reissue, a change of
    /// mode or a revoke pressed meanwhile does nothing.
    bool isRewriting() const { return rewriting_; }

    /// Re-reads the registries and the preferences, masks the token, and the first time both registries exist
    /// registers the observers (once). Which assistants are installed is looked up on the background work and
    /// shown when it is known; until then the lists keep the last answer. A door that did not open while the
    /// address is on is tried again on the background work (once at a time): the program that held its port
    /// may be gone; the pane follows when the try is done.
    Q_INVOKABLE void refresh();

    // Operations.
    bool localAddressEnabled() const { return localOpen_; }
    void setLocalAddressEnabled(bool on);
    bool askBeforeConnect() const { return askBefore_; }
    void setAskBeforeConnect(bool on);
    Q_INVOKABLE void startAdding();
    /// Sets the assistant up over HTTP off the main thread; the `added` or `refused` sheet follows.
    void add(Assistant assistant);
    Q_INVOKABLE void addOther();
    Q_INVOKABLE void stopWaiting();
    void setEndpoint(const Endpoint& endpoint, bool on);
    void confirmRevoke(const ConnectionsPane::Row& row);
    Q_INVOKABLE void revoke(const QString& id);
    void confirmAuth(ConnectionsPane::EndpointAuth mode);
    void setAuth(ConnectionsPane::EndpointAuth mode);
    Q_INVOKABLE void reissueToken();
    Q_INVOKABLE void copyToken();
    Q_INVOKABLE void copyAddress();
    /// The window closed: its sheet is dropped unanswered and a revealed token is masked again.
    Q_INVOKABLE void windowClosed();

    // What the views read and call.
    static QString title() { return toQString(ConnectionsPane::title); }
    static QString subtitle() { return toQString(ConnectionsPane::subtitle); }
    static QString waysInTitle() { return toQString(ConnectionsPane::waysInTitle); }
    static QString alwaysOnTitle() { return toQString(ConnectionsPane::alwaysOnTitle); }
    static QString offTitle() { return toQString(ConnectionsPane::offTitle); }
    static QString setUpAssistantTitle() { return toQString(ConnectionsPane::setUpAssistantTitle); }
    static QString directPledge() { return toQString(ConnectionsPane::directPledge); }
    static QString usingNowTitle() { return toQString(ConnectionsPane::usingNowTitle); }
    static QString nothingToConfigure() { return toQString(ConnectionsPane::nothingToConfigure); }
    static QString directEmptyBody() { return toQString(ConnectionsPane::directEmptyBody); }
    static QString localOffBody() { return toQString(ConnectionsPane::localOffBody); }
    static QString endpointTitle() { return toQString(ConnectionsPane::endpointTitle); }
    static QString thisMacOnly() { return toQString(ConnectionsPane::thisMacOnly); }
    static QString copyTitle() { return toQString(ConnectionsPane::copyTitle); }
    static QString copiedTitle() { return toQString(ConnectionsPane::copiedTitle); }
    static QString authTitle() { return toQString(ConnectionsPane::authTitle); }
    static QString tokenTitle() { return toQString(ConnectionsPane::tokenTitle); }
    static QString tokenBody() { return toQString(ConnectionsPane::tokenBody); }
    static QString revealTitle() { return toQString(ConnectionsPane::revealTitle); }
    static QString hideTitle() { return toQString(ConnectionsPane::hideTitle); }
    static QString reissueTitle() { return toQString(ConnectionsPane::reissueTitle); }
    static QString openNoTokenBody() { return toQString(ConnectionsPane::openNoTokenBody); }
    static QString approvalNoTokenBody() { return toQString(ConnectionsPane::approvalNoTokenBody); }
    static QString useItForTitle() { return toQString(ConnectionsPane::useItForTitle); }
    static QString useItForNote() { return toQString(ConnectionsPane::useItForNote); }
    static QString addTitle() { return toQString(ConnectionsPane::addTitle); }
    static QString addBody() { return toQString(ConnectionsPane::addBody); }
    static QString addedTitle() { return toQString(ConnectionsPane::addedTitle); }
    static QString emptyBody() { return toQString(ConnectionsPane::emptyBody); }
    static QString unkeyedTitle() { return toQString(ConnectionsPane::unkeyedTitle); }
    static QString unkeyedEmptyBody() { return toQString(ConnectionsPane::unkeyedEmptyBody); }
    static QString askBeforeTitle() { return toQString(ConnectionsPane::askBeforeTitle); }
    static QString askBeforeBody() { return toQString(ConnectionsPane::askBeforeBody); }
    static QString invitationTitle() { return toQString(ConnectionsPane::invitationTitle); }
    static QString invitationBody() { return toQString(ConnectionsPane::invitationBody); }
    static QString invitationCancelTitle() { return toQString(ConnectionsPane::invitationCancelTitle); }
    static QString connectedTitle() { return toQString(ConnectionsPane::connectedTitle); }
    static QString nameNotCheckedTag() { return toQString(ConnectionsPane::nameNotCheckedTag); }
    static QString nameNotCheckedHelp() { return toQString(ConnectionsPane::nameNotCheckedHelp); }
    static QString revokeTitle() { return toQString(ConnectionsPane::revokeTitle); }
    static QString addSheetTitle() { return toQString(ConnectionsPane::addSheetTitle); }
    static QString addSheetBody() { return toQString(ConnectionsPane::addSheetBody); }
    static QString addSheetCancel() { return toQString(ConnectionsPane::addSheetCancel); }
    QString pickerBody() const { return toQString(ConnectionsPane::pickerBody(endpointAuth_)); }
    bool offersOther() const { return ConnectionsPane::offersOther(endpointAuth_); }
    static QString otherTitle() { return toQString(ConnectionsPane::otherTitle); }
    static QString otherBody() { return toQString(ConnectionsPane::otherBody); }
    static QString addressLabel() { return toQString(ConnectionsPane::addressLabel); }
    static QString doneTitle() { return toQString(ConnectionsPane::doneTitle); }
    static QString reissueQuestion() { return toQString(ConnectionsPane::reissueQuestion); }
    static QString reissueBody() { return toQString(ConnectionsPane::reissueBody); }
    static QString reissueConfirm() { return toQString(ConnectionsPane::reissueConfirm); }
    static QString reissueCancel() { return toQString(ConnectionsPane::reissueCancel); }
    static QString openDoorTitle() { return toQString(ConnectionsPane::openDoorTitle); }
    static QString openDoorBody() { return toQString(ConnectionsPane::openDoorBody); }
    static QString openDoorConfirm() { return toQString(ConnectionsPane::openDoorConfirm); }
    static QString openDoorCancel() { return toQString(ConnectionsPane::openDoorCancel); }
    static QString missingHeader();
    static QVariantMap modes();
    static QVariantMap ways();
    QVariantMap paneMap() const;
    RowListModel* directSessionModel() const { return directSessionModel_; }
    RowListModel* unkeyedSessionModel() const { return unkeyedSessionModel_; }
    RowListModel* endpointModel() const { return endpointModel_; }
    RowListModel* unnamedRowModel() const { return unnamedRowModel_; }
    QVariantList directSessionList() const;
    QVariantList unkeyedSessionList() const;
    QVariantList endpointList() const;
    QVariantList unnamedRowList() const;
    /// The assistants offered for "Add…", each as "assistant" and "name": those found installed at the last
    /// `refresh`, and the others; none in a mode that sets no assistant up.
    RowListModel* addableFoundModel() const { return addableFoundModel_; }
    RowListModel* addableMissingModel() const { return addableMissingModel_; }
    QVariant sheetMap() const;
    QString tokenQString() const;
    QString endpointAuthName() const;
    Auth authCase() const;
    QString addressQString() const { return QString::fromStdString(address_); }
    QString addingName() const;
    Q_INVOKABLE void addAssistant(const QString& assistant);
    Q_INVOKABLE void setEndpointOn(const QString& assistant, bool on);
    Q_INVOKABLE void confirmRevokeRow(const QString& id);
    Q_INVOKABLE void confirmAuthMode(const QString& mode);
    Q_INVOKABLE void setAuthMode(const QString& mode);
    Q_INVOKABLE void openReissue();
    Q_INVOKABLE void dismissSheet();
    /// Shows the token in the added sheet's configuration, or masks it again.
    Q_INVOKABLE void revealSheetToken(bool revealed);
    /// Copies the added sheet's configuration, token and all, as a secret.
    Q_INVOKABLE void copySnippet();
    Q_INVOKABLE void openAssistantsPane();

signals:
    /// Anything changed; told after the properties' own signals.
    void changed();
    void paneChanged();
    void sheetChanged();
    void hasSheetChanged();
    void sheetKindChanged();
    void tokenTextChanged();
    void isTokenRevealedChanged();
    void localAddressEnabledChanged();
    void askBeforeConnectChanged();
    void endpointAuthChanged();
    void authChanged();
    void copiedAddressChanged();
    void copiedTokenChanged();
    void addingChanged();
    void rewritingChanged();
    /// An assistant's setup mark was written or removed: set up over the address, or its connection revoked.
    void assistantMarksChanged();
    void pickerBodyChanged();
    void offersOtherChanged();

private:
    /// After every change of state: the lists follow, then each changed property's signal, then `changed`.
    void notify();
    /// Runs `rewrite` on the background work, then reads what every assistant's file holds; on the main
    /// thread the assistants' marks follow the outcome and `base` (reissued, revoked, mode) is the report's.
    void rewriteInBackground(std::function<AssistantLauncher::RewriteOutcome()> rewrite, Sheet base);
    /// The revoke question for the row, saying what revoking it does in the mode in force.
    Sheet revokingSheet(const ConnectionsPane::Row& row) const;
    /// The same for an assistant on the address with no connection stored.
    Sheet takingOffSheet(Assistant assistant) const;
    /// Takes it off the address: back on the direct way where Quorvel can write its settings; reported and
    /// logged as every revoke is.
    void takeOff(Assistant assistant);
    /// Starts `work` on the background work, then reads what every assistant's file holds with `launcher`
    /// (its token the endpoint token of then); `done` gets the work's result on the main thread once what
    /// was read is taken.
    template <typename Work, typename Done> void runReading(AssistantLauncher launcher, Work work, Done done);
    /// Each assistant rewritten is set up on the address; each missed no longer reads set up.
    void markRewrite(const AssistantLauncher::RewriteOutcome& outcome);
    /// Writes the bridge's entry back into the assistant's settings, off the main thread, and reports it;
    /// `revoked`: after the revoke of its connection.
    void putBack(Assistant assistant, bool revoked);
    /// The door's failure as the endpoint says it now.
    std::optional<std::string> doorFailure() const;
    /// Tries the door that did not open again, off the main thread.
    void retryDoor();
    /// A launcher for work off the main thread: the token and the registry read now.
    AssistantLauncher launcherForWork() const;
    void setRewriting(bool rewriting);
    /// Writes the bare address into the assistant (no token to write in this mode); the `added` or `refused`
    /// sheet follows.
    void addAddress(Assistant assistant);
    /// Marks the assistant set up as a setup through the bridge would, on the way given.
    void remember(Assistant assistant, const AssistantSetupResult& result, ConnectionsPane::Way way);
    /// Before "Add…" hands the address out: the local address switched on, as its sheet says, and the door
    /// opened; why it did not open.
    std::optional<std::string> openDoorForAdding();
    void report(const AssistantLauncher::RewriteOutcome& outcome, Sheet base);
    /// Tells in the revoke's report that `assistant`'s direct entry was written back (`written`) or not.
    void reportPutBack(Assistant assistant, bool written, bool revoked);
    EndpointTokenStore* tokenStore() const;
    std::string day(Instant at) const;
    QVariantMap rowMap(const ConnectionsPane::Row& row) const;
    QVariantMap sessionMap(const Session& session) const;

    AssistantLauncher launcher_;
    Sources sources_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    MainQueue& mainQueue_;
    platform::Clipboard& clipboard_;
    BackgroundWork& background_;
    Callbacks callbacks_;
    std::string address_;

    std::vector<HTTPConnection> connections_;
    std::vector<Session> liveSessions_;
    std::optional<std::string> failure_;
    bool isInviting_ = false;
    bool copiedAddress_ = false;
    bool copiedToken_ = false;
    std::optional<Sheet> sheet_;
    bool tracking_ = false;
    bool localOpen_ = false;
    ConnectionsPane::EndpointAuth endpointAuth_ = defaultEndpointAuth;
    bool askBefore_ = false;
    bool isTokenRevealed_ = false;
    std::optional<Assistant> adding_;
    bool rewriting_ = false;
    /// A fresh try at the door runs.
    bool retryingDoor_ = false;
    /// Direct entries written back (or not) while the revoke's rewrite still runs; its report tells them.
    std::vector<std::string> heldBackOnDirect_;
    std::vector<std::string> heldNotBackOnDirect_;
    /// The assistants offered over HTTP that the last look, started by `refresh`, found installed.
    std::unordered_set<Assistant> installed_;
    std::shared_ptr<AssistantFiles> files_;
    /// The number of the last look started, so that an earlier one finishing later changes nothing.
    std::uint64_t installedLook_ = 0;
    RowListModel* directSessionModel_;
    RowListModel* unkeyedSessionModel_;
    RowListModel* endpointModel_;
    RowListModel* unnamedRowModel_;
    RowListModel* addableFoundModel_;
    RowListModel* addableMissingModel_;
    PropertySignals propertySignals_{*this};
};

template <typename Work, typename Done>
void ConnectionsPaneModel::runReading(AssistantLauncher launcher, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    runThen(
        background_, mainQueue_, this,
        [launcher = std::move(launcher), work = std::move(work), order = files_->order()]() mutable {
            Result result = work();
            AssistantFiles::Read read =
                AssistantFiles::read(order, [&launcher] { return launcher.holdings(); });
            return std::pair<Result, AssistantFiles::Read>(std::move(result), std::move(read));
        },
        [this, done = std::move(done)](std::pair<Result, AssistantFiles::Read> both) mutable {
            files_->take(std::move(both.second));
            done(std::move(both.first));
        });
}

} // namespace quorvel
