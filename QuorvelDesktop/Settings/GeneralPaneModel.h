#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class DefaultsConsentStore;

/// The General pane's model: the automatic-updates switch, kept in user defaults under "update.automatic"
/// (true when absent), and the check-for-updates action. Every write of the switch stores the value and
/// tells `onUpdateConsentChanged`, so the updater follows at once. Main thread only; Qt Core only.
class GeneralPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings window makes the General pane's model")
    Q_PROPERTY(bool automaticUpdates READ automaticUpdates WRITE setAutomaticUpdates NOTIFY changed)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(QString unavailableReason READ unavailableReasonText NOTIFY changed)
    Q_PROPERTY(QString toggleTitle READ toggleTitle CONSTANT)
    Q_PROPERTY(QString toggleSubtitle READ toggleSubtitle CONSTANT)
    Q_PROPERTY(QString checkTitle READ checkTitle CONSTANT)
    Q_PROPERTY(QString checkNote READ checkNoteText NOTIFY changed)
    Q_PROPERTY(QString pledgeNote READ pledgeNote NOTIFY changed)

public:
    explicit GeneralPaneModel(std::shared_ptr<DefaultsConsentStore> consent, QObject* parent = nullptr);
    ~GeneralPaneModel() override;

    bool automaticUpdates() const { return automaticUpdates_; }
    /// Whether this build can check for updates at all; without, the switch shows off and disabled (the
    /// stored choice is kept) and the reason stands as its subtitle.
    bool canCheck() const { return !unavailableReason_; }
    void setUnavailableReason(std::optional<std::string> reason);
    /// Whether this build sends its two usage counts; the privacy note names them only then.
    void setUsageCounts(bool counts);
    QString unavailableReasonText() const { return QString::fromStdString(unavailableReason_.value_or("")); }
    /// The line beside "Check for Updates…" while this build can check; empty otherwise, so the pane says
    /// why it cannot only once (the switch's subtitle).
    QString checkNoteText() const { return canCheck() ? checkNote() : QString(); }
    /// Stores the value and calls `onUpdateConsentChanged`, also when the value is unchanged.
    void setAutomaticUpdates(bool on);
    /// Adopts the stored flag when it differs from the switch (storing it back and telling once); nothing
    /// happens when it is equal.
    Q_INVOKABLE void refresh();
    /// Asks the updater to check; nothing while this build cannot check (the pane says why).
    Q_INVOKABLE void checkForUpdates();

    void setOnUpdateConsentChanged(std::function<void()> changed) {
        onUpdateConsentChanged_ = std::move(changed);
    }
    void setCheckForUpdates(std::function<void()> check) { checkForUpdates_ = std::move(check); }

    /// The privacy note, naming what this copy contacts: the update feed while it can check, the usage
    /// counts while it sends them, else nothing.
    QString pledgeNote() const;

    /// The pane's fixed texts: "toggleTitle", "toggleSubtitle", "checkTitle", "checkNote".
    static QVariantMap texts();
    static QString toggleTitle();
    static QString toggleSubtitle();
    static QString checkTitle();
    static QString checkNote();

signals:
    void changed();

private:
    std::shared_ptr<DefaultsConsentStore> consent_;
    std::function<void()> onUpdateConsentChanged_;
    std::function<void()> checkForUpdates_ = [] {};
    bool automaticUpdates_;
    std::optional<std::string> unavailableReason_;
    bool usageCounts_ = false;
};

} // namespace quorvel
