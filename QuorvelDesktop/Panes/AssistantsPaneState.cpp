/*
 * Turns the assistants model into what the pane shows and sends the pane's actions back to that
 * model. Actions and edits go to the model by identifier; its changed signal comes back to notify,
 * which refills the two row lists, updates the property signals and then emits changed. The only
 * view state kept here is the page on which the token was revealed. Without a model, reads fall
 * back to empty or zero values and the actions do nothing.
 */
#include "QuorvelDesktop/Panes/AssistantsPaneState.h"

#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantDetail.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Settings/PaneHeading.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Panes/DetailPages.h"
#include "QuorvelDesktop/Views/QtText.h"

#include <optional>

namespace quorvel {

namespace {

// An empty or unknown identifier gives no value, which the actions below treat as nothing to do.
std::optional<Assistant> named(const QString& assistant) {
    return Assistant::fromRawValue(assistant.toStdString());
}

// Builds one map for each assistant, in the order given. The numeric state and its spoken
// description come from the same detail value, so they cannot disagree within a row. The state is
// cast to int so that the map carries a plain number.
QVariantList rowsOf(const AssistantsStepModel& model, const std::vector<Assistant>& assistants) {
    QVariantList rows;
    for (const Assistant assistant : assistants) {
        const std::optional<std::string> summary = model.setupSummary(assistant);
        const AssistantDetail::State detail = model.detailState(assistant);
        const RowStates::Assistant state = DetailPages::assistantState(detail.kind);
        rows.append(QVariantMap{{QStringLiteral("assistant"), toQString(assistant.rawValue())},
                                {QStringLiteral("name"), toQString(assistant.displayName())},
                                {QStringLiteral("line"),
                                 summary ? QString::fromStdString(*summary) : toQString(assistant.blurb())},
                                {QStringLiteral("state"), int(state)},
                                {QStringLiteral("stateDescription"), toQString(detail.accessibilityValue())},
                                {QStringLiteral("installed"), model.isInstalled(assistant)}});
    }
    return rows;
}

// These are the same six keys that rowsOf writes into each map. Change both together, or a view
// may ask for a role that no row fills.
const QList<QByteArray> rowRoles = {"assistant", "name", "line", "state", "stateDescription", "installed"};

} // namespace

// Both row models are created once and kept, which is what allows their properties to be CONSTANT:
// notify replaces the rows inside them, never the pointers.
AssistantsPaneState::AssistantsPaneState(QObject* parent)
    : QObject(parent)
    , foundRowModel_(new RowListModel("assistant", rowRoles, this))
    , missingRowModel_(new RowListModel("assistant", rowRoles, this)) {
    propertySignals_.start();
}

QObject* AssistantsPaneState::model() const {
    return model_.data();
}

// An object of another type casts to null, so it clears the current model just as passing null
// does.
void AssistantsPaneState::setModel(QObject* model) {
    setStepModel(qobject_cast<AssistantsStepModel*>(model));
}

void AssistantsPaneState::setStepModel(AssistantsStepModel* assistants) {
    if (assistants == model_.data()) {
        return;
    }
    // The old connection goes before the pointer is replaced, so a former model that lives on can
    // no longer trigger notify here. On the first call there is no connection yet, and
    // disconnecting is harmless.
    disconnect(followed_);
    model_ = assistants;
    if (assistants != nullptr) {
        followed_ = connect(assistants, &AssistantsStepModel::changed, this, &AssistantsPaneState::notify);
    }
    // Runs for a null model too, so that the rows of the previous one are cleared from the pane.
    notify();
}

void AssistantsPaneState::notify() {
    // A token revealed on one page is not shown on the next.
    if (revealedFor_ && *revealedFor_ != pagedAssistant()) {
        // Happens before anything is published. If the token was revealed on page "a" and the
        // model now pages "b", the identifiers differ, and the signals below already report the
        // token as masked.
        revealedFor_.reset();
    }
    // The rows are replaced before the signals go out, so a listener to changed finds the lists
    // and the properties up to date.
    foundRowModel_->setRows(foundRows());
    missingRowModel_->setRows(missingRows());
    propertySignals_.update();
    emit changed();
}

QString AssistantsPaneState::query() const {
    return model_ ? model_->queryText() : QString();
}

// The model owns the search text. Nothing is announced from here; the pane follows when the model
// reports its change.
void AssistantsPaneState::setQuery(const QString& query) {
    if (model_) {
        model_->setQueryText(query);
    }
}

bool AssistantsPaneState::hasMatches() const {
    return model_ && model_->hasMatches();
}

QVariantList AssistantsPaneState::foundRows() const {
    return model_ ? rowsOf(*model_, model_->visibleFound()) : QVariantList();
}

QVariantList AssistantsPaneState::missingRows() const {
    return model_ ? rowsOf(*model_, model_->visibleMissing()) : QVariantList();
}

// Counts over all assistants and not over the visible rows, so a search does not alter the number.
// With two connected and a query that shows just one of them, the count stays 2. Without a model
// it is 0.
QString AssistantsPaneState::onThisMacSummary() const {
    std::int64_t connected = 0;
    if (model_) {
        for (const Assistant assistant : Assistant::allCases()) {
            connected += model_->isConnected(assistant) ? 1 : 0;
        }
    }
    return QString::fromStdString(PaneHeading::assistantsSummary(connected));
}

QString AssistantsPaneState::noMatchesLine() const {
    return QString::fromStdString(
        OnboardingCopy::assistantsNoMatches(model_ ? model_->query() : std::string()));
}

QVariantMap AssistantsPaneState::texts() const {
    return {{QStringLiteral("paneSubtitle"), paneSubtitle()},
            {QStringLiteral("searchPrompt"), searchPrompt()},
            {QStringLiteral("onThisMacTitle"), onThisMacTitle()},
            {QStringLiteral("missingHeader"), missingHeader()}};
}

QString AssistantsPaneState::paneSubtitle() {
    return toQString(OnboardingCopy::assistantsPaneSubtitle);
}

QString AssistantsPaneState::searchPrompt() {
    return toQString(OnboardingCopy::assistantsSearchPrompt);
}

QString AssistantsPaneState::onThisMacTitle() {
    return toQString(PaneHeading::onThisMacTitle);
}

QString AssistantsPaneState::missingHeader() {
    return toQString(OnboardingCopy::assistantsMissingHeader);
}

// An empty string stands for no page. notify compares this value with the page stored at the
// reveal, so both have to stay raw identifiers.
QString AssistantsPaneState::pagedAssistant() const {
    const std::optional<Assistant> paged = model_ ? model_->pagedAssistant() : std::nullopt;
    return paged ? toQString(paged->rawValue()) : QString();
}

QVariantMap AssistantsPaneState::pagedAssistantDetail() const {
    const std::optional<AssistantDetail> page = model_ ? model_->pagedAssistantDetail() : std::nullopt;
    if (!page) {
        return {};
    }
    // The optional is kept in a local because the string view passed below points into it and must
    // stay valid throughout the call. With no token, an empty view is passed.
    const std::optional<AccessKey> token = model_->localToken();
    QVariantMap map = DetailPages::assistant(
        *page, token ? std::string_view(token->presented) : std::string_view(), isTokenRevealed());
    // What the last Set up pressed on this page did, shown beside the button, a refusal above all.
    if (const std::optional<AssistantSetupResult> result = model_->lastResult(page->assistant)) {
        map.insert(QStringLiteral("outcome"), QString::fromStdString(*model_->setupSummary(page->assistant)));
        // Only the failed kind sets this to true; any other result reads as not failed.
        map.insert(QStringLiteral("outcomeFailed"), result->kind() == AssistantSetupResult::Case::failed);
    }
    return map;
}

QString AssistantsPaneState::openedAssistant() const {
    return model_ ? model_->openedAssistantID() : QString();
}

void AssistantsPaneState::setOpenedAssistant(const QString& assistant) {
    if (model_) {
        // An unknown or empty identifier is passed on as no assistant. The files are read in that
        // case as well.
        model_->setOpenedAssistant(named(assistant));
        // Every page shows what the files hold now: another program may have changed one since the last
        // read. The read runs off the interface's thread; the page follows when it is known.
        model_->readFiles();
    }
}

// Stores the page's identifier instead of a plain flag, which is how notify can tell that the page
// has changed since the reveal. It notifies in both directions, so the page's configurations are
// built again with the token shown or masked.
void AssistantsPaneState::setTokenRevealed(bool revealed) {
    revealedFor_ = revealed ? std::optional(pagedAssistant()) : std::nullopt;
    notify();
}

void AssistantsPaneState::refresh() {
    // Cleared before the model refreshes, so any change it reports during that call already finds
    // the token masked. The notify at the end covers the case without a model.
    revealedFor_.reset();
    if (model_) {
        model_->refresh();
    }
    notify();
}

void AssistantsPaneState::windowClosed() {
    setTokenRevealed(false);
}

void AssistantsPaneState::setUp(const QString& assistant) {
    if (const std::optional<Assistant> known = named(assistant); known && model_) {
        model_->setUp(*known);
    }
}

// The assistant, the way and the model must all be present; if one is missing, the call ends
// without falling back to the setup that takes no way.
void AssistantsPaneState::setUpWay(const QString& assistant, const QString& way) {
    const std::optional<Assistant> known = named(assistant);
    const std::optional<ConnectionsPane::Way> kind = ConnectionsPane::wayFromRawValue(way.toStdString());
    if (known && kind && model_) {
        model_->setUp(*known, *kind);
    }
}

void AssistantsPaneState::open(const QString& assistant) {
    if (const std::optional<Assistant> known = named(assistant); known && model_) {
        model_->open(*known);
    }
}

void AssistantsPaneState::openDownloadPage(const QString& assistant) {
    const std::optional<Assistant> known = named(assistant);
    if (!known || !model_) {
        return;
    }
    // The comparison is case-sensitive and looks only at the start of the text, so an empty
    // address or one with another scheme opens nothing.
    const std::string address(known->downloadURL());
    if (address.starts_with("https://") || address.starts_with("http://")) {
        model_->openGuide(address);
    }
}

// Follows the same rule as setUpWay: both texts have to parse before the model is asked to copy.
void AssistantsPaneState::copyConfiguration(const QString& assistant, const QString& way) {
    const std::optional<Assistant> known = named(assistant);
    const std::optional<ConnectionsPane::Way> kind = ConnectionsPane::wayFromRawValue(way.toStdString());
    if (known && kind && model_) {
        model_->copyConfiguration(*known, *kind);
    }
}

void AssistantsPaneState::openGuide(const QString& address) {
    if (model_) {
        model_->openGuide(address.toStdString());
    }
}

} // namespace quorvel
