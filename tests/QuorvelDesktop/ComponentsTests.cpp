// The shared view pieces on the offscreen platform.

#include "DesktopTestSupport.h"
#include "PaneTestSupport.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

// Builds a component from its QML file on the test engine shared by these tests, with the
// properties handed over at creation. The returned pointer owns the object, so it lives until the
// calling test's scope ends.
std::unique_ptr<QObject> make(const QString& file, const QVariantMap& properties) {
    return std::unique_ptr<QObject>(DesktopEngine::create(desktoptests::engine().engine(), file, properties));
}

// Reads a palette colour by compiling a tiny QML object around it: role("positive") evaluates
// QuorvelPalette.positive and hands back the result. Expected colours thus come from the palette
// itself, and a changed shade needs no change in the tests. The name is pasted in as source, so it
// has to be a property of QuorvelPalette.
QColor role(const char* name) {
    QQmlComponent component(&desktoptests::engine().engine());
    // The source is given inline, so no file has to exist at this URL; it serves as the base for
    // relative names and shows up in error messages.
    component.setData(QByteArray("import QtQuick\nimport Quorvel.Desktop\nQtObject { property color value: "
                                 "QuorvelPalette.") +
                          name + "\n}",
                      QUrl("qrc:/role.qml"));
    std::unique_ptr<QObject> probe(component.create());
    return probe->property("value").value<QColor>();
}

TEST(RowIndicator, OnAndLiveDrawTheSameGlyphInTheirOwnRolesAndOffIsAnOutline) {
    desktoptests::application();
    const auto on = make("RowIndicator.qml", {{"mark", int(RowStates::Mark::On)}});
    const auto live = make("RowIndicator.qml", {{"mark", int(RowStates::Mark::Live)}});
    const auto off = make("RowIndicator.qml", {{"mark", int(RowStates::Mark::Off)}});
    const auto attention = make("RowIndicator.qml", {{"mark", int(RowStates::Mark::Attention)}});
    // On and Live share a glyph, so colour is what sets them apart; the two colour checks below
    // matter as much as this one.
    EXPECT_EQ(on->property("name"), live->property("name"));
    EXPECT_EQ(on->property("name").toString(), "checkmark.circle.fill");
    EXPECT_EQ(on->property("color").value<QColor>(), role("brandInk"));
    EXPECT_EQ(live->property("color").value<QColor>(), role("positive"));
    EXPECT_EQ(off->property("name").toString(), "circle");
    EXPECT_EQ(off->property("color").value<QColor>(), role("inkTertiary"));
    EXPECT_EQ(attention->property("name").toString(), "exclamationmark.triangle.fill");
    EXPECT_EQ(attention->property("color").value<QColor>(), role("attention"));
    EXPECT_EQ(qobject_cast<QQuickItem*>(on.get())->width(), 17);
}

TEST(DetailBadge, ALongTitleWidensTheBadgeInsteadOfCuttingIt) {
    desktoptests::application();
    const auto shortBadge = make("DetailBadge.qml", {{"title", "Granted"}});
    const auto longBadge =
        make("DetailBadge.qml", {{"title", "Not checked, and a good deal longer than that"}});
    auto* shortItem = qobject_cast<QQuickItem*>(shortBadge.get());
    auto* longItem = qobject_cast<QQuickItem*>(longBadge.get());
    // The long title has 45 characters against 7 in "Granted", more than six times as many, so a
    // factor of three leaves room for uneven letter widths and the fixed space around the text.
    EXPECT_GT(longItem->width(), 3 * shortItem->width());
    // Relies on the label being the badge's first visual child; an item placed before it in
    // DetailBadge.qml would be measured instead.
    auto* label = longItem->childItems().at(0);
    EXPECT_EQ(label->property("truncated").toBool(), false);
    // The space around the label is 14 in total, whatever the title: a label 100 wide needs a
    // badge 114 wide.
    EXPECT_DOUBLE_EQ(longItem->width(), label->width() + 14);
}

TEST(PaneCard, APaddingOfZeroPutsTheContentAgainstTheBorder) {
    desktoptests::application();
    for (const int padding : {0, 16}) {
        QQmlComponent card(&desktoptests::engine().engine());
        // The card gets a width but no height, so its height has to follow from the content and
        // the padding. The newline after the number ends the padding's value before the Rectangle
        // begins.
        card.setData(QByteArray("import QtQuick\nimport Quorvel.Desktop\nPaneCard { width: 200; padding: ") +
                         QByteArray::number(padding) +
                         "\nRectangle { objectName: \"content\"; width: 50; height: 20 } }",
                     QUrl("qrc:/card.qml"));
        std::unique_ptr<QObject> made(card.create());
        ASSERT_NE(made, nullptr) << card.errorString().toStdString();
        auto* content = made->findChild<QQuickItem*>("content");
        ASSERT_NE(content, nullptr);
        // Mapping the content's origin into the card's coordinates counts every item nested
        // between the two, which the content's own x and y would miss.
        const QPointF at = content->mapToItem(qobject_cast<QQuickItem*>(made.get()), QPointF(0, 0));
        EXPECT_EQ(at, QPointF(padding, padding));
        // The content is 20 high, so the card is 20 high with padding 0 and 52 with padding 16.
        EXPECT_EQ(qobject_cast<QQuickItem*>(made.get())->height(), 20 + 2 * padding);
    }
}

/// One of each kind of button and a switch on a screen that answers Return itself, as the onboarding screens
/// do; `pressed` lists what was pressed, in order, "screen" for the screen's own Return.
std::unique_ptr<QQuickWindow> buttonsScreen() {
    // Each handler appends its own word and a space, so the log shows order and double presses
    // alike. Key events climb from the focused control to its parents, so "screen" appears only
    // when the control left Return unaccepted. The Shortcut is matched before the key reaches any
    // item, which is how "default" wins while sheetDefault is on.
    return panetests::fixtureWindow(R"(
        id: fixture
        property string pressed: ""
        property bool sheetDefault: false
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: fixture.sheetDefault
            onActivated: fixture.pressed += "default "
        }
        FocusScope {
            anchors.fill: parent
            focus: true
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    fixture.pressed += "screen "
                    event.accepted = true
                }
            }
            Column {
                spacing: 4
                PushButton { objectName: "push"; text: "Add…"; onClicked: fixture.pressed += "push " }
                PlainButton { objectName: "plain"; text: "Skip"; onClicked: fixture.pressed += "plain " }
                ProminentButton { objectName: "prominent"; text: "Go"; onClicked: fixture.pressed += "prominent " }
                LinkButton { objectName: "link"; text: "More"; onClicked: fixture.pressed += "link " }
                Button { objectName: "bare"; text: "Back"; onClicked: fixture.pressed += "bare " }
                AbstractButton {
                    objectName: "abstract"
                    width: 40; height: 20
                    focusPolicy: Qt.StrongFocus
                    onClicked: fixture.pressed += "abstract "
                }
                StateSwitch { objectName: "switch"; onFlipped: fixture.pressed += "switch " }
                // A tile that is ticked or chosen, as the grid's apps and the modes' cards are.
                AbstractButton {
                    objectName: "tile"
                    width: 40; height: 20
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.CheckBox
                    onClicked: fixture.pressed += "tile "
                }
            }
        })",
                                    320, 320);
}

// Return and Enter press the focused push button as Space does, whatever component draws it; a switch or a
// tile that is ticked takes only Space, so Return goes on to the screen; a sheet's default button keeps
// Return.
TEST(ButtonKeys, ReturnAndEnterPressTheFocusedPushButtonAsSpaceDoes) {
    struct Case {
        const char* control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sheetDefault;
        // The whole expected log, not just a part of it: a button that is pressed and also lets
        // the key through to the screen fails its case.
        const char* pressed;
    };
    const Case cases[] = {
        {"push", Qt::Key_Return, Qt::NoModifier, false, "push "},
        {"push", Qt::Key_Space, Qt::NoModifier, false, "push "},
        {"plain", Qt::Key_Return, Qt::NoModifier, false, "plain "},
        {"plain", Qt::Key_Enter, Qt::KeypadModifier, false, "plain "},
        {"prominent", Qt::Key_Enter, Qt::NoModifier, false, "prominent "},
        {"link", Qt::Key_Return, Qt::NoModifier, false, "link "},
        {"bare", Qt::Key_Return, Qt::NoModifier, false, "bare "},
        {"abstract", Qt::Key_Enter, Qt::KeypadModifier, false, "abstract "},
        // Not a push button: Return is the screen's.
        {"switch", Qt::Key_Return, Qt::NoModifier, false, "screen "},
        {"switch", Qt::Key_Space, Qt::NoModifier, false, "switch "},
        {"tile", Qt::Key_Return, Qt::NoModifier, false, "screen "},
        {"tile", Qt::Key_Space, Qt::NoModifier, false, "tile "},
        // A modified Return is no press of the button.
        {"push", Qt::Key_Return, Qt::ControlModifier, false, "screen "},
        // Where a sheet's default button takes Return, the focused button does not.
        {"plain", Qt::Key_Return, Qt::NoModifier, true, "default "},
        {"plain", Qt::Key_Space, Qt::NoModifier, true, "plain "},
    };
    // One window serves all the cases, so the log and sheetDefault are set afresh before each key;
    // otherwise one case's presses would show up in the next.
    const auto window = buttonsScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + QTest::toString(c.key) +
                     (c.sheetDefault ? " in a sheet" : ""));
        window->setProperty("pressed", "");
        window->setProperty("sheetDefault", c.sheetDefault);
        QQuickItem* control = desktoptests::item(*window, c.control);
        control->forceActiveFocus(Qt::TabFocusReason);
        // The key goes to whichever item has the focus, so without this check a control that
        // refused it would have the case test something else.
        ASSERT_EQ(window->activeFocusItem(), control);
        // Sends both the press and the release, which Space needs, since a button clicks on its
        // release.
        QTest::keyClick(window.get(), c.key, c.modifiers);
        EXPECT_EQ(window->property("pressed").toString().toStdString(), c.pressed);
    }
}

TEST(ButtonKeys, AHeldReturnPressesTheButtonOnceAndItsRepeatsGoNowhere) {
    const auto window = buttonsScreen();
    QQuickItem* control = desktoptests::item(*window, "plain");
    control->forceActiveFocus(Qt::TabFocusReason);
    // The first press is a real one and the next two are auto-repeats, with no release between
    // them, as when a key is held down.
    for (const bool repeat : {false, true, true}) {
        // Built by hand because QTest::keyClick cannot mark a press as a repeat.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
        QCoreApplication::sendEvent(window.get(), &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(window.get(), &release);
    // Repeats that pressed the button would give "plain plain plain ", and repeats passed on to
    // the screen "plain screen screen ". Reading the log after the release also catches a second
    // click made by letting go.
    EXPECT_EQ(window->property("pressed").toString().toStdString(), "plain ");
}

} // namespace
} // namespace quorvel
