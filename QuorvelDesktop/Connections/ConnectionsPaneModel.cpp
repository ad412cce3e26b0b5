/*
 * Turns stored connections, live sessions, preferences and what the assistants' files hold into
 * the rows, maps and lines the pane shows. The state is cached in members: refresh reads it from
 * the sources and, once both registries exist, their observers keep it current. The lists are
 * computed from those members on request and notify pushes them into the list models, so a changed
 * member shows only after notify. Slow reads go through runReading, whose answer comes back on the
 * main thread. The mode in endpointAuth_ decides where an assistant's connection is listed: in
 * endpoints in token mode, in unnamedLocalRows otherwise.
 */
#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"

#include "Platform/Desktop/Clipboard.h"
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
#include "QuorvelDesktop/Views/SecretText.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quorvel {

namespace {

// The keys are the names the constructor gives the two addable models, so a key renamed here has
// to be renamed there too.
QVariantList addableEntries(const std::vector<Assistant>& assistants) {
    QVariantList list;
    for (Assistant assistant : assistants) {
        list << QVariantMap{{"assistant", toQString(assistant.rawValue())},
                            {"name", toQString(assistant.displayName())}};
    }
    return list;
}

// Plain leaves through the break, so the last return also answers for a value outside the three
// cases. Without a default label the compiler can still warn of an enumerator added later.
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

// The address is read from the member launcher_, because the parameter has been moved from by
// then; this relies on launcher_ being declared before address_ in the class. It is read once,
// which is why the address property can be constant. The list models are children of this object
// and are deleted with it.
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
    // Set before the connect below and before standing can be called, since both dereference it
    // without a check.
    files_ = files ? std::move(files) : std::make_shared<AssistantFiles>();
    // What the files hold decides the marks, the lines and the Added card.
    connect(files_.get(), &AssistantFiles::changed, this, &ConnectionsPaneModel::notify);
    // A first reading, so that the properties hold the stored mode before any refresh. The address
    // switch may still change at the first refresh, which asks again knowing whether connections
    // are stored.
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
    // Computed once and split, so that both models come from the same state and no assistant shows
    // in the two of them.
    const Addable lists = addable();
    addableFoundModel_->setRows(addableEntries(lists.found));
    addableMissingModel_->setRows(addableEntries(lists.missing));
    propertySignals_.update();
    emit changed();
}

ConnectionsPaneModel::~ConnectionsPaneModel() = default;

// An unset source counts as no failure; calling an empty std::function would throw.
std::optional<std::string> ConnectionsPaneModel::doorFailure() const {
    return sources_.doorFailure ? sources_.doorFailure() : std::nullopt;
}

// Asked for anew on each call instead of being kept, since the store is there only while the
// endpoint is. Callers have to check for null, which stands for an unset callback as well as for
// no endpoint.
EndpointTokenStore* ConnectionsPaneModel::tokenStore() const {
    return callbacks_.endpointToken ? callbacks_.endpointToken() : nullptr;
}

std::string ConnectionsPaneModel::day(Instant at) const {
    return mediumDate(at);
}

// Built afresh from the members on each call. A caller that needs several answers about one state
// keeps the returned value, as paneMap does.
ConnectionsPane ConnectionsPaneModel::pane() const {
    return ConnectionsPane::make(connections_, liveSessions_, address_, failure_, isInviting_, localOpen_,
                                 endpointAuth_);
}

// Sorts the assistants offered over HTTP into found and missing, leaving out those a stored
// connection already names. With A, B and C offered, A connected and B installed, found is B and
// missing is C. Only a connection takes an assistant out: one that merely stands on the address
// stays on offer.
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
    // Until the first look started by refresh has reported back, installed_ is empty and every
    // assistant that gets this far counts as missing.
    for (Assistant assistant : Assistant::allCases()) {
        if (!isOffered(assistant.httpSupport()) || taken.contains(assistant)) {
            continue;
        }
        (installed_.contains(assistant) ? addable.found : addable.missing).push_back(assistant);
    }
    return addable;
}

// Assistants with a local connection come first, in the pane's order and with their row; the
// others follow without one. With a row for B, a row for a client that is no assistant, and A
// installed, the lines are B with its row, then A. The client's row is left to unnamedLocalRows.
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
        // Standing on the address is enough to be listed, even if the look did not find the
        // assistant installed or is not back yet; otherwise its switch would be gone while it is
        // still on.
        if (installed_.contains(assistant) || standing(assistant).isOnAddress()) {
            lines.push_back({assistant, std::nullopt});
        }
    }
    return lines;
}

// Joins two sources: the file's content as last read, and the record kept in the defaults. The
// record is made anew on each call, while the file's side moves only when files_ takes a new
// reading. Of storedWay only its presence is passed on; the way itself comes from record.way,
// which also looks at the connections.
AssistantStanding ConnectionsPaneModel::standing(Assistant assistant) const {
    const DefaultsAssistantRecord record(defaults_);
    return AssistantStanding::of(files_->of(assistant),
                                 {record.way(assistant, connections_),
                                  record.storedWay(assistant).has_value(), record.mark(assistant)},
                                 endpointAuth_, localOpen_);
}

// Empty in token mode, where endpoints lists these assistants without a row. One with a stored
// connection is skipped because it is listed through that connection and would otherwise show
// twice.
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

// Whatever did not come in over HTTP counts as direct. The size of this list is also the direct
// count paneMap uses for its lines, figures and summary.
std::vector<Session> ConnectionsPaneModel::directSessions() const {
    std::vector<Session> out;
    std::copy_if(liveSessions_.begin(), liveSessions_.end(), std::back_inserter(out),
                 [](const Session& session) { return !session.via.isHTTP(); });
    return out;
}

// Only sessions whose connection is the one id HTTPConnection::unkeyedID; a session tied to a
// stored connection's own id stays out.
std::vector<Session> ConnectionsPaneModel::unkeyedSessions() const {
    std::vector<Session> out;
    std::copy_if(liveSessions_.begin(), liveSessions_.end(), std::back_inserter(out),
                 [](const Session& session) {
                     return session.via.connection() == std::string(HTTPConnection::unkeyedID);
                 });
    return out;
}

// In token mode each local row is in exactly one list, here or in endpoints, depending on whether
// it names an assistant. With one row for an assistant and one for a script, token mode gives the
// script alone here, and the other modes give both.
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

// A connected row says just that and skips the dates. Otherwise the line is the origin, a middle
// dot and the day it was added, with the day of last use when there was one. A stale assistant
// changes the first part only, so its dates stay readable.
std::string ConnectionsPaneModel::secondaryLine(const ConnectionsPane::Row& row) const {
    if (row.isConnected) {
        return std::string(ConnectionsPane::connectedTitle);
    }
    const std::optional<std::string> lastUsed =
        row.lastUsedAt ? std::optional<std::string>(day(*row.lastUsedAt)) : std::nullopt;
    // An assistant's connection says first what its settings make of it now.
    const bool stale = row.assistant && standing(*row.assistant).wantsSetUpAgain();
    return std::string(stale ? ConnectionsPane::notUpdatedLine : row.provenance()) + " \u00b7 " +
           ConnectionsPane::addedLine(day(row.createdAt), lastUsed);
}

// No value means there is no token to show: another mode is in force, the endpoint does not exist,
// or its store has no token cached. Only the cached token is looked at, and it is checked here
// before it is dereferenced below.
std::optional<std::string> ConnectionsPaneModel::tokenText() const {
    if (endpointAuth_ != EndpointAuth::token) {
        return std::nullopt;
    }
    const EndpointTokenStore* store = tokenStore();
    if (!store || !store->cached()) {
        return std::nullopt;
    }
    return SecretText::shown(store->cached()->secret, store->cached()->secret, isTokenRevealed_);
}

// Replaces whatever sheet is shown, of any kind, without asking; an empty value closes it.
void ConnectionsPaneModel::setSheet(std::optional<Sheet> sheet) {
    sheet_ = std::move(sheet);
    notify();
}

void ConnectionsPaneModel::setTokenRevealed(bool revealed) {
    isTokenRevealed_ = revealed;
    // Cleared on showing as well as on hiding, so that the mark of an earlier copy does not come
    // back with the token.
    copiedToken_ = false;
    notify();
}

// Works in two steps. What can be read at once goes into the members and is shown by the notify at
// the end; the installed assistants and the files' content arrive later from the background and
// are shown by a notify of their own. A missing registry reads as an empty list, so this can be
// called before the endpoint exists.
void ConnectionsPaneModel::refresh() {
    AccessKeyRegistry* keys = sources_.keys ? sources_.keys() : nullptr;
    SessionRegistry* sessions = sources_.sessions ? sources_.sessions() : nullptr;
    OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr;
    connections_ = keys ? keys->connections() : std::vector<HTTPConnection>{};
    liveSessions_ = sessions ? sessions->sessions() : std::vector<Session>{};
    failure_ = doorFailure();
    isInviting_ = oauth && oauth->isInviting();
    const DefaultsConnectionPreferences preferences(defaults_);
    // Connections have to be read before this: whether there are any stands in for a choice the
    // user has not made.
    localOpen_ = preferences.localAddressEnabled(!connections_.empty());
    endpointAuth_ = preferences.auth();
    askBefore_ = preferences.askBeforeConnect();
    isTokenRevealed_ = false;
    // The sheet keeps a flag of its own, so masking the pane's token alone would leave the sheet's
    // readable.
    if (sheet_) {
        sheet_->revealed = false;
    }
    // The file probes behind the addable assistants and what the assistants' files hold, once a refresh
    // rather than on every read, and never on the interface's thread.
    const AssistantLauncher launcher = launcherForWork();
    // The work captures a copy of the launcher and touches no member of the model, which belongs
    // to the main thread. runReading gets a second copy, with which it reads the files after the
    // work, on the same background thread.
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
            // After two quick refreshes installedLook_ is 2, so the answer numbered 1 is dropped
            // whenever it arrives and number 2 is taken. runReading has handed the files' reading
            // to files_ before this check, so that part does not depend on the number.
            if (look == installedLook_) {
                installed_ = std::move(installed);
                notify();
            }
        });
    // Has to follow the reading of failure_ and localOpen_ above, because the retry is decided by
    // them.
    retryDoor();
    // While either registry is missing the flag stays false, and a later refresh gets another
    // chance to subscribe. Once it is set, further refreshes add no second observer, which would
    // run each update twice.
    if (!tracking_ && keys && sessions) {
        tracking_ = true;
        // The registries outlive the model and tell their observers on the main queue.
        keys->subscribe(guardedBy(this, [this](const std::vector<HTTPConnection>& rows) {
            connections_ = rows;
            // The failure and the address default are worked out again along with the new rows, so
            // the three shown together belong to the same moment.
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
                // Only the inviting sheet closes with its invitation. Another sheet that has taken
                // its place, such as a question or a report, stays until it is answered.
                if (!inviting && sheet_ && sheet_->kind == Sheet::Kind::inviting) {
                    sheet_.reset();
                }
                notify();
            }));
        }
    }
    notify();
}

// Goes ahead only when the door has failed while the address is switched on, a callback is set and
// no other try is running. With the address off, a failure kept from before starts nothing.
void ConnectionsPaneModel::retryDoor() {
    if (retryingDoor_ || !failure_ || !localOpen_ || !callbacks_.retryDoor) {
        return;
    }
    DoorRetry retry = callbacks_.retryDoor();
    if (!retry.open) {
        return;
    }
    // Set before the work is handed over and cleared in the continuation on the main thread. Both
    // happen on that thread, so a plain bool is enough to keep a second refresh from starting a
    // second try.
    retryingDoor_ = true;
    runThen(background_, mainQueue_, this, std::move(retry.open),
            [this, opened = std::move(retry.opened)](bool open) {
                retryingDoor_ = false;
                // The endpoint takes the open door in first and the failure is read afterwards;
                // the other way round the pane would go on showing the old failure. After a try
                // that did not open, the failure is still read again, since its reason may have
                // changed.
                if (open && opened) {
                    opened();
                }
                failure_ = doorFailure();
                notify();
            });
}

QString ConnectionsPaneModel::missingHeader() {
    return toQString(OnboardingCopy::assistantsMissingHeader);
}

// The endpointAuth property gives the same raw value, so a view can use it as the key into this
// map. The entry for unavailable assistants is left out, not empty, in a mode that has none.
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

// The same raw values are the keys of the lines, stats and pills in paneMap, so a view can look up
// all four maps with one key.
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

// Used for the pane's rows and for the Added card's list, so its keys have to match the roles of
// unnamedRowModel_ and the maps unnamedRowList builds itself. A client that is no assistant gets
// an empty string under "assistant" and keeps the key.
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

// The id is converted to qint64 so that the type in the variant is fixed whatever integer type the
// session uses.
QVariantMap ConnectionsPaneModel::sessionMap(const Session& session) const {
    const auto assistant = session.assistant();
    return {{"id", QVariant::fromValue<qint64>(session.id)},
            {"assistant", assistant ? toQString(assistant->rawValue()) : QString()},
            {"label", QString::fromStdString(session.label())}};
}

// Takes one pane at the start and derives all entries from it, so they describe the same state.
// Absent optionals go over as empty strings; hasAddress is there to tell a missing address from an
// empty one.
QVariantMap ConnectionsPaneModel::paneMap() const {
    const ConnectionsPane record = pane();
    const auto direct = static_cast<std::int64_t>(directSessions().size());
    // The port is read from what follows the last colon of the address. stoll stops at the first
    // character that is no digit, so "4100/path" gives 4100. In an address without a port the last
    // colon is the scheme's; what follows is no number, stoll throws and the default stays, as it
    // does for a number too large.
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
    // A way added to allWays gets its line and figures here without further work, but its pill has
    // to be added by hand below.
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
    // Off is asked first, so a switched-off address is Plain whatever its mode. With the address
    // on and the door working, token mode is Positive and open mode is Alert, because open mode
    // alerts even when nothing failed.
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
    // Connected rows are looked at besides the direct count, because a client on the address adds
    // nothing to that count: with no direct session and one connected row, summaryLive is still
    // true.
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

// Where the assistant stands comes before what is stored for it. On the address, a needed new
// setup outranks the row's origin, and without a row the plain set-up line is used. Off the
// address, a row with an access key reads as being on the direct way, while one with an OAuth
// token keeps its own origin.
std::string ConnectionsPaneModel::provenance(const Endpoint& endpoint) const {
    if (isOn(endpoint)) {
        // What its file holds no longer lets it in, or the last rewrite missed it.
        if (standing(endpoint.assistant).wantsSetUpAgain()) {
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

// The switch and the line under it both come from standing, so they cannot tell different stories
// about one assistant.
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

// Two sources make one list: first the stored connections, then the assistants that stand on the
// address without one. The second kind has no row to pass to rowMap, so its maps are written out
// below and need the same keys.
QVariantList ConnectionsPaneModel::unnamedRowList() const {
    QVariantList list;
    for (const ConnectionsPane::Row& row : unnamedLocalRows()) {
        list << rowMap(row);
    }
    // Set up on the address with no connection stored: listed by what its file holds, as a connection is.
    std::unordered_set<Assistant> live;
    // With no connection stored, a live session of the same assistant is what shows it as
    // connected. Direct sessions are left out, because the line is about the address.
    for (const Session& session : liveSessions_) {
        if (const auto assistant = session.assistant(); assistant && session.via.isHTTP()) {
            live.insert(*assistant);
        }
    }
    // Empty in token mode, so onAddressLine is asked only in the other modes.
    for (Assistant assistant : addressOnlyAssistants()) {
        const std::string line(standing(assistant).wantsSetUpAgain()
                                   ? ConnectionsPane::notUpdatedLine
                                   : ConnectionsPane::onAddressLine(endpointAuth_));
        // The prefix keeps the id apart from a connection's: the raw value "foo" gives
        // "assistant.foo". The name comes from the catalogue and not from a client, hence
        // nameChecked is true; the credential is empty because none is stored.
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

// No token and an empty text look the same to a view, since the property has no way to be absent.
QString ConnectionsPaneModel::tokenQString() const {
    const auto text = tokenText();
    return text ? QString::fromStdString(*text) : QString();
}

QString ConnectionsPaneModel::endpointAuthName() const {
    return toQString(rawValue(endpointAuth_));
}

// Mapped case by case, so the order of Auth's enumerators need not follow that of EndpointAuth.
// Token leaves through the break and is also the answer for a value outside the three.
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

// Empty while no setup runs; otherwise the same raw value the lists carry under "assistant", so a
// view can find the line in progress by comparing.
QString ConnectionsPaneModel::addingName() const {
    return adding_ ? toQString(adding_->rawValue()) : QString();
}

} // namespace quorvel
