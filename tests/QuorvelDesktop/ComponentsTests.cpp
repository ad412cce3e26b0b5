// The shared view pieces on the offscreen platform.

#include "DesktopTestSupport.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

std::unique_ptr<QObject> make(const QString& file, const QVariantMap& properties) {
    return std::unique_ptr<QObject>(DesktopEngine::create(desktoptests::engine().engine(), file, properties));
}

QColor role(const char* name) {
    QQmlComponent component(&desktoptests::engine().engine());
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
    EXPECT_GT(longItem->width(), 3 * shortItem->width());
    auto* label = longItem->childItems().at(0);
    EXPECT_EQ(label->property("truncated").toBool(), false);
    EXPECT_DOUBLE_EQ(longItem->width(), label->width() + 14);
}

TEST(PaneCard, APaddingOfZeroPutsTheContentAgainstTheBorder) {
    desktoptests::application();
    for (const int padding : {0, 16}) {
        QQmlComponent card(&desktoptests::engine().engine());
        card.setData(QByteArray("import QtQuick\nimport Quorvel.Desktop\nPaneCard { width: 200; padding: ") +
                         QByteArray::number(padding) +
                         "\nRectangle { objectName: \"content\"; width: 50; height: 20 } }",
                     QUrl("qrc:/card.qml"));
        std::unique_ptr<QObject> made(card.create());
        ASSERT_NE(made, nullptr) << card.errorString().toStdString();
        auto* content = made->findChild<QQuickItem*>("content");
        ASSERT_NE(content, nullptr);
        const QPointF at = content->mapToItem(qobject_cast<QQuickItem*>(made.get()), QPointF(0, 0));
        EXPECT_EQ(at, QPointF(padding, padding));
        EXPECT_EQ(qobject_cast<QQuickItem*>(made.get())->height(), 20 + 2 * padding);
    }
}

} // namespace
} // namespace quorvel
