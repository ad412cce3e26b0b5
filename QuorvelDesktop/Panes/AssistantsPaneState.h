#pragma once

#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Views/PropertySignals.h"
#include "QuorvelDesktop/Views/RowListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quorvel {

/// What the Assistants pane shows of the assistants model, and the model's operations by assistant
/// identifier: the shown rows with their state, the connected count, the texts, the paged assistant and its
/// page. It holds the model weakly and follows its changes. Main thread only.
class AssistantsPaneState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quorvel::AssistantsStepModel* model READ stepModel WRITE setStepModel NOTIFY modelChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool hasMatches READ hasMatches NOTIFY hasMatchesChanged)
    Q_PROPERTY(quorvel::RowListModel* foundRows READ foundRowModel CONSTANT)
    Q_PROPERTY(quorvel::RowListModel* missingRows READ missingRowModel CONSTANT)
    Q_PROPERTY(QString onThisMacSummary READ onThisMacSummary NOTIFY onThisMacSummaryChanged)
    Q_PROPERTY(QString noMatchesLine READ noMatchesLine NOTIFY noMatchesLineChanged)
    Q_PROPERTY(QString paneSubtitle READ paneSubtitle CONSTANT)
    Q_PROPERTY(QString searchPrompt READ searchPrompt CONSTANT)
    Q_PROPERTY(QString onThisMacTitle READ onThisMacTitle CONSTANT)
    Q_PROPERTY(QString missingHeader READ missingHeader CONSTANT)
    Q_PROPERTY(QString pagedAssistant READ pagedAssistant NOTIFY pagedAssistantChanged)
    Q_PROPERTY(QVariantMap pagedAssistantDetail READ pagedAssistantDetail NOTIFY pagedAssistantDetailChanged)
    Q_PROPERTY(
        QString openedAssistant READ openedAssistant WRITE setOpenedAssistant NOTIFY openedAssistantChanged)
    Q_PROPERTY(bool isTokenRevealed READ isTokenRevealed WRITE setTokenRevealed NOTIFY isTokenRevealedChanged)

public:
    explicit AssistantsPaneState(QObject* parent = nullptr);

    /// The assistants model; anything else counts as none.
    QObject* model() const;
    void setModel(QObject* model);
    AssistantsStepModel* stepModel() const { return model_.data(); }
    void setStepModel(AssistantsStepModel* model);
    RowListModel* foundRowModel() const { return foundRowModel_; }
    RowListModel* missingRowModel() const { return missingRowModel_; }

    QString query() const;
    void setQuery(const QString& query);
    bool hasMatches() const;
    /// Each shown assistant: "assistant", "name", "line" (its last setup's sentence, else its blurb), "state"
    /// (a `RowStates::Assistant`), "stateDescription" (the state in the words a screen reader says after the
    /// name) and "installed".
    QVariantList foundRows() const;
    QVariantList missingRows() const;
    /// The count of connected assistants, as the "On this computer" strip says it.
    QString onThisMacSummary() const;
    QString noMatchesLine() const;
    QVariantMap texts() const;
    static QString paneSubtitle();
    static QString searchPrompt();
    static QString onThisMacTitle();
    static QString missingHeader();
    QString pagedAssistant() const;
    /// The paged assistant's page record (`DetailPages::assistant`, the endpoint's token masked in its
    /// configurations unless revealed) with, once a setup ran for it, "outcome" (its sentence) and
    /// "outcomeFailed"; empty when none.
    QVariantMap pagedAssistantDetail() const;
    QString openedAssistant() const;
    /// A row chosen: its page shows, and what the assistants' files hold is read afresh.
    void setOpenedAssistant(const QString& assistant);
    /// Whether the page shows the token in its configuration. Masked again when another page shows, on
    /// `refresh` and when the window closes.
    bool isTokenRevealed() const { return revealedFor_.has_value(); }
    void setTokenRevealed(bool revealed);

    Q_INVOKABLE void refresh();
    /// The window closed: a revealed token is masked again.
    Q_INVOKABLE void windowClosed();
    Q_INVOKABLE void setUp(const QString& assistant);
    /// Sets the assistant up with `way` ("direct" or "local"); anything else does nothing.
    Q_INVOKABLE void setUpWay(const QString& assistant, const QString& way);
    Q_INVOKABLE void open(const QString& assistant);
    /// Opens the assistant's download page when its address is a web address; otherwise nothing happens.
    Q_INVOKABLE void openDownloadPage(const QString& assistant);
    /// `way` is "direct" or "local"; anything else does nothing.
    Q_INVOKABLE void copyConfiguration(const QString& assistant, const QString& way);
    Q_INVOKABLE void openGuide(const QString& address);

signals:
    /// Anything changed; told after the properties' own signals.
    void changed();
    void modelChanged();
    void queryChanged();
    void hasMatchesChanged();
    void onThisMacSummaryChanged();
    void noMatchesLineChanged();
    void pagedAssistantChanged();
    void pagedAssistantDetailChanged();
    void openedAssistantChanged();
    void isTokenRevealedChanged();

private:
    void notify();

    QPointer<AssistantsStepModel> model_;
    /// The page the token was revealed on.
    std::optional<QString> revealedFor_;
    QMetaObject::Connection followed_;
    RowListModel* foundRowModel_;
    RowListModel* missingRowModel_;
    PropertySignals propertySignals_{*this};
};

} // namespace quorvel
