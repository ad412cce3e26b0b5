#include "PaneTestSupport.h"

#include "DesktopTestSupport.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <stdexcept>

namespace quorvel::panetests {

std::unique_ptr<QQuickWindow> fixtureWindow(const QByteArray& body, int width, int height,
                                            const QVariantMap& properties) {
    desktoptests::application();
    QQmlComponent component(&desktoptests::engine().engine());
    component.setData(
        "import QtQuick\nimport QtQuick.Controls.Basic\nimport Quorvel.Desktop\nWindow {\nwidth: " +
            QByteArray::number(width) + "; height: " + QByteArray::number(height) +
            "\ncolor: QuorvelPalette.ground\nFocusFollower {}\n" + body + "\n}",
        QUrl("qrc:/paneFixture.qml"));
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties)));
    if (!window) {
        throw std::runtime_error(component.errorString().toStdString());
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        throw std::runtime_error("the fixture window was never exposed");
    }
    return window;
}

void settle(QQuickWindow& window) {
    QCoreApplication::processEvents();
    (void)window.grabWindow();
}

QObject* accessible(QQuickItem* item) {
    for (QObject* child : item->children()) {
        if (QString::fromLatin1(child->metaObject()->className()).startsWith("QQuickAccessibleAttached")) {
            return child;
        }
    }
    return nullptr;
}

QColor role(const char* name) {
    QQmlComponent component(&desktoptests::engine().engine());
    component.setData(QByteArray("import QtQuick\nimport Quorvel.Desktop\nQtObject { property color value: "
                                 "QuorvelPalette.") +
                          name + "\n}",
                      QUrl("qrc:/paneRole.qml"));
    std::unique_ptr<QObject> probe(component.create());
    return probe->property("value").value<QColor>();
}

} // namespace quorvel::panetests
