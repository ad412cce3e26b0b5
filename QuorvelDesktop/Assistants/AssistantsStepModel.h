#pragma once

#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Assistants/AssistantDetail.h"
#include "QuorvelCore/Assistants/AssistantHTTPOffer.h"
#include "QuorvelCore/Assistants/AssistantHolding.h"
#include "QuorvelCore/Assistants/AssistantSetupMark.h"
#include "QuorvelCore/Assistants/AssistantSetupResult.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelDesktop/StatusPanel/AssistantsSource.h"
#include "QuorvelDesktop/Views/AssistantFiles.h"
#include "QuorvelDesktop/Views/PropertySignals.h"
#include "QuorvelDesktop/Views/RowListModel.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

class AccessKeyRegistry;
class AssistantLauncher;
class BackgroundWork;
class MainQueue;
class SessionRegistry;

namespace platform {
class UserDefaults;
}

/// The one live model of the user's assistants: which are found on this computer, which were set up or had
/// their configuration copied, which are connected now (over the bridge or over the local address), what the
/// last setup of each gave, and which one the Assistants pane shows. It serves the assistants step of the
/// first run, the done screen, the Assistants pane and the status panel.
///
/// Main thread only. A setup runs on the background runner (commands may take up to their limit); while it
/// runs the assistant is busy and a second press is ignored; its result comes back through the main queue.
/// Nothing on the main thread waits for an assistant's tool.
class AssistantsStepModel final : public QObject, public AssistantsSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the assistants model")
    Q_PROPERTY(QString query READ queryText WRITE setQueryText NOTIFY queryChanged)
    Q_PROPERTY(quorvel::RowListModel* foundRows READ foundRowModel CONSTANT)
    Q_PROPERTY(quorvel::RowListModel* missingRows READ missingRowModel CONSTANT)
    Q_PROPERTY(bool hasMatches READ hasMatches NOTIFY hasMatchesChanged)
    Q_PROPERTY(bool copiedGeneric READ copiedGeneric WRITE setCopiedGeneric NOTIFY copiedGenericChanged)
    Q_PROPERTY(bool anyFound READ anyFound NOTIFY anyFoundChanged)
    Q_PROPERTY(QStringList notes READ notes NOTIFY notesChanged)
    Q_PROPERTY(QStringList drivenIDs READ drivenIDs NOTIFY drivenIDsChanged)
    Q_PROPERTY(QStringList handedOffIDs READ handedOffIDs NOTIFY handedOffIDsChanged)
    Q_PROPERTY(QVariantList openableRows READ openableRows NOTIFY openableRowsChanged)
    Q_PROPERTY(QString openedAssistantID READ openedAssistantID WRITE setOpenedAssistantID NOTIFY
                   openedAssistantIDChanged)

public:
    using EndpointKey = std::function<std::optional<AccessKey>()>;

    struct Parts {
        std::shared_ptr<const AssistantLauncher> launcher;
        /// Where the setup marks and the connection preferences are kept.
        std::shared_ptr<platform::UserDefaults> defaults;
        /// Must outlive the model.
        MainQueue& mainQueue;
        /// Must outlive the model.
        BackgroundWork& background;
        /// The current endpoint token; empty for none.
        EndpointKey endpointKey;
        /// Opens the invitation to register, so that the first connection of an assistant set up with the
        /// bare address in approval mode can ask the person; empty when there is no endpoint.
        std::function<void()> invite = {};
        /// What the assistants' files hold, shared with the other models that show assistants; one of its
        /// own when none is given.
        std::shared_ptr<AssistantFiles> files = {};
        /// Opens the door of the local address afresh before a setup over it; why it did not open. Empty when
        /// there is no endpoint.
        std::function<std::optional<std::string>()> openDoor = {};
    };

    explicit AssistantsStepModel(Parts parts, QObject* parent = nullptr);
    ~AssistantsStepModel() override;

    /// Follows the live sessions: the current list and every later change, taken in one holding of the
    /// registry's lock.
    void track(SessionRegistry& sessions);
    /// Follows the stored connections the same way; from then on the model has a local address.
    void track(AccessKeyRegistry& connections);

    // AssistantsSource, for the status panel.
    std::vector<Assistant> installed() const override;
    /// The assistants marked set up, in catalogue order.
    std::vector<Assistant> setUp() const override { return driven(); }
    bool canOpen(Assistant assistant) const override { return assistant.opensAsApp(); }
    /// Detects the installed assistants and reloads every mark; reads what the assistants' files hold on the
    /// background work, shown when it is known.
    Q_INVOKABLE void refresh() override;
    /// Reads what the assistants' files hold afresh on the background work; shown when it is known.
    void readFiles();
    /// Reloads every mark, after another window wrote them; tells only when one changed. The last setup's
    /// sentence of an assistant whose mark or way changed there no longer says what it is, and is forgotten.
    void reloadMarks();
    /// Starts setting the assistant up through the bridge; returns at once. Ignored while one runs for it.
    void setUp(Assistant assistant) override;
    /// Starts setting the assistant up over the local address: with the endpoint token in token mode,
    /// keeping the connection it holds there; else with the bare address (in approval mode the invitation
    /// opens, so that its first connection asks). Returns at once. Ignored while a setup runs for it.
    void setUpOverHTTP(Assistant assistant);
    /// Starts the setup of `way`: the bridge for direct, the local address for local.
    void setUp(Assistant assistant, ConnectionsPane::Way way);
    /// Opens the assistant's application, else its download page.
    void open(Assistant assistant) override;
    std::optional<std::string> setupSummary(Assistant assistant) const override;
    void subscribe(std::function<void()> changed) override;

    AssistantDetail::State detailState(Assistant assistant) const;
    /// Where the assistant stands: what its file holds, else the record of its mark and way, in the mode in
    /// force.
    AssistantStanding standing(Assistant assistant) const;
    const AssistantFiles& files() const { return *files_; }
    AssistantHTTPOffer httpOffer(Assistant assistant) const;
    void copyConfiguration(Assistant assistant, ConnectionsPane::Way way);
    AssistantSetupResult copyDirectConfiguration(Assistant assistant);
    void openGuide(const std::string& url);

    bool isInstalled(Assistant assistant) const { return installed_.contains(assistant.value()); }
    /// What it stands as: set up, or its configuration copied; nothing otherwise.
    std::optional<AssistantSetupMark> mark(Assistant assistant) const;
    std::optional<AssistantSetupResult> lastResult(Assistant assistant) const;
    bool isBusy(Assistant assistant) const { return busy_.contains(assistant.value()); }
    bool isConnected(Assistant assistant) const { return connected_.contains(assistant.value()); }
    bool isOverHTTP(Assistant assistant) const { return overHTTP_.contains(assistant.value()); }
    /// The way the assistant is on: its entry's, else the one it was last put on
    /// (`DefaultsAssistantRecord::way`).
    ConnectionsPane::Way way(Assistant assistant) const { return standing(assistant).way; }
    bool hasDoor() const { return hasDoor_; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    std::optional<Assistant> openedAssistant() const { return openedAssistant_; }
    void setOpenedAssistant(std::optional<Assistant> assistant);

    /// Found and missing assistants matching the query, each in catalogue order.
    std::vector<Assistant> visibleFound() const;
    std::vector<Assistant> visibleMissing() const;
    bool hasMatches() const;
    std::optional<Assistant> pagedAssistant() const;
    std::optional<AssistantDetail> pagedAssistantDetail() const;
    /// The token the pages' configurations of the local address carry; nothing when they carry none.
    std::optional<AccessKey> localToken() const;
    /// Marked set up, in catalogue order.
    std::vector<Assistant> driven() const;
    /// Marked copied, in catalogue order.
    std::vector<Assistant> handedOff() const;
    bool copiedGeneric() const { return copiedGeneric_; }
    void setCopiedGeneric(bool copied);

    // What the views read and call.
    QString queryText() const { return QString::fromStdString(query_); }
    void setQueryText(const QString& query) { setQuery(query.toStdString()); }
    QVariantList foundRows() const;
    QVariantList missingRows() const;
    RowListModel* foundRowModel() const { return foundRowModel_; }
    RowListModel* missingRowModel() const { return missingRowModel_; }
    /// Whether any assistant was found, whatever the search.
    bool anyFound() const { return !installed_.empty(); }
    /// For each shown found assistant that is set up or connected: its last setup's sentence, else its blurb.
    QStringList notes() const;
    QStringList drivenIDs() const;
    QStringList handedOffIDs() const;
    /// The set-up assistants that open as an application, as rows.
    QVariantList openableRows() const;
    QString openedAssistantID() const;
    void setOpenedAssistantID(const QString& id);
    Q_INVOKABLE void setUpAssistant(const QString& id);
    Q_INVOKABLE void openAssistant(const QString& id);
    /// The footer's copy: the generic bridge configuration on the clipboard.
    Q_INVOKABLE void copyGenericConfiguration();
    /// Puts the text on the clipboard through the launcher's effects.
    Q_INVOKABLE void copyText(const QString& text);

signals:
    /// Anything changed; told after the properties' own signals.
    void changed();
    void queryChanged();
    void hasMatchesChanged();
    void copiedGenericChanged();
    void anyFoundChanged();
    void notesChanged();
    void drivenIDsChanged();
    void handedOffIDsChanged();
    void openableRowsChanged();
    void openedAssistantIDChanged();

private:
    AssistantDetail detail(Assistant assistant) const;
    /// This run's setup opened the assistant's own install link, and its settings hold no entry of Quorvel's
    /// yet: the assistant asks the person to confirm it.
    bool awaitsConfirmation(Assistant assistant) const;
    std::optional<AssistantDetail::LocalOffer> localOffer() const;
    void finishSetUp(Assistant assistant, const AssistantSetupResult& result, ConnectionsPane::Way way);
    /// The endpoint token of now, read on the main thread.
    std::optional<AccessKey> endpointKey() const;
    /// Starts `work` on the background work, then reads what the assistants' files hold; `done` gets the
    /// work's result on the main thread once what was read is taken.
    template <typename Work, typename Done> void runReading(Work work, Done done);
    void remember(AssistantSetupMark mark, Assistant assistant);
    QVariantList rows(const std::vector<Assistant>& assistants) const;
    void notify();

    Parts parts_;
    DefaultsAssistantRecord record_;
    DefaultsConnectionPreferences preferences_;
    std::set<Assistant::Case> installed_;
    std::map<Assistant::Case, AssistantSetupMark> marks_;
    std::map<Assistant::Case, AssistantSetupMark> storedMarks() const;
    /// The ways as last read, to tell when another window changed one.
    std::map<Assistant::Case, ConnectionsPane::Way> ways_;
    std::map<Assistant::Case, ConnectionsPane::Way> storedWays() const;
    std::map<Assistant::Case, AssistantSetupResult> lastResults_;
    /// The way of each last result's setup.
    std::map<Assistant::Case, ConnectionsPane::Way> resultWays_;
    std::shared_ptr<AssistantFiles> files_;
    std::set<Assistant::Case> busy_;
    bool copiedGeneric_ = false;
    std::set<Assistant::Case> connected_;
    std::set<Assistant::Case> overHTTP_;
    /// The stored connections as last told, and whether they were told yet.
    std::vector<HTTPConnection> rows_;
    bool rowsTold_ = false;
    bool hasDoor_ = false;
    /// The stored connections once followed; set up over the address through them.
    AccessKeyRegistry* keys_ = nullptr;
    std::string query_;
    std::optional<Assistant> openedAssistant_;
    std::vector<std::function<void()>> observers_;
    RowListModel* foundRowModel_;
    RowListModel* missingRowModel_;
    PropertySignals propertySignals_{*this};
    /// Work that outlives a call holds this weakly and does nothing once the model is gone.
};

} // namespace quorvel
