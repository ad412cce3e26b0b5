/*
 * Support for tests of QML pieces: it builds a window around a QML fragment and answers questions
 * about what the window holds. fixtureWindow comes first, as the item helpers need a live window.
 * The windows and the palette lookup share one QML engine, so colours can be compared directly.
 */
#include "PaneTestSupport.h"

#include "DesktopTestSupport.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <stdexcept>

#include <vector>

namespace quorvel::panetests {

// The body is pasted inside the Window element, so properties it declares belong to the window and
// can be read with property(). The caller owns the result; failure throws, with the QML errors in
// the message.
std::unique_ptr<QQuickWindow> fixtureWindow(const QByteArray& body, int width, int height,
                                            const QVariantMap& properties) {
    desktoptests::application();
    QQmlComponent component(&desktoptests::engine().engine());
    component.setData(
        "import QtQuick\nimport QtQuick.Controls.Basic\nimport Quorvel.Desktop\nWindow {\nwidth: " +
            QByteArray::number(width) + "; height: " + QByteArray::number(height) +
            "\ncolor: QuorvelPalette.ground\nFocusFollower {}\n" + body + "\n}",
        QUrl("qrc:/paneFixture.qml"));
    // The cast gives null both when creation fails and when the root is no window.
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties)));
    if (!window) {
        throw std::runtime_error(component.errorString().toStdString());
    }
    window->show();
    // Exposure is awaited so that clicks, focus and visibility checks work on a window really on
    // screen.
    if (!QTest::qWaitForWindowExposed(window.get())) {
        throw std::runtime_error("the fixture window was never exposed");
    }
    return window;
}

// grabWindow is called for its side effect: it forces pending layout and a rendered frame, and the
// image is dropped.
void settle(QQuickWindow& window) {
    QCoreApplication::processEvents();
    (void)window.grabWindow();
}

QObject* accessible(QQuickItem* item) {
    for (QObject* child : item->children()) {
        // The attached object is a QObject child, not a child item, so it is found by class name.
        // The item still owns it.
        if (QString::fromLatin1(child->metaObject()->className()).startsWith("QQuickAccessibleAttached")) {
            return child;
        }
    }
    return nullptr;
}

bool anyTextHolds(QQuickWindow& window, const QString& text) {
    std::vector<QQuickItem*> items{window.contentItem()};
    // Breadth-first over the item tree. The vector grows during the loop, so an index is used;
    // iterators would be invalidated by insert. Hidden items are searched too.
    for (std::size_t at = 0; at < items.size(); ++at) {
        // An item lacking the property yields an empty string, so no type check is needed.
        for (const char* property : {"text", "fullText"}) {
            if (items[at]->property(property).toString().contains(text)) {
                return true;
            }
        }
        const QObject* attached = accessible(items[at]);
        if (attached != nullptr && attached->property("name").toString().contains(text)) {
            return true;
        }
        const QList<QQuickItem*> children = items[at]->childItems();
        items.insert(items.end(), children.begin(), children.end());
    }
    return false;
}

QColor role(const char* name) {
    QQmlComponent component(&desktoptests::engine().engine());
    component.setData(QByteArray("import QtQuick\nimport Quorvel.Desktop\nQtObject { property color value: "
                                 "QuorvelPalette.") +
                          name + "\n}",
                      QUrl("qrc:/paneRole.qml"));
    std::unique_ptr<QObject> probe(component.create());
    // The colour is copied out before probe is destroyed.
    return probe->property("value").value<QColor>();
}

} // namespace quorvel::panetests
