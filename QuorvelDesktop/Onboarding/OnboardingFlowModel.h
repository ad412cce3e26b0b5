#pragma once

#include "QuorvelCore/Onboarding/OnboardingSequence.h"
#include "QuorvelCore/Permissions/PermissionStatus.h"
#include "QuorvelCore/Settings/AppDetail.h"
#include "QuorvelCore/Tools/ManagedApp.h"
#include "QuorvelDesktop/StatusPanel/AppsSwitching.h"
#include "QuorvelDesktop/Views/PropertySignals.h"
#include "QuorvelDesktop/Views/RowListModel.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvel {

class AssistantsSource;
class BackgroundWork;
class DefaultsGrantStore;
class MainQueue;
class PermissionRequester;

namespace platform {
class UiTimer;
class UrlOpener;
class UserDefaults;
} // namespace platform

/// The state machine of the first run and of switching apps on and off: which screen the onboarding flow
/// shows, which apps are switched on (the "grant." flags the server reads for every call), and how the
/// permissions those apps need are asked for, one app at a time.
///
/// Two roles, fixed at creation by "onboarding.completed": the first run (welcome, grid, one card per chosen
/// app, assistants, done) and re-entry (the Apps pane and the status panel's switches, resting on the grid).
///
/// Main thread only. Permission reads and requests block, so they run on the background runner and their
/// answers come back through the main queue; the pause before the next card runs on the interface timer.
/// Work that outlives a call holds the model weakly and does nothing once it is gone.
class OnboardingFlowModel final : public QObject, public AppsSwitching {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the onboarding flow's model")
    Q_PROPERTY(int grantIndex READ grantIndex NOTIFY grantIndexChanged)
    Q_PROPERTY(int planCount READ planCount NOTIFY planCountChanged)
    Q_PROPERTY(bool isReentry READ isReentry CONSTANT)
    Q_PROPERTY(QVariantMap card READ cardMap NOTIFY cardChanged)
    Q_PROPERTY(QString cardApp READ cardApp NOTIFY cardChanged)
    Q_PROPERTY(quorvel::OnboardingFlowModel::CardCase cardState READ cardCase NOTIFY cardStateChanged)
    Q_PROPERTY(quorvel::OnboardingFlowModel::CardAction cardAction READ cardAction NOTIFY cardStateChanged)
    Q_PROPERTY(QString grantHint READ grantHintText NOTIFY grantHintChanged)
    Q_PROPERTY(QString continueTitle READ continueTitleText NOTIFY continueTitleChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
    Q_PROPERTY(QString stepLabel READ stepLabelText NOTIFY stepLabelChanged)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY stepIndexChanged)
    Q_PROPERTY(int stepTotal READ stepTotal NOTIFY stepTotalChanged)
    Q_PROPERTY(quorvel::RowListModel* gridApps READ gridAppModel CONSTANT)
    Q_PROPERTY(QStringList skippedApps READ skippedApps NOTIFY skippedAppsChanged)
    Q_PROPERTY(QStringList enabledApps READ enabledApps NOTIFY enabledAppsChanged)
    Q_PROPERTY(int splashStage READ splashStage NOTIFY splashStageChanged)
    Q_PROPERTY(QString query READ queryText WRITE setQueryText NOTIFY queryChanged)
    Q_PROPERTY(QString openedApp READ openedAppID WRITE setOpenedAppID NOTIFY openedAppChanged)
    Q_PROPERTY(QString justDisabled READ justDisabledID NOTIFY justDisabledChanged)
    Q_PROPERTY(quorvel::RowListModel* paneRows READ paneRowModel CONSTANT)
    Q_PROPERTY(QString pagedApp READ pagedAppID NOTIFY pagedAppChanged)
    Q_PROPERTY(QVariantMap pagedAppPage READ pagedAppPage NOTIFY pagedAppPageChanged)
    Q_PROPERTY(QString onThisMacTitle READ onThisMacTitle CONSTANT)
    Q_PROPERTY(QString attentionHelp READ attentionHelp CONSTANT)
    Q_PROPERTY(QString appsSummary READ appsSummary NOTIFY appsSummaryChanged)
    Q_PROPERTY(QString noMatchesLine READ noMatchesLine NOTIFY noMatchesLineChanged)
    Q_PROPERTY(bool arrivedByItself READ arrivedByItself NOTIFY arrivedByItselfChanged)
    // Declared last: a new screen reads the rest of the new state.
    Q_PROPERTY(quorvel::OnboardingFlowModel::PhaseKind phase READ phaseKind NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY phaseChanged)

public:
    // Capitalised: QML reaches an enumerator only by a name that starts with a capital letter.
    enum class PhaseKind { Splash, Grid, Grant, Assistants, Done };
    Q_ENUM(PhaseKind)
    enum class CardCase { Idle, Awaiting, Granted, Denied };
    Q_ENUM(CardCase)
    enum class Badge { On, Off, Attention };
    Q_ENUM(Badge)
    /// What the current card's main button (and Return) does: ask, open the app's page in the system's
    /// settings, go on past a card that cannot be granted here, go on past a granted card, or nothing while
    /// the system's question is open.
    enum class CardAction { Allow, OpenSettings, Skip, Continue, None };
    Q_ENUM(CardAction)
    struct Phase {
        PhaseKind kind = PhaseKind::Splash;
        /// For `grant`: the position in the plan.
        int index = 0;

        static Phase grant(int index) { return {PhaseKind::Grant, index}; }
        bool operator==(const Phase&) const = default;
    };

    struct CardState {
        using Case = CardCase;
        Case kind = Case::Idle;
        /// For `denied`: how to give the permission in the system's settings.
        std::string guidance;

        static CardState denied(std::string guidance) { return {Case::Denied, std::move(guidance)}; }
        bool operator==(const CardState&) const = default;
    };

    using MakeRequester = std::function<std::shared_ptr<PermissionRequester>(ManagedApp)>;
    /// Told each new screen ("onboarding screen", the card's app or empty, the phase), each card's new
    /// state ("onboarding card", the app, the state) and each screen the view has finished drawing in
    /// ("onboarding settled", the app, what it shows).
    using Trace = std::function<void(std::string_view event, std::string_view app, std::string_view state)>;

    struct Parts {
        std::shared_ptr<DefaultsGrantStore> grants;
        /// The defaults behind `grants`: "onboarding.completed" and the Messages grant are read here.
        std::shared_ptr<platform::UserDefaults> defaults;
        /// Refreshed whenever the flow enters the assistants step.
        std::shared_ptr<AssistantsSource> assistants;
        /// A fresh requester for each operation that needs one.
        MakeRequester requester;
        /// Each must outlive the model.
        MainQueue& mainQueue;
        BackgroundWork& background;
        platform::UiTimer& timer;
        /// Opens System Settings' addresses (which Linux refuses, logging them); may be null.
        platform::UrlOpener* urls = nullptr;
        Trace trace = {};
        /// The role; when not given, the re-entry one exactly when "onboarding.completed" is set.
        std::optional<bool> reentry = std::nullopt;
    };

    /// Apps that need no permission: they never enter a plan.
    static bool isPromptless(ManagedApp app);
    /// The pause between a granted card and the next.
    static constexpr std::chrono::milliseconds advanceDelay{600};

    explicit OnboardingFlowModel(Parts parts, QObject* parent = nullptr);
    ~OnboardingFlowModel() override;

    /// Set by the window that hosts the model: float above other applications, and back among them.
    void setFront(std::function<void()> refront, std::function<void()> yieldFront);

    // State.
    const Phase& phase() const { return phase_; }
    bool isReentry() const { return role_.reentry; }
    const std::set<ManagedApp::Case>& selection() const { return selection_; }
    const std::vector<ManagedApp>& plan() const { return plan_; }
    std::optional<CardState> cardState(ManagedApp app) const;
    const std::vector<ManagedApp>& skipped() const { return skipped_; }
    std::optional<PermissionStatus> gridStatus(ManagedApp app) const;
    std::optional<ManagedApp> justDisabledApp() const { return justDisabled_; }
    const std::optional<std::string>& grantHint() const { return grantHint_; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    std::optional<ManagedApp> openedApplication() const { return openedApp_; }
    void setOpenedApplication(std::optional<ManagedApp> app);
    bool flag(ManagedApp app) const;

    std::optional<ManagedApp> currentApp() const;
    std::string continueTitleString() const;
    std::optional<std::string> stepLabelString() const;
    std::optional<OnboardingSequence::StepProgress> stepProgress() const;
    std::optional<ManagedApp> pagedApp() const;
    std::optional<AppDetail> pagedAppDetail() const;
    /// The app's one state for every view: off, on and answering, or on and waiting for the user.
    Badge badge(ManagedApp app) const;
    /// The apps shown on.
    std::int64_t appsOnCount() const;
    /// The app is in the Apps pane's pass running now and its card is not granted yet.
    bool awaitsItsPass(ManagedApp app) const;

    // Operations; those the views call are invokable under the same name.
    /// The welcome screen was dismissed: on to the grid.
    Q_INVOKABLE void dismissSplash();
    void tapped(ManagedApp app);
    /// Switches the app on; `finished` is told, later on the main queue, whether a permission pass began.
    void switchOn(ManagedApp app, std::function<void(SwitchOn)> finished) override;
    void switchOff(ManagedApp app) override;
    bool isOn(ManagedApp app) const override { return flag(app); }
    std::unordered_set<ManagedApp> refused() const override;
    std::unordered_set<ManagedApp> keptOff() const override;
    void setEnabledFromDetail(ManagedApp app, bool on);
    Q_INVOKABLE void refreshStatuses() override;
    Q_INVOKABLE void continueFromGrid();
    Q_INVOKABLE void skipGrid();
    Q_INVOKABLE void allowCurrent();
    Q_INVOKABLE void skipCurrent();
    /// The current card's `cardAction`.
    Q_INVOKABLE void confirmCard();
    /// The window closes during a pass: every app of it that was never asked is switched off again.
    void leavePass();
    Q_INVOKABLE void back();
    Q_INVOKABLE void continueAfterAssistants();
    /// On a granted card reached again with Back: on to the next one (nothing on any other card).
    Q_INVOKABLE void continueFromGranted();
    void appBecameActive();
    void applyWindowFront();
    /// The window goes back among the others (before an assistant is opened).
    Q_INVOKABLE void yieldFront();
    /// Opens a System Settings address, after the window stops floating.
    Q_INVOKABLE void openSystemSettings(const QString& url);
    void openSettings(ManagedApp app);

    // What the views read and call.
    QString phaseName() const;
    PhaseKind phaseKind() const { return phase_.kind; }
    /// The current card's state; `Idle` without a card.
    CardCase cardCase() const;
    CardAction cardAction() const;
    /// What an assistant gains from the app, in the words that are true on this computer.
    std::string benefit(ManagedApp app) const;
    RowListModel* gridAppModel() const { return gridAppModel_; }
    RowListModel* paneRowModel() const { return paneRowModel_; }
    int grantIndex() const { return phase_.kind == PhaseKind::Grant ? phase_.index : -1; }
    int planCount() const { return int(plan_.size()); }
    QVariantMap cardMap() const;
    /// The current card's app; empty without a card.
    QString cardApp() const;
    QString grantHintText() const;
    QString continueTitleText() const;
    bool canContinue() const { return !selection_.empty(); }
    QString stepLabelText() const;
    int stepIndex() const;
    int stepTotal() const;
    QVariantList gridApps() const;
    QStringList skippedApps() const;
    /// The apps switched on, in catalogue order.
    QStringList enabledApps() const;
    /// How far the welcome screen's entrance is: 0 nothing, 1 the name, 2 the line too.
    int splashStage() const { return splashStage_; }
    /// The screen (or card) shown came by itself, from the interface timer (the pause after a granted card,
    /// the welcome's timeline), not from the person's key or click: the view lets no key act on it before
    /// it has been in sight a moment.
    bool arrivedByItself() const { return arrivedByItself_; }
    /// The welcome screen's entrance on the interface timer: the name at once, the line 0.65 s later, and
    /// the dismissal 1.5 s after that; with reduced motion both at once and the dismissal after 0.9 s.
    Q_INVOKABLE void startSplash(bool reduceMotion);
    QString queryText() const { return QString::fromStdString(query_); }
    void setQueryText(const QString& text) { setQuery(text.toStdString()); }
    QString openedAppID() const;
    void setOpenedAppID(const QString& id);
    QString justDisabledID() const;
    /// The Apps pane's rows: the apps the search keeps, each with "app", "name", "line", "badge", "isOn" and
    /// "label".
    QVariantList paneRows() const;
    QString pagedAppID() const;
    /// The page of the paged app as `AppDetailView` reads it; empty when none.
    QVariantMap pagedAppPage() const;
    /// The Apps pane's texts: the list's title, how many apps are on of all, the line for a search that
    /// matches nothing, and the help of a refused app's mark.
    static QString onThisMacTitle();
    static QString attentionHelp();
    QString appsSummary() const;
    QString noMatchesLine() const;
    Q_INVOKABLE void tap(const QString& app);
    Q_INVOKABLE void setAppEnabled(const QString& app, bool on);
    /// Told by the view once the current screen has stopped moving: `shown` is the phase's name, or a card's
    /// settled state ("granted", "denied").
    Q_INVOKABLE void screenSettled(const QString& shown);

signals:
    /// Anything changed; told after the properties' own signals.
    void changed();
    void grantIndexChanged();
    void planCountChanged();
    void cardChanged();
    void cardStateChanged();
    void grantHintChanged();
    void continueTitleChanged();
    void canContinueChanged();
    void stepLabelChanged();
    void stepIndexChanged();
    void stepTotalChanged();
    void skippedAppsChanged();
    void enabledAppsChanged();
    void splashStageChanged();
    void queryChanged();
    void openedAppChanged();
    void justDisabledChanged();
    void pagedAppChanged();
    void pagedAppPageChanged();
    void appsSummaryChanged();
    void noMatchesLineChanged();
    void arrivedByItselfChanged();
    /// The phase changed; told after every other property's signal, so the new screen reads the new state.
    void phaseChanged();

private:
    using Answer = std::function<void(OnboardingFlowModel&, PermissionStatus)>;

    void setPhase(Phase phase);
    /// Runs `move`, a move the interface timer makes: the screens it shows arrive by themselves.
    template <typename Move> void byItself(Move move);
    void setFlag(ManagedApp app, bool on);
    void setCard(ManagedApp app, CardState state);
    void begin(std::vector<ManagedApp> plan);
    void finishGrantPass();
    void shortCircuitIfGranted(ManagedApp app);
    void finished(ManagedApp app, PermissionStatus status, std::shared_ptr<PermissionRequester> requester);
    void advanceSoon();
    void advance();
    /// Runs `status()` (or `request()`) of the requester off the main thread, then `answer` on it.
    void ask(std::shared_ptr<PermissionRequester> requester, bool request, Answer answer);
    void refront();
    /// Whether the app's permission has a page in the system's settings that this system opens; none when
    /// the app has no such page at all.
    static std::optional<bool> settingsPageOpens(ManagedApp app);
    /// Messages denied with no file ever handed over was never asked: it shows as not asked yet.
    PermissionStatus shownStatus(ManagedApp app, PermissionStatus status) const;
    /// Looks, off the main thread, for a Messages database where the file dialog opens.
    void lookForMessagesDatabase();
    /// After every change of state: the lists follow, then each changed property's signal, then `changed`.
    void notify();

    Parts parts_;
    std::function<void()> refront_;
    std::function<void()> yieldFront_;
    /// What the Apps pane's re-entry does otherwise than the first run, each asked by what it decides.
    struct Role {
        /// The Apps pane, re-entering the flow on its grid; else the first run's window.
        bool reentry = false;
        /// The first run names its step and shows its progress.
        bool numbersSteps() const { return !reentry; }
        /// The grid's tiles are the apps' switches, read from and written to the grants; in the first run
        /// they are the person's ticks for the pass to come, which "Not now" skips.
        bool tilesAreSwitches() const { return reentry; }
        /// The page opened follows the search.
        bool pagesFollowSearch() const { return reentry; }
        /// A pass is one app's switch being turned on: it returns to that app's page, and backing out of it
        /// leaves the apps not asked yet off.
        bool passIsASwitch() const { return reentry; }
        /// Back from the assistants step returns to the pass or the grid.
        bool assistantsStepGoesBack() const { return !reentry; }
    };
    const Role role_;
    Phase phase_;
    std::set<ManagedApp::Case> selection_;
    std::vector<ManagedApp> plan_;
    std::map<ManagedApp::Case, CardState> cardStates_;
    std::vector<ManagedApp> skipped_;
    std::map<ManagedApp::Case, PermissionStatus> gridStatuses_;
    std::optional<ManagedApp> justDisabled_;
    std::optional<std::string> grantHint_;
    std::string query_;
    std::optional<ManagedApp> openedApp_;
    int splashStage_ = 0;
    /// A move of the interface timer runs; the screen shown came by one.
    bool movingByItself_ = false;
    bool arrivedByItself_ = false;
    /// Whether a Messages database sits where the file dialog opens; none until looked for.
    std::optional<bool> messagesDatabaseInPlace_;
    RowListModel* gridAppModel_;
    RowListModel* paneRowModel_;
    PropertySignals propertySignals_{*this};
};

} // namespace quorvel
