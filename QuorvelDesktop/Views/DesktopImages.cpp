/*
 * Draws the interface's images: the product mark from its shapes, and symbols and application
 * icons from the module's SVG resources. QML reaches them through
 * `DesktopImageProvider::requestImage`, which splits an id such as "symbol/name?color=hex" into
 * kind, name and colours and passes them to the matching function, or to `AssistantIcons::icon`
 * for an assistant. Drawing starts from a transparent image, and what cannot be found or read
 * stays transparent, so QML gets a blank picture and not a load error.
 */
#include "QuorvelDesktop/Views/DesktopImages.h"

#include "QuorvelCore/Desktop/ProductMark.h"
#include "QuorvelDesktop/Views/AssistantIcons.h"
#include "QuorvelDesktop/Views/QtText.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QUrl>
#include <QUrlQuery>

namespace quorvel {

namespace DesktopImages {

namespace {

QString imagePath(const QString& name) {
    return QStringLiteral(":/qt/qml/Quorvel/Desktop/images/") + name + QStringLiteral(".svg");
}

// An empty or invalid size becomes 16 by 16, since a painter cannot work on a null image. Callers
// must therefore measure the image they get, not the size they passed.
QImage blank(const QSize& size) {
    QImage image(size.isValid() && !size.isEmpty() ? size : QSize(16, 16),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

/// Where the document's view box lands when fitted, centred, into `target`.
QRectF fitted(const QRectF& viewBox, const QRectF& target) {
    // The smaller ratio makes the whole box fit. A 24 by 12 box in a 48 by 48 target gets min(2,
    // 4) = 2, so it is 48 by 24, placed 12 down.
    const qreal scale = std::min(target.width() / viewBox.width(), target.height() / viewBox.height());
    const QSizeF size(viewBox.width() * scale, viewBox.height() * scale);
    return QRectF(target.x() + (target.width() - size.width()) / 2,
                  target.y() + (target.height() - size.height()) / 2, size.width(), size.height());
}

/// Paints the element `id` of `renderer` (all of it for an empty id) in one colour into `image`.
void paintLayer(QSvgRenderer& renderer, const QString& id, QImage& image, const QColor& color) {
    // The shape is coloured on a layer of its own; done on `image` directly, the recolouring would
    // also hit what earlier layers painted there.
    QImage layer = blank(image.size());
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = renderer.viewBoxF();
        const QRectF target = fitted(box, QRectF(QPointF(0, 0), QSizeF(image.size())));
        if (id.isEmpty()) {
            renderer.render(&painter, target);
        } else {
            // `boundsOnElement` leaves out the transforms of the element's parents, so they are
            // applied here to get its place in the document.
            const QRectF bounds = renderer.transformForElement(id).mapRect(renderer.boundsOnElement(id));
            const qreal scale = target.width() / box.width();
            // Rendering an element stretches it to the rect given, so that rect has to be its own
            // share of the target. With a 24-wide box drawn 48 wide, an element at x 6 and 12 wide
            // goes to x 12 and 24 wide.
            renderer.render(&painter, id,
                            QRectF(target.x() + (bounds.x() - box.x()) * scale,
                                   target.y() + (bounds.y() - box.y()) * scale, bounds.width() * scale,
                                   bounds.height() * scale));
        }
        // Source-in keeps the layer's coverage and replaces its colour, so smooth edges survive
        // and the colours in the SVG do not matter.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(layer.rect(), color);
    }
    QPainter painter(&image);
    painter.drawImage(0, 0, layer);
}

} // namespace

QImage mark(const QSize& size, const QColor& color) {
    QImage image = blank(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Taken from the image, since `blank` may have replaced `size`. In a 48 by 24 image the side
    // is 24 and the drawing moves 12 to the right.
    const double side = std::min(image.width(), image.height());
    painter.translate((image.width() - side) / 2, (image.height() - side) / 2);
    // Each shape is filled on its own: the discs overlap and simply add up.
    for (const ProductMark::Shape& shape : ProductMark::shapes(side)) {
        QPainterPath path;
        if (shape.kind == ProductMark::Shape::Kind::oval) {
            path.addEllipse(QRectF(shape.oval.x, shape.oval.y, shape.oval.width, shape.oval.height));
        } else {
            for (const ProductMark::Segment& segment : shape.path) {
                switch (segment.kind) {
                case ProductMark::Segment::Kind::move:
                    path.moveTo(segment.to.x, segment.to.y);
                    break;
                case ProductMark::Segment::Kind::line:
                    path.lineTo(segment.to.x, segment.to.y);
                    break;
                case ProductMark::Segment::Kind::cubic:
                    path.cubicTo(segment.control1.x, segment.control1.y, segment.control2.x,
                                 segment.control2.y, segment.to.x, segment.to.y);
                    break;
                case ProductMark::Segment::Kind::close:
                    path.closeSubpath();
                    break;
                }
            }
        }
        painter.drawPath(path);
    }
    return image;
}

// `symbol` returns a transparent image for a missing name, so this is how a caller can tell the
// two apart. It checks that the resource exists, not that it can be rendered.
bool hasSymbol(const QString& name) {
    return QFile::exists(imagePath(name));
}

QImage symbol(const QString& name, const QSize& size, const QColor& color,
              const std::optional<QColor>& secondary) {
    QImage image = blank(size);
    QSvgRenderer renderer(imagePath(name));
    if (!renderer.isValid()) {
        return image;
    }
    // An element with the id "secondary" marks a two-layer symbol. Only its "primary" and
    // "secondary" elements are then painted, the second over the first, both in `color` when no
    // secondary colour is given.
    if (renderer.elementExists(QStringLiteral("secondary"))) {
        paintLayer(renderer, QStringLiteral("primary"), image, color);
        paintLayer(renderer, QStringLiteral("secondary"), image, secondary.value_or(color));
    } else {
        paintLayer(renderer, QString(), image, color);
    }
    return image;
}

// Rendered without recolouring, so the icon keeps the colours of its SVG. With no valid resource
// for the app the image stays transparent.
QImage appIcon(ManagedApp app, const QSize& size) {
    QImage image = blank(size);
    QSvgRenderer renderer(imagePath(QStringLiteral("app-") + toQString(app.rawValue())));
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, fitted(renderer.viewBoxF(), QRectF(image.rect())));
    }
    return image;
}

} // namespace DesktopImages

namespace {

// The value comes without its "#", which would start a fragment in a URL. Eight digits put the
// alpha first: "80ff0000" is a half-transparent red. An absent or unreadable value gives nothing,
// and the caller picks the default.
std::optional<QColor> colorArgument(const QUrlQuery& query, const QString& key) {
    const QString hex = query.queryItemValue(key);
    if (hex.isEmpty()) {
        return std::nullopt;
    }
    const QColor color(QLatin1Char('#') + hex);
    return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
}

} // namespace

DesktopImageProvider::DesktopImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage DesktopImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // Both sides must be positive; a request that sets only one of them also gets 16 by 16.
    const QSize target =
        requestedSize.width() > 0 && requestedSize.height() > 0 ? requestedSize : QSize(16, 16);
    const qsizetype queryAt = id.indexOf(QLatin1Char('?'));
    const QString path = queryAt < 0 ? id : id.left(queryAt);
    const QUrlQuery query(queryAt < 0 ? QString() : id.mid(queryAt + 1));
    const QColor color = colorArgument(query, QStringLiteral("color")).value_or(QColor(Qt::black));
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString kind = slash < 0 ? path : path.left(slash);
    // Only the first slash separates kind from name, and decoding comes after the split, so a name
    // can hold an encoded slash. "symbol/app.dashed?color=ff0000" gives the kind "symbol", the
    // name "app.dashed" and red.
    const QString name = slash < 0 ? QString() : QUrl::fromPercentEncoding(path.mid(slash + 1).toUtf8());

    QImage image;
    if (kind == QLatin1String("mark")) {
        image = DesktopImages::mark(target, color);
    } else if (kind == QLatin1String("symbol")) {
        image = DesktopImages::symbol(name, target, color, colorArgument(query, QStringLiteral("secondary")));
    } else if (kind == QLatin1String("app")) {
        // A name that is no managed app leaves `image` null, to be filled in below.
        if (const std::optional<ManagedApp> app = ManagedApp::fromRawValue(name.toStdString())) {
            image = DesktopImages::appIcon(*app, target);
        }
    } else if (kind == QLatin1String("assistant")) {
        // When the name gives no assistant, `icon` draws its generic symbol, so this kind does not
        // end up blank for an unknown client.
        image = AssistantIcons::icon(Assistant::fromRawValue(name.toStdString()), target, color);
    }
    // Reached with a null image for an unknown kind or app; a null result would make QML report an
    // error.
    if (image.isNull()) {
        image = QImage(target, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

} // namespace quorvel
