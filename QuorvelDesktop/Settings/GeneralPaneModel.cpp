/*
 * Holds the automatic-updates flag in memory beside its stored copy, and passes a write on to the
 * store, the views and the updater callback, in that order. The unavailable reason and the
 * usage-counts flag live in memory only and shape the privacy note. One `changed` signal serves
 * all of this state, so views re-read each property bound to it.
 */
#include "QuorvelDesktop/Settings/GeneralPaneModel.h"

#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Settings/GeneralPane.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"
#include "QuorvelDesktop/Views/QtText.h"

namespace quorvel {

// `consent` must not be null, as the flag is read here already. The read goes through `consent_`,
// which is declared before `automaticUpdates_` and so initialized first; the parameter is empty
// after the move.
GeneralPaneModel::GeneralPaneModel(std::shared_ptr<DefaultsConsentStore> consent, QObject* parent)
    : QObject(parent)
    , consent_(std::move(consent))
    , automaticUpdates_(consent_->flag(GeneralPane::automaticUpdatesKey, SoftwareUpdate::consentDefault)) {}

GeneralPaneModel::~GeneralPaneModel() = default;

void GeneralPaneModel::setAutomaticUpdates(bool on) {
    const bool changedValue = on != automaticUpdates_;
    automaticUpdates_ = on;
    // Stored before anyone is told, so a listener that reads the flag back from the store gets the
    // new value.
    consent_->setFlag(GeneralPane::automaticUpdatesKey, on);
    if (changedValue) {
        emit changed();
    }
    if (onUpdateConsentChanged_) {
        onUpdateConsentChanged_();
    }
}

void GeneralPaneModel::setUnavailableReason(std::optional<std::string> reason) {
    // No reason and an empty reason differ: going from nullopt to "" counts as a change and turns
    // `canCheck()` false.
    if (reason != unavailableReason_) {
        unavailableReason_ = std::move(reason);
        emit changed();
    }
}

void GeneralPaneModel::setUsageCounts(bool counts) {
    if (counts != usageCounts_) {
        usageCounts_ = counts;
        emit changed();
    }
}

QString GeneralPaneModel::pledgeNote() const {
    return toQString(GeneralPane::pledgeNote({.updateFeed = canCheck(), .usageCounts = usageCounts_}));
}

void GeneralPaneModel::refresh() {
    const bool stored = consent_->flag(GeneralPane::automaticUpdatesKey, SoftwareUpdate::consentDefault);
    if (stored != automaticUpdates_) {
        setAutomaticUpdates(stored);
    }
}

// The callback is tested too, because `setCheckForUpdates` may have replaced the initial no-op
// with an empty function, and calling that would throw.
void GeneralPaneModel::checkForUpdates() {
    // A copy that cannot check says so in the pane; nothing opens over the window.
    if (canCheck() && checkForUpdates_) {
        checkForUpdates_();
    }
}

QVariantMap GeneralPaneModel::texts() {
    return {{"toggleTitle", toggleTitle()},
            {"toggleSubtitle", toggleSubtitle()},
            {"checkTitle", checkTitle()},
            {"checkNote", checkNote()}};
}

QString GeneralPaneModel::toggleTitle() {
    return toQString(OnboardingCopy::updatesToggleTitle);
}

QString GeneralPaneModel::toggleSubtitle() {
    return toQString(GeneralPane::updatesToggleSubtitle);
}

QString GeneralPaneModel::checkTitle() {
    return toQString(GeneralPane::checkForUpdatesTitle);
}

QString GeneralPaneModel::checkNote() {
    return toQString(GeneralPane::checkNote);
}

} // namespace quorvel
