#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

class AssistantsStepModel;

/// What the Assistants pane shows of the assistants model, and the model's operations by assistant
/// identifier: the shown rows with their state, the connected count, the texts, the paged assistant and its
/// page. It holds the model weakly and follows its changes. Main thread only.
class AssistantsPaneState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool hasMatches READ hasMatches NOTIFY changed)
    Q_PROPERTY(QVariantList foundRows READ foundRows NOTIFY changed)
    Q_PROPERTY(QVariantList missingRows READ missingRows NOTIFY changed)
    Q_PROPERTY(QString onThisMacSummary READ onThisMacSummary NOTIFY changed)
    Q_PROPERTY(QString noMatchesLine READ noMatchesLine NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString pagedAssistant READ pagedAssistant NOTIFY changed)
    Q_PROPERTY(QVariantMap pagedAssistantDetail READ pagedAssistantDetail NOTIFY changed)
    Q_PROPERTY(QString openedAssistant READ openedAssistant WRITE setOpenedAssistant NOTIFY changed)

public:
    explicit AssistantsPaneState(QObject* parent = nullptr)
        : QObject(parent) {}

    /// The assistants model; anything else counts as none.
    QObject* model() const;
    void setModel(QObject* model);

    QString query() const;
    void setQuery(const QString& query);
    bool hasMatches() const;
    /// Each shown assistant: "assistant", "name", "line" (its last setup's sentence, else its blurb), "state"
    /// ("setUp", "connected", "notSetUp" or "notInstalled") and "installed".
    QVariantList foundRows() const;
    QVariantList missingRows() const;
    /// The count of connected assistants, as the "On this Mac" strip says it.
    QString onThisMacSummary() const;
    QString noMatchesLine() const;
    QVariantMap texts() const;
    QString pagedAssistant() const;
    /// The paged assistant's page record (`DetailPages::assistant`); empty when none.
    QVariantMap pagedAssistantDetail() const;
    QString openedAssistant() const;
    void setOpenedAssistant(const QString& assistant);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setUp(const QString& assistant);
    Q_INVOKABLE void open(const QString& assistant);
    /// Opens the assistant's download page when its address is a web address; otherwise nothing happens.
    Q_INVOKABLE void openDownloadPage(const QString& assistant);
    /// `way` is "direct" or "local"; anything else does nothing.
    Q_INVOKABLE void copyConfiguration(const QString& assistant, const QString& way);
    Q_INVOKABLE void openGuide(const QString& address);

signals:
    void changed();

private:
    QPointer<AssistantsStepModel> model_;
    QMetaObject::Connection followed_;
};

} // namespace quorvel
