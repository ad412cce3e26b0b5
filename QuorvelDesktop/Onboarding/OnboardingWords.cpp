/*
 * Hands the core's onboarding texts to the views as QString, and keeps no state, so calls may come
 * in any order. Fixed texts are converted directly. Composed texts take the view's arguments into
 * core types, call the matching composer and convert the result back. Identifiers are first parsed
 * into a ManagedApp or an Assistant: an unknown single identifier ends in an empty string, and an
 * unknown one in a list is left out.
 */
#include "QuorvelDesktop/Onboarding/OnboardingWords.h"

#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelDesktop/Views/QtText.h"

namespace quorvel {

namespace {

// Gives no value for an identifier that ManagedApp does not know, so callers test the result
// before they dereference it.
std::optional<ManagedApp> app(const QString& id) {
    return ManagedApp::fromRawValue(id.toStdString());
}

// Keeps the caller's order and any duplicates, and drops what does not parse. Three identifiers
// with an unknown one in the middle give two apps, the first and the third. An empty list gives an
// empty vector, and the composer is still called with it.
std::vector<ManagedApp> apps(const QStringList& ids) {
    std::vector<ManagedApp> list;
    for (const QString& id : ids) {
        if (const auto known = app(id)) {
            list.push_back(*known);
        }
    }
    return list;
}

// The same filter as apps(), but parsed against Assistant. The two sets of identifiers are
// separate types, so a list must go to the helper that fits its composer.
std::vector<Assistant> assistants(const QStringList& ids) {
    std::vector<Assistant> list;
    for (const QString& id : ids) {
        if (const auto known = Assistant::fromRawValue(id.toStdString())) {
            list.push_back(*known);
        }
    }
    return list;
}

} // namespace

QString OnboardingWords::splashName() {
    return toQString(OnboardingCopy::splashName);
}
QString OnboardingWords::splashLine() {
    return toQString(OnboardingCopy::splashLine);
}
QString OnboardingWords::gridHeadline() {
    return toQString(OnboardingCopy::gridHeadline);
}
QString OnboardingWords::gridSubtitle() {
    return toQString(OnboardingCopy::gridSubtitle);
}
QString OnboardingWords::gridSkip() {
    return toQString(OnboardingCopy::gridSkip);
}
QString OnboardingWords::gridSkipFootnote() {
    return toQString(OnboardingCopy::gridSkipFootnote);
}
QString OnboardingWords::reentrySubtitle() {
    return toQString(OnboardingCopy::reentrySubtitle);
}
QString OnboardingWords::appsSearchPrompt() {
    return toQString(OnboardingCopy::appsSearchPrompt);
}
QString OnboardingWords::awaiting() {
    return toQString(OnboardingCopy::awaiting);
}
QString OnboardingWords::skip() {
    return toQString(OnboardingCopy::skip);
}
QString OnboardingWords::back() {
    return toQString(OnboardingCopy::back);
}
QString OnboardingWords::assistantsHeadline() {
    return toQString(OnboardingCopy::assistantsHeadline);
}
QString OnboardingWords::assistantsSubtitle() {
    return toQString(OnboardingCopy::assistantsSubtitle);
}
QString OnboardingWords::assistantsNoneFound() {
    return toQString(OnboardingCopy::assistantsNoneFound);
}
QString OnboardingWords::assistantsMissingHeader() {
    return toQString(OnboardingCopy::assistantsMissingHeader);
}
QString OnboardingWords::assistantsSearchPrompt() {
    return toQString(OnboardingCopy::assistantsSearchPrompt);
}
QString OnboardingWords::appsPageNoMatchesBody() {
    return toQString(OnboardingCopy::appsPageNoMatchesBody);
}
QString OnboardingWords::assistantsPageNoMatchesBody() {
    return toQString(OnboardingCopy::assistantsPageNoMatchesBody);
}
QString OnboardingWords::clearSearch() {
    return toQString(OnboardingCopy::clearSearch);
}
QString OnboardingWords::copyElseBody() {
    return toQString(OnboardingCopy::copyElseBody);
}
QString OnboardingWords::copyElseButton() {
    return toQString(OnboardingCopy::copyElseButton);
}
QString OnboardingWords::copyElseDone() {
    return toQString(OnboardingCopy::copyElseDone);
}
QString OnboardingWords::assistantsContinue() {
    return toQString(OnboardingCopy::assistantsContinue);
}
QString OnboardingWords::doneHeadline() {
    return toQString(OnboardingCopy::doneHeadline);
}
QString OnboardingWords::doneHeadlineNothingSetUp() {
    return toQString(OnboardingCopy::doneHeadlineNothingSetUp);
}
QString OnboardingWords::doneBodyNothingSetUp() {
    return toQString(OnboardingCopy::doneBodyNothingSetUp);
}
QString OnboardingWords::copied() {
    return toQString(OnboardingCopy::copied);
}
QString OnboardingWords::finish() {
    return toQString(OnboardingCopy::finish);
}
QString OnboardingWords::openMenuTitle() {
    return toQString(OnboardingCopy::openMenuTitle);
}

// The typed text crosses to the core as UTF-8 and comes back the same way, so accented letters and
// other scripts survive the round trip.
QString OnboardingWords::appsNoMatches(const QString& query) {
    return QString::fromStdString(OnboardingCopy::appsNoMatches(query.toStdString()));
}

QString OnboardingWords::assistantsNoMatches(const QString& query) {
    return QString::fromStdString(OnboardingCopy::assistantsNoMatches(query.toStdString()));
}

QString OnboardingWords::appsPageNoMatches(const QString& query) {
    return QString::fromStdString(OnboardingCopy::appsPageNoMatches(query.toStdString()));
}

QString OnboardingWords::assistantsPageNoMatches(const QString& query) {
    return QString::fromStdString(OnboardingCopy::assistantsPageNoMatches(query.toStdString()));
}

// The test on the parsed app has to come first, because the composer takes the app itself and not
// an optional. An unknown identifier returns a null QString, which a view shows as no text.
QString OnboardingWords::intentOffFootnote(const QString& id) {
    const auto known = app(id);
    return known ? QString::fromStdString(OnboardingCopy::intentOffFootnote(*known)) : QString();
}

// Both numbers go to the composer as given; nothing is clamped or reordered here, so the caller
// settles how steps are counted.
QString OnboardingWords::grantProgress(int step, int total) {
    return QString::fromStdString(OnboardingCopy::grantProgress(step, total));
}

QString OnboardingWords::grantButton(const QString& id) {
    const auto known = app(id);
    return known ? QString::fromStdString(OnboardingCopy::grantButton(*known)) : QString();
}

// Unlike its neighbours, this sentence is put together here and not by a composer, so a change of
// its wording belongs in this method. An app displayed as "Notes" gives "Notes is on."
QString OnboardingWords::grantedLine(const QString& id) {
    const auto known = app(id);
    return known ? toQString(known->displayName()) + QStringLiteral(" is on.") : QString();
}

// Identifiers that do not parse are gone before the composer runs, so a list of only unknown ones
// reads the same as an empty list. The separate texts for nothing set up are not chosen here; the
// caller picks them.
QString OnboardingWords::doneBody(const QStringList& setUp) {
    return QString::fromStdString(OnboardingCopy::doneBody(assistants(setUp)));
}

QString OnboardingWords::doneBodyCopiedOnly(const QStringList& copiedOnly) {
    return QString::fromStdString(OnboardingCopy::doneBodyCopiedOnly(assistants(copiedOnly)));
}

// The prompt is chosen from the recognised apps alone, so an unknown identifier has no influence
// on it.
QString OnboardingWords::starterPrompt(const QStringList& enabled) {
    return toQString(OnboardingCopy::starterPrompt(apps(enabled)));
}

// The composer may answer with no line at all. That becomes an empty string, so a view can test
// the text itself to decide whether to show it.
QString OnboardingWords::doneSkippedLine(const QStringList& skipped) {
    const auto line = OnboardingCopy::doneSkippedLine(apps(skipped));
    return line ? QString::fromStdString(*line) : QString();
}

// Parses through Assistant directly, since app() recognises only managed apps.
QString OnboardingWords::openAssistant(const QString& id) {
    const auto known = Assistant::fromRawValue(id.toStdString());
    return known ? QString::fromStdString(OnboardingCopy::openAssistant(*known)) : QString();
}

QString OnboardingWords::appName(const QString& id) {
    const auto known = app(id);
    return known ? toQString(known->displayName()) : QString();
}

QString OnboardingWords::appBlurb(const QString& id) {
    const auto known = app(id);
    return known ? toQString(known->wizardBlurb()) : QString();
}

} // namespace quorvel
