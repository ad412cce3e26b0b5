/*
 * Holds the panel's live state and turns it into a `StatusPanel` record, then into the maps and
 * lists QML reads. `willOpen` fills the state from the stores and sources, `panel` combines it
 * with what the apps and assistants models say at that moment, and `panelMap` flattens the result.
 * Clicks arrive as strings, are matched to known values, and then change the state, call a model,
 * or dismiss the panel and run a callback. `notify` brings the two row models up to date before it
 * tells the views.
 */
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelCore/Desktop/MainMenu.h"
#include "QuorvelDesktop/StatusPanel/AnswerCounting.h"
#include "QuorvelDesktop/StatusPanel/AppsSwitching.h"
#include "QuorvelDesktop/StatusPanel/AssistantsSource.h"
#include "QuorvelDesktop/Views/OutsideText.h"
#include "QuorvelDesktop/Views/QtText.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include <QPointer>
#include <QVariantList>

#include <algorithm>

namespace quorvel {

namespace {

// The names here must stay the same as those `routeName` returns, since the views get the one and
// pass the other. An unknown name gives nothing, and `showScreen` then leaves the route as it is.
std::optional<StatusPanel::Route> routeNamed(const QString& name) {
    for (const StatusPanel::Route route : StatusPanel::Route::allCases()) {
        if (name == toQString(route == StatusPanel::Route::home   ? "home"
                              : route == StatusPanel::Route::apps ? "apps"
                                                                  : "assistants")) {
            return route;
        }
    }
    return std::nullopt;
}

// `notSetUp` leaves the switch for the final return, so a kind without a case of its own also
// reads as not set up.
RowStates::Assistant assistantState(StatusPanel::AssistantRow::State::Kind kind) {
    switch (kind) {
    case StatusPanel::AssistantRow::State::Kind::setUp:
        return RowStates::Assistant::SetUp;
    case StatusPanel::AssistantRow::State::Kind::connected:
        return RowStates::Assistant::Connected;
    case StatusPanel::AssistantRow::State::Kind::notSetUp:
        break;
    }
    return RowStates::Assistant::NotSetUp;
}

} // namespace

// The role names given to the two row models must match the keys `panelMap` writes for each row: a
// key renamed in one place only would leave the views without that value.
StatusPanelModel::StatusPanelModel(std::shared_ptr<platform::UserDefaults> grants,
                                   std::shared_ptr<AnswerCounting> answers,
                                   std::shared_ptr<AssistantsSource> assistants, LiveSessions liveSessions,
                                   Apps apps, QObject* parent)
    : QObject(parent)
    , grants_(std::move(grants))
    , answers_(std::move(answers))
    , assistants_(std::move(assistants))
    , liveSessions_(std::move(liveSessions))
    , apps_(std::move(apps))
    , appRowModel_(new RowListModel(
          "app", {"app", "name", "tools", "blurb", "isOn", "needsAttention", "accessibleName"}, this))
    , assistantRowModel_(new RowListModel(
          "id", {"id", "assistant", "label", "state", "canOpen", "overHTTP", "accessibleName"}, this)) {
    // The source is shared and may outlive this model. The `QPointer` turns null when the model is
    // destroyed, so a late notification is dropped.
    QPointer<StatusPanelModel> self(this);
    assistants_->subscribe([self] {
        if (self) {
            self->notify();
        }
    });
}

// Rows come first, so that a handler of any of the signals that looks at the row models already
// finds the new state there.
void StatusPanelModel::notify() {
    syncRows();
    propertySignals_.update();
    emit changed();
}

// Const because the row getters call it on first read; only the row models and the mutable
// `rowsRead_` change. Both lists come from one `panelMap` call, so apps and assistants show the
// same moment.
void StatusPanelModel::syncRows() const {
    rowsRead_ = true;
    const QVariantMap map = panelMap();
    appRowModel_->setRows(map.value(QStringLiteral("apps")).toList());
    assistantRowModel_->setRows(map.value(QStringLiteral("assistants")).toList());
}

// Before the first `notify` the rows would be empty, so the first read fills them. From then on
// `rowsRead_` is true and the pointer is returned as it is.
RowListModel* StatusPanelModel::appRowModel() const {
    if (!rowsRead_) {
        syncRows();
    }
    return appRowModel_;
}

RowListModel* StatusPanelModel::assistantRowModel() const {
    if (!rowsRead_) {
        syncRows();
    }
    return assistantRowModel_;
}

StatusPanelModel::~StatusPanelModel() = default;

// Builds the set anew from the stored flags, so an app switched off elsewhere drops out as well.
// It asks for the same keys that the grant store builds.
std::unordered_set<ManagedApp> StatusPanelModel::readEnabled() const {
    std::unordered_set<ManagedApp> on;
    for (const ManagedApp app : ManagedApp::allCases()) {
        if (grants_->boolForKey(DefaultsGrantStore::key(app))) {
            on.insert(app);
        }
    }
    return on;
}

// Does nothing until the controller has set a handler, and again after the controller is
// destroyed, which empties it.
void StatusPanelModel::dismiss() const {
    if (dismiss_) {
        dismiss_();
    }
}

// The stored values are read before the assistants are refreshed: if the refresh calls the
// subscriber at once, the `notify` it causes already shows the new count, sessions and switches. A
// missing `liveSessions_` counts as no sessions, and without an apps model the status refresh is
// skipped.
void StatusPanelModel::willOpen() {
    answersDelivered_ = answers_->count();
    sessions_ = liveSessions_ ? liveSessions_() : std::vector<Session>{};
    enabled_ = readEnabled();
    assistants_->refresh();
    if (const std::shared_ptr<AppsSwitching> apps = apps_ ? apps_() : nullptr) {
        apps->refreshStatuses();
    }
    notify();
}

// An unchanged count is ignored, which spares the views a full rebuild. With 5 stored, a count of
// 5 does nothing; a count of 6 is stored and notified.
void StatusPanelModel::answersChanged() {
    const std::int64_t delivered = answers_->count();
    if (delivered != answersDelivered_) {
        answersDelivered_ = delivered;
        notify();
    }
}

void StatusPanelModel::appsChanged() {
    notify();
}

void StatusPanelModel::didClose() {
    lastSetUp_.reset();
    route_ = StatusPanel::Route::home;
    notify();
}

// The apps model is asked for on each call and not kept, because the function may give null now
// and a model once onboarding is complete. Switching off finishes within the call; switching on
// ends in a callback.
void StatusPanelModel::setEnabled(ManagedApp app, bool on) {
    const std::shared_ptr<AppsSwitching> apps = apps_ ? apps_() : nullptr;
    if (!apps) {
        dismiss();
        if (callbacks_.openOnboarding) {
            callbacks_.openOnboarding();
        }
        return;
    }
    if (!on) {
        apps->switchOff(app);
        // Read back from the defaults and not just erased from the set, so the switch shows what
        // was really stored.
        enabled_ = readEnabled();
        notify();
        return;
    }
    // The switch shows on at once, while the apps model works.
    enabled_.insert(app);
    notify();
    // The answer may come after this model is destroyed, so the callback checks the pointer before
    // it touches any member.
    QPointer<StatusPanelModel> self(this);
    apps->switchOn(app, [self](AppsSwitching::SwitchOn result) {
        if (!self) {
            return;
        }
        self->enabled_ = self->readEnabled();
        emit self->changed();
        // A permission pass has begun, so the panel gives way to the apps pane of the settings
        // window. Other results leave the panel open.
        if (result == AppsSwitching::SwitchOn::grantPassBegan) {
            self->dismiss();
            if (self->callbacks_.openSettings) {
                self->callbacks_.openSettings(StatusPanel::Pane::apps);
            }
        }
    });
}

// An item with a pane goes to the settings window; only one without a pane is compared with quit.
// The panel is dismissed first in both cases, even when the matching callback is empty.
void StatusPanelModel::perform(StatusPanel::FooterItem item) {
    dismiss();
    if (const std::optional<StatusPanel::Pane> pane = item.pane()) {
        if (callbacks_.openSettings) {
            callbacks_.openSettings(*pane);
        }
    } else if (item == StatusPanel::FooterItem::quit && callbacks_.quit) {
        callbacks_.quit();
    }
}

// Works on a copy of `enabled_`, so hiding an app the system cannot serve leaves the stored
// switches alone. Without an apps model nothing is denied and the switches are taken as they are.
StatusPanel StatusPanelModel::panel() const {
    const std::shared_ptr<AppsSwitching> apps = apps_ ? apps_() : nullptr;
    std::unordered_set<ManagedApp> denied;
    std::unordered_set<ManagedApp> enabled = enabled_;
    if (apps) {
        const std::unordered_set<ManagedApp> refused = apps->refused();
        for (const ManagedApp app : ManagedApp::allCases()) {
            // A refusal counts only while the app is switched on; a refused app that is off is not
            // marked as denied.
            if (refused.contains(app) && apps->isOn(app)) {
                denied.insert(app);
            }
        }
        // What this system cannot serve reads off, as the Apps pane shows it.
        for (const ManagedApp app : apps->keptOff()) {
            enabled.erase(app);
        }
    }
    // Puts the detected assistants into the order of `allCases`, so rows don't move when detection
    // reports them differently, and a duplicate yields one row. If `allCases` runs A, B, C and
    // detection finds C, A, the list is A, C.
    const std::vector<Assistant> found = assistants_->installed();
    std::vector<Assistant> installed;
    for (const Assistant assistant : Assistant::allCases()) {
        if (std::find(found.begin(), found.end(), assistant) != found.end()) {
            installed.push_back(assistant);
        }
    }
    const std::vector<Assistant> setUp = assistants_->setUp();
    return StatusPanel::make(answersDelivered_, enabled, denied, installed, setUp, sessions_,
                             [this](Assistant assistant) { return assistants_->canOpen(assistant); });
}

// The summary is asked for on each call and not stored, so only the assistant's identity is kept
// between reads.
std::optional<std::string> StatusPanelModel::setupMessage() const {
    if (!lastSetUp_) {
        return std::nullopt;
    }
    return assistants_->setupSummary(*lastSetUp_);
}

bool StatusPanelModel::hasHTTPSession() const {
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [](const Session& session) { return session.via.isHTTP(); });
}

void StatusPanelModel::setSessions(std::vector<Session> sessions) {
    sessions_ = std::move(sessions);
    notify();
}

void StatusPanelModel::setRoute(StatusPanel::Route route) {
    route_ = route;
    notify();
}

void StatusPanelModel::setLastSetUp(std::optional<Assistant> assistant) {
    lastSetUp_ = assistant;
    notify();
}

// One record serves the whole map, so the header, the rows and the subtitles agree with each
// other. A route without a title of its own takes the panel's title.
QVariantMap StatusPanelModel::panelMap() const {
    const StatusPanel record = panel();
    QVariantMap map;
    const std::optional<std::string_view> title = route_.title();
    map[QStringLiteral("title")] = toQString(title.value_or(StatusPanel::title));
    map[QStringLiteral("backTitle")] = toQString(route_.backTitle().value_or(""));
    // `toolCount` is dereferenced only in the serving branch below; a header that isn't serving
    // takes the waiting title instead.
    const bool serving = record.header.status.isServing();
    map[QStringLiteral("serving")] = serving;
    map[QStringLiteral("pillTitle")] =
        serving ? QString::fromStdString(StatusPanel::toolsTitle(*record.header.status.toolCount()))
                : toQString(StatusPanel::waitingTitle);

    QVariantList apps;
    // Counted over the finished rows, so kept-off apps are left out. Three rows with two on give
    // `appsSummary(2, 3)`.
    std::int64_t on = 0;
    for (const StatusPanel::AppRow& row : record.apps) {
        on += row.isOn ? 1 : 0;
        QVariantMap app;
        app[QStringLiteral("app")] = toQString(row.app.rawValue());
        app[QStringLiteral("name")] = toQString(row.app.displayName());
        app[QStringLiteral("tools")] = QString::fromStdString(StatusPanel::toolsTitle(row.toolCount));
        app[QStringLiteral("blurb")] = toQString(row.app.wizardBlurb());
        app[QStringLiteral("isOn")] = row.isOn;
        app[QStringLiteral("needsAttention")] = row.needsAttention;
        app[QStringLiteral("accessibleName")] =
            QString::fromStdString(StatusPanel::openInSettings(row.app.displayName()));
        apps.append(app);
    }
    map[QStringLiteral("apps")] = apps;
    map[QStringLiteral("appsSubtitle")] =
        QString::fromStdString(StatusPanel::appsSummary(on, static_cast<std::int64_t>(record.apps.size())));

    QVariantList assistants;
    for (const StatusPanel::AssistantRow& row : record.assistants) {
        QVariantMap assistant;
        // The label is passed through `OutsideText` once and used for both the visible text and
        // the accessible name, so the two can't differ.
        const std::string label = OutsideText::title(row.label);
        assistant[QStringLiteral("id")] = QString::fromStdString(row.id);
        // A row need not stand for a known assistant, hence the separate `id`, which the row model
        // takes as its key.
        assistant[QStringLiteral("assistant")] = toQString(row.assistant ? row.assistant->rawValue() : "");
        assistant[QStringLiteral("label")] = QString::fromStdString(label);
        assistant[QStringLiteral("state")] = int(assistantState(row.state.kind()));
        assistant[QStringLiteral("canOpen")] = row.state.canOpen();
        assistant[QStringLiteral("overHTTP")] = row.overHTTP;
        assistant[QStringLiteral("accessibleName")] =
            QString::fromStdString(StatusPanel::openInSettings(label));
        assistants.append(assistant);
    }
    map[QStringLiteral("assistants")] = assistants;
    map[QStringLiteral("assistantsSubtitle")] =
        QString::fromStdString(StatusPanel::assistantsSummary(record.assistants));

    QVariantList footer;
    for (const StatusPanel::FooterItem item : record.footer) {
        QVariantMap entry;
        // Whatever isn't settings is named "quit" here, so a third footer item would need its own
        // branch, here and in `performItem`. The quit shortcut is taken from the first application
        // menu entry, so the order of those entries matters.
        const bool settings = item == StatusPanel::FooterItem::settings;
        entry[QStringLiteral("item")] = QString::fromLatin1(settings ? "settings" : "quit");
        entry[QStringLiteral("title")] = toQString(item.title());
        entry[QStringLiteral("symbol")] = toQString(item.systemImage().value_or(""));
        entry[QStringLiteral("shortcut")] = QString::fromStdString(
            settings ? MainMenu::shortcut(",") : MainMenu::applicationEntries[0].shortcut());
        footer.append(entry);
    }
    map[QStringLiteral("footer")] = footer;

    return map;
}

QString StatusPanelModel::appsTitle() {
    return toQString(StatusPanel::appsTitle);
}

QString StatusPanelModel::assistantsTitle() {
    return toQString(StatusPanel::assistantsTitle);
}

QString StatusPanelModel::setUpTitle() {
    return toQString(StatusPanel::setUpTitle);
}

QString StatusPanelModel::openTitle() {
    return toQString(StatusPanel::openTitle);
}

QString StatusPanelModel::connectedTitle() {
    return toQString(StatusPanel::connectedTitle);
}

QString StatusPanelModel::overHTTPCaption() {
    return toQString(StatusPanel::overHTTPCaption);
}

QString StatusPanelModel::otherAssistantsTitle() {
    return toQString(StatusPanel::otherAssistantsTitle);
}

QString StatusPanelModel::connectionsTitle() {
    return toQString(StatusPanel::connectionsTitle);
}

QString StatusPanelModel::needsAttentionHelp() {
    return toQString(StatusPanel::needsAttentionHelp);
}

// Gives the route as an enum; a route that is neither apps nor assistants shows the home screen.
StatusPanelModel::Screen StatusPanelModel::screen() const {
    if (route_ == StatusPanel::Route::apps) {
        return Screen::Apps;
    }
    return route_ == StatusPanel::Route::assistants ? Screen::Assistants : Screen::Home;
}

QString StatusPanelModel::routeName() const {
    switch (route_.value()) {
    case StatusPanel::Route::home:
        return QStringLiteral("home");
    case StatusPanel::Route::apps:
        return QStringLiteral("apps");
    case StatusPanel::Route::assistants:
        return QStringLiteral("assistants");
    }
    return QStringLiteral("home");
}

QString StatusPanelModel::setupMessageText() const {
    return QString::fromStdString(setupMessage().value_or(""));
}

void StatusPanelModel::showScreen(const QString& route) {
    if (const std::optional<StatusPanel::Route> screen = routeNamed(route)) {
        setRoute(*screen);
    }
}

// A route without a way back leaves the screen unchanged and sends no signal.
void StatusPanelModel::goBack() {
    if (const std::optional<StatusPanel::Route> back = route_.back()) {
        setRoute(*back);
    }
}

// The string is the app's raw value, as `panelMap` puts it in the row; an unknown one is ignored.
void StatusPanelModel::switchApp(const QString& app, bool on) {
    if (const std::optional<ManagedApp> managed = ManagedApp::fromRawValue(app.toStdString())) {
        setEnabled(*managed, on);
    }
}

void StatusPanelModel::performItem(const QString& item) {
    if (item == QLatin1String("settings")) {
        perform(StatusPanel::FooterItem::settings);
    } else if (item == QLatin1String("quit")) {
        perform(StatusPanel::FooterItem::quit);
    }
}

// The name is checked before the panel is dismissed, so an unknown app leaves the panel open. The
// assistant and settings methods below keep the same order.
void StatusPanelModel::openApp(const QString& app) {
    const std::optional<ManagedApp> managed = ManagedApp::fromRawValue(app.toStdString());
    if (!managed) {
        return;
    }
    dismiss();
    if (callbacks_.openAppPage) {
        callbacks_.openAppPage(*managed);
    }
}

void StatusPanelModel::openAssistant(const QString& assistant) {
    const std::optional<Assistant> known = Assistant::fromRawValue(assistant.toStdString());
    if (!known) {
        return;
    }
    dismiss();
    if (callbacks_.openAssistantPage) {
        callbacks_.openAssistantPage(*known);
    }
}

// Doesn't dismiss the panel, so the set-up message can appear in it. The setup is started before
// `setLastSetUp` notifies, so the summary the views then read is asked for after that start.
void StatusPanelModel::setUpAssistant(const QString& assistant) {
    const std::optional<Assistant> known = Assistant::fromRawValue(assistant.toStdString());
    if (!known) {
        return;
    }
    assistants_->setUp(*known);
    setLastSetUp(*known);
}

void StatusPanelModel::launchAssistant(const QString& assistant) {
    const std::optional<Assistant> known = Assistant::fromRawValue(assistant.toStdString());
    if (!known) {
        return;
    }
    dismiss();
    assistants_->open(*known);
}

void StatusPanelModel::openSettingsPane(const QString& pane) {
    const std::optional<StatusPanel::Pane> known = StatusPanel::Pane::fromRawValue(pane.toStdString());
    if (!known) {
        return;
    }
    dismiss();
    if (callbacks_.openSettings) {
        callbacks_.openSettings(*known);
    }
}

} // namespace quorvel
