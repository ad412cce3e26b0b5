/*
 * Turns the selected pane into its title, QML file and model, and builds the sidebar rows from
 * numbers pulled through two counting functions. No count is cached: `countsChanged()` only emits
 * `changed`, and the views then pull fresh numbers. The selection is the one thing that changes
 * here after construction, and a click in QML reaches it as a raw name through `setSectionName()`.
 */
#include "QuorvelDesktop/Settings/SettingsModel.h"

#include "QuorvelDesktop/Settings/GeneralPaneModel.h"
#include "QuorvelDesktop/Views/QtText.h"

#include <QVariantMap>

namespace quorvel {

// The model owns none of the pane models. `general` is kept as a reference and must outlive this
// object, while the other three are held as QPointers.
SettingsModel::SettingsModel(Panes panes, GeneralPaneModel& general, Counting counting, std::string version,
                             QObject* parent)
    : QObject(parent)
    , panes_(std::move(panes))
    , general_(general)
    , counting_(std::move(counting))
    , version_(std::move(version)) {}

SettingsModel::~SettingsModel() = default;

void SettingsModel::setSection(StatusPanel::Pane pane) {
    // Choosing the pane already shown emits nothing, so the bindings to its file and model are not
    // evaluated again.
    if (pane == section_) {
        return;
    }
    section_ = pane;
    // Both signals are needed: `section`, `paneFile` and `paneModel` notify through
    // `sectionChanged`, `title` and `summary` through `changed`. Without one of them, half of the
    // window would stay on the old pane.
    emit sectionChanged();
    emit changed();
}

QString SettingsModel::paneFile(StatusPanel::Pane pane) {
    switch (pane.value()) {
    case StatusPanel::Pane::general:
        return QStringLiteral("GeneralSettingsPane.qml");
    case StatusPanel::Pane::apps:
        return QStringLiteral("OnboardingFlowView.qml");
    case StatusPanel::Pane::assistants:
        return QStringLiteral("AssistantsSettingsPane.qml");
    case StatusPanel::Pane::connections:
        return QStringLiteral("ConnectionsSettingsPane.qml");
    }
    return {};
}

QObject* SettingsModel::paneModel(StatusPanel::Pane pane) const {
    switch (pane.value()) {
    case StatusPanel::Pane::general:
        return &general_;
    case StatusPanel::Pane::apps:
        // A QPointer reads as null once its object is destroyed, so a pane model that goes away
        // early gives null here, not a dangling pointer.
        return panes_.apps;
    case StatusPanel::Pane::assistants:
        return panes_.assistants;
    case StatusPanel::Pane::connections:
        return panes_.connections;
    }
    return nullptr;
}

SettingsSidebar::Counts SettingsModel::counts() const {
    // A missing counting function counts as 0. With `appsOn` returning 3 and `connected` empty,
    // the result is {3, 0}.
    return {counting_.appsOn ? counting_.appsOn() : 0, counting_.connected ? counting_.connected() : 0};
}

std::optional<std::string> SettingsModel::count(StatusPanel::Pane pane) const {
    return SettingsSidebar::count(pane, counts());
}

std::string SettingsModel::summary(StatusPanel::Pane pane) const {
    return SettingsSidebar::summary(pane, counts());
}

std::string SettingsModel::accessibilityLabel(StatusPanel::Pane pane) const {
    return SettingsSidebar::accessibilityLabel(pane, counts());
}

void SettingsModel::countsChanged() {
    emit changed();
}

QString SettingsModel::sectionName() const {
    return toQString(section_.rawValue());
}

void SettingsModel::setSectionName(const QString& pane) {
    // A name that matches no pane is dropped: the selection stays and no signal goes out.
    if (const auto found = StatusPanel::Pane::fromRawValue(pane.toStdString())) {
        setSection(*found);
    }
}

QVariantList SettingsModel::sidebar() const {
    // One snapshot serves the whole list, so each counting function runs at most once per read and
    // a row's count and accessibility label come from the same numbers.
    const SettingsSidebar::Counts now = counts();
    QVariantList rows;
    for (const StatusPanel::Pane pane : StatusPanel::Pane::allCases()) {
        rows.append(QVariantMap{
            {"pane", toQString(pane.rawValue())},
            {"title", toQString(SettingsSidebar::title(pane))},
            {"symbol", toQString(SettingsSidebar::symbol(pane))},
            {"count", toQString(SettingsSidebar::count(pane, now).value_or(""))},
            {"accessibilityLabel", toQString(SettingsSidebar::accessibilityLabel(pane, now))},
        });
    }
    return rows;
}

QString SettingsModel::title() const {
    return toQString(SettingsSidebar::title(section_));
}

QString SettingsModel::summary() const {
    return toQString(summary(section_));
}

QString SettingsModel::version() const {
    return toQString(version_);
}

QString SettingsModel::versionLine() const {
    return QStringLiteral("Version ") + version();
}

} // namespace quorvel
