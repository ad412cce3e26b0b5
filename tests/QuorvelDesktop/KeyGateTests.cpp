// The keys an item keeps away from what it shows while the person may not have seen it: every key while it
// holds, shortcuts included, and a key already down (its repeats and release) until it is released, even once
// the holding has ended; keys for the rest of the window pass.

#include "DesktopTestSupport.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/KeyGate.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

/// A window whose left half is behind the gate, with the keyboard there, and whose right half is not; each
/// counts the keys it is given, and the window its shortcut "S".
class KeyGateTest : public ::testing::Test {
protected:
    KeyGateTest() {
        desktoptests::application();
        QQmlComponent component(&desktoptests::engine().engine());
        component.setData(R"(
import QtQuick
import Quorvel.Desktop
Window {
    width: 200; height: 100
    property int inside: 0
    property int outside: 0
    property int shortcuts: 0
    Item {
        id: gated
        objectName: "gated"
        width: 100; height: 100
        Item {
            objectName: "inner"
            anchors.fill: parent
            focus: true
            Keys.onPressed: (key) => { window.inside += 1; key.accepted = true }
        }
    }
    Item {
        objectName: "outer"
        x: 100; width: 100; height: 100
        Keys.onPressed: (key) => { window.outside += 1; key.accepted = true }
    }
    KeyGate { objectName: "gate"; item: gated }
    Shortcut { sequence: "S"; onActivated: window.shortcuts += 1 }
    id: window
}
)",
                          QUrl("qrc:/keygate.qml"));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_NE(window, nullptr) << component.errorString().toStdString();
        window->show();
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        gate = window->findChild<KeyGate*>("gate");
    }

    /// A key pressed or released as the window system sends it (shortcuts first), or a repeat of a key held
    /// down, sent to the window.
    void send(QEvent::Type type, Qt::Key key, bool repeat = false, const QString& text = {}) {
        if (!repeat) {
            if (type == QEvent::KeyPress) {
                QTest::keyPress(window.get(), key);
            } else {
                QTest::keyRelease(window.get(), key);
            }
            return;
        }
        QKeyEvent event(type, key, Qt::NoModifier, text, true);
        QCoreApplication::sendEvent(window.get(), &event);
    }
    void press(Qt::Key key, const QString& text = {}) {
        send(QEvent::KeyPress, key, false, text);
        send(QEvent::KeyRelease, key, false, text);
    }
    int inside() const { return window->property("inside").toInt(); }
    int outside() const { return window->property("outside").toInt(); }
    int shortcuts() const { return window->property("shortcuts").toInt(); }

    std::unique_ptr<QQuickWindow> window;
    KeyGate* gate = nullptr;
};

TEST_F(KeyGateTest, WhileItHoldsNoKeyReachesWhatItShowsAndTheRestOfTheWindowStillGetsThem) {
    ASSERT_NE(gate, nullptr);
    press(Qt::Key_Return);
    EXPECT_EQ(inside(), 1);

    gate->setHolding(true);
    press(Qt::Key_Return);
    press(Qt::Key_Space, " ");
    EXPECT_EQ(inside(), 1);
    press(Qt::Key_S, "s");
    EXPECT_EQ(shortcuts(), 0) << "a shortcut fired through the gate";
    EXPECT_EQ(inside(), 1);

    window->findChild<QQuickItem*>("outer")->forceActiveFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(outside(), 1) << "a key for the rest of the window was kept";

    window->findChild<QQuickItem*>("inner")->forceActiveFocus();
    gate->setHolding(false);
    press(Qt::Key_Return);
    EXPECT_EQ(inside(), 2);
    press(Qt::Key_S, "s");
    EXPECT_EQ(shortcuts(), 1);
}

// A key held down through the change: its repeats and release go nowhere, before and after the holding
// ends; pressed anew, it is the person's again. A key pressed while it holds stays kept until released.
TEST_F(KeyGateTest, AKeyDownAsTheHoldingBeginsGoesNowhereUntilItIsReleased) {
    ASSERT_NE(gate, nullptr);
    send(QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(inside(), 1);
    gate->setHolding(true);
    send(QEvent::KeyPress, Qt::Key_Return, true);
    gate->setHolding(false);
    send(QEvent::KeyPress, Qt::Key_Return, true);
    send(QEvent::KeyPress, Qt::Key_Return, true);
    EXPECT_EQ(inside(), 1) << "a repeat of a key pressed for what showed before acted";
    send(QEvent::KeyRelease, Qt::Key_Return);
    press(Qt::Key_Return);
    EXPECT_EQ(inside(), 2);

    gate->setHolding(true);
    send(QEvent::KeyPress, Qt::Key_Space, false, " ");
    gate->setHolding(false);
    send(QEvent::KeyPress, Qt::Key_Space, true, " ");
    EXPECT_EQ(inside(), 2);
    send(QEvent::KeyRelease, Qt::Key_Space, false, " ");
    press(Qt::Key_Space, " ");
    EXPECT_EQ(inside(), 3);
}

// Something new shows without holding: only the keys down then are kept, until released.
TEST_F(KeyGateTest, KeysDownWhenSomethingNewShowsAreKeptUntilReleased) {
    ASSERT_NE(gate, nullptr);
    send(QEvent::KeyPress, Qt::Key_Return);
    gate->holdKeysDown();
    send(QEvent::KeyPress, Qt::Key_Return, true);
    EXPECT_EQ(inside(), 1);
    press(Qt::Key_Space, " ");
    EXPECT_EQ(inside(), 2) << "a key pressed after the change was kept";
    send(QEvent::KeyRelease, Qt::Key_Return);
    press(Qt::Key_Return);
    EXPECT_EQ(inside(), 3);
}

} // namespace
} // namespace quorvel
