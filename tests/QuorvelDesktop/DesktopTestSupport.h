#pragma once

#include "QuorvelDesktop/Settings/SettingsWindowController.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QGuiApplication;
class QQuickItem;
class QQuickWindow;

namespace quorvel {
class DesktopEngine;
}

namespace quorvel::desktoptests {

/// The test program's one application object, made on first use on the offscreen platform with the software
/// renderer (set here, whatever the environment says), with the interface's font; Qt's own files go to a
/// private folder.
QGuiApplication& application();

/// Collects the warnings Qt writes (QML's TypeErrors and binding loops among them) while it exists; they
/// still reach the handler there was before.
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
    /// The warnings so far.
    QStringList warnings() const;
};

/// Every change a list model tells its views while this exists, in order, as text: "insert 1-1",
/// "remove 0-2", "move 2>0", "change 1-1 role role…" (the roles by name) and "reset".
class ListChanges {
public:
    explicit ListChanges(QAbstractItemModel& model);
    ~ListChanges();
    ListChanges(const ListChanges&) = delete;
    ListChanges& operator=(const ListChanges&) = delete;
    const std::vector<std::string>& told() const { return told_; }

private:
    std::vector<std::string> told_;
    std::vector<QMetaObject::Connection> connections_;
};

/// The program's one QML engine, made on first use (after the application).
DesktopEngine& engine();

/// Serves the event loop until `done` holds; false when `limit` passes first.
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::seconds limit = std::chrono::seconds(20));

/// Makes "SettingsWindow.qml" over the controller it is given, on the program's engine.
SettingsWindowController::MakeWindow settingsWindowMaker();

/// One of the module's windows, shown and exposed; destroyed with the pointer.
std::unique_ptr<QQuickWindow> showWindow(const QString& file, const QVariantMap& properties);

/// What a screen shows: its picture, saved as the artefact "<build>/artefacts/desktop/<name>.png", and the
/// text of every visible Text, Label and Button in it, in item order.
struct Screen {
    QImage image;
    QStringList texts;
};
Screen capture(QQuickWindow& window, const QString& name);

/// The item named `objectName` in the window; throws when there is none.
QQuickItem* item(QQuickWindow& window, const QString& objectName);
/// Clicks the middle of `target`.
void click(QQuickWindow& window, QQuickItem& target);

/// What is wrong with how the window shows the item that has the keyboard, one sentence a fault naming the
/// item: it (or its focus ring) lies outside a scroll area it sits in, its ring is cut by an item that clips,
/// or its ring crosses a text or an image of the control. Empty when nothing is, or nothing has the focus.
std::vector<std::string> focusFaults(QQuickWindow& window);
/// Presses Tab until the focus comes back to where the walk began (at most `limit` presses), checking
/// `focusFaults` at every stop; the faults of the whole walk.
std::vector<std::string> tabWalkFaults(QQuickWindow& window, int limit = 80);

/// What of the window runs past its sides, one sentence a fault naming the item: a visible item, or the text
/// it draws, that reaches past the left or right edge of the window or of an item around it that clips,
/// scrolls or lays out its items (a card, a scroll area, a row or column), and a scroll area whose content is
/// wider than itself, which would scroll sideways. Rings drawn for the keyboard are `focusFaults`' to judge.
/// Empty when everything lies within.
std::vector<std::string> sidewaysFaults(QQuickWindow& window);
/// Each visible text of the window laid out less high than its lines, which cuts them or cuts it short: one
/// sentence a fault naming the text. Empty when every text has the height it asks for.
std::vector<std::string> shortTextFaults(QQuickWindow& window);

/// The contrast ratio of two colours as WCAG defines it (1 to 21).
double contrast(const QColor& a, const QColor& b);
/// How `color`, drawn by `item`, shows over `behind`: blended by the opacity of the item and its ancestors.
QColor shownOver(const QQuickItem& item, const QColor& color, const QColor& behind);

} // namespace quorvel::desktoptests
