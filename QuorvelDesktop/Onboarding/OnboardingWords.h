/*
 * Declares a QML singleton without state that serves the onboarding texts. Fixed texts are
 * constant properties that a view binds to by name, while texts that depend on a query, a step or
 * identifiers are invokable functions. Every getter and composer is static, so C++ code can call
 * them without an instance, and QML reaches the same functions through the singleton.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

/// The onboarding flow's wording for the views: the texts and composers of `OnboardingCopy`, so that no view
/// repeats a text. Apps and assistants are named by their identifiers.
class OnboardingWords : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString splashName READ splashName CONSTANT)
    Q_PROPERTY(QString splashLine READ splashLine CONSTANT)
    Q_PROPERTY(QString gridHeadline READ gridHeadline CONSTANT)
    Q_PROPERTY(QString gridSubtitle READ gridSubtitle CONSTANT)
    Q_PROPERTY(QString gridSkip READ gridSkip CONSTANT)
    Q_PROPERTY(QString gridSkipFootnote READ gridSkipFootnote CONSTANT)
    Q_PROPERTY(QString reentrySubtitle READ reentrySubtitle CONSTANT)
    Q_PROPERTY(QString appsSearchPrompt READ appsSearchPrompt CONSTANT)
    Q_PROPERTY(QString awaiting READ awaiting CONSTANT)
    Q_PROPERTY(QString skip READ skip CONSTANT)
    Q_PROPERTY(QString back READ back CONSTANT)
    Q_PROPERTY(QString assistantsHeadline READ assistantsHeadline CONSTANT)
    Q_PROPERTY(QString assistantsSubtitle READ assistantsSubtitle CONSTANT)
    Q_PROPERTY(QString assistantsNoneFound READ assistantsNoneFound CONSTANT)
    Q_PROPERTY(QString assistantsMissingHeader READ assistantsMissingHeader CONSTANT)
    Q_PROPERTY(QString assistantsSearchPrompt READ assistantsSearchPrompt CONSTANT)
    Q_PROPERTY(QString appsPageNoMatchesBody READ appsPageNoMatchesBody CONSTANT)
    Q_PROPERTY(QString assistantsPageNoMatchesBody READ assistantsPageNoMatchesBody CONSTANT)
    Q_PROPERTY(QString clearSearch READ clearSearch CONSTANT)
    Q_PROPERTY(QString copyElseBody READ copyElseBody CONSTANT)
    Q_PROPERTY(QString copyElseButton READ copyElseButton CONSTANT)
    Q_PROPERTY(QString copyElseDone READ copyElseDone CONSTANT)
    Q_PROPERTY(QString assistantsContinue READ assistantsContinue CONSTANT)
    Q_PROPERTY(QString doneHeadline READ doneHeadline CONSTANT)
    Q_PROPERTY(QString doneHeadlineNothingSetUp READ doneHeadlineNothingSetUp CONSTANT)
    Q_PROPERTY(QString doneBodyNothingSetUp READ doneBodyNothingSetUp CONSTANT)
    Q_PROPERTY(QString copied READ copied CONSTANT)
    Q_PROPERTY(QString finish READ finish CONSTANT)
    Q_PROPERTY(QString openMenuTitle READ openMenuTitle CONSTANT)

public:
    // The default parent makes the class default constructible, which the QML engine needs in
    // order to create the singleton itself.
    explicit OnboardingWords(QObject* parent = nullptr)
        : QObject(parent) {}

    // These getters back the CONSTANT properties above. With no notify signal, a binding reads its
    // text once and is not told of a later change, so each getter has to return the same text for
    // the whole run. A text that can vary belongs among the invokable functions instead.
    static QString splashName();
    static QString splashLine();
    static QString gridHeadline();
    static QString gridSubtitle();
    static QString gridSkip();
    static QString gridSkipFootnote();
    static QString reentrySubtitle();
    static QString appsSearchPrompt();
    static QString awaiting();
    static QString skip();
    static QString back();
    static QString assistantsHeadline();
    static QString assistantsSubtitle();
    static QString assistantsNoneFound();
    static QString assistantsMissingHeader();
    static QString assistantsSearchPrompt();
    static QString appsPageNoMatchesBody();
    static QString assistantsPageNoMatchesBody();
    static QString clearSearch();
    static QString copyElseBody();
    static QString copyElseButton();
    static QString copyElseDone();
    static QString assistantsContinue();
    static QString doneHeadline();
    static QString doneHeadlineNothingSetUp();
    static QString doneBodyNothingSetUp();
    static QString copied();
    static QString finish();
    static QString openMenuTitle();

    // The query is an argument and not a property of this class, so a view passes its current
    // search text. A QML binding that does so is evaluated again when that text changes.
    Q_INVOKABLE static QString appsNoMatches(const QString& query);
    Q_INVOKABLE static QString assistantsNoMatches(const QString& query);
    Q_INVOKABLE static QString appsPageNoMatches(const QString& query);
    Q_INVOKABLE static QString assistantsPageNoMatches(const QString& query);
    // Takes a single app identifier; one that is not recognised gives an empty string, as it does
    // for the other functions here that name one app.
    Q_INVOKABLE static QString intentOffFootnote(const QString& app);
    Q_INVOKABLE static QString grantProgress(int step, int total);
    Q_INVOKABLE static QString grantButton(const QString& app);
    /// The app's name and " is on.".
    Q_INVOKABLE static QString grantedLine(const QString& app);
    // Takes assistant identifiers, as the next function does. Unknown entries are skipped and do
    // not make the whole text empty, in contrast to the functions that take a single identifier.
    Q_INVOKABLE static QString doneBody(const QStringList& setUp);
    Q_INVOKABLE static QString doneBodyCopiedOnly(const QStringList& copiedOnly);
    // Takes app identifiers, not assistant ones; an entry of the wrong kind that does not parse as
    // an app is skipped.
    Q_INVOKABLE static QString starterPrompt(const QStringList& enabled);
    /// Empty when nothing was skipped.
    Q_INVOKABLE static QString doneSkippedLine(const QStringList& skipped);
    // The identifier is looked up among the assistants, and an unknown one gives an empty string.
    Q_INVOKABLE static QString openAssistant(const QString& assistant);
    Q_INVOKABLE static QString appName(const QString& app);
    Q_INVOKABLE static QString appBlurb(const QString& app);
};

} // namespace quorvel
