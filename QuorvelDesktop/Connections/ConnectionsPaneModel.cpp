#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"

#include "Platform/Desktop/Clipboard.h"
#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelApp/Connections/EndpointTokenStore.h"
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"
#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelCore/Support/MediumDate.h"
#include "QuorvelDesktop/Views/BackgroundWork.h"
#include "QuorvelDesktop/Views/QtText.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quorvel {

namespace {

constexpr const char* localAddressKey = "connections.localAddress";
constexpr const char* askBeforeKey = "connections.askBefore";

QVariantList addableEntries(const std::vector<Assistant>& assistants) {
    QVariantList list;
    for (Assistant assistant : assistants) {
        list << QVariantMap{{"assistant", toQString(assistant.rawValue())},
                            {"name", toQString(assistant.displayName())}};
    }
    return list;
}

std::vector<std::string> names(const std::vector<Assistant>& assistants) {
    std::vector<std::string> out;
    out.reserve(assistants.size());
    for (Assistant assistant : assistants) {
        out.emplace_back(assistant.displayName());
    }
    return out;
}

QStringList qlist(const std::vector<std::string>& texts) {
    QStringList out;
    for (const std::string& text : texts) {
        out << QString::fromStdString(text);
    }
    return out;
}

std::string_view sheetKindName(ConnectionsPaneModel::Sheet::Kind kind) {
    using Kind = ConnectionsPaneModel::Sheet::Kind;
    switch (kind) {
    case Kind::added:
        return "added";
    case Kind::refused:
        return "refused";
    case Kind::revoking:
        return "revoking";
    case Kind::rewritten:
        return "rewritten";
    case Kind::picking:
        return "picking";
    case Kind::inviting:
        return "inviting";
    case Kind::openingDoor:
        return "openingDoor";
    case Kind::reissuing:
        return "reissuing";
    }
    return "picking";
}

/// What the report says a missed assistant's file holds.
ConnectionsPane::Held held(const AssistantHolding& holding) {
    switch (holding.kind) {
    case AssistantHolding::Case::token:
        return ConnectionsPane::Held::oldToken;
    case AssistantHolding::Case::bareAddress:
        return ConnectionsPane::Held::noToken;
    default:
        break;
    }
    return ConnectionsPane::Held::other;
}

/// The warning for those a rewrite missed: one sentence for all when something was tried and failed, else one
/// for each kind of thing their files still hold.
std::string missedWarning(const ConnectionsPaneModel::Sheet& sheet, ConnectionsPane::EndpointAuth mode) {
    using P = ConnectionsPane;
    const P::Rewrite rewrite = sheet.reissued                   ? P::Rewrite::reissue
                               : mode == P::EndpointAuth::token ? P::Rewrite::toToken
                                                                : P::Rewrite::toBareAddress;
    if (!sheet.doorClosed) {
        return P::missedBody(sheet.missed, P::Held::other, rewrite, false);
    }
    std::string warning;
    for (P::Held kind : {P::Held::oldToken, P::Held::noToken, P::Held::other}) {
        std::vector<std::string> group;
        for (std::size_t at = 0; at < sheet.missed.size(); ++at) {
            if (at < sheet.held.size() ? sheet.held[at] == kind : kind == P::Held::other) {
                group.push_back(sheet.missed[at]);
            }
        }
        if (!group.empty()) {
            warning += (warning.empty() ? "" : "\n\n") + P::missedBody(group, kind, rewrite, true);
        }
    }
    return warning;
}

RowStates::Tone tone(ConnectionsPane::Stat::Tone tone) {
    switch (tone) {
    case ConnectionsPane::Stat::Tone::positive:
        return RowStates::Tone::Positive;
    case ConnectionsPane::Stat::Tone::attention:
        return RowStates::Tone::Alert;
    case ConnectionsPane::Stat::Tone::plain:
        break;
    }
    return RowStates::Tone::Plain;
}

} // namespace

std::string ConnectionsPaneModel::Sheet::identity() const {
    switch (kind) {
    case Kind::added:
        return "added." + std::string(assistant ? assistant->rawValue() : "");
    case Kind::refused:
        return "refused." + std::string(assistant ? assistant->rawValue() : "");
    case Kind::revoking:
        return "revoking." + id;
    case Kind::inviting:
        return "other";
    default:
        return std::string(sheetKindName(kind));
    }
}

ConnectionsPaneModel::ConnectionsPaneModel(AssistantLauncher launcher, Sources sources,
                                           std::shared_ptr<platform::UserDefaults> defaults,
                                           MainQueue& mainQueue, platform::Clipboard& clipboard,
                                           BackgroundWork& background, std::shared_ptr<AssistantFiles> files,
                                           QObject* parent)
    : QObject(parent)
    , launcher_(std::move(launcher))
    , sources_(std::move(sources))
    , defaults_(std::move(defaults))
    , mainQueue_(mainQueue)
    , clipboard_(clipboard)
    , background_(background)
    , address_(launcher_.httpURL())
    , directSessionModel_(new RowListModel("id", {"id", "assistant", "label"}, this))
    , unkeyedSessionModel_(new RowListModel("id", {"id", "assistant", "label"}, this))
    , endpointModel_(new RowListModel("assistant", {"assistant", "name", "provenance", "on"}, this))
    , unnamedRowModel_(new RowListModel("id",
                                        {"id", "assistant", "name", "nameChecked", "isConnected",
                                         "credential", "provenance", "secondaryLine"},
                                        this))
    , addableFoundModel_(new RowListModel("assistant", {"assistant", "name"}, this))
    , addableMissingModel_(new RowListModel("assistant", {"assistant", "name"}, this)) {
    files_ = files ? std::move(files) : std::make_shared<AssistantFiles>();
    // What the files hold decides the marks, the lines and the Added card.
    connect(files_.get(), &AssistantFiles::changed, this, &ConnectionsPaneModel::notify);
    const DefaultsConnectionPreferences preferences(defaults_);
    // The connections are not read yet.
    localOpen_ = preferences.localAddressEnabled(false);
    endpointAuth_ = preferences.auth();
    askBefore_ = preferences.askBeforeConnect();
    propertySignals_.start();
}

void ConnectionsPaneModel::notify() {
    directSessionModel_->setRows(directSessionList());
    unkeyedSessionModel_->setRows(unkeyedSessionList());
    endpointModel_->setRows(endpointList());
    unnamedRowModel_->setRows(unnamedRowList());
    const Addable lists = addable();
    addableFoundModel_->setRows(addableEntries(lists.found));
    addableMissingModel_->setRows(addableEntries(lists.missing));
    propertySignals_.update();
    emit changed();
}

ConnectionsPaneModel::~ConnectionsPaneModel() = default;

std::optional<std::string> ConnectionsPaneModel::doorFailure() const {
    return sources_.doorFailure ? sources_.doorFailure() : std::nullopt;
}

EndpointTokenStore* ConnectionsPaneModel::tokenStore() const {
    return callbacks_.endpointToken ? callbacks_.endpointToken() : nullptr;
}

std::string ConnectionsPaneModel::day(Instant at) const {
    return mediumDate(at);
}

// State.

ConnectionsPane ConnectionsPaneModel::pane() const {
    return ConnectionsPane::make(connections_, liveSessions_, address_, failure_, isInviting_, localOpen_,
                                 endpointAuth_);
}

ConnectionsPaneModel::Addable ConnectionsPaneModel::addable() const {
    std::unordered_set<Assistant> taken;
    for (const HTTPConnection& connection : connections_) {
        if (const auto assistant = connection.name.assistant()) {
            taken.insert(*assistant);
        }
    }
    Addable addable;
    // Outside token mode there is no token to write, so no assistant of the catalogue can be set up.
    if (!ConnectionsPane::offersAssistants(endpointAuth_)) {
        return addable;
    }
    for (Assistant assistant : Assistant::allCases()) {
        if (!isOffered(assistant.httpSupport()) || taken.contains(assistant)) {
            continue;
        }
        (installed_.contains(assistant) ? addable.found : addable.missing).push_back(assistant);
    }
    return addable;
}

std::vector<ConnectionsPaneModel::Endpoint> ConnectionsPaneModel::endpoints() const {
    std::vector<Endpoint> lines;
    if (endpointAuth_ != EndpointAuth::token) {
        return lines;
    }
    std::unordered_set<Assistant> listed;
    for (const ConnectionsPane::Row& row : pane().rowsOn(ConnectionsPane::Way::local)) {
        if (row.assistant) {
            lines.push_back({*row.assistant, row});
            listed.insert(*row.assistant);
        }
    }
    // Then, in catalogue order, those found on this computer and those that stand on the address without a
    // row (set up there in another mode).
    for (Assistant assistant : Assistant::allCases()) {
        if (!isOffered(assistant.httpSupport()) || listed.contains(assistant)) {
            continue;
        }
        if (installed_.contains(assistant) || standing(assistant).isOnAddress()) {
            lines.push_back({assistant, std::nullopt});
        }
    }
    return lines;
}

AssistantStanding ConnectionsPaneModel::standing(Assistant assistant) const {
    const DefaultsAssistantRecord record(defaults_);
    return AssistantStanding::of(files_->of(assistant),
                                 {record.way(assistant, connections_),
                                  record.storedWay(assistant).has_value(), record.mark(assistant)},
                                 endpointAuth_);
}

std::vector<Assistant> ConnectionsPaneModel::addressOnlyAssistants() const {
    std::vector<Assistant> out;
    if (endpointAuth_ == EndpointAuth::token) {
        return out;
    }
    std::unordered_set<Assistant> stored;
    for (const HTTPConnection& connection : connections_) {
        if (const auto assistant = connection.name.assistant()) {
            stored.insert(*assistant);
        }
    }
    for (Assistant assistant : Assistant::allCases()) {
        if (isOffered(assistant.httpSupport()) && !stored.contains(assistant) &&
            standing(assistant).isOnAddress()) {
            out.push_back(assistant);
        }
    }
    return out;
}

std::vector<Session> ConnectionsPaneModel::directSessions() const {
    std::vector<Session> out;
    std::copy_if(liveSessions_.begin(), liveSessions_.end(), std::back_inserter(out),
                 [](const Session& session) { return !session.via.isHTTP(); });
    return out;
}

std::vector<Session> ConnectionsPaneModel::unkeyedSessions() const {
    std::vector<Session> out;
    std::copy_if(liveSessions_.begin(), liveSessions_.end(), std::back_inserter(out),
                 [](const Session& session) {
                     return session.via.connection() == std::string(HTTPConnection::unkeyedID);
                 });
    return out;
}

std::vector<ConnectionsPane::Row> ConnectionsPaneModel::unnamedLocalRows() const {
    std::vector<ConnectionsPane::Row> out;
    // Outside token mode no endpoint row lists an assistant's connection, so it is listed here with the
    // others, where it can be revoked.
    const bool assistantsListed = endpointAuth_ == EndpointAuth::token;
    for (const ConnectionsPane::Row& row : pane().rowsOn(ConnectionsPane::Way::local)) {
        if (!row.assistant || !assistantsListed) {
            out.push_back(row);
        }
    }
    return out;
}

std::string ConnectionsPaneModel::secondaryLine(const ConnectionsPane::Row& row) const {
    if (row.isConnected) {
        return std::string(ConnectionsPane::connectedTitle);
    }
    const std::optional<std::string> lastUsed =
        row.lastUsedAt ? std::optional<std::string>(day(*row.lastUsedAt)) : std::nullopt;
    // An assistant's connection says first what its settings make of it now.
    const bool stale = row.assistant && standing(*row.assistant).kind == AssistantStanding::Case::notUpdated;
    return std::string(stale ? ConnectionsPane::notUpdatedLine : row.provenance()) + " \u00b7 " +
           ConnectionsPane::addedLine(day(row.createdAt), lastUsed);
}

std::optional<std::string> ConnectionsPaneModel::tokenText() const {
    if (endpointAuth_ != EndpointAuth::token) {
        return std::nullopt;
    }
    const EndpointTokenStore* store = tokenStore();
    if (!store || !store->cached()) {
        return std::nullopt;
    }
    return isTokenRevealed_ ? store->cached()->secret : EndpointToken::masked();
}

void ConnectionsPaneModel::setSheet(std::optional<Sheet> sheet) {
    sheet_ = std::move(sheet);
    notify();
}

void ConnectionsPaneModel::setTokenRevealed(bool revealed) {
    isTokenRevealed_ = revealed;
    copiedToken_ = false;
    notify();
}

void ConnectionsPaneModel::refresh() {
    AccessKeyRegistry* keys = sources_.keys ? sources_.keys() : nullptr;
    SessionRegistry* sessions = sources_.sessions ? sources_.sessions() : nullptr;
    OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr;
    connections_ = keys ? keys->connections() : std::vector<HTTPConnection>{};
    liveSessions_ = sessions ? sessions->sessions() : std::vector<Session>{};
    failure_ = doorFailure();
    isInviting_ = oauth && oauth->isInviting();
    const DefaultsConnectionPreferences preferences(defaults_);
    localOpen_ = preferences.localAddressEnabled(!connections_.empty());
    endpointAuth_ = preferences.auth();
    askBefore_ = preferences.askBeforeConnect();
    isTokenRevealed_ = false;
    // The file probes behind the addable assistants and what the assistants' files hold, once a refresh
    // rather than on every read, and never on the interface's thread.
    const AssistantLauncher launcher = launcherForWork();
    runReading(
        launcher,
        [launcher] {
            std::unordered_set<Assistant> installed;
            for (Assistant assistant : Assistant::allCases()) {
                if (isOffered(assistant.httpSupport()) && launcher.isInstalled(assistant)) {
                    installed.insert(assistant);
                }
            }
            return installed;
        },
        [this, look = ++installedLook_](std::unordered_set<Assistant> installed) {
            if (look == installedLook_) {
                installed_ = std::move(installed);
                notify();
            }
        });
    if (!tracking_ && keys && sessions) {
        tracking_ = true;
        // The registries outlive the model and tell their observers on the main queue.
        keys->subscribe(guardedBy(this, [this](const std::vector<HTTPConnection>& rows) {
            connections_ = rows;
            failure_ = doorFailure();
            // Without a stored choice the address is on exactly while something is stored for it.
            localOpen_ = DefaultsConnectionPreferences(defaults_).localAddressEnabled(!connections_.empty());
            notify();
        }));
        sessions->subscribe(guardedBy(this, [this](const std::vector<Session>& list) {
            liveSessions_ = list;
            notify();
        }));
        if (oauth) {
            oauth->observe(guardedBy(this, [this](bool inviting) {
                isInviting_ = inviting;
                // The endpoint matches its door to an opened or closed invitation before this is told.
                failure_ = doorFailure();
                if (!inviting && sheet_ && sheet_->kind == Sheet::Kind::inviting) {
                    sheet_.reset();
                }
                notify();
            }));
        }
    }
    notify();
}

// Operations.

void ConnectionsPaneModel::setLocalAddressEnabled(bool on) {
    localOpen_ = on;
    defaults_->setBool(localAddressKey, on);
    notify();
    if (callbacks_.onLocalAddressChanged) {
        callbacks_.onLocalAddressChanged();
    }
    // The door opened, closed or failed just now: the pane shows which.
    failure_ = doorFailure();
    notify();
}

void ConnectionsPaneModel::setAskBeforeConnect(bool on) {
    askBefore_ = on;
    defaults_->setBool(askBeforeKey, on);
    notify();
}

void ConnectionsPaneModel::startAdding() {
    copiedAddress_ = false;
    setSheet(Sheet::of(Sheet::Kind::picking));
}

std::optional<std::string> ConnectionsPaneModel::openDoorForAdding() {
    if (defaults_->storedBoolForKey(localAddressKey) == false) {
        localOpen_ = true;
        defaults_->setBool(localAddressKey, true);
    }
    if (!callbacks_.openDoor) {
        return std::nullopt;
    }
    const std::optional<std::string> failure = callbacks_.openDoor();
    failure_ = doorFailure();
    notify();
    return failure;
}

void ConnectionsPaneModel::add(Assistant assistant) {
    if (adding_) {
        return;
    }
    // Neither the address nor the token goes into an assistant while another program may answer there.
    if (const std::optional<std::string> failure = openDoorForAdding()) {
        Sheet sheet{Sheet::Kind::refused};
        sheet.assistant = assistant;
        sheet.message = ConnectionsPane::doorNotOpenRefusal(assistant.displayName(), failure);
        setSheet(std::move(sheet));
        return;
    }
    adding_ = assistant;
    notify();
    if (endpointAuth_ != EndpointAuth::token) {
        addAddress(assistant);
        return;
    }
    // The token is read here, on the main thread; the setup runs its commands elsewhere.
    const AssistantLauncher launcher = launcherForWork();
    runReading(
        launcher, [launcher, assistant] { return launcher.setUpOverHTTP(assistant); },
        [this, assistant](const AssistantHTTPSetupResult& result) {
            adding_.reset();
            Sheet sheet;
            sheet.assistant = assistant;
            if (result.isAdded()) {
                sheet.kind = Sheet::Kind::added;
                sheet.added = result.addedConnection();
                remember(assistant, sheet.added->result, ConnectionsPane::Way::local);
            } else {
                sheet.kind = Sheet::Kind::refused;
                sheet.message = result.summary(assistant, launcher_.displayHome());
                // A door opened for this setup alone closes again by the rule.
                if (callbacks_.onLocalAddressChanged) {
                    callbacks_.onLocalAddressChanged();
                }
                failure_ = doorFailure();
            }
            setSheet(std::move(sheet));
        });
}

void ConnectionsPaneModel::addAddress(Assistant assistant) {
    // No token to write: the bare address, as the Assistants page writes it in this mode.
    const AssistantLauncher launcher = launcherForWork();
    runReading(
        launcher, [launcher, assistant] { return launcher.setUpAddress(assistant); },
        [this, assistant](const AssistantSetupResult& result) {
            adding_.reset();
            Sheet sheet;
            sheet.assistant = assistant;
            if (result.mark()) {
                sheet.kind = Sheet::Kind::added;
                sheet.addressSetUp = result;
                remember(assistant, result, ConnectionsPane::Way::local);
                // No connection is stored for it, so the address stays on by the switch, as the picker said.
                localOpen_ = true;
                defaults_->setBool(localAddressKey, true);
                // Its first connection asks the person: registration opens for it.
                if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr;
                    oauth && endpointAuth_ == EndpointAuth::approval) {
                    oauth->invite();
                    isInviting_ = true;
                }
            } else {
                sheet.kind = Sheet::Kind::refused;
                sheet.message = AssistantHTTPSetupResult::refused(result.reason())
                                    .summary(assistant, launcher_.displayHome());
                if (callbacks_.onLocalAddressChanged) {
                    callbacks_.onLocalAddressChanged();
                }
                failure_ = doorFailure();
            }
            setSheet(std::move(sheet));
        });
}

void ConnectionsPaneModel::remember(Assistant assistant, const AssistantSetupResult& result,
                                    ConnectionsPane::Way way) {
    // The same marks as a setup through the bridge: the entry is Quorvel's one entry in the assistant.
    if (const std::optional<AssistantSetupMark> mark = result.mark()) {
        DefaultsAssistantRecord record(defaults_);
        record.record(*mark, assistant);
        record.setWay(assistant, way);
        emit assistantMarksChanged();
    }
}

void ConnectionsPaneModel::addOther() {
    copiedAddress_ = false;
    if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr) {
        // No invitation to an address that another program may answer.
        if (const std::optional<std::string> failure = openDoorForAdding()) {
            Sheet sheet{Sheet::Kind::refused};
            sheet.message = ConnectionsPane::noAddressBody(failure);
            setSheet(std::move(sheet));
            return;
        }
        oauth->invite();
        isInviting_ = true;
        setSheet(Sheet::of(Sheet::Kind::inviting));
        return;
    }
    // The endpoint could not be made: its own sentence says why, here where the person is.
    failure_ = doorFailure().value_or(ConnectionsPane::noAddressBody(std::nullopt));
    setSheet(std::nullopt);
}

void ConnectionsPaneModel::stopWaiting() {
    sheet_.reset();
    if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr) {
        oauth->cancelInvitation();
    }
    isInviting_ = false;
    notify();
}

void ConnectionsPaneModel::setEndpoint(const Endpoint& endpoint, bool on) {
    if (on) {
        add(endpoint.assistant);
    } else if (endpoint.row) {
        setSheet(revokingSheet(*endpoint.row));
    } else if (isOn(endpoint)) {
        // Set up on the address with nothing stored to revoke: it goes back to the direct way.
        DefaultsAssistantRecord(defaults_).setWay(endpoint.assistant, ConnectionsPane::Way::direct);
        notify();
        putBack(endpoint.assistant, false);
    }
}

void ConnectionsPaneModel::confirmRevoke(const ConnectionsPane::Row& row) {
    setSheet(revokingSheet(row));
}

ConnectionsPaneModel::Sheet ConnectionsPaneModel::revokingSheet(const ConnectionsPane::Row& row) const {
    Sheet sheet{Sheet::Kind::revoking};
    sheet.id = row.id;
    sheet.name = row.name;
    sheet.credential = row.credential;
    sheet.backToDirect = row.assistant && AssistantLauncher::canPutBackOnBridge(*row.assistant);
    // Revoking the token's row issues a new token only where there is one to replace.
    const EndpointTokenStore* store = tokenStore();
    const bool reissues = row.credential == CredentialKind::endpointToken &&
                          endpointAuth_ == EndpointAuth::token && store && store->cached();
    sheet.message = ConnectionsPane::revokeBody({row.name, row.credential, endpointAuth_, sheet.backToDirect,
                                                 reissues, pane().isServing(ConnectionsPane::Way::local)});
    return sheet;
}

ConnectionsPaneModel::Sheet ConnectionsPaneModel::takingOffSheet(Assistant assistant) const {
    Sheet sheet{Sheet::Kind::revoking};
    sheet.id = std::string(assistantLinePrefix) + std::string(assistant.rawValue());
    sheet.name = assistant.displayName();
    sheet.backToDirect = AssistantLauncher::canPutBackOnBridge(assistant);
    sheet.message = ConnectionsPane::takeOffBody(sheet.name, sheet.backToDirect);
    return sheet;
}

void ConnectionsPaneModel::takeOff(Assistant assistant) {
    DefaultsAssistantRecord(defaults_).setWay(assistant, ConnectionsPane::Way::direct);
    notify();
    putBack(assistant, true);
}

void ConnectionsPaneModel::revoke(const QString& qid) {
    if (rewriting_) {
        return;
    }
    const std::string id = qid.toStdString();
    setSheet(std::nullopt);
    if (id.starts_with(assistantLinePrefix)) {
        if (const auto assistant = Assistant::fromRawValue(id.substr(assistantLinePrefix.size()))) {
            takeOff(*assistant);
        }
        return;
    }
    AccessKeyRegistry* keys = sources_.keys ? sources_.keys() : nullptr;
    if (!keys) {
        return;
    }
    // The assistant that held it goes back to the direct way where Quorvel knows its settings file; one
    // that held the token anywhere else keeps it there, where it no longer lets it in: it is no longer set
    // up.
    std::optional<Assistant> holder;
    std::optional<Assistant> backToDirect;
    for (const HTTPConnection& connection : connections_) {
        const std::optional<Assistant> named = connection.name.assistant();
        if (connection.id != id || !named) {
            continue;
        }
        if (AssistantLauncher::canPutBackOnBridge(*named)) {
            backToDirect = named;
        } else if (connection.isEndpointToken()) {
            holder = named;
        }
    }
    // The renewal this revoke may start reads the ways: the revoked assistant is off the address first.
    DefaultsAssistantRecord record(defaults_);
    const std::optional<Assistant> named = holder ? holder : backToDirect;
    const std::optional<ConnectionsPane::Way> before =
        named ? std::optional(record.way(*named, connections_)) : std::nullopt;
    Sheet base{Sheet::Kind::rewritten};
    for (const HTTPConnection& connection : connections_) {
        if (connection.id == id) {
            base.revoked = connection.name.displayName();
        }
    }
    if (named) {
        record.setWay(*named, ConnectionsPane::Way::direct);
    }
    try {
        if (callbacks_.revoke) {
            Revoked revoked = callbacks_.revoke(id);
            base.reissued = revoked.reissued;
            if (revoked.reissued && revoked.rewrite) {
                rewriteInBackground(std::move(revoked.rewrite), base);
            } else if (revoked.reissued) {
                report({}, base);
            }
        } else {
            keys->revoke(id);
        }
    } catch (const std::exception& error) {
        if (named) {
            record.setWay(*named, *before);
        }
        failure_ = error.what();
        notify();
        return;
    }
    if (holder) {
        record.forget(*holder);
        emit assistantMarksChanged();
    }
    if (backToDirect) {
        putBack(*backToDirect, true);
    }
}

void ConnectionsPaneModel::putBack(Assistant assistant, bool revoked) {
    if (!AssistantLauncher::canPutBackOnBridge(assistant)) {
        // Quorvel knows no file of it: what it holds is no longer Quorvel's setup.
        DefaultsAssistantRecord(defaults_).forget(assistant);
        emit assistantMarksChanged();
        return;
    }
    const AssistantLauncher launcher = launcherForWork();
    runReading(
        launcher, [launcher, assistant] { return launcher.putBackOnBridge(assistant); },
        [this, assistant, revoked](const AssistantSetupResult& result) {
            if (result.mark()) {
                remember(assistant, result, ConnectionsPane::Way::direct);
            } else {
                // Its settings still hold the address, which no longer lets it in.
                DefaultsAssistantRecord(defaults_).forget(assistant);
                emit assistantMarksChanged();
            }
            reportPutBack(assistant, result.mark().has_value(), revoked);
        });
}

void ConnectionsPaneModel::confirmAuth(ConnectionsPane::EndpointAuth mode) {
    if (mode == EndpointAuth::open) {
        setSheet(Sheet::of(Sheet::Kind::openingDoor));
        return;
    }
    setAuth(mode);
}

void ConnectionsPaneModel::setAuth(ConnectionsPane::EndpointAuth mode) {
    if (rewriting_) {
        return;
    }
    const EndpointAuth previous = endpointAuth_;
    endpointAuth_ = mode;
    DefaultsConnectionPreferences(defaults_).setAuth(mode);
    if (EndpointTokenStore* store = tokenStore()) {
        if (mode == EndpointAuth::token) {
            store->ensure();
        } else {
            store->clear();
        }
    }
    isTokenRevealed_ = false;
    if (callbacks_.onAuthChanged) {
        callbacks_.onAuthChanged();
    }
    // Leaving approval closed the invitation it opened.
    if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr) {
        isInviting_ = oauth->isInviting();
    }
    sheet_.reset();
    notify();
    if (mode != previous && mode != EndpointAuth::open) {
        // Token: the token into each assistant on the address; approval: the bare address in place of a
        // token that no longer lets it in.
        Sheet base{Sheet::Kind::rewritten};
        base.mode = mode;
        rewriteInBackground([launcher = launcherForWork()] { return launcher.rewriteHTTPConfigurations(); },
                            base);
    }
}

void ConnectionsPaneModel::reissueToken() {
    if (rewriting_) {
        return;
    }
    EndpointTokenStore* store = tokenStore();
    if (!store) {
        // Without a store there is nothing to reissue; the reason is the endpoint's failure.
        failure_ = doorFailure();
        setSheet(std::nullopt);
        return;
    }
    store->reissue();
    isTokenRevealed_ = false;
    if (callbacks_.onAuthChanged) {
        callbacks_.onAuthChanged();
    }
    // The question stays up, busy, until the assistants have the new token.
    notify();
    Sheet base{Sheet::Kind::rewritten};
    base.reissued = true;
    rewriteInBackground([launcher = launcherForWork()] { return launcher.rewriteHTTPConfigurations(); },
                        base);
}

AssistantLauncher ConnectionsPaneModel::launcherForWork() const {
    std::optional<AccessKey> key;
    if (const EndpointTokenStore* store = tokenStore(); store && store->cached()) {
        key = AccessKey{store->cached()->secret};
    }
    return launcher_.withEndpointKey(std::move(key))
        .withAccessKeys(sources_.keys ? sources_.keys() : nullptr);
}

void ConnectionsPaneModel::setRewriting(bool rewriting) {
    if (rewriting_ != rewriting) {
        rewriting_ = rewriting;
        notify();
    }
}

void ConnectionsPaneModel::rewriteInBackground(std::function<AssistantLauncher::RewriteOutcome()> rewrite,
                                               Sheet base) {
    setRewriting(true);
    runReading(launcherForWork(), std::move(rewrite),
               [this, base = std::move(base)](const AssistantLauncher::RewriteOutcome& outcome) {
                   setRewriting(false);
                   markRewrite(outcome);
                   if (base.reissued && sheet_ && sheet_->kind == Sheet::Kind::reissuing) {
                       sheet_.reset();
                   }
                   // Those given the bare address ask for themselves on their next connection.
                   if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr;
                       oauth && base.mode == EndpointAuth::approval &&
                       endpointAuth_ == EndpointAuth::approval && !outcome.rewritten.empty()) {
                       oauth->invite();
                       isInviting_ = true;
                   }
                   report(outcome, base);
                   notify();
               });
}

void ConnectionsPaneModel::markRewrite(const AssistantLauncher::RewriteOutcome& outcome) {
    if (outcome.rewritten.empty() && outcome.kept.empty() && outcome.failed.empty()) {
        return;
    }
    DefaultsAssistantRecord record(defaults_);
    // Those whose files held what was to be written already are as set up as those written.
    for (const auto* set : {&outcome.rewritten, &outcome.kept}) {
        for (Assistant assistant : *set) {
            record.record(AssistantSetupMark::setUp, assistant);
            record.setWay(assistant, ConnectionsPane::Way::local);
        }
    }
    // What Quorvel wrote into these no longer lets them in; the way stays, so the next rewrite tries again.
    for (Assistant assistant : outcome.failed) {
        record.forget(assistant);
    }
    emit assistantMarksChanged();
}

void ConnectionsPaneModel::report(const AssistantLauncher::RewriteOutcome& outcome, Sheet base) {
    std::vector<std::string> backOnDirect = std::exchange(heldBackOnDirect_, {});
    std::vector<std::string> notBackOnDirect = std::exchange(heldNotBackOnDirect_, {});
    if (!base.reissued && outcome.failed.empty() && backOnDirect.empty() && notBackOnDirect.empty()) {
        return;
    }
    Sheet sheet = std::move(base);
    sheet.kind = Sheet::Kind::rewritten;
    sheet.rewritten = names(outcome.rewritten);
    sheet.missed = names(outcome.failed);
    for (Assistant assistant : outcome.failed) {
        sheet.held.push_back(held(outcome.holdings.of(assistant)));
    }
    sheet.doorClosed = outcome.doorClosed.has_value();
    sheet.backOnDirect = std::move(backOnDirect);
    sheet.notBackOnDirect = std::move(notBackOnDirect);
    setSheet(std::move(sheet));
}

void ConnectionsPaneModel::reportPutBack(Assistant assistant, bool written, bool revoked) {
    const std::string name(assistant.displayName());
    if (sheet_ && sheet_->kind == Sheet::Kind::rewritten) {
        // The revoke's report is up: it tells this too.
        Sheet sheet = *sheet_;
        (written ? sheet.backOnDirect : sheet.notBackOnDirect).push_back(name);
        setSheet(std::move(sheet));
    } else if (rewriting_) {
        (written ? heldBackOnDirect_ : heldNotBackOnDirect_).push_back(name);
    } else if (!sheet_) {
        Sheet sheet{Sheet::Kind::rewritten};
        if (revoked) {
            sheet.revoked = name;
        }
        (written ? sheet.backOnDirect : sheet.notBackOnDirect).push_back(name);
        setSheet(std::move(sheet));
    }
    // With another sheet up, the person has moved on; the assistant's page tells where it stands.
}

void ConnectionsPaneModel::copyToken() {
    const EndpointTokenStore* store = tokenStore();
    if (endpointAuth_ != EndpointAuth::token || !store || !store->cached()) {
        return;
    }
    clipboard_.copy(store->cached()->secret, platform::Clipboard::Content::secret);
    copiedToken_ = true;
    notify();
}

void ConnectionsPaneModel::copyAddress() {
    clipboard_.copy(address_, platform::Clipboard::Content::plain);
    copiedAddress_ = true;
    notify();
}

void ConnectionsPaneModel::windowClosed() {
    // The window's questions go with it: none is answered, none is asked again when it opens. An
    // invitation stays open, as the sheet's Done leaves it.
    sheet_.reset();
    isTokenRevealed_ = false;
    copiedToken_ = false;
    notify();
}

// What the views read and call.

QString ConnectionsPaneModel::missingHeader() {
    return toQString(OnboardingCopy::assistantsMissingHeader);
}

QVariantMap ConnectionsPaneModel::modes() {
    using P = ConnectionsPane;
    QVariantMap modes;
    for (EndpointAuth mode : allEndpointAuths) {
        QVariantMap entry{{"title", toQString(P::modeTitle(mode))},
                          {"symbol", toQString(P::modeSymbol(mode))},
                          {"body", toQString(P::modeBody(mode))}};
        if (const auto unavailable = P::useItForUnavailable(mode)) {
            entry.insert("useItForUnavailable", toQString(*unavailable));
        }
        modes.insert(toQString(rawValue(mode)), entry);
    }
    return modes;
}

QVariantMap ConnectionsPaneModel::ways() {
    using P = ConnectionsPane;
    QVariantMap ways;
    for (P::Way way : P::allWays) {
        ways.insert(toQString(P::rawValue(way)), QVariantMap{{"title", toQString(P::wayTitle(way))},
                                                             {"symbol", toQString(P::waySymbol(way))},
                                                             {"body", toQString(P::wayBody(way))}});
    }
    return ways;
}

QVariantMap ConnectionsPaneModel::rowMap(const ConnectionsPane::Row& row) const {
    return {{"id", QString::fromStdString(row.id)},
            {"assistant", row.assistant ? toQString(row.assistant->rawValue()) : QString()},
            {"name", QString::fromStdString(row.name)},
            {"nameChecked", row.nameChecked},
            {"isConnected", row.isConnected},
            {"credential", toQString(rawValue(row.credential))},
            {"provenance", toQString(row.provenance())},
            {"secondaryLine", QString::fromStdString(secondaryLine(row))}};
}

QVariantMap ConnectionsPaneModel::sessionMap(const Session& session) const {
    const auto assistant = session.assistant();
    return {{"id", QVariant::fromValue<qint64>(session.id)},
            {"assistant", assistant ? toQString(assistant->rawValue()) : QString()},
            {"label", QString::fromStdString(session.label())}};
}

QVariantMap ConnectionsPaneModel::paneMap() const {
    const ConnectionsPane record = pane();
    const auto direct = static_cast<std::int64_t>(directSessions().size());
    std::int64_t port = HTTPDoor::defaultPort;
    if (const auto colon = address_.rfind(':'); colon != std::string::npos) {
        try {
            port = std::stoll(address_.substr(colon + 1));
        } catch (const std::exception&) {
        }
    }
    QVariantList rows;
    for (const ConnectionsPane::Row& row : record.rows) {
        rows << rowMap(row);
    }
    QVariantMap lines;
    QVariantMap stats;
    for (ConnectionsPane::Way way : ConnectionsPane::allWays) {
        lines.insert(toQString(ConnectionsPane::rawValue(way)),
                     QString::fromStdString(record.line(way, direct)));
        QVariantList figures;
        for (const ConnectionsPane::Stat& stat : record.stats(way, direct, port)) {
            figures << QVariantMap{{"value", QString::fromStdString(stat.value)},
                                   {"label", QString::fromStdString(stat.label)},
                                   {"tone", int(tone(stat.tone))}};
        }
        stats.insert(toQString(ConnectionsPane::rawValue(way)), figures);
    }
    // Each way's state pill: always on, off, or the mode that lets things in.
    QVariantMap pills;
    pills.insert(toQString(ConnectionsPane::rawValue(ConnectionsPane::Way::direct)),
                 QVariantMap{{"title", toQString(ConnectionsPane::alwaysOnTitle)},
                             {"tone", int(RowStates::Tone::Positive)}});
    const RowStates::Tone localTone = !record.isLocalOpen ? RowStates::Tone::Plain
                                      : record.isLocalFailing() || record.auth == EndpointAuth::open
                                          ? RowStates::Tone::Alert
                                          : RowStates::Tone::Positive;
    // The list's glyph of the address: served, switched on but not open, or off.
    const RowStates::Mark localMark = record.isLocalFailing() ? RowStates::Mark::Attention
                                      : record.isServing(ConnectionsPane::Way::local) ? RowStates::Mark::Live
                                                                                      : RowStates::Mark::Off;
    pills.insert(toQString(ConnectionsPane::rawValue(ConnectionsPane::Way::local)),
                 QVariantMap{{"title", toQString(record.isLocalOpen ? ConnectionsPane::modeTitle(record.auth)
                                                                    : ConnectionsPane::offTitle)},
                             {"tone", int(localTone)}});
    bool anyConnected = false;
    for (const ConnectionsPane::Row& row : record.rows) {
        anyConnected = anyConnected || row.isConnected;
    }
    return {{"rows", rows},
            {"isLocalOpen", record.isLocalOpen},
            {"isLocalServing", record.isServing(ConnectionsPane::Way::local)},
            {"localMark", int(localMark)},
            {"auth", toQString(rawValue(record.auth))},
            {"address", record.address ? QString::fromStdString(*record.address) : QString()},
            {"hasAddress", record.address.has_value()},
            {"failure", record.failure ? QString::fromStdString(*record.failure) : QString()},
            {"failureLine", record.failure
                                ? QString::fromStdString(ConnectionsPane::failureBody(*record.failure))
                                : QString()},
            {"isInviting", record.isInviting},
            // Listening only where the door is open.
            {"invitationBody", toQString(record.isServing(ConnectionsPane::Way::local)
                                             ? ConnectionsPane::invitationBody
                                             : ConnectionsPane::invitationNotOpenBody)},
            {"summaryLine", QString::fromStdString(record.summaryLine(direct))},
            {"summaryLive", direct > 0 || anyConnected},
            {"direct", QVariant::fromValue<qint64>(direct)},
            {"lines", lines},
            {"stats", stats},
            {"pills", pills}};
}

QVariantList ConnectionsPaneModel::directSessionList() const {
    QVariantList list;
    for (const Session& session : directSessions()) {
        list << sessionMap(session);
    }
    return list;
}

QVariantList ConnectionsPaneModel::unkeyedSessionList() const {
    QVariantList list;
    for (const Session& session : unkeyedSessions()) {
        list << sessionMap(session);
    }
    return list;
}

bool ConnectionsPaneModel::isOn(const Endpoint& endpoint) const {
    // Its file holds the address, or the record puts it there, in this mode or another.
    return standing(endpoint.assistant).isOnAddress();
}

std::string ConnectionsPaneModel::provenance(const Endpoint& endpoint) const {
    if (isOn(endpoint)) {
        // What its file holds no longer lets it in, or the last rewrite missed it.
        if (standing(endpoint.assistant).kind == AssistantStanding::Case::notUpdated) {
            return std::string(ConnectionsPane::notUpdatedLine);
        }
        return std::string(endpoint.row ? endpoint.row->provenance() : ConnectionsPane::setUpLine);
    }
    if (!endpoint.row) {
        return "built in";
    }
    // An approval of its own stays what it is; anything Quorvel set up is behind it now.
    return std::string(endpoint.row->credential == CredentialKind::oauthToken
                           ? endpoint.row->provenance()
                           : ConnectionsPane::onDirectLine);
}

QVariantList ConnectionsPaneModel::endpointList() const {
    QVariantList list;
    for (const Endpoint& endpoint : endpoints()) {
        list << QVariantMap{{"assistant", toQString(endpoint.assistant.rawValue())},
                            {"name", toQString(endpoint.assistant.displayName())},
                            {"provenance", QString::fromStdString(provenance(endpoint))},
                            {"on", isOn(endpoint)}};
    }
    return list;
}

QVariantList ConnectionsPaneModel::unnamedRowList() const {
    QVariantList list;
    for (const ConnectionsPane::Row& row : unnamedLocalRows()) {
        list << rowMap(row);
    }
    // Set up on the address with no connection stored: listed by what its file holds, as a connection is.
    std::unordered_set<Assistant> live;
    for (const Session& session : liveSessions_) {
        if (const auto assistant = session.assistant(); assistant && session.via.isHTTP()) {
            live.insert(*assistant);
        }
    }
    for (Assistant assistant : addressOnlyAssistants()) {
        const std::string line(standing(assistant).kind == AssistantStanding::Case::notUpdated
                                   ? ConnectionsPane::notUpdatedLine
                                   : ConnectionsPane::onAddressLine(endpointAuth_));
        list << QVariantMap{
            {"id",
             QString::fromStdString(std::string(assistantLinePrefix) + std::string(assistant.rawValue()))},
            {"assistant", toQString(assistant.rawValue())},
            {"name", toQString(assistant.displayName())},
            {"nameChecked", true},
            {"isConnected", live.contains(assistant)},
            {"credential", QString()},
            {"provenance", QString::fromStdString(line)},
            {"secondaryLine", live.contains(assistant) ? toQString(ConnectionsPane::connectedTitle)
                                                       : QString::fromStdString(line)}};
    }
    return list;
}

QVariant ConnectionsPaneModel::sheetMap() const {
    if (!sheet_) {
        return {};
    }
    const Sheet& sheet = *sheet_;
    QVariantMap map{{"kind", toQString(sheetKindName(sheet.kind))},
                    {"identity", QString::fromStdString(sheet.identity())}};
    if (sheet.assistant) {
        map.insert("assistant", toQString(sheet.assistant->rawValue()));
        map.insert("assistantName", toQString(sheet.assistant->displayName()));
    }
    switch (sheet.kind) {
    case Sheet::Kind::added: {
        if (!sheet.added) {
            map.insert("title", toQString(sheet.assistant->displayName()));
            map.insert("summary", QString::fromStdString(sheet.addressSetUp->summary(
                                      *sheet.assistant, launcher_.displayHome())));
            if (const auto note = sheet.assistant->restartNote()) {
                map.insert("restartNote", QString::fromStdString(*note));
            }
            break;
        }
        const AddedConnection& added = *sheet.added;
        map.insert("title", QString::fromStdString(added.connection.displayName()));
        map.insert("summary",
                   QString::fromStdString(added.result.summary(*sheet.assistant, launcher_.displayHome())));
        if (const auto note = sheet.assistant->restartNote()) {
            map.insert("restartNote", QString::fromStdString(*note));
        }
        if (added.showOnce) {
            map.insert("snippetDestination", QString::fromStdString(added.showOnce->destination));
            map.insert("snippetText", QString::fromStdString(added.showOnce->text));
        }
        break;
    }
    case Sheet::Kind::refused:
        map.insert("message", QString::fromStdString(sheet.message));
        if (!sheet.assistant) {
            map.insert("assistantName", toQString(ConnectionsPane::otherTitle));
        }
        break;
    case Sheet::Kind::revoking:
        map.insert("id", QString::fromStdString(sheet.id));
        map.insert("question", QString::fromStdString(ConnectionsPane::revokeQuestion(sheet.name)));
        map.insert("body", QString::fromStdString(sheet.message));
        break;
    case Sheet::Kind::rewritten: {
        map.insert("reissued", sheet.reissued);
        map.insert("rewritten", qlist(sheet.rewritten));
        map.insert("missed", qlist(sheet.missed));
        map.insert("title", !sheet.revoked.empty()
                                ? QString::fromStdString(ConnectionsPane::revokedTitle(sheet.revoked))
                            : sheet.reissued ? toQString(ConnectionsPane::reissueTitle)
                                             : QString());
        std::string body = sheet.reissued
                               ? ConnectionsPane::reissuedBody(sheet.rewritten, !sheet.missed.empty())
                               : std::string();
        if (!sheet.backOnDirect.empty()) {
            body += (body.empty() ? "" : "\n\n") + ConnectionsPane::backOnDirectBody(sheet.backOnDirect);
        }
        if (!body.empty()) {
            map.insert("body", toQString(body));
        }
        std::string warning;
        if (!sheet.missed.empty()) {
            warning = missedWarning(sheet, sheet.mode.value_or(endpointAuth_));
        }
        if (!sheet.notBackOnDirect.empty()) {
            warning +=
                (warning.empty() ? "" : "\n\n") + ConnectionsPane::notBackOnDirectBody(sheet.notBackOnDirect);
        }
        if (!warning.empty()) {
            map.insert("warning", toQString(warning));
        }
        break;
    }
    default:
        break;
    }
    return map;
}

QString ConnectionsPaneModel::tokenQString() const {
    const auto text = tokenText();
    return text ? QString::fromStdString(*text) : QString();
}

QString ConnectionsPaneModel::endpointAuthName() const {
    return toQString(rawValue(endpointAuth_));
}

ConnectionsPaneModel::Auth ConnectionsPaneModel::authCase() const {
    switch (endpointAuth_) {
    case EndpointAuth::open:
        return Auth::Open;
    case EndpointAuth::approval:
        return Auth::Approval;
    case EndpointAuth::token:
        break;
    }
    return Auth::Token;
}

QString ConnectionsPaneModel::addingName() const {
    return adding_ ? toQString(adding_->rawValue()) : QString();
}

void ConnectionsPaneModel::addAssistant(const QString& assistant) {
    if (const auto found = Assistant::fromRawValue(assistant.toStdString())) {
        add(*found);
    }
}

void ConnectionsPaneModel::setEndpointOn(const QString& assistant, bool on) {
    const auto found = Assistant::fromRawValue(assistant.toStdString());
    if (!found) {
        return;
    }
    for (const Endpoint& endpoint : endpoints()) {
        if (endpoint.assistant == *found) {
            setEndpoint(endpoint, on);
            return;
        }
    }
}

void ConnectionsPaneModel::confirmRevokeRow(const QString& id) {
    const std::string wanted = id.toStdString();
    for (const ConnectionsPane::Row& row : pane().rows) {
        if (row.id == wanted) {
            confirmRevoke(row);
            return;
        }
    }
    for (Assistant assistant : addressOnlyAssistants()) {
        if (wanted == std::string(assistantLinePrefix) + std::string(assistant.rawValue())) {
            setSheet(takingOffSheet(assistant));
            return;
        }
    }
}

void ConnectionsPaneModel::confirmAuthMode(const QString& mode) {
    if (const auto auth = endpointAuthFromRawValue(mode.toStdString())) {
        confirmAuth(*auth);
    }
}

void ConnectionsPaneModel::setAuthMode(const QString& mode) {
    if (const auto auth = endpointAuthFromRawValue(mode.toStdString())) {
        setAuth(*auth);
    }
}

void ConnectionsPaneModel::openReissue() {
    setSheet(Sheet::of(Sheet::Kind::reissuing));
}

void ConnectionsPaneModel::dismissSheet() {
    setSheet(std::nullopt);
}

void ConnectionsPaneModel::copySnippet(const QString& text) {
    // A configuration shown once carries the endpoint token.
    clipboard_.copy(text.toStdString(), platform::Clipboard::Content::secret);
}

void ConnectionsPaneModel::openAssistantsPane() {
    if (callbacks_.openAssistants) {
        callbacks_.openAssistants();
    }
}

} // namespace quorvel
