#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QString>

#include <optional>

namespace quorvel {

/// The images of the interface, all our own: the product mark painted from its geometry, the symbols (SVGs
/// named like the system symbols the views name, "gearshape", "chevron.right"), and the ten apps' icons.
namespace DesktopImages {

/// The product mark filling a square of `size`, in `color`.
QImage mark(const QSize& size, const QColor& color);
/// Whether a symbol of that name exists.
bool hasSymbol(const QString& name);
/// A symbol fitted into `size`, in `color`; a two-colour symbol (a mark cut into a filled shape) draws its
/// inner mark in `secondary` when given, else in `color`. Transparent for an unknown name.
QImage symbol(const QString& name, const QSize& size, const QColor& color,
              const std::optional<QColor>& secondary = std::nullopt);
/// The app's icon in its own colours.
QImage appIcon(ManagedApp app, const QSize& size);

} // namespace DesktopImages

/// The image provider "quorvel" of the QML engine. Ids: "mark?color=RRGGBB", "symbol/<name>?color=RRGGBB"
/// (with "&secondary=RRGGBB" for a two-colour one), "app/<identifier>", "assistant/<identifier>?color=…" (an
/// empty identifier for a client that is not a known assistant). Colours are hexadecimal RRGGBB or AARRGGBB
/// without the number sign. The requested size is honoured exactly; without one, 16 × 16.
class DesktopImageProvider final : public QQuickImageProvider {
public:
    DesktopImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace quorvel
