#pragma once

#include "QuorvelCore/Settings/SettingsSidebar.h"
#include "QuorvelCore/StatusPanel/StatusPanel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

namespace quorvel {

class GeneralPaneModel;

/// The settings window's model: the pane shown (General at first, then the last one chosen), the four pane
/// models the panes are built over, and the sidebar's counts, summaries and accessibility labels, read afresh
/// from the counting functions at every read. Main thread only; Qt Core only.
///
/// QML reads `section`, `sidebar` (one map per pane: "pane", "title", "symbol", "count" (empty for none),
/// "accessibilityLabel"), `title` and `summary` of the pane shown, `versionLine`, and `paneFile` and
/// `paneModel` of the pane shown; a click on a row sets `section`.
class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings window makes its model")
    Q_PROPERTY(QString section READ sectionName WRITE setSectionName NOTIFY sectionChanged)
    Q_PROPERTY(QVariantList sidebar READ sidebar NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString paneFile READ currentPaneFile NOTIFY sectionChanged)
    Q_PROPERTY(QObject* paneModel READ currentPaneModel NOTIFY sectionChanged)

public:
    /// The models the panes are built over; each the pane's `model`. A pane whose model is not built yet
    /// gets null.
    struct Panes {
        QPointer<QObject> apps;
        QPointer<QObject> assistants;
        QPointer<QObject> connections;
    };
    /// What the counts are made of: the apps switched on and the assistants with a live session now.
    struct Counting {
        std::function<std::int64_t()> appsOn;
        std::function<std::int64_t()> connected;
    };

    SettingsModel(Panes panes, GeneralPaneModel& general, Counting counting, std::string version,
                  QObject* parent = nullptr);
    ~SettingsModel() override;

    StatusPanel::Pane section() const { return section_; }
    void setSection(StatusPanel::Pane pane);

    /// The pane's QML file in the module; the pane's owner changes its line when its pane lands.
    static QString paneFile(StatusPanel::Pane pane);
    QObject* paneModel(StatusPanel::Pane pane) const;
    GeneralPaneModel& general() const { return general_; }
    const std::string& versionText() const { return version_; }

    SettingsSidebar::Counts counts() const;
    std::optional<std::string> count(StatusPanel::Pane pane) const;
    std::string summary(StatusPanel::Pane pane) const;
    std::string accessibilityLabel(StatusPanel::Pane pane) const;

    /// Tells the views to read the counts again (the apps or the live assistants changed).
    Q_INVOKABLE void countsChanged();

    // What the views read.
    QString sectionName() const;
    void setSectionName(const QString& pane);
    QVariantList sidebar() const;
    QString title() const;
    QString summary() const;
    QString version() const;
    QString versionLine() const;
    QString currentPaneFile() const { return paneFile(section_); }
    QObject* currentPaneModel() const { return paneModel(section_); }

signals:
    void sectionChanged();
    void changed();

private:
    Panes panes_;
    GeneralPaneModel& general_;
    Counting counting_;
    std::string version_;
    StatusPanel::Pane section_ = StatusPanel::Pane::general;
};

} // namespace quorvel
