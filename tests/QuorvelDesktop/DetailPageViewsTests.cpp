// The detail pages of the settings panes on the offscreen platform, drawn from real page records: an app's
// tools, permissions and refusals; an assistant's primary button, ways in and copy confirmation.

#include "DesktopTestSupport.h"
#include "PaneTestSupport.h"

#include "Platform/Desktop/UrlOpener.h"
#include "QuorvelCore/Assistants/AssistantDetail.h"
#include "QuorvelCore/Permissions/PermissionStatus.h"
#include "QuorvelCore/Settings/AppDetail.h"
#include "QuorvelCore/Tools/ToolSplit.h"
#include "QuorvelDesktop/Panes/DetailPages.h"
#include "QuorvelDesktop/Views/LineBreaks.h"

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// The page in a window that records every action it asks for, as "<action> <arguments>".
const QByteArray appPageFixture = R"(
    property var calls: []
    Flickable {
        anchors.fill: parent
        contentHeight: page.height
        AppDetailView {
            id: page
            objectName: "page"
            width: 560
            actions: AppDetailActions {
                onSetEnabled: (app, on) => calls.push("setEnabled " + app + " " + on)
                onOpenSystemSettings: (url) => calls.push("openSystemSettings " + url)
            }
        }
    }
)";

// The fixture window comes up first and gets its record afterwards, through the same `detail`
// property the tests use for later updates. `DetailPages::app` turns the record into the map the
// page reads, so these tests cover that conversion together with the view. The window is settled
// before it is handed out, so callers look at the page with its record in place.
std::unique_ptr<QQuickWindow> appPageWindow(const AppDetail& detail) {
    auto window = panetests::fixtureWindow(appPageFixture, 600, 900);
    desktoptests::item(*window, "page")->setProperty("detail", DetailPages::app(detail));
    panetests::settle(*window);
    return window;
}

// The list grows inside the QML fixture, one entry an action, such as "setEnabled mail true". It
// starts empty in a new window, so a test can compare the whole list and so notice an extra call
// as well as a missing one.
QStringList appPageCalls(QQuickWindow& window) {
    return window.property("calls").toStringList();
}

// Looks only at the page's direct child items, so a divider nested inside a section does not
// count. `isVisible` is the effective visibility, which is false under a hidden ancestor too, so
// the number means something only once the window is shown.
int appPageDividers(QQuickWindow& window) {
    int count = 0;
    for (QQuickItem* child : desktoptests::item(window, "page")->childItems()) {
        count += child->objectName() == "divider" && child->isVisible() ? 1 : 0;
    }
    return count;
}

// Ties the number of dividers to the refusals: an empty list goes with 2 dividers and a hidden
// section, the two weather refusals with 3 dividers and a visible one.
TEST(AppDetailView, RefusalsAddAThirdSectionAndAnAppWithoutThemShowsTwo) {
    struct Case {
        ManagedApp app;
        int dividers;
        QStringList refusals;
    };
    const Case cases[] = {
        {ManagedApp::location, 2, {}},
        {ManagedApp::weather,
         3,
         {"Use your location. The weather actions take place names only.",
          "Call a third-party weather service. Answers come from the system's own weather source, or not at "
          "all."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.app.rawValue()));
        // A new window for each app, so that nothing shown for the one before can satisfy the
        // checks on this one.
        const auto window = appPageWindow(AppDetail::make(c.app, true, PermissionStatus::granted, "Blurb."));
        EXPECT_EQ(appPageDividers(*window), c.dividers);
        // `item` throws when a name is not found, so the section has to exist for both apps;
        // without refusals it is hidden, not left out.
        EXPECT_EQ(desktoptests::item(*window, "refusalsSection")->isVisible(), !c.refusals.isEmpty());
        // The app's raw value goes into the artefact's name, so the second case does not overwrite
        // the first one's picture.
        const desktoptests::Screen screen = desktoptests::capture(
            *window, QStringLiteral("app-detail-") + QString::fromUtf8(c.app.rawValue()));
        EXPECT_TRUE(screen.texts.contains("Tools"));
        EXPECT_TRUE(screen.texts.contains("Permissions"));
        EXPECT_EQ(screen.texts.contains("Quorvel will not"), !c.refusals.isEmpty());
        // Does nothing for location, whose list is empty; there the check on the heading above is
        // what shows the section is gone.
        for (const QString& sentence : c.refusals) {
            EXPECT_TRUE(screen.texts.contains(sentence)) << sentence.toStdString();
        }
    }
}

TEST(AppDetailView,
     PermissionsShowTheirBadgeAndNoteAndASettingsPageThisSystemCannotOpenGivesALineNotAButton) {
    // Weather needs no permission; Calendar's row by where its permission stands.
    const auto weather = appPageWindow(AppDetail::make(ManagedApp::weather, true, std::nullopt, "Blurb."));
    // Without a permission there is no row to draw, and a single line takes the place of the rows.
    EXPECT_TRUE(desktoptests::item(*weather, "noPermissionsLine")->isVisible());
    EXPECT_TRUE(desktoptests::capture(*weather, "app-detail-no-permission")
                    .texts.contains("Weather needs no permission."));
    // The button belongs to a permission row, so with no rows it is not in the window at all and
    // the lookup throws. The windows with a row below have the button, only hidden, and so they
    // ask for its visibility instead.
    EXPECT_THROW(desktoptests::item(*weather, "openSystemSettings"), std::runtime_error);

    // The refused permission's page is in System Settings, which this system does not have: no dead button.
    const AppDetail denied = AppDetail::make(ManagedApp::calendar, true, PermissionStatus::denied, "Blurb.");
    // These three stop the test if its premise fails: the record does carry an address and a note,
    // and this system cannot open that address. The first has to come before the second, which
    // dereferences the optional, and the third covers the dereference of the note further down.
    ASSERT_TRUE(denied.permissions.at(0).settingsURL.has_value());
    ASSERT_FALSE(platform::UrlOpener::canOpen(*denied.permissions.at(0).settingsURL));
    ASSERT_TRUE(denied.permissions.at(0).note.has_value());
    const auto calendar = appPageWindow(denied);
    EXPECT_FALSE(desktoptests::item(*calendar, "noPermissionsLine")->isVisible());
    QQuickItem* row = desktoptests::item(*calendar, "permissionRow");
    // The grant travels to QML in a variant map as a plain number, hence the cast of the enum
    // before the comparison.
    EXPECT_EQ(DetailPages::app(denied)["permissions"].toList().at(0).toMap()["grant"],
              int(RowStates::Grant::Denied));
    // Searched for under this row, not in the whole window, so that what is found belongs to the
    // permission being tested. `findChild` gives null where `item` would throw.
    QQuickItem* note = row->findChild<QQuickItem*>("permissionNote");
    QQuickItem* line = row->findChild<QQuickItem*>("unreachableLine");
    ASSERT_NE(line, nullptr);
    // Only the line stands: the way through System Settings is not one this system has.
    EXPECT_FALSE(note->isVisible());
    ASSERT_TRUE(line->isVisible());
    EXPECT_FALSE(desktoptests::item(*calendar, "openSystemSettings")->isVisible());
    // The line's size is compared with the note's and not with a number, so the style may change
    // without breaking the test as long as both change together.
    EXPECT_EQ(line->property("font").value<QFont>().pixelSize(),
              note->property("font").value<QFont>().pixelSize())
        << "the line is in the page's note style";
    // A screen lists visible texts only. The note's item exists but is hidden, so its sentence
    // must be missing here while the badge and the line are present.
    const desktoptests::Screen screen = desktoptests::capture(*calendar, "app-detail-denied");
    EXPECT_TRUE(screen.texts.contains("Denied"));
    EXPECT_FALSE(screen.texts.contains(QString::fromStdString(*denied.permissions[0].note)));
    EXPECT_TRUE(screen.texts.contains("Quorvel cannot reach Calendar on this system, so it stays off."));

    // Not asked yet: a note, and no address to go to and no line.
    const auto asked =
        appPageWindow(AppDetail::make(ManagedApp::calendar, true, PermissionStatus::notDetermined, "Blurb."));
    // The same app as above with only the permission's state changed, which swaps the two: the
    // note shows and the line hides. The button stays hidden in both states.
    QQuickItem* required = desktoptests::item(*asked, "permissionRow");
    EXPECT_TRUE(required->findChild<QQuickItem*>("permissionNote")->isVisible());
    EXPECT_FALSE(required->findChild<QQuickItem*>("unreachableLine")->isVisible());
    EXPECT_FALSE(desktoptests::item(*asked, "openSystemSettings")->isVisible());
}

// Expected numbers come from the app's own split, not from literals, so adding a tool to the app
// does not break this test. Only the fixed wording and the colour role are spelled out.
TEST(AppDetailView, TheSplitCountsAndTheToolLineFollowTheRecord) {
    AppDetail weather = AppDetail::make(ManagedApp::weather, true, std::nullopt, "Blurb.");
    const auto window = appPageWindow(weather);
    const ToolSplit split = ManagedApp(ManagedApp::weather).toolSplit();
    // The cell holds its value as text, so the number is turned into a string before it is
    // compared.
    EXPECT_EQ(desktoptests::item(*window, "splitTotal")->property("value").toString(),
              QString::number(split.total));
    EXPECT_EQ(desktoptests::item(*window, "splitWrites")->property("value").toString(),
              QString::number(split.writes));
    // The third cell is drawn in the attention colour even with nothing that changes anything.
    EXPECT_EQ(desktoptests::item(*window, "splitWrites")
                  ->findChild<QQuickItem*>("statValue")
                  ->property("color")
                  .value<QColor>(),
              panetests::role("attention"));
    EXPECT_EQ(
        desktoptests::item(*window, "splitReads")->findChild<QQuickItem*>("statLabel")->property("text"),
        "look things up");

    // The record keeps the number of tools apart from the list, so both are cut down together;
    // changing one alone would make a record that contradicts itself. One tool is the case that
    // needs the singular, "1 tool" and not "1 tools".
    weather.tools.resize(1);
    weather.toolCount = 1;
    // The window stays the same and only the record is replaced, so this also shows that the line
    // follows a change and is not worked out just once.
    desktoptests::item(*window, "page")->setProperty("detail", DetailPages::app(weather));
    EXPECT_EQ(desktoptests::item(*window, "toolsLine")->property("text").toString(), "1 tool");
}

// A tool's name shows in a tooltip once the pointer has rested on its row. A record that changes meanwhile
// makes the rows afresh: the row that was let go, out of the window until it is deleted, never tries to open
// its tooltip, while the new row under the pointer opens its own after the pause.
TEST(AppDetailView, AToolsTooltipOpensAfterThePauseAndNeverForARowTheListLetGo) {
    AppDetail calendar = AppDetail::make(ManagedApp::calendar, true, PermissionStatus::granted, "Blurb.");
    const auto window = appPageWindow(calendar);
    // Goes from the badge up to the layout and from there to the row, then through the row's
    // QObject children. A tooltip is a popup and not an item, so `childItems` would not list it.
    // Another level of nesting around the badge in the row would break this walk.
    const auto tipOf = [](QQuickItem* badge) -> QObject* {
        // The badge sits in the row's layout; the tooltip is the row's.
        for (QObject* child : badge->parentItem()->parentItem()->children()) {
            // Matched by class name through the meta-object, which needs no private Qt header and
            // also accepts a type derived from it in QML.
            if (child->inherits("QQuickToolTip")) {
                return child;
            }
        }
        return nullptr;
    };
    // A badge's object name is "toolBadge_" followed by the tool's name, so the same string finds
    // the old row's badge and later the new one's.
    const QString tool = QString::fromStdString(calendar.tools.at(0).name);
    // After the record changes this pointer serves only for the comparison with `after`. The row
    // it belongs to may be deleted by then, so it must not be dereferenced there.
    QQuickItem* before = desktoptests::item(*window, "toolBadge_" + tool);
    // The point lies 60 to the left of the badge's own left edge and halfway down it, so the
    // pointer rests on the row and not on the badge. It is mapped to the scene because the mouse
    // functions take window coordinates.
    const QPoint over = before->mapToScene(QPointF(-60, before->height() / 2)).toPoint();
    // Starts before the pointer first moves, so a complaint from the row that is let go is caught
    // as well as one from the new row.
    const desktoptests::WarningCapture warnings;
    QTest::mouseMove(window.get(), over);
    panetests::settle(*window);

    // Only the last tool's description changes. That makes the record a different one, while the
    // first tool, under the pointer, keeps its name and can be found again by it.
    calendar.tools.back().description += " Again.";
    desktoptests::item(*window, "page")->setProperty("detail", DetailPages::app(calendar));
    panetests::settle(*window);
    // One pixel to the side is a real movement, which tells the new row that the pointer is over
    // it, and it stays at the height of the same row.
    QTest::mouseMove(window.get(), over + QPoint(1, 0));
    QQuickItem* after = desktoptests::item(*window, "toolBadge_" + tool);
    // The premise of the whole test: had the list kept its rows, nothing would have been let go
    // and the checks below would prove nothing about it.
    ASSERT_NE(after, before) << "the rows were made afresh";
    QObject* tip = tipOf(after);
    ASSERT_NE(tip, nullptr);
    // Keeps the event loop running while the pause passes, with the default limit of 20 seconds.
    // `opened` becomes true only when the popup is fully open, not when it starts to open.
    ASSERT_TRUE(desktoptests::processEventsUntil([tip] { return tip->property("opened").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), tool);
    // The warnings are joined into one string and compared with an empty one, so that a failure
    // prints what Qt said and not just how many times.
    EXPECT_EQ(warnings.warnings().join("\n").toStdString(), "");
}

// The page holds no state of its own for the switch. A click sends the wish "mail true" to the
// owner, and until the owner passes a new record the switch stays off and the texts stay as they
// were. A switch that flipped itself would show a state nobody had confirmed.
TEST(AppDetailView, TheSwitchOnlyAsksAndShowsWhatTheOwnerPasses) {
    const auto window =
        appPageWindow(AppDetail::make(ManagedApp::mail, false, PermissionStatus::granted, "B."));
    QQuickItem* toggle = desktoptests::item(*window, "appSwitch");
    const QStringList before = desktoptests::capture(*window, "app-detail-switch-before").texts;
    desktoptests::click(*window, *toggle);
    EXPECT_EQ(appPageCalls(*window), QStringList{"setEnabled mail true"});
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_EQ(desktoptests::capture(*window, "app-detail-switch-after").texts, before);
}

// Checks the map alone, with no window. In each case one of the two texts is filled and the other
// is empty, so a row never gives two answers.
TEST(DetailPages, ARefusedPermissionWhosePageThisSystemLacksSaysOnlyThatTheAppStaysOff) {
    struct Case {
        ManagedApp app;
        /// What the row says besides its badge: a line here, or the note of a permission without a page.
        std::string unreachable;
        std::string note;
    };
    const Case cases[] = {
        {ManagedApp::calendar, "Quorvel cannot reach Calendar on this system, so it stays off.", ""},
        {ManagedApp::contacts, "Quorvel cannot reach Contacts on this system, so it stays off.", ""},
        {ManagedApp::shortcuts, "Quorvel cannot reach Shortcuts on this system, so it stays off.", ""},
        {ManagedApp::location, "Quorvel cannot reach Location on this system, so it stays off.", ""},
        // The Messages file has no settings page anywhere: its way back stands.
        {ManagedApp::messages, "", "Switch Messages off and on again to choose chat.db once more."},
    };
    for (const Case& c : cases) {
        const QVariantMap page = DetailPages::app(AppDetail::make(c.app, true, PermissionStatus::denied, ""));
        const QVariantMap row = page["permissions"].toList().at(0).toMap();
        EXPECT_EQ(row["grant"], int(RowStates::Grant::Denied)) << c.app.rawValue();
        EXPECT_EQ(row["unreachable"].toString().toStdString(), c.unreachable) << c.app.rawValue();
        EXPECT_EQ(row["note"].toString().toStdString(), c.note) << c.app.rawValue();
        // Calendar's record does have an address, as the view test above asserts, yet the map
        // carries an empty one: an address this system cannot open is dropped in the conversion,
        // so the view gets nothing to offer.
        EXPECT_EQ(row["settingsURL"], "") << c.app.rawValue();
    }
}

// Covers both sides of the cleaning: U+202E, which reverses the direction of text, and the bell
// character disappear, while the line breaks and indentation of the configuration stay.
TEST(DetailPages, AConfigurationKeepsItsLinesAndLosesControlCharacters) {
    // The last argument offers no local address, which leaves the direct way as the first one, as
    // the check on `kind` confirms.
    AssistantDetail detail =
        AssistantDetail::make(Assistant::cursor, AssistantDetail::State::notSetUp(), "/usr/bin/quorvel-mcp",
                              {}, AssistantHTTPOffer::offered(), {});
    ASSERT_FALSE(detail.ways.empty());
    detail.ways[0].destination = "~/.cursor/\u202Emcp.json";
    // The escape \x takes as many hexadecimal digits as follow it. It ends after 07 here because
    // "u" is not one; a letter from a to f in that place would become part of the character.
    detail.ways[0].configuration = "{\n  \"command\": \"/opt/q\x07uorvel\"\n}";
    const QVariantMap way = DetailPages::assistant(detail)["ways"].toList().at(0).toMap();
    EXPECT_EQ(way["destination"].toString(), "~/.cursor/mcp.json");
    EXPECT_EQ(way["configuration"].toString(), "{\n  \"command\": \"/opt/quorvel\"\n}");
    EXPECT_EQ(way["kind"].toString(), "direct");
}

// The assistant page in a window that records its actions.
const QByteArray assistantPageFixture = R"(
    property var calls: []
    Flickable {
        anchors.fill: parent
        contentHeight: page.height
        AssistantDetailView {
            id: page
            objectName: "page"
            width: 600
            actions: AssistantDetailActions {
                onSetUp: (assistant) => calls.push("setUp " + assistant)
                onOpen: (assistant) => calls.push("open " + assistant)
                onGetAssistant: (assistant) => calls.push("get " + assistant)
                onCopyConfiguration: (assistant, way) => calls.push("copyConfiguration " + assistant + " " + way)
                onOpenGuide: (url) => calls.push("openGuide " + url)
            }
        }
    }
)";

const std::string detailAssistantPipe = "/usr/bin/quorvel-mcp";

// With `local` false the offer stays empty, and an assistant that could have both ways is left
// with the direct one. Everything else is the same for both values, so two pages made here differ
// only by that offer.
AssistantDetail detailAssistantPage(Assistant assistant, AssistantDetail::State state, bool local = true) {
    std::optional<AssistantDetail::LocalOffer> offer;
    if (local) {
        offer = AssistantDetail::LocalOffer{"http://127.0.0.1:13579/mcp", EndpointAuth::token,
                                            AccessKey{"quorvel_K"}};
    }
    return AssistantDetail::make(assistant, state, detailAssistantPipe, {}, AssistantHTTPOffer::offered(),
                                 offer);
}

// The counterpart of `appPageWindow`: it takes a record and converts it itself. A test that needs
// to alter the converted map has to build its window from the fixture.
std::unique_ptr<QQuickWindow> assistantPageWindow(const AssistantDetail& detail) {
    auto window = panetests::fixtureWindow(assistantPageFixture, 640, 900);
    desktoptests::item(*window, "page")->setProperty("detail", DetailPages::assistant(detail));
    panetests::settle(*window);
    return window;
}

// One table row a state, with what the page shows and what a press asks for. The flag of `setUp`
// changes only the button: the status line is the same for both, but true gives "Open Cursor" and
// the call "open cursor", and false gives "Set up again" and "setUp cursor".
TEST(AssistantDetailView, ThePrimaryButtonAndStatusLineFollowTheState) {
    using State = AssistantDetail::State;
    // `statusRole` names a colour role that `panetests::role` looks up, so the table does not
    // depend on the colour's actual value.
    struct Case {
        State state;
        QString status;
        const char* statusRole;
        QString title;
        bool prominent;
        QString call;
    };
    const Case cases[] = {
        {State::notInstalled(), "Not on this computer", "inkSecondary", "Get Cursor", false, "get cursor"},
        {State::notSetUp(), "On this computer, not set up yet", "inkSecondary", "Set up", true,
         "setUp cursor"},
        {State::connected(), "Connected now", "positive", "Set up again", false, "setUp cursor"},
        {State::setUp(true), "Set up on this computer", "inkSecondary", "Open Cursor", false, "open cursor"},
        {State::setUp(false), "Set up on this computer", "inkSecondary", "Set up again", false,
         "setUp cursor"},
        {State::notUpdated(), "Not updated, set it up again", "attention", "Set up again", true,
         "setUp cursor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " / " + c.status.toStdString());
        // A new window for each state, so the list of calls is empty before the press and must
        // hold exactly one entry after it.
        const auto window = assistantPageWindow(detailAssistantPage(Assistant::cursor, c.state));
        QQuickItem* status = desktoptests::item(*window, "statusLine");
        EXPECT_EQ(status->property("text").toString(), c.status);
        EXPECT_EQ(status->property("color").value<QColor>(), panetests::role(c.statusRole));
        QQuickItem* button = desktoptests::item(*window, "primaryButton");
        EXPECT_EQ(button->property("text").toString(), c.title);
        EXPECT_EQ(button->property("prominent").toBool(), c.prominent);
        desktoptests::click(*window, *button);
        EXPECT_EQ(window->property("calls").toStringList(), QStringList{c.call});
    }
}

// An assistant whose file holds what the mode does not take says why under its button, in the attention
// colour, and Set up again is the button to press.
TEST(AssistantDetailView, ANotUpdatedPageSaysWhyUnderItsButton) {
    AssistantDetail detail = detailAssistantPage(Assistant::cursor, AssistantDetail::State::notUpdated());
    // These fields are filled in by hand to describe an assistant that uses the local way and
    // holds a token. The reason itself comes from `notUpdatedReason`, so the test checks where and
    // how it is shown and not its wording.
    detail.current = ConnectionsPane::Way::local;
    detail.notUpdatedLine =
        AssistantDetail::notUpdatedReason({AssistantHolding::Case::token, false}, EndpointAuth::token);
    const auto window = assistantPageWindow(detail);
    QQuickItem* why = desktoptests::item(*window, "setUpOutcome");
    ASSERT_TRUE(why->isVisible());
    // `fullText` is the sentence as written. The displayed `text` may carry break marks and would
    // not have to equal it.
    EXPECT_EQ(why->property("fullText").toString().toStdString(), *detail.notUpdatedLine);
    EXPECT_EQ(why->property("color").value<QColor>(), panetests::role("attention"));
    // Scene coordinates grow downwards, so the smaller y of the button means that it stands above
    // the reason.
    EXPECT_LT(desktoptests::item(*window, "primaryButton")->mapToScene(QPointF()).y(),
              why->mapToScene(QPointF()).y());
    desktoptests::capture(*window, "assistant-detail-not-updated");
}

TEST(AssistantDetailView, TheShownWayIsTheChosenOneElseTheFirst) {
    // Cursor offers both ways: a picker, direct first.
    const AssistantDetail both = detailAssistantPage(Assistant::cursor, AssistantDetail::State::notSetUp());
    // Both entries are indexed below, and the order matters: [0] is the direct way and [1] the
    // local one.
    ASSERT_EQ(both.ways.size(), 2u);
    const auto window = assistantPageWindow(both);
    // Looked up once and read again after the click and after the new record, so the page has to
    // keep this item and change its text.
    QQuickItem* configuration = desktoptests::item(*window, "configuration");
    EXPECT_TRUE(desktoptests::item(*window, "wayPicker")->isVisible());
    EXPECT_EQ(configuration->property("fullText").toString(),
              QString::fromStdString(both.ways[0].configuration));
    // A segment is named "way_" followed by the way's kind, the same word the page keeps in its
    // `way` property.
    desktoptests::click(*window, *desktoptests::item(*window, "way_local"));
    EXPECT_EQ(configuration->property("fullText").toString(),
              QString::fromStdString(both.ways[1].configuration));
    desktoptests::capture(*window, "assistant-detail-local-way");

    // The local address closed: only the direct way is left, and it shows although "local" stays chosen.
    QQuickItem* page = desktoptests::item(*window, "page");
    // The assistant is the same and only the offer is gone. The page keeps the choice and falls
    // back to the first way for display, so the choice is not lost; a different assistant would
    // reset it.
    page->setProperty("detail", DetailPages::assistant(detailAssistantPage(
                                    Assistant::cursor, AssistantDetail::State::notSetUp(), false)));
    EXPECT_EQ(page->property("way").toString(), "local");
    EXPECT_FALSE(desktoptests::item(*window, "wayPicker")->isVisible());
    EXPECT_EQ(configuration->property("fullText").toString(),
              QString::fromStdString(both.ways[0].configuration));
}

// "What Set up does" tells what Set up does on the way the page shows: Cursor's own install link on the
// direct way, an entry with the address and the token written into its file on the local address.
TEST(AssistantDetailView, WhatSetUpDoesFollowsTheWayShown) {
    const AssistantDetail both = detailAssistantPage(Assistant::cursor, AssistantDetail::State::notSetUp());
    const auto window = assistantPageWindow(both);
    QQuickItem* line = desktoptests::item(*window, "setUpLine");
    // Reads the property anew at each call, so the same expression serves before and after the way
    // changes.
    const auto said = [&] { return line->property("text").toString().toStdString(); };
    // Equality with the record's sentence alone would still hold if that sentence changed its
    // meaning, so the next check also asks for the words "install link".
    EXPECT_EQ(said(), AssistantDetail::setUpLineFor(Assistant::cursor));
    EXPECT_THAT(said(), ::testing::HasSubstr("install link"));
    desktoptests::click(*window, *desktoptests::item(*window, "way_local"));
    EXPECT_EQ(said(), "Quorvel adds one entry with the local address and the token to Cursor's MCP "
                      "configuration file, leaving every other server in it as it was.");
    desktoptests::capture(*window, "assistant-detail-local-set-up");
    desktoptests::click(*window, *desktoptests::item(*window, "way_direct"));
    EXPECT_EQ(said(), AssistantDetail::setUpLineFor(Assistant::cursor));
}

/// Laid out `width` wide in `font`, `shown` (a path's words with their break marks) ends no line but the last
/// inside a name.
void expectLinesEndAtSeparators(const QString& shown, const QFont& font, qreal width) {
    // Lays the text out again outside the window, with the item's own font and width, because a
    // QML text does not say where its lines end.
    QTextLayout wrapped(shown, font);
    wrapped.beginLayout();
    // `createLine` gives an invalid line once the text is used up, which ends the loop. Setting
    // the width is what fills a line with text, so it has to happen before the next line is
    // created.
    for (QTextLine piece = wrapped.createLine(); piece.isValid(); piece = wrapped.createLine()) {
        piece.setLineWidth(width);
    }
    wrapped.endLayout();
    // With a single line the loop below would check nothing and pass. The assertion leaves only
    // this helper; the calling test goes on.
    ASSERT_GT(wrapped.lineCount(), 1) << "the path is longer than a line";
    for (int at = 0; at + 1 < wrapped.lineCount(); ++at) {
        const QTextLine piece = wrapped.lineAt(at);
        // The position counts from the start of the whole text: a line that starts at 40 and is 12
        // long ends with the character at 51.
        const QChar last = shown.at(piece.textStart() + piece.textLength() - 1);
        // U+200B is the zero-width space, an invisible place where a line may break. A line may
        // also end at an ordinary space, a slash or the text's own line break.
        EXPECT_TRUE(last == ' ' || last == '/' || last == QChar(0x200B) || last == '\n')
            << "line " << at + 1
            << " ends inside a name: " << shown.mid(piece.textStart(), piece.textLength()).toStdString();
    }
}

// A long path wraps after its separators, never inside one of its names, in every line of the page that can
// hold one, the configuration's box too; a line cut short shows the whole of it in a tooltip, wrapped the
// same way.
TEST(AssistantDetailView, LongPathsBreakAfterTheirSeparatorsAndACutLineShowsWholeInATooltip) {
    const std::string path = "/tmp/quorvel-a-home-folder-with-a-long-name/.config/an-assistant-of-some-kind/"
                             "its-extensions-and-settings/servers-configured-for-this-machine.json";
    AssistantDetail detail = detailAssistantPage(Assistant::cursor, AssistantDetail::State::notSetUp());
    detail.ways[0].destination = path;
    detail.ways[0].configuration =
        "{\n  \"mcpServers\": {\n    \"quorvel\": {\n      \"env\": {\n        \"XDG_CONFIG_HOME\": \"" +
        path + "\"\n      }\n    }\n  }\n}";
    // The outcome and the state's title are written straight into the converted map, since this
    // test is about showing long lines and not about how those sentences come about.
    QVariantMap page = DetailPages::assistant(detail);
    page["outcome"] = QString::fromStdString("Cursor is set up: Quorvel wrote its entry to " + path);
    page["stateTitle"] = QString::fromStdString("Set up on this computer, in " + path);
    auto window = panetests::fixtureWindow(assistantPageFixture, 640, 900);
    desktoptests::item(*window, "page")->setProperty("detail", page);
    panetests::settle(*window);

    // The three items that may run over several lines. The status line keeps to one line and is
    // tested separately below.
    for (const char* name : {"setUpOutcome", "destination", "configuration"}) {
        SCOPED_TRACE(name);
        QQuickItem* line = desktoptests::item(*window, name);
        // This is the text as displayed, with break marks inside the path. Searching it for the
        // path directly would fail, so the marks are taken out first; the layout check needs them
        // left in.
        const QString shown = line->property("text").toString();
        EXPECT_NE(LineBreaks::plain(shown).toStdString().find(path), std::string::npos)
            << "the path as written, less the breaks";
        expectLinesEndAtSeparators(shown, line->property("font").value<QFont>(), line->width());
    }
    // The configuration, selected and copied, is the text as written.
    QQuickItem* configuration = desktoptests::item(*window, "configuration");
    EXPECT_EQ(configuration->property("fullText").toString().toStdString(), detail.ways[0].configuration);
    (void)desktoptests::capture(*window, "assistant-detail-long-path");

    // The status line is one line: cut, it is read whole in a tooltip while the pointer rests on it.
    QQuickItem* status = desktoptests::item(*window, "statusLine");
    // The tooltip is for a line that is cut, so a title that happened to fit would make the rest
    // of the test meaningless.
    ASSERT_TRUE(status->property("truncated").toBool());
    QTest::mouseMove(window.get(), status->mapToScene(QPointF(20, status->height() / 2)).toPoint());
    QObject* tip = nullptr;
    // The condition also stores the tooltip it finds, and runs again until one is visible or the
    // limit passes. Existing is not enough: a tooltip object can be there while it is hidden.
    EXPECT_TRUE(desktoptests::processEventsUntil([&] {
        for (QObject* child : status->findChildren<QObject*>()) {
            if (child->inherits("QQuickToolTip") && child->property("visible").toBool()) {
                tip = child;
            }
        }
        return tip != nullptr;
    })) << "no tooltip over the cut line";
    // The expectation above does not stop the test, so a missing tooltip has to be kept away from
    // the checks that use it.
    if (tip != nullptr) {
        const QString said = tip->property("text").toString();
        EXPECT_EQ(LineBreaks::plain(said).toStdString(), "Set up on this computer, in " + path);
        // The item that draws the words inside the tooltip. Its font and width decide how the text
        // wraps there, not those of the line the pointer rests on.
        auto* words = tip->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(words, nullptr);
        expectLinesEndAtSeparators(said, words->property("font").value<QFont>(), words->width());
    }
}

TEST(AssistantDetailView, SectionsComeAndGoWithTheRecord) {
    // Claude Desktop has no ways; Raycast one way and no restart note; Cursor both.
    struct Case {
        Assistant assistant;
        bool configuration;
        bool picker;
    };
    const Case cases[] = {{Assistant::claudeDesktop, false, false},
                          {Assistant::raycast, true, false},
                          {Assistant::cursor, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.assistant.rawValue()));
        // Both records are made for each assistant, but only the picker case shows `offered`. The
        // note and the guide's address are always expected from `detail`, so the test also
        // requires that they do not depend on the local offer.
        const AssistantDetail detail =
            detailAssistantPage(c.assistant, AssistantDetail::State::notSetUp(), false);
        const AssistantDetail offered = detailAssistantPage(c.assistant, AssistantDetail::State::notSetUp());
        const auto window = assistantPageWindow(c.picker ? offered : detail);
        EXPECT_EQ(desktoptests::item(*window, "configurationSection")->isVisible(), c.configuration);
        EXPECT_EQ(desktoptests::item(*window, "afterSection")->isVisible(), detail.restartNote.has_value());
        // The picker is looked up only where there is a configuration to pick a way for, as `item`
        // throws when it finds nothing.
        if (c.configuration) {
            EXPECT_EQ(desktoptests::item(*window, "wayPicker")->isVisible(), c.picker);
        }
        const desktoptests::Screen screen = desktoptests::capture(
            *window, QStringLiteral("assistant-detail-") + QString::fromUtf8(c.assistant.rawValue()));
        EXPECT_EQ(screen.texts.contains("After setting up"), detail.restartNote.has_value());
        EXPECT_EQ(screen.texts.contains("The configuration"), c.configuration);
        EXPECT_EQ(screen.texts.contains("Direct"), c.picker);
        EXPECT_TRUE(screen.texts.contains("What Set up does"));
        EXPECT_TRUE(screen.texts.contains("Full instructions"));
        // The divider before the guide is always there.
        QQuickItem* page = desktoptests::item(*window, "page");
        QQuickItem* guide = desktoptests::item(*window, "guide");
        // With no stacking order set, child items come in the order they are declared, so the one
        // before the guide is what is drawn just above it.
        const QList<QQuickItem*> parts = page->childItems();
        const qsizetype at = parts.indexOf(guide);
        // `indexOf` gives -1 if the guide is not a direct child of the page, and 0 would leave
        // nothing before it; either would make the index at - 1 invalid.
        ASSERT_GT(at, 0);
        EXPECT_TRUE(parts[at - 1]->isVisible());
        desktoptests::click(*window, *guide);
        EXPECT_EQ(window->property("calls").toStringList(),
                  QStringList{"openGuide " + QString::fromStdString(detail.guideURL)});
    }
}

// Return and Enter press the page's buttons and its guide link as Space does; a segment of the way picker is
// chosen with Space only.
TEST(AssistantDetailView, ReturnAndEnterPressTheFocusedButtonsOfThePage) {
    const AssistantDetail detail = detailAssistantPage(Assistant::cursor, AssistantDetail::State::notSetUp());
    // An empty `calls` means that the key must ask for nothing, as for Return on a segment of the
    // way picker.
    struct Case {
        const char* control;
        Qt::Key key;
        QStringList calls;
    };
    const Case cases[] = {
        {"primaryButton", Qt::Key_Return, {"setUp cursor"}},
        {"copyConfiguration", Qt::Key_Enter, {"copyConfiguration cursor direct"}},
        {"guide", Qt::Key_Return, {"openGuide " + QString::fromStdString(detail.guideURL)}},
        {"guide", Qt::Key_Enter, {"openGuide " + QString::fromStdString(detail.guideURL)}},
        {"way_local", Qt::Key_Return, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + QTest::toString(c.key));
        const auto window = assistantPageWindow(detail);
        // Activation is asked for and arrives later, so the test waits for it before giving an
        // item the focus: keys reach the focused item of an active window.
        window->requestActivate();
        (void)QTest::qWaitForWindowActive(window.get());
        // The reason given is Tab, so the control takes the focus as it would from someone walking
        // the page by keyboard.
        desktoptests::item(*window, c.control)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window.get(), c.key);
        EXPECT_EQ(window->property("calls").toStringList(), c.calls);
        // Matters most for the last case: the focus is on "way_local" and Return is pressed, yet
        // the page stays on the direct way.
        EXPECT_EQ(desktoptests::item(*window, "page")->property("way").toString(), "direct")
            << "the way stays";
    }
}

// The fixture's owner only records the call and reports nothing back, so "Copied" is something the
// page shows by itself on the press.
TEST(AssistantDetailView, CopyingShowsCopiedUntilAnotherAssistantIsShown) {
    const auto window =
        assistantPageWindow(detailAssistantPage(Assistant::cursor, AssistantDetail::State::notSetUp()));
    QQuickItem* copied = desktoptests::item(*window, "copied");
    EXPECT_FALSE(copied->isVisible());
    desktoptests::click(*window, *desktoptests::item(*window, "way_local"));
    desktoptests::click(*window, *desktoptests::item(*window, "copyConfiguration"));
    // The call names the way that is shown and not the first one: after choosing the local way it
    // ends in "local".
    EXPECT_EQ(window->property("calls").toStringList(), QStringList{"copyConfiguration cursor local"});
    EXPECT_TRUE(copied->isVisible());
    EXPECT_EQ(copied->property("text").toString(), "Copied");

    // Choosing the other way keeps the confirmation.
    desktoptests::click(*window, *desktoptests::item(*window, "way_direct"));
    EXPECT_TRUE(copied->isVisible());

    // Another assistant's page starts afresh: nothing copied, the direct way chosen.
    QQuickItem* page = desktoptests::item(*window, "page");
    // The page went back to the direct way a few lines above. Without choosing the local one
    // again, the last check would hold even if a new assistant reset nothing.
    page->setProperty("way", "local");
    // The same window gets another assistant's record. That change clears both the confirmation
    // and the chosen way, whereas a new record of the same assistant keeps the choice.
    page->setProperty("detail", DetailPages::assistant(detailAssistantPage(
                                    Assistant::goose, AssistantDetail::State::notSetUp())));
    EXPECT_FALSE(copied->isVisible());
    EXPECT_EQ(page->property("way").toString(), "direct");
}

} // namespace
} // namespace quorvel
