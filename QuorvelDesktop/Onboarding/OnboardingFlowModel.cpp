/*
 * Moves the onboarding window from the splash through the app grid, one permission card per
 * planned app and the assistants step to the end, and serves the same grid and cards when the
 * tiles act as switches. The phase's index into `plan_` picks the current card, `cardStates_`
 * holds what came of each card, and `selection_` holds the ticks. Permission questions run in the
 * background through `ask` and answer on the main queue, so the user may have moved on by the time
 * an answer comes. State is changed first, then `notify` rebuilds the rows and tells the views.
 */
#include "QuorvelDesktop/Onboarding/OnboardingFlowModel.h"

#include "Platform/Desktop/UiTimer.h"
#include "Platform/Desktop/UrlOpener.h"
#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"
#include "QuorvelApp/Permissions/MessagesDatabasePermissionRequester.h"
#include "QuorvelApp/Permissions/PermissionRequester.h"
#include "QuorvelCore/Grants/GrantPass.h"
#include "QuorvelCore/Onboarding/ListSearch.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Settings/PaneHeading.h"
#include "QuorvelCore/Settings/SettingsPane.h"
#include "QuorvelCore/StatusPanel/StatusPanel.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelDesktop/Panes/DetailPages.h"
#include "QuorvelDesktop/StatusPanel/AssistantsSource.h"
#include "QuorvelDesktop/Views/BackgroundWork.h"
#include "QuorvelDesktop/Views/QtText.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr const char* onboardingCompletedKey = "onboarding.completed";

// Done leaves the switch and takes the final return, so a kind added to the phases without a case
// here would count as the last step.
OnboardingSequence::Step step(OnboardingFlowModel::PhaseKind kind) {
    using Kind = OnboardingFlowModel::PhaseKind;
    switch (kind) {
    case Kind::Splash:
        return OnboardingSequence::Step::splash;
    case Kind::Grid:
        return OnboardingSequence::Step::grid;
    case Kind::Grant:
        return OnboardingSequence::Step::grantPass;
    case Kind::Assistants:
        return OnboardingSequence::Step::assistants;
    case Kind::Done:
        break;
    }
    return OnboardingSequence::Step::done;
}

} // namespace

// These apps count as on without a granted status: `switchOn` starts no pass for them and `badge`
// shows them on while undetermined. `continueFromGrid` hands the same two to the grant plan, so
// the two lists must change together.
bool OnboardingFlowModel::isPromptless(ManagedApp app) {
    return app == ManagedApp::maps || app == ManagedApp::weather;
}

// A `reentry` given in the parts wins over the stored completion flag. The flag is read either
// way, because the argument of `value_or` is evaluated first, so `defaults` must not be null.
OnboardingFlowModel::OnboardingFlowModel(Parts parts, QObject* parent)
    : QObject(parent)
    , parts_(std::move(parts))
    , role_{parts_.reentry.value_or(parts_.defaults->boolForKey(onboardingCompletedKey))}
    , gridAppModel_(new RowListModel("id", {"id", "name", "blurb", "selected", "badge"}, this))
    , paneRowModel_(new RowListModel("app", {"app", "name", "line", "badge", "isOn", "label"}, this)) {
    if (OnboardingSequence::initialPhase(role_.reentry) == OnboardingSequence::InitialPhase::grid) {
        phase_ = {PhaseKind::Grid};
        // Starting at the grid, the ticks begin as the stored flags; on the other start nothing is
        // ticked.
        for (const ManagedApp app : ManagedApp::allCases()) {
            if (flag(app)) {
                selection_.insert(app.value());
            }
        }
    }
    gridAppModel_->setRows(gridApps());
    paneRowModel_->setRows(paneRows());
    propertySignals_.start();
}

// The rows are replaced before `changed` goes out, so a view that reacts to the signal finds rows
// that match the new state. Call it after the last change of a step, since it rebuilds both lists.
void OnboardingFlowModel::notify() {
    gridAppModel_->setRows(gridApps());
    paneRowModel_->setRows(paneRows());
    propertySignals_.update();
    emit changed();
}

OnboardingFlowModel::~OnboardingFlowModel() = default;

void OnboardingFlowModel::setFront(std::function<void()> refront, std::function<void()> yieldFront) {
    refront_ = std::move(refront);
    yieldFront_ = std::move(yieldFront);
}

void OnboardingFlowModel::refront() {
    if (refront_) {
        refront_();
    }
}

void OnboardingFlowModel::yieldFront() {
    if (yieldFront_) {
        yieldFront_();
    }
}

// The flag is read straight from the defaults while `setFlag` writes through the grant store. The
// code counts on both reaching the same stored value: `badge` reads back what a switch has just
// written.
bool OnboardingFlowModel::flag(ManagedApp app) const {
    return parts_.defaults->boolForKey(DefaultsGrantStore::key(app));
}

void OnboardingFlowModel::setFlag(ManagedApp app, bool on) {
    parts_.grants->setEnabled(on, app);
}

std::optional<OnboardingFlowModel::CardState> OnboardingFlowModel::cardState(ManagedApp app) const {
    const auto found = cardStates_.find(app.value());
    return found != cardStates_.end() ? std::optional(found->second) : std::nullopt;
}

void OnboardingFlowModel::setCard(ManagedApp app, CardState state) {
    // The card's kind is the index into these names, so their order must follow the order of the
    // kinds.
    static const char* const names[] = {"idle", "awaiting", "granted", "denied"};
    if (parts_.trace) {
        parts_.trace("onboarding card", app.rawValue(), names[int(state.kind)]);
    }
    cardStates_.insert_or_assign(app.value(), std::move(state));
}

std::optional<PermissionStatus> OnboardingFlowModel::gridStatus(ManagedApp app) const {
    const auto found = gridStatuses_.find(app.value());
    return found != gridStatuses_.end() ? std::optional(found->second) : std::nullopt;
}

void OnboardingFlowModel::setQuery(std::string query) {
    if (query != query_) {
        query_ = std::move(query);
        notify();
    }
}

void OnboardingFlowModel::setOpenedApplication(std::optional<ManagedApp> app) {
    if (app != openedApp_) {
        openedApp_ = app;
        notify();
    }
}

// Empty outside the pass and for an index beyond the plan: with three apps, indexes 0 to 2 give an
// app and 3 gives none. Callers use the empty result as the sign that no card is shown.
std::optional<ManagedApp> OnboardingFlowModel::currentApp() const {
    if (phase_.kind != PhaseKind::Grant || phase_.index < 0 || phase_.index >= int(plan_.size())) {
        return std::nullopt;
    }
    return plan_[std::size_t(phase_.index)];
}

std::string OnboardingFlowModel::continueTitleString() const {
    return selection_.empty() ? std::string(OnboardingCopy::continueDisabled)
                              : OnboardingCopy::continueTitle(std::int64_t(selection_.size()));
}

std::optional<std::string> OnboardingFlowModel::stepLabelString() const {
    return role_.numbersSteps() ? OnboardingSequence::stepLabel(step(phase_.kind)) : std::nullopt;
}

std::optional<OnboardingSequence::StepProgress> OnboardingFlowModel::stepProgress() const {
    return role_.numbersSteps() ? OnboardingSequence::stepProgress(step(phase_.kind)) : std::nullopt;
}

// Where pages follow the search, the opened app stays on its page as long as it matches; otherwise
// the first match stands in for it, and no match gives no page. `openedApp_` is left as it was:
// with Weather opened, a query that leaves just Maps shows Maps, and a query that matches Weather
// again brings Weather back.
std::optional<ManagedApp> OnboardingFlowModel::pagedApp() const {
    if (!role_.pagesFollowSearch()) {
        return openedApp_;
    }
    const std::vector<ManagedApp> all(ManagedApp::allCases().begin(), ManagedApp::allCases().end());
    const std::vector<ManagedApp> matches = ListSearch::apps(all, query_);
    if (openedApp_ && std::find(matches.begin(), matches.end(), *openedApp_) != matches.end()) {
        return openedApp_;
    }
    return matches.empty() ? std::nullopt : std::optional(matches.front());
}

std::optional<AppDetail> OnboardingFlowModel::pagedAppDetail() const {
    const std::optional<ManagedApp> app = pagedApp();
    if (!app) {
        return std::nullopt;
    }
    const std::optional<PermissionStatus> status = gridStatus(*app);
    // Once the file was handed over and may be read, the page no longer tells how to hand it over.
    std::string blurb = *app == ManagedApp::messages && status == PermissionStatus::granted
                            ? std::string(OnboardingCopy::messagesBenefitHandedOver)
                            : benefit(*app);
    // An app that needs attention still counts as on here; the Off badge alone makes the page say
    // off.
    return AppDetail::make(*app, badge(*app) != Badge::Off, status, std::move(blurb));
}

// The flag decides first: an app that is switched off shows Off whatever its permission. A status
// not yet fetched reads as unknown and shows On, so a switched-on app appears as on until
// `refreshStatuses` brings an answer that says otherwise.
OnboardingFlowModel::Badge OnboardingFlowModel::badge(ManagedApp app) const {
    if (!flag(app)) {
        return Badge::Off;
    }
    switch (gridStatus(app).value_or(PermissionStatus::unknown)) {
    // The comparison is with an optional: an app with no settings page gives an empty value, which
    // is not equal to false, and so shows Attention. Off needs a page that exists and cannot be
    // opened.
    case PermissionStatus::denied:
        // Refused where nothing here can grant it, the app stays off, as its page and its card say.
        return settingsPageOpens(app) == false ? Badge::Off : Badge::Attention;
    case PermissionStatus::notDetermined:
        return isPromptless(app) ? Badge::On : Badge::Attention;
    case PermissionStatus::granted:
    case PermissionStatus::unknown:
        break;
    }
    return Badge::On;
}

// Apps needing attention are counted as on. With three flags set, one app denied but open to
// repair in the settings and another still waiting in a switch's pass, the count is 2.
std::int64_t OnboardingFlowModel::appsOnCount() const {
    std::int64_t count = 0;
    for (const ManagedApp app : ManagedApp::allCases()) {
        count += badge(app) != Badge::Off && !awaitsItsPass(app) ? 1 : 0;
    }
    return count;
}

bool OnboardingFlowModel::awaitsItsPass(ManagedApp app) const {
    // Switching an app on from the Apps pane runs a pass of its own; until its card is granted it is not
    // on, whatever the card then says.
    if (!role_.passIsASwitch() || phase_.kind != PhaseKind::Grant ||
        std::ranges::find(plan_, app) == plan_.end()) {
        return false;
    }
    const std::optional<CardState> card = cardState(app);
    return !(card && card->kind == CardState::Case::Granted);
}

// Together with `keptOff` this separates the switched-on apps that lack their permission: here
// those the user can still do something about, there those whose flag is set while the badge says
// Off.
std::unordered_set<ManagedApp> OnboardingFlowModel::refused() const {
    std::unordered_set<ManagedApp> refused;
    for (const ManagedApp app : ManagedApp::allCases()) {
        if (badge(app) == Badge::Attention) {
            refused.insert(app);
        }
    }
    return refused;
}

std::unordered_set<ManagedApp> OnboardingFlowModel::keptOff() const {
    std::unordered_set<ManagedApp> kept;
    for (const ManagedApp app : ManagedApp::allCases()) {
        if (flag(app) && badge(app) == Badge::Off) {
            kept.insert(app);
        }
    }
    return kept;
}

// Marks phase changes made during the call as automatic; `setPhase` copies the mark into
// `arrivedByItself_`. Answers that arrive after the call has returned are not covered by it.
template <typename Move> void OnboardingFlowModel::byItself(Move move) {
    movingByItself_ = true;
    move();
    movingByItself_ = false;
}

// Ends with `notify`, so callers change the plan, cards and ticks before this call and need no
// notice of their own for them. The phase is stored first because `currentApp`, used for the
// trace, reads it.
void OnboardingFlowModel::setPhase(Phase phase) {
    phase_ = phase;
    arrivedByItself_ = movingByItself_;
    if (parts_.trace) {
        const std::optional<ManagedApp> app = currentApp();
        parts_.trace("onboarding screen", app ? app->rawValue() : "", phaseName().toStdString());
    }
    notify();
}

// Leaves the model as it is: the name the view reports goes to the trace and nowhere else.
void OnboardingFlowModel::screenSettled(const QString& shown) {
    if (parts_.trace) {
        const std::optional<ManagedApp> app = currentApp();
        parts_.trace("onboarding settled", app ? app->rawValue() : "", shown.toStdString());
    }
}

// With `request` the requester may put its question to the user; without it just the status is
// read. The requester is moved into the background task, which keeps it alive there, and the
// answer is handed the model as an argument so that callers need not capture it.
void OnboardingFlowModel::ask(std::shared_ptr<PermissionRequester> requester, bool request, Answer answer) {
    runThen(
        parts_.background, parts_.mainQueue, this,
        [requester = std::move(requester), request] {
            return request ? requester->request() : requester->status();
        },
        [this, answer = std::move(answer)](PermissionStatus status) { answer(*this, status); });
}

// The splash timer and a user's action can both end up here; whichever comes second finds another
// phase and changes nothing.
void OnboardingFlowModel::dismissSplash() {
    if (phase_.kind == PhaseKind::Splash) {
        setPhase({PhaseKind::Grid});
        applyWindowFront();
    }
}

// A tap has two meanings. Where tiles are switches it changes the stored flag, through a
// permission check when switching on; in the first run it just changes the tick, and
// `continueFromGrid` writes the flags later.
void OnboardingFlowModel::tapped(ManagedApp app) {
    justDisabled_.reset();
    if (role_.tilesAreSwitches()) {
        if (flag(app)) {
            switchOff(app);
        } else {
            switchOn(app, {});
        }
        notify();
        return;
    }
    // `erase` returns the number of entries removed, so 0 means the app was not ticked and is to
    // be added.
    if (!selection_.erase(app.value())) {
        selection_.insert(app.value());
    }
    notify();
}

// The tick is shown at once, while the flag waits for the status to come back. An app that is
// granted or promptless is then done; another gets a pass of one card. `finished` may be empty and
// runs after the model has taken its new state.
void OnboardingFlowModel::switchOn(ManagedApp app, std::function<void(SwitchOn)> finished) {
    justDisabled_.reset();
    selection_.insert(app.value());
    notify();
    ask(parts_.requester(app), false,
        [app, finished = std::move(finished)](OnboardingFlowModel& model, PermissionStatus status) {
            // Written before the pass begins; `skipCurrent` takes it back, and so does `leavePass`
            // when the question was not put.
            model.setFlag(app, true);
            if (status == PermissionStatus::granted || isPromptless(app)) {
                model.refreshStatuses();
                model.notify();
                if (finished) {
                    finished(SwitchOn::done);
                }
                return;
            }
            // The Apps pane comes back from the pass on the page of the app it was for.
            if (model.role_.passIsASwitch()) {
                model.openedApp_ = app;
            }
            model.begin({app});
            if (finished) {
                finished(SwitchOn::grantPassBegan);
            }
        });
}

// `justDisabled_` keeps the app switched off last, until the next tap or switch-on clears it.
// `tapped` clears it before coming here, so the value set here survives the tap.
void OnboardingFlowModel::switchOff(ManagedApp app) {
    setFlag(app, false);
    selection_.erase(app.value());
    justDisabled_ = app;
    notify();
}

void OnboardingFlowModel::setEnabledFromDetail(ManagedApp app, bool on) {
    if (on) {
        switchOn(app, {});
    } else {
        switchOff(app);
    }
}

void OnboardingFlowModel::refreshStatuses() {
    // The first run's grid holds the user's ticks, not the flags: reopening the window keeps them.
    if (role_.tilesAreSwitches() || phase_.kind != PhaseKind::Grid) {
        selection_.clear();
        for (const ManagedApp app : ManagedApp::allCases()) {
            if (flag(app)) {
                selection_.insert(app.value());
            }
        }
        notify();
    }
    // The answers come back separately, and each one updates its own app and the views. Earlier
    // statuses stay in place until replaced, so badges do not fall back to unknown during a
    // refresh.
    for (const ManagedApp app : ManagedApp::allCases()) {
        ask(parts_.requester(app), false, [app](OnboardingFlowModel& model, PermissionStatus status) {
            model.gridStatuses_.insert_or_assign(app.value(), model.shownStatus(app, status));
            model.notify();
        });
    }
    lookForMessagesDatabase();
}

// For Messages, denied without a stored bookmark means no file has been handed over yet, so it is
// shown as not determined. With a bookmark the same status stays denied. `finished` draws the same
// line when it decides what the card says.
PermissionStatus OnboardingFlowModel::shownStatus(ManagedApp app, PermissionStatus status) const {
    if (app == ManagedApp::messages && status == PermissionStatus::denied &&
        !parts_.defaults->objectForKey(MessagesDatabaseBookmark::defaultsKey)) {
        return PermissionStatus::notDetermined;
    }
    return status;
}

void OnboardingFlowModel::lookForMessagesDatabase() {
    const std::shared_ptr<PermissionRequester> requester = parts_.requester(ManagedApp::messages);
    // Just this kind of requester can look for the database. With another kind the answer stays
    // unset, which `benefit` treats the same as not in place.
    auto messages = std::dynamic_pointer_cast<MessagesDatabasePermissionRequester>(requester);
    if (!messages) {
        return;
    }
    runThen(
        parts_.background, parts_.mainQueue, this, [messages] { return messages->databaseInPlace(); },
        [this](bool inPlace) {
            // The stored value is empty before the first look, so even a first answer of false
            // differs from it and is announced; a repeated answer is not.
            if (messagesDatabaseInPlace_ != inPlace) {
                messagesDatabaseInPlace_ = inPlace;
                notify();
            }
        });
}

std::string OnboardingFlowModel::benefit(ManagedApp app) const {
    // The dialog opens on the database only where one sits in its usual place.
    if (app == ManagedApp::messages && !messagesDatabaseInPlace_.value_or(false)) {
        return std::string(OnboardingCopy::messagesBenefitToFind);
    }
    return std::string(OnboardingCopy::grantBenefit(app));
}

// The walk over all cases gives the plan the fixed order of the apps instead of the order of the
// taps. Flags are set for the ticked apps before their questions are put, and the flags of
// unticked apps are left alone.
void OnboardingFlowModel::continueFromGrid() {
    if (selection_.empty()) {
        return;
    }
    std::vector<ManagedApp> selected;
    for (const ManagedApp app : ManagedApp::allCases()) {
        if (selection_.contains(app.value())) {
            selected.push_back(app);
            setFlag(app, true);
        }
    }
    begin(GrantPass::plan(selected, {ManagedApp::maps, ManagedApp::weather}));
}

void OnboardingFlowModel::skipGrid() {
    if (phase_.kind != PhaseKind::Grid || role_.tilesAreSwitches()) {
        return;
    }
    selection_.clear();
    // The plan is emptied so that Back from the assistants step leads to the grid; with an earlier
    // pass still in it, `back` would open that pass's last card.
    plan_.clear();
    skipped_.clear();
    cardStates_.clear();
    grantHint_.reset();
    setPhase({PhaseKind::Assistants});
    parts_.assistants->refresh();
    applyWindowFront();
}

// Starts a pass with nothing carried over from the one before. The cards are all made before
// `setPhase`, because that call notifies the views and they read the card at once.
void OnboardingFlowModel::begin(std::vector<ManagedApp> plan) {
    plan_ = std::move(plan);
    skipped_.clear();
    grantHint_.reset();
    cardStates_.clear();
    for (const ManagedApp app : plan_) {
        setCard(app, {});
    }
    // With no app to ask about there is no card to show, so the pass ends before the phase becomes
    // a grant.
    if (plan_.empty()) {
        finishGrantPass();
        return;
    }
    setPhase(Phase::grant(0));
    applyWindowFront();
    // Comes after `setPhase`, since the check inside compares the app with the current card.
    shortCircuitIfGranted(plan_.front());
}

// The plan and its cards are kept, which lets Back on the assistants step return to the last card.
// On re-entry the pass ends at the grid instead, where the statuses are fetched anew because the
// pass may have changed them.
void OnboardingFlowModel::finishGrantPass() {
    if (OnboardingSequence::afterGrantPass(role_.reentry) == OnboardingSequence::AfterGrants::grid) {
        setPhase({PhaseKind::Grid});
        applyWindowFront();
        refreshStatuses();
        return;
    }
    setPhase({PhaseKind::Assistants});
    parts_.assistants->refresh();
    applyWindowFront();
}

// Reads the status without putting the question, so an app the system allows already needs no
// press of the button. A card that is waiting, granted or denied is left alone.
void OnboardingFlowModel::shortCircuitIfGranted(ManagedApp app) {
    const auto stillIdle = [app](const OnboardingFlowModel& model) {
        const std::optional<CardState> card = model.cardState(app);
        return model.currentApp() == app && (!card || card->kind == CardState::Case::Idle);
    };
    if (!stillIdle(*this)) {
        return;
    }
    // The text of the Messages card depends on whether the database is in its usual place, so that
    // is looked up as the card appears.
    if (app == ManagedApp::messages) {
        lookForMessagesDatabase();
    }
    ask(parts_.requester(app), false, [app](OnboardingFlowModel& model, PermissionStatus status) {
        if (status != PermissionStatus::granted) {
            return;
        }
        model.setCard(app, {CardState::Case::Granted});
        model.notify();
        model.advanceSoon();
    });
}

// A second press while the question is open is ignored, so one card does not put two requests. The
// same requester goes on to `finished`, which asks it for the refused file or the guidance
// belonging to this request.
void OnboardingFlowModel::allowCurrent() {
    const std::optional<ManagedApp> app = currentApp();
    if (!app) {
        return;
    }
    const std::optional<CardState> card = cardState(*app);
    if (card && card->kind == CardState::Case::Awaiting) {
        return;
    }
    std::shared_ptr<PermissionRequester> requester = parts_.requester(*app);
    setCard(*app, {CardState::Case::Awaiting});
    grantHint_.reset();
    notify();
    ask(requester, true, [app = *app, requester](OnboardingFlowModel& model, PermissionStatus status) {
        model.finished(app, status, requester);
    });
}

void OnboardingFlowModel::finished(ManagedApp app, PermissionStatus status,
                                   std::shared_ptr<PermissionRequester> requester) {
    // Back above other applications only while a card is still shown: a late answer after Back leaves the
    // window at the normal level.
    applyWindowFront();
    const std::optional<CardState> card = cardState(app);
    // Awaiting means the card still expects this answer, so each status has its effect. Once the
    // card has been reset, by Skip for example, a refusal has nothing to change and just a grant
    // is taken up below.
    if (card && card->kind == CardState::Case::Awaiting) {
        switch (status) {
        case PermissionStatus::granted:
        case PermissionStatus::unknown:
            // An app skipped earlier in this pass and allowed after Back is on again.
            setFlag(app, true);
            selection_.insert(app.value());
            std::erase(skipped_, app);
            setCard(app, {CardState::Case::Granted});
            notify();
            advanceSoon();
            return;
        // The question was left undecided: the card goes back to idle, from which it can be put
        // again.
        case PermissionStatus::notDetermined:
            setCard(app, {});
            break;
        case PermissionStatus::denied:
            // Without a bookmark no usable file was handed over, which is no refusal by the
            // system. The card becomes idle again and the hint tells the two cases apart: a file
            // that was chosen and turned down, or a panel closed without a choice.
            if (app == ManagedApp::messages &&
                !parts_.defaults->objectForKey(MessagesDatabaseBookmark::defaultsKey)) {
                setCard(app, {});
                const std::optional<std::string> refused = requester->refusedChoice();
                grantHint_ = refused ? OnboardingCopy::messagesWrongFile(*refused)
                                     : std::string(OnboardingCopy::messagesPanelClosed);
            } else {
                setCard(app, CardState::denied(requester->deniedGuidance(app)));
            }
            break;
        }
        notify();
        return;
    }
    if (status == PermissionStatus::granted) {
        // Granted for a card that was skipped or left meanwhile: the app is on after all.
        setFlag(app, true);
        selection_.insert(app.value());
        setCard(app, {CardState::Case::Granted});
        std::erase(skipped_, app);
        notify();
    }
}

void OnboardingFlowModel::advanceSoon() {
    // Only the card that was granted moves on: a Skip or Back within the pause has moved already.
    parts_.timer.after(advanceDelay,
                       [self = QPointer<OnboardingFlowModel>(this), phase = phase_, app = currentApp()] {
                           if (self && self->phase_ == phase && self->currentApp() == app) {
                               self->byItself([&self] { self->advance(); });
                           }
                       });
}

// With a plan of two, index 0 leads to 1, where the next app's status is read; from 1 the next
// index is 2, which is not below the size, and the pass finishes.
void OnboardingFlowModel::advance() {
    if (phase_.kind != PhaseKind::Grant) {
        return;
    }
    const int next = phase_.index + 1;
    if (next < int(plan_.size())) {
        setPhase(Phase::grant(next));
        applyWindowFront();
        // The hint belongs to the card just left. `setPhase` has notified before this line, so the
        // cleared hint needs a notice of its own.
        grantHint_.reset();
        notify();
        shortCircuitIfGranted(plan_[std::size_t(next)]);
        return;
    }
    finishGrantPass();
}

void OnboardingFlowModel::skipCurrent() {
    const std::optional<ManagedApp> app = currentApp();
    if (!app) {
        return;
    }
    const std::optional<CardState> card = cardState(*app);
    // An app already allowed keeps its grant: skipping past it only moves on.
    if (card && card->kind == CardState::Case::Granted) {
        advance();
        return;
    }
    setFlag(*app, false);
    selection_.erase(app->value());
    // The user can go back and skip the same app again; the check keeps it from being listed
    // twice.
    if (std::find(skipped_.begin(), skipped_.end(), *app) == skipped_.end()) {
        skipped_.push_back(*app);
    }
    // An idle card offers the question again after Back. It also tells `finished` that an answer
    // still under way comes late.
    setCard(*app, {});
    notify();
    advance();
}

// Cards that are awaiting or denied keep their flag, because their question was put. In a plan
// with one app granted and one idle, the idle one is switched off and loses its tick, unless its
// last known status is granted; a status not fetched yet does not count as granted.
void OnboardingFlowModel::leavePass() {
    if (phase_.kind != PhaseKind::Grant) {
        return;
    }
    // The apps of the pass whose question was never put stay off, unless the system allows them already.
    for (const ManagedApp app : plan_) {
        const std::optional<CardState> card = cardState(app);
        const bool unasked = !card || card->kind == CardState::Case::Idle;
        if (unasked && gridStatus(app) != PermissionStatus::granted && flag(app)) {
            setFlag(app, false);
            selection_.erase(app.value());
        }
    }
    notify();
}

void OnboardingFlowModel::back() {
    if (phase_.kind == PhaseKind::Assistants) {
        // To the last card of the pass; to the grid when there was no pass or the grid was skipped.
        if (!role_.assistantsStepGoesBack()) {
            return;
        }
        if (plan_.empty()) {
            setPhase({PhaseKind::Grid});
        } else {
            // The last card: a plan of three gives index 2.
            setPhase(Phase::grant(int(plan_.size()) - 1));
        }
        applyWindowFront();
        return;
    }
    if (phase_.kind != PhaseKind::Grant) {
        return;
    }
    grantHint_.reset();
    // The first card has none before it, so Back leaves the pass for the grid.
    if (phase_.index < 1) {
        if (role_.passIsASwitch()) {
            // Back out of the pass that switching an app on began: an app whose question was never put
            // stays off, as Skip leaves it.
            leavePass();
        }
        setPhase({PhaseKind::Grid});
        applyWindowFront();
        if (role_.tilesAreSwitches()) {
            refreshStatuses();
        }
        return;
    }
    // The earlier card is shown as it was left, without the status check that `advance` makes. A
    // granted card therefore stays until the user continues instead of moving forward again by
    // itself.
    setPhase(Phase::grant(phase_.index - 1));
    applyWindowFront();
}

void OnboardingFlowModel::continueAfterAssistants() {
    if (phase_.kind == PhaseKind::Assistants) {
        setPhase({PhaseKind::Done});
        applyWindowFront();
    }
}

// Can be pressed during the pause before the automatic move. The phase then changes here, and the
// pending timer finds another card and does nothing.
void OnboardingFlowModel::continueFromGranted() {
    const std::optional<ManagedApp> app = currentApp();
    const std::optional<CardState> card = app ? cardState(*app) : std::nullopt;
    if (card && card->kind == CardState::Case::Granted) {
        advance();
    }
}

void OnboardingFlowModel::appBecameActive() {
    const std::optional<ManagedApp> app = currentApp();
    const std::optional<CardState> card = app ? cardState(*app) : std::nullopt;
    // While a question is open the window is not raised, so that it does not cover the system's
    // prompt; `finished` raises it once the answer is there.
    if (app && !(card && card->kind == CardState::Case::Awaiting)) {
        applyWindowFront();
    }
    // The user may be returning from the system's settings, so a refused card has its status read
    // again, without a new question. The answer counts if the same card is still shown and the
    // permission is now granted.
    if (app && card && card->kind == CardState::Case::Denied) {
        ask(parts_.requester(*app), false, [app = *app](OnboardingFlowModel& model, PermissionStatus status) {
            if (model.currentApp() != app || status != PermissionStatus::granted) {
                return;
            }
            model.setCard(app, {CardState::Case::Granted});
            model.notify();
            model.advanceSoon();
        });
    }
    if (phase_.kind == PhaseKind::Grid && role_.tilesAreSwitches()) {
        refreshStatuses();
    }
    if (phase_.kind == PhaseKind::Assistants) {
        parts_.assistants->refresh();
    }
}

// Reads the phase, so it belongs after `setPhase`, as in each place that changes the phase. The
// grant cards are what may put the window above other applications.
void OnboardingFlowModel::applyWindowFront() {
    if (OnboardingSequence::windowFront(phase_.kind == PhaseKind::Grant) ==
        OnboardingSequence::WindowFront::aboveOtherApps) {
        refront();
    } else {
        yieldFront();
    }
}

void OnboardingFlowModel::openSystemSettings(const QString& url) {
    // An address without a colon has no scheme and is dropped before the window gives up its
    // place.
    if (!url.contains(QLatin1Char(':'))) {
        return;
    }
    // Done before the settings open, or they could come up behind this window.
    yieldFront();
    if (parts_.urls != nullptr) {
        parts_.urls->open(url.toStdString());
    }
}

void OnboardingFlowModel::openSettings(ManagedApp app) {
    if (const std::optional<std::string> url = SettingsPane::url(app)) {
        openSystemSettings(QString::fromStdString(*url));
    }
}

// Three answers: empty for an app without a settings page, false for a page this system cannot
// open, true for one it can. `badge` and `cardAction` treat empty and false differently, so they
// must not be merged.
std::optional<bool> OnboardingFlowModel::settingsPageOpens(ManagedApp app) {
    const std::optional<std::string> url = SettingsPane::url(app);
    return url ? std::optional(platform::UrlOpener::canOpen(*url)) : std::nullopt;
}

OnboardingFlowModel::CardAction OnboardingFlowModel::cardAction() const {
    // Tested first because `cardCase` gives Idle when there is no card, which would otherwise read
    // as Allow on the other screens.
    if (!currentApp()) {
        return CardAction::None;
    }
    switch (cardCase()) {
    case CardCase::Idle:
        return CardAction::Allow;
    case CardCase::Awaiting:
        return CardAction::None;
    case CardCase::Granted:
        return CardAction::Continue;
    case CardCase::Denied:
        break;
    }
    // Refused: its page in the system's settings, else asking again where there is no such page; where the
    // page exists but this system has none to open, nothing here can grant it, so the way is on.
    const std::optional<bool> opens = settingsPageOpens(*currentApp());
    return !opens ? CardAction::Allow : *opens ? CardAction::OpenSettings : CardAction::Skip;
}

// Takes its choice from `cardAction`, as `cardMap` does for a refused card, so the button's text
// and what it does agree.
void OnboardingFlowModel::confirmCard() {
    switch (cardAction()) {
    case CardAction::Allow:
        allowCurrent();
        break;
    case CardAction::OpenSettings:
        // This action is given for a current card alone, so the app is present here.
        openSettings(*currentApp());
        break;
    case CardAction::Skip:
        skipCurrent();
        break;
    case CardAction::Continue:
        continueFromGranted();
        break;
    case CardAction::None:
        break;
    }
}

// What the views read and call.

QString OnboardingFlowModel::phaseName() const {
    // Indexed by the phase's kind, so the names must stay in the order of the kinds.
    static const char* const names[] = {"splash", "grid", "grant", "assistants", "done"};
    return QString::fromLatin1(names[int(phase_.kind)]);
}

OnboardingFlowModel::CardCase OnboardingFlowModel::cardCase() const {
    const std::optional<ManagedApp> app = currentApp();
    return app ? cardState(*app).value_or(CardState{}).kind : CardCase::Idle;
}

// Empty outside the pass. The index counts from 0: the second card of three has index 1 and total
// 3. The keys for a refusal are present for a denied card alone, so a view must allow for their
// absence.
QVariantMap OnboardingFlowModel::cardMap() const {
    const std::optional<ManagedApp> app = currentApp();
    if (!app) {
        return {};
    }
    const CardState card = cardState(*app).value_or(CardState{});
    QVariantMap map{{"app", toQString(app->rawValue())},
                    {"name", toQString(app->displayName())},
                    {"benefit", QString::fromStdString(benefit(*app))},
                    {"index", phase_.index},
                    {"total", int(plan_.size())}};
    if (card.kind == CardCase::Denied) {
        // A refusal that this system gives no way to undo says only that the app stays off; elsewhere the
        // headline, the way to undo it and the button that takes it.
        switch (cardAction()) {
        case CardAction::Skip:
            map["unreachable"] = QString::fromStdString(OnboardingCopy::unreachable(*app));
            break;
        case CardAction::OpenSettings:
            map["headline"] = toQString(OnboardingCopy::deniedHeadline);
            map["guidance"] = QString::fromStdString(card.guidance);
            map["button"] = QString::fromStdString(OnboardingCopy::deniedButton(*app));
            break;
        default:
            map["headline"] = toQString(OnboardingCopy::deniedHeadline);
            map["guidance"] = QString::fromStdString(card.guidance);
            map["button"] = QString::fromStdString(OnboardingCopy::grantButton(*app));
            break;
        }
    }
    return map;
}

QString OnboardingFlowModel::cardApp() const {
    const std::optional<ManagedApp> app = currentApp();
    return app ? toQString(app->rawValue()) : QString();
}

QString OnboardingFlowModel::grantHintText() const {
    return grantHint_ ? QString::fromStdString(*grantHint_) : QString();
}

QString OnboardingFlowModel::continueTitleText() const {
    return QString::fromStdString(continueTitleString());
}

QString OnboardingFlowModel::stepLabelText() const {
    const std::optional<std::string> label = stepLabelString();
    return label ? QString::fromStdString(*label) : QString();
}

// 0 stands for steps that are not numbered, and `stepTotal` is then 0 as well.
int OnboardingFlowModel::stepIndex() const {
    const auto progress = stepProgress();
    return progress ? int(progress->index) : 0;
}

int OnboardingFlowModel::stepTotal() const {
    const auto progress = stepProgress();
    return progress ? int(progress->total) : 0;
}

QVariantList OnboardingFlowModel::gridApps() const {
    QVariantList rows;
    for (const ManagedApp app : ManagedApp::allCases()) {
        // These keys are the column names given to the row model in the constructor, with "id" as
        // its key; a column needs adding in both places.
        rows.append(QVariantMap{{"id", toQString(app.rawValue())},
                                {"name", toQString(app.displayName())},
                                {"blurb", toQString(app.wizardBlurb())},
                                {"selected", selection_.contains(app.value())},
                                {"badge", int(badge(app))}});
    }
    return rows;
}

QStringList OnboardingFlowModel::skippedApps() const {
    QStringList ids;
    for (const ManagedApp app : skipped_) {
        ids.append(toQString(app.rawValue()));
    }
    return ids;
}

QStringList OnboardingFlowModel::enabledApps() const {
    QStringList ids;
    for (const ManagedApp app : ManagedApp::allCases()) {
        if (flag(app)) {
            ids.append(toQString(app.rawValue()));
        }
    }
    return ids;
}

void OnboardingFlowModel::startSplash(bool reduceMotion) {
    const QPointer<OnboardingFlowModel> self(this);
    const auto stage = [self](int value) {
        return [self, value] {
            // Checked when the timer fires: the splash may have been dismissed or the model
            // destroyed since, and a late stage must not touch a later screen.
            if (self && self->phase_.kind == PhaseKind::Splash) {
                self->splashStage_ = value;
                self->notify();
            }
        };
    };
    const auto dismiss = [self] {
        if (self) {
            // Goes through `byItself`, so the grid is marked as reached without the user; a
            // dismissal that calls `dismissSplash` directly is not.
            self->byItself([&self] { self->dismissSplash(); });
        }
    };
    // With reduced motion the first stage is left out: the second shows at once and the splash
    // goes after 900 ms.
    if (reduceMotion) {
        stage(2)();
        parts_.timer.after(std::chrono::milliseconds(900), dismiss);
        return;
    }
    stage(1)();
    // Both delays start now and not one after the other: the second stage comes at 650 ms and the
    // splash goes at 2150 ms, which leaves that stage 1500 ms.
    parts_.timer.after(std::chrono::milliseconds(650), stage(2));
    parts_.timer.after(std::chrono::milliseconds(2150), dismiss);
}

QString OnboardingFlowModel::openedAppID() const {
    return openedApp_ ? toQString(openedApp_->rawValue()) : QString();
}

void OnboardingFlowModel::setOpenedAppID(const QString& id) {
    // An id that names no app gives an empty value and so clears the opened app, while `tap` and
    // `setAppEnabled` ignore such an id.
    setOpenedApplication(ManagedApp::fromRawValue(id.toStdString()));
}

QString OnboardingFlowModel::justDisabledID() const {
    return justDisabled_ ? toQString(justDisabled_->rawValue()) : QString();
}

QVariantList OnboardingFlowModel::paneRows() const {
    const std::vector<ManagedApp> all(ManagedApp::allCases().begin(), ManagedApp::allCases().end());
    QVariantList rows;
    // The rows follow the search, so an app that does not match is absent from the list, though
    // its flag and status are unchanged.
    for (const ManagedApp app : ListSearch::apps(all, query_)) {
        const Badge shown = badge(app);
        rows.append(QVariantMap{{"app", toQString(app.rawValue())},
                                {"name", toQString(app.displayName())},
                                {"line", QString::fromStdString(PaneHeading::appRowLine(
                                             app.toolCount(), shown != Badge::Off, shown == Badge::On))},
                                {"badge", int(shown)},
                                {"isOn", shown != Badge::Off},
                                {"label", QString::fromStdString(OnboardingCopy::showApp(app))}});
    }
    return rows;
}

QString OnboardingFlowModel::pagedAppID() const {
    const std::optional<ManagedApp> app = pagedApp();
    return app ? toQString(app->rawValue()) : QString();
}

QVariantMap OnboardingFlowModel::pagedAppPage() const {
    const std::optional<AppDetail> page = pagedAppDetail();
    return page ? DetailPages::app(*page) : QVariantMap();
}

QString OnboardingFlowModel::onThisMacTitle() {
    return toQString(PaneHeading::onThisMacTitle);
}

QString OnboardingFlowModel::attentionHelp() {
    return toQString(StatusPanel::needsAttentionHelp);
}

QString OnboardingFlowModel::appsSummary() const {
    return QString::fromStdString(
        StatusPanel::appsSummary(appsOnCount(), std::int64_t(ManagedApp::allCases().size())));
}

QString OnboardingFlowModel::noMatchesLine() const {
    return QString::fromStdString(OnboardingCopy::appsNoMatches(query_));
}

void OnboardingFlowModel::tap(const QString& app) {
    if (const std::optional<ManagedApp> known = ManagedApp::fromRawValue(app.toStdString())) {
        tapped(*known);
    }
}

void OnboardingFlowModel::setAppEnabled(const QString& app, bool on) {
    if (const std::optional<ManagedApp> known = ManagedApp::fromRawValue(app.toStdString())) {
        setEnabledFromDetail(*known, on);
    }
}

} // namespace quorvel
