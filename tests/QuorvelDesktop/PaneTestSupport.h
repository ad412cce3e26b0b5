#pragma once

#include <QByteArray>
#include <QColor>
#include <QVariantMap>

#include <memory>

class QObject;
class QQuickItem;
class QQuickWindow;

namespace quorvel::panetests {

/// A window made from `body`, the QML inside `Window { ... }` (QtQuick, the Basic controls and the module
/// imported), with the window's `properties` set as it is made (for its required properties), shown and
/// exposed on the offscreen platform. Throws with the QML errors when it does not load.
std::unique_ptr<QQuickWindow> fixtureWindow(const QByteArray& body, int width = 640, int height = 420,
                                            const QVariantMap& properties = {});

/// Lets the window lay out and draw what changed (positioners and layouts place their items only then).
void settle(QQuickWindow& window);

/// The item's attached accessibility properties ("name", "description", "selected", "ignored", ...); none
/// when QML never set one.
QObject* accessible(QQuickItem* item);

/// Whether any item of the window, shown or not, holds `text` in its "text" or "fullText", or in what it
/// offers a screen reader.
bool anyTextHolds(QQuickWindow& window, const QString& text);

/// A colour role of the palette, by its member name.
QColor role(const char* name);

} // namespace quorvel::panetests
