#pragma once

#include "QuorvelCore/Sessions/Session.h"
#include "QuorvelCore/StatusPanel/StatusPanel.h"
#include "QuorvelDesktop/Views/PropertySignals.h"
#include "QuorvelDesktop/Views/RowListModel.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace quorvel {

class AnswerCounting;
class AppsSwitching;
class AssistantsSource;

namespace platform {
class UserDefaults;
}

/// The status panel's model: a little live state (answers delivered, apps switched on, live sessions, the
/// last setup started from the panel, the screen shown), refreshed each time the panel opens; the panel
/// record, computed afresh on every read; and the views' clicks, turned into calls on the models it is given
/// and on the callbacks the application sets. Main thread only; Qt Core only, so it is tested without a
/// display.
///
/// QML reads `panel` (the record as maps and lists), its rows of apps and assistants as list models, `route`,
/// `setupMessage`, `hasHTTPSession` and the fixed texts, and acts through the invokable methods; each
/// property has its own signal, and `changed` tells that anything changed.
class StatusPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the status panel's model")
    Q_PROPERTY(QVariantMap panel READ panelMap NOTIFY panelChanged)
    Q_PROPERTY(quorvel::RowListModel* appRows READ appRowModel CONSTANT)
    Q_PROPERTY(quorvel::RowListModel* assistantRows READ assistantRowModel CONSTANT)
    Q_PROPERTY(QString route READ routeName NOTIFY routeChanged)
    Q_PROPERTY(quorvel::StatusPanelModel::Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString setupMessage READ setupMessageText NOTIFY setupMessageChanged)
    Q_PROPERTY(bool hasHTTPSession READ hasHTTPSession NOTIFY hasHTTPSessionChanged)
    Q_PROPERTY(QString appsTitle READ appsTitle CONSTANT)
    Q_PROPERTY(QString assistantsTitle READ assistantsTitle CONSTANT)
    Q_PROPERTY(QString setUpTitle READ setUpTitle CONSTANT)
    Q_PROPERTY(QString openTitle READ openTitle CONSTANT)
    Q_PROPERTY(QString connectedTitle READ connectedTitle CONSTANT)
    Q_PROPERTY(QString overHTTPCaption READ overHTTPCaption CONSTANT)
    Q_PROPERTY(QString otherAssistantsTitle READ otherAssistantsTitle CONSTANT)
    Q_PROPERTY(QString connectionsTitle READ connectionsTitle CONSTANT)
    Q_PROPERTY(QString needsAttentionHelp READ needsAttentionHelp CONSTANT)

public:
    /// The screen the panel shows, as the views compare it.
    enum class Screen { Home, Apps, Assistants };
    Q_ENUM(Screen)

    using LiveSessions = std::function<std::vector<Session>()>;
    /// The apps model; null until onboarding is complete.
    using Apps = std::function<std::shared_ptr<AppsSwitching>()>;

    /// What the application does for the panel. Each may be empty.
    struct Callbacks {
        std::function<void(StatusPanel::Pane)> openSettings;
        std::function<void(ManagedApp)> openAppPage;
        std::function<void(Assistant)> openAssistantPage;
        std::function<void()> openOnboarding;
        std::function<void()> quit;
    };

    StatusPanelModel(std::shared_ptr<platform::UserDefaults> grants, std::shared_ptr<AnswerCounting> answers,
                     std::shared_ptr<AssistantsSource> assistants, LiveSessions liveSessions, Apps apps,
                     QObject* parent = nullptr);
    ~StatusPanelModel() override;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    /// Closes the panel when it is shown; set by the panel's controller.
    void setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

    /// Before the panel opens: re-reads the answers delivered, the live sessions and the switches, re-detects
    /// the assistants and starts re-reading the apps' permission statuses.
    void willOpen();
    /// After the panel closed: no set-up message, the home screen.
    void didClose();
    /// An answer was delivered: the header follows the count while the panel is open.
    void answersChanged();
    /// The apps model found something new (a permission's status): the apps' rows are read again.
    void appsChanged();
    /// Switches an app on or off from the panel (before onboarding is complete: opens onboarding instead).
    void setEnabled(ManagedApp app, bool on);
    /// A footer button: closes the panel, then opens the settings window on its pane or quits.
    void perform(StatusPanel::FooterItem item);

    /// The record for the current state.
    StatusPanel panel() const;
    /// The sentence of the last setup started from the panel; nothing without one.
    std::optional<std::string> setupMessage() const;
    bool hasHTTPSession() const;

    std::int64_t answersDelivered() const { return answersDelivered_; }
    const std::unordered_set<ManagedApp>& enabled() const { return enabled_; }
    const std::vector<Session>& sessions() const { return sessions_; }
    /// The live sessions as the registry's observer tells them.
    void setSessions(std::vector<Session> sessions);
    StatusPanel::Route route() const { return route_; }
    void setRoute(StatusPanel::Route route);
    std::optional<Assistant> lastSetUp() const { return lastSetUp_; }
    void setLastSetUp(std::optional<Assistant> assistant);

    // What the views read and call.
    QVariantMap panelMap() const;
    /// The panel's rows of apps and of assistants; read the first time they are asked for, then after every
    /// change.
    RowListModel* appRowModel() const;
    RowListModel* assistantRowModel() const;
    static QString appsTitle();
    static QString assistantsTitle();
    static QString setUpTitle();
    static QString openTitle();
    static QString connectedTitle();
    static QString overHTTPCaption();
    static QString otherAssistantsTitle();
    static QString connectionsTitle();
    static QString needsAttentionHelp();
    QString routeName() const;
    Screen screen() const;
    QString setupMessageText() const;
    Q_INVOKABLE void showScreen(const QString& route);
    /// The back button and the left-arrow key: home, from any other screen.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void switchApp(const QString& app, bool on);
    Q_INVOKABLE void performItem(const QString& item);
    Q_INVOKABLE void openApp(const QString& app);
    Q_INVOKABLE void openAssistant(const QString& assistant);
    Q_INVOKABLE void setUpAssistant(const QString& assistant);
    Q_INVOKABLE void launchAssistant(const QString& assistant);
    Q_INVOKABLE void openSettingsPane(const QString& pane);
    /// Escape in the panel.
    Q_INVOKABLE void dismissPanel() const { dismiss(); }

signals:
    /// Anything changed; told after the properties' own signals.
    void changed();
    void panelChanged();
    void routeChanged();
    void screenChanged();
    void setupMessageChanged();
    void hasHTTPSessionChanged();

private:
    /// After every change of state: the rows follow, then each changed property's signal, then `changed`.
    void notify();
    void syncRows() const;
    std::unordered_set<ManagedApp> readEnabled() const;
    void dismiss() const;

    std::shared_ptr<platform::UserDefaults> grants_;
    std::shared_ptr<AnswerCounting> answers_;
    std::shared_ptr<AssistantsSource> assistants_;
    LiveSessions liveSessions_;
    Apps apps_;
    Callbacks callbacks_;
    std::function<void()> dismiss_;

    std::int64_t answersDelivered_ = 0;
    std::unordered_set<ManagedApp> enabled_;
    std::vector<Session> sessions_;
    std::optional<Assistant> lastSetUp_;
    StatusPanel::Route route_ = StatusPanel::Route::home;
    RowListModel* appRowModel_;
    RowListModel* assistantRowModel_;
    mutable bool rowsRead_ = false;
    PropertySignals propertySignals_{*this};
};

} // namespace quorvel
