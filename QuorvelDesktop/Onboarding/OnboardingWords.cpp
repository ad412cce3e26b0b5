#include "QuorvelDesktop/Onboarding/OnboardingWords.h"

#include "Platform/Desktop/UrlOpener.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Settings/SettingsPane.h"

namespace quorvel {

namespace {

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

std::optional<ManagedApp> app(const QString& id) {
    return ManagedApp::fromRawValue(id.toStdString());
}

std::vector<ManagedApp> apps(const QStringList& ids) {
    std::vector<ManagedApp> list;
    for (const QString& id : ids) {
        if (const auto known = app(id)) {
            list.push_back(*known);
        }
    }
    return list;
}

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
    return text(OnboardingCopy::splashName);
}
QString OnboardingWords::splashLine() {
    return text(OnboardingCopy::splashLine);
}
QString OnboardingWords::gridHeadline() {
    return text(OnboardingCopy::gridHeadline);
}
QString OnboardingWords::gridSubtitle() {
    return text(OnboardingCopy::gridSubtitle);
}
QString OnboardingWords::gridSkip() {
    return text(OnboardingCopy::gridSkip);
}
QString OnboardingWords::gridSkipFootnote() {
    return text(OnboardingCopy::gridSkipFootnote);
}
QString OnboardingWords::reentrySubtitle() {
    return text(OnboardingCopy::reentrySubtitle);
}
QString OnboardingWords::appsSearchPrompt() {
    return text(OnboardingCopy::appsSearchPrompt);
}
QString OnboardingWords::awaiting() {
    return text(OnboardingCopy::awaiting);
}
QString OnboardingWords::deniedHeadline() {
    return text(OnboardingCopy::deniedHeadline);
}
QString OnboardingWords::skip() {
    return text(OnboardingCopy::skip);
}
QString OnboardingWords::back() {
    return text(OnboardingCopy::back);
}
QString OnboardingWords::assistantsHeadline() {
    return text(OnboardingCopy::assistantsHeadline);
}
QString OnboardingWords::assistantsSubtitle() {
    return text(OnboardingCopy::assistantsSubtitle);
}
QString OnboardingWords::assistantsNoneFound() {
    return text(OnboardingCopy::assistantsNoneFound);
}
QString OnboardingWords::assistantsMissingHeader() {
    return text(OnboardingCopy::assistantsMissingHeader);
}
QString OnboardingWords::assistantsSearchPrompt() {
    return text(OnboardingCopy::assistantsSearchPrompt);
}
QString OnboardingWords::copyElseBody() {
    return text(OnboardingCopy::copyElseBody);
}
QString OnboardingWords::copyElseButton() {
    return text(OnboardingCopy::copyElseButton);
}
QString OnboardingWords::copyElseDone() {
    return text(OnboardingCopy::copyElseDone);
}
QString OnboardingWords::assistantsContinue() {
    return text(OnboardingCopy::assistantsContinue);
}
QString OnboardingWords::doneHeadline() {
    return text(OnboardingCopy::doneHeadline);
}
QString OnboardingWords::doneHeadlineNothingSetUp() {
    return text(OnboardingCopy::doneHeadlineNothingSetUp);
}
QString OnboardingWords::doneBodyNothingSetUp() {
    return text(OnboardingCopy::doneBodyNothingSetUp);
}
QString OnboardingWords::copied() {
    return text(OnboardingCopy::copied);
}
QString OnboardingWords::finish() {
    return text(OnboardingCopy::finish);
}
QString OnboardingWords::openMenuTitle() {
    return text(OnboardingCopy::openMenuTitle);
}

QString OnboardingWords::appsNoMatches(const QString& query) {
    return QString::fromStdString(OnboardingCopy::appsNoMatches(query.toStdString()));
}

QString OnboardingWords::assistantsNoMatches(const QString& query) {
    return QString::fromStdString(OnboardingCopy::assistantsNoMatches(query.toStdString()));
}

QString OnboardingWords::intentOffFootnote(const QString& id) {
    const auto known = app(id);
    return known ? QString::fromStdString(OnboardingCopy::intentOffFootnote(*known)) : QString();
}

QString OnboardingWords::grantProgress(int step, int total) {
    return QString::fromStdString(OnboardingCopy::grantProgress(step, total));
}

QString OnboardingWords::grantBenefit(const QString& id) {
    const auto known = app(id);
    return known ? text(OnboardingCopy::grantBenefit(*known)) : QString();
}

QString OnboardingWords::grantButton(const QString& id) {
    const auto known = app(id);
    return known ? QString::fromStdString(OnboardingCopy::grantButton(*known)) : QString();
}

QString OnboardingWords::grantSideEffect(const QString& id) {
    const auto known = app(id);
    const auto line = known ? OnboardingCopy::grantSideEffect(*known) : std::nullopt;
    return line ? QString::fromStdString(*line) : QString();
}

QString OnboardingWords::deniedButton(const QString& id) {
    const auto known = app(id);
    return known ? QString::fromStdString(OnboardingCopy::deniedButton(*known)) : QString();
}

bool OnboardingWords::hasSettingsPage(const QString& id) {
    const auto known = app(id);
    const auto url = known ? SettingsPane::url(*known) : std::nullopt;
    return url && platform::UrlOpener::canOpen(*url);
}

QString OnboardingWords::unreachable(const QString& id) {
    const auto known = app(id);
    const auto url = known ? SettingsPane::url(*known) : std::nullopt;
    return url && !platform::UrlOpener::canOpen(*url)
               ? QString::fromStdString(OnboardingCopy::unreachable(*known))
               : QString();
}

QString OnboardingWords::grantedLine(const QString& id) {
    const auto known = app(id);
    return known ? text(known->displayName()) + QStringLiteral(" is on.") : QString();
}

QString OnboardingWords::doneBody(const QStringList& setUp) {
    return QString::fromStdString(OnboardingCopy::doneBody(assistants(setUp)));
}

QString OnboardingWords::doneBodyCopiedOnly(const QStringList& copiedOnly) {
    return QString::fromStdString(OnboardingCopy::doneBodyCopiedOnly(assistants(copiedOnly)));
}

QString OnboardingWords::starterPrompt(const QStringList& enabled) {
    return text(OnboardingCopy::starterPrompt(apps(enabled)));
}

QString OnboardingWords::doneSkippedLine(const QStringList& skipped) {
    const auto line = OnboardingCopy::doneSkippedLine(apps(skipped));
    return line ? QString::fromStdString(*line) : QString();
}

QString OnboardingWords::openAssistant(const QString& id) {
    const auto known = Assistant::fromRawValue(id.toStdString());
    return known ? QString::fromStdString(OnboardingCopy::openAssistant(*known)) : QString();
}

QString OnboardingWords::appName(const QString& id) {
    const auto known = app(id);
    return known ? text(known->displayName()) : QString();
}

QString OnboardingWords::appBlurb(const QString& id) {
    const auto known = app(id);
    return known ? text(known->wizardBlurb()) : QString();
}

} // namespace quorvel
