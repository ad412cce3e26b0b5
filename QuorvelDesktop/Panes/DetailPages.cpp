// The detail pages of the settings panes as the views read them.
#include "QuorvelDesktop/Panes/DetailPages.h"

#include "Platform/Desktop/UrlOpener.h"
#include "QuorvelCore/Assistants/AssistantDetail.h"
#include "QuorvelCore/Onboarding/OnboardingCopy.h"
#include "QuorvelCore/Settings/AppDetail.h"
#include "QuorvelCore/StatusPanel/StatusPanel.h"
#include "QuorvelCore/Tools/ToolSplit.h"
#include "QuorvelDesktop/Views/OutsideText.h"
#include "QuorvelDesktop/Views/QtText.h"
#include "QuorvelDesktop/Views/SecretText.h"

#include <QVariantList>

namespace quorvel::DetailPages {

namespace {

/// Made safe to show line by line, so that a configuration keeps its lines.
QString outsideLines(std::string_view value) {
    // Pieces are cleaned one at a time and the newlines between them added back by hand, so
    // OutsideText::shown is never given a '\n'. For "a\nb" the first turn finds end 1, adds "a"
    // and '\n' and moves start to 2; the second finds no further newline, adds "b" and leaves the
    // loop.
    std::string shown;
    for (std::size_t start = 0;;) {
        // After a trailing newline start equals the size. find then gives npos and substr an empty
        // piece, so the loop ends with that newline kept; an empty value likewise takes one turn
        // and gives an empty text.
        const std::size_t end = value.find('\n', start);
        shown += OutsideText::shown(value.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        shown += '\n';
        start = end + 1;
    }
    return QString::fromStdString(shown);
}

// There is no default label, so a compiler can warn when a badge is added to the enum and not
// handled. notChecked shares the last return with any value outside the list, so an unknown badge
// is never shown as granted.
RowStates::Grant grantState(AppDetail::GrantBadge badge) {
    switch (badge) {
    case AppDetail::GrantBadge::granted:
        return RowStates::Grant::Granted;
    case AppDetail::GrantBadge::required:
        return RowStates::Grant::Required;
    case AppDetail::GrantBadge::denied:
        return RowStates::Grant::Denied;
    case AppDetail::GrantBadge::notChecked:
        break;
    }
    return RowStates::Grant::NotChecked;
}

// The text form of the action, stored under "action". assistantAction below maps the same enum to
// a number, so a new action needs a case in both; one left out of either falls through to "get" or
// GetApp.
QString actionName(AssistantDetail::Action action) {
    switch (action) {
    case AssistantDetail::Action::setUp:
        return QStringLiteral("setUp");
    case AssistantDetail::Action::setUpAgain:
        return QStringLiteral("setUpAgain");
    case AssistantDetail::Action::open:
        return QStringLiteral("open");
    case AssistantDetail::Action::none:
        return QStringLiteral("none");
    case AssistantDetail::Action::get:
        break;
    }
    return QStringLiteral("get");
}

// The counterpart of actionName for "primaryAction". Its cases have to pair up with the names
// there, as setUp does with RunSetUp, or the page would carry two different actions for one
// button.
RowStates::AssistantAction assistantAction(AssistantDetail::Action action) {
    switch (action) {
    case AssistantDetail::Action::setUp:
        return RowStates::AssistantAction::RunSetUp;
    case AssistantDetail::Action::setUpAgain:
        return RowStates::AssistantAction::RunSetUpAgain;
    case AssistantDetail::Action::open:
        return RowStates::AssistantAction::OpenApp;
    case AssistantDetail::Action::none:
        return RowStates::AssistantAction::NoAction;
    case AssistantDetail::Action::get:
        break;
    }
    return RowStates::AssistantAction::GetApp;
}

} // namespace

// Narrows nine cases to the five states the views tell apart, so the way back from a state to its
// case is lost. The exact case has to be read from the record, before this call.
RowStates::Assistant assistantState(AssistantDetail::State::Case state) {
    switch (state) {
    case AssistantDetail::State::Case::setUp:
        return RowStates::Assistant::SetUp;
    case AssistantDetail::State::Case::connected:
        return RowStates::Assistant::Connected;
    case AssistantDetail::State::Case::notSetUp:
        return RowStates::Assistant::NotSetUp;
    case AssistantDetail::State::Case::notUpdated:
    case AssistantDetail::State::Case::elsewhere:
    case AssistantDetail::State::Case::missing:
    case AssistantDetail::State::Case::unreadable:
    case AssistantDetail::State::Case::addressOff:
        // Each asks for attention: its settings do not let it reach Quorvel as they stand.
        return RowStates::Assistant::NotUpdated;
    // Shares the return below with any value the switch does not list.
    case AssistantDetail::State::Case::notInstalled:
        break;
    }
    return RowStates::Assistant::NotInstalled;
}

// Copies everything into Qt values, so the page does not depend on the record once it is returned.
// The keys are plain strings that the compiler cannot check against the views: a key renamed here
// has to be renamed there too.
QVariantMap app(const AppDetail& detail) {
    QVariantMap page;
    page[QStringLiteral("app")] = toQString(detail.app.rawValue());
    page[QStringLiteral("name")] = toQString(detail.app.displayName());
    page[QStringLiteral("toolsLine")] = QString::fromStdString(StatusPanel::toolsTitle(detail.toolCount));
    page[QStringLiteral("isOn")] = detail.isOn;
    page[QStringLiteral("blurb")] = QString::fromStdString(detail.blurb);

    // These numbers come from the app itself, while "toolsLine" uses detail.toolCount and the rows
    // below use detail.tools. A change to what counts as a tool has to reach all three sources.
    const ToolSplit split = detail.app.toolSplit();
    // The numbers go in as text, so 12 is stored as "12" and the views should not do sums with
    // them.
    page[QStringLiteral("split")] = QVariantMap{{QStringLiteral("total"), QString::number(split.total)},
                                                {QStringLiteral("reads"), QString::number(split.reads)},
                                                {QStringLiteral("writes"), QString::number(split.writes)}};

    QVariantList tools;
    // The "writes" flag and the badge text are both taken from tool.access, so they cannot
    // disagree. The rows keep the order of detail.tools.
    for (const AppDetail::ToolRow& tool : detail.tools) {
        tools.append(QVariantMap{{QStringLiteral("name"), QString::fromStdString(tool.name)},
                                 {QStringLiteral("title"), QString::fromStdString(tool.title)},
                                 {QStringLiteral("description"), QString::fromStdString(tool.description)},
                                 {QStringLiteral("writes"), tool.access == AppDetail::Access::writes},
                                 {QStringLiteral("badge"), toQString(AppDetail::title(tool.access))}});
    }
    page[QStringLiteral("tools")] = tools;

    QVariantList permissions;
    for (const AppDetail::PermissionRow& row : detail.permissions) {
        // A settings page this system cannot open gets neither its way there nor a button, but the line
        // that says the app stays off.
        const bool opens = row.settingsURL && platform::UrlOpener::canOpen(*row.settingsURL);
        // Three outcomes follow. Without an address both flags are false: the note stays and
        // "settingsURL" is "". With one that opens, the note stays and the address is passed on.
        // With one that does not open, the note and the address are blanked and "unreachable" gets
        // its sentence.
        const bool unreachable = row.settingsURL && !opens;
        // The grant is stored as the enum's number, so the order of RowStates::Grant matters to
        // whatever compares it.
        permissions.append(QVariantMap{
            {QStringLiteral("name"), QString::fromStdString(row.permission.displayName())},
            {QStringLiteral("grant"), int(grantState(row.badge))},
            {QStringLiteral("badgeTitle"), toQString(AppDetail::title(row.badge))},
            {QStringLiteral("note"), QString::fromStdString(unreachable ? "" : row.note.value_or(""))},
            {QStringLiteral("settingsURL"), QString::fromStdString(opens ? *row.settingsURL : "")},
            {QStringLiteral("unreachable"),
             unreachable ? QString::fromStdString(OnboardingCopy::unreachable(detail.app)) : QString()}});
    }
    page[QStringLiteral("permissions")] = permissions;
    // An absent line becomes "", so a view can test for an empty text and need not handle a
    // missing key.
    page[QStringLiteral("noPermissionsLine")] = QString::fromStdString(detail.noPermissionsLine.value_or(""));

    QStringList refusals;
    for (const std::string& sentence : detail.refusals) {
        refusals.append(QString::fromStdString(sentence));
    }
    page[QStringLiteral("refusals")] = refusals;

    // The titles are AppDetail's own, while the three labels that go with the numbers in "split"
    // are worded here.
    page[QStringLiteral("texts")] = QVariantMap{
        {QStringLiteral("toolsTitle"), toQString(AppDetail::toolsTitle)},
        {QStringLiteral("permissionsTitle"), toQString(AppDetail::permissionsTitle)},
        {QStringLiteral("refusalsTitle"), toQString(AppDetail::refusalsTitle)},
        {QStringLiteral("openSystemSettingsTitle"), toQString(AppDetail::openSystemSettingsTitle)},
        {QStringLiteral("toolsLabel"), QStringLiteral("tools")},
        {QStringLiteral("readsLabel"), QStringLiteral("look things up")},
        {QStringLiteral("writesLabel"), QStringLiteral("make changes")}};
    return page;
}

// `secret` is only looked for in the ways' configurations, and `revealed` applies to all of them
// at once. No view of `secret` is kept after the return.
QVariantMap assistant(const AssistantDetail& detail, std::string_view secret, bool revealed) {
    QVariantMap page;
    page[QStringLiteral("assistant")] = toQString(detail.assistant.rawValue());
    page[QStringLiteral("name")] = toQString(detail.assistant.displayName());
    // Several cases share one number here, but "stateTitle" below is asked of the record itself,
    // which still knows the exact case.
    page[QStringLiteral("state")] = int(assistantState(detail.state.kind));
    page[QStringLiteral("canOpen")] = detail.state.canOpen;
    page[QStringLiteral("stateTitle")] = toQString(detail.stateTitle());
    // Asked once and used for the name, the number and the title, so the three describe the same
    // button.
    const AssistantDetail::Action action = detail.primaryAction();
    page[QStringLiteral("action")] = actionName(action);
    page[QStringLiteral("primaryAction")] = int(assistantAction(action));
    page[QStringLiteral("actionTitle")] =
        QString::fromStdString(AssistantDetail::actionTitle(action, detail.assistant));
    page[QStringLiteral("blurb")] = QString::fromStdString(detail.blurb);
    page[QStringLiteral("setUpLine")] = QString::fromStdString(detail.setUpLine);
    page[QStringLiteral("restartNote")] = QString::fromStdString(detail.restartNote.value_or(""));
    page[QStringLiteral("notUpdatedLine")] = QString::fromStdString(detail.notUpdatedLine.value_or(""));
    // value_or gives a temporary that lives until the end of this statement. That is long enough,
    // as outsideLines only views it and returns a text of its own.
    page[QStringLiteral("heldEntry")] = outsideLines(detail.heldEntry.value_or(""));

    QVariantList ways;
    // The configuration is masked first and made safe to show second, so the secret is searched
    // for in the text as it was written. "holdsSecret" also asks the unmasked configuration, and
    // without `revealed`, so its answer stays the same when the token is shown or hidden.
    for (const AssistantDetail::Way& way : detail.ways) {
        ways.append(QVariantMap{{QStringLiteral("kind"), toQString(way.id())},
                                {QStringLiteral("title"), toQString(way.title())},
                                {QStringLiteral("destination"), outsideLines(way.destination)},
                                {QStringLiteral("configuration"),
                                 outsideLines(SecretText::shown(way.configuration, secret, revealed))},
                                {QStringLiteral("holdsSecret"), SecretText::holds(way.configuration, secret)},
                                {QStringLiteral("note"), QString::fromStdString(way.note.value_or(""))},
                                {QStringLiteral("setUpLine"), toQString(way.setUpLine)}});
    }
    page[QStringLiteral("ways")] = ways;
    page[QStringLiteral("isTokenRevealed")] = revealed;
    // Meant to be matched against the "kind" of the entries in "ways", so both have to keep the
    // same spelling.
    page[QStringLiteral("currentWay")] = toQString(rawValue(detail.current));
    page[QStringLiteral("guideURL")] = QString::fromStdString(detail.guideURL);
    page[QStringLiteral("downloadURL")] = QString::fromStdString(detail.downloadURL);

    // The reveal and hide titles are borrowed from ConnectionsPane, so a change of wording there
    // changes this page as well.
    page[QStringLiteral("texts")] =
        QVariantMap{{QStringLiteral("setUpTitle"), toQString(AssistantDetail::setUpTitle)},
                    {QStringLiteral("afterTitle"), toQString(AssistantDetail::afterTitle)},
                    {QStringLiteral("configurationTitle"), toQString(AssistantDetail::configurationTitle)},
                    {QStringLiteral("copyTitle"), toQString(AssistantDetail::copyTitle)},
                    {QStringLiteral("copiedTitle"), toQString(AssistantDetail::copiedTitle)},
                    {QStringLiteral("revealTitle"), toQString(ConnectionsPane::revealTitle)},
                    {QStringLiteral("hideTitle"), toQString(ConnectionsPane::hideTitle)},
                    {QStringLiteral("guideTitle"), toQString(AssistantDetail::guideTitle)},
                    {QStringLiteral("heldTitle"), toQString(AssistantDetail::heldTitle)},
                    {QStringLiteral("writesTitle"), toQString(AssistantDetail::writesTitle)}};
    return page;
}

} // namespace quorvel::DetailPages
