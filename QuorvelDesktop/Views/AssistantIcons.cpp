/*
 * Produces the picture that stands for an assistant in lists. A request enters at `icon`, which
 * turns to the generic symbol when there is no assistant, then to `installedIcon`, and last to the
 * drawn mark or initials from `AssistantMarkImage::image`. `installedIcon` knows nothing of the
 * disk: it asks the lookup it is handed, and `systemIconLookup` supplies the one that goes from
 * desktop entry to "Icon" key to a scaled image. Nothing is cached between calls, so with that
 * lookup each request for a known assistant searches the application folders again.
 */
#include "QuorvelDesktop/Views/AssistantIcons.h"

#include "Platform/Applications/DesktopEntry.h"
#include "QuorvelApp/Assistants/DesktopEntryNames.h"
#include "QuorvelDesktop/Views/DesktopImages.h"
#include "QuorvelDesktop/Views/QtText.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <algorithm>

namespace quorvel {

namespace AssistantMarkImage {

namespace {

// The fill is needed: a new QImage holds uninitialised memory, and whatever the drawing leaves
// uncovered would show it.
QImage blank(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// `drawMark` reads the mark's own colour exactly when this is false, so the answer also decides
// whether `rgb()` is dereferenced.
bool isTemplate(const AssistantMark& mark) {
    return mark.isNearMonochrome();
}

// At 44 wide the line is 2; at 16 it would be 0.73 and is held at 1, so small icons keep a visible
// outline.
double initialsLineWidth(double width) {
    return std::max(width / 22, 1.0);
}

// Counts UTF-16 units, so a single character outside the basic plane counts as two and gets the
// smaller size. At a height of 22, one initial gives 11.44 and two give 8.8.
double initialsFontSize(std::string_view initials, double height) {
    const bool single = toQString(initials).size() <= 1;
    return height * (single ? 0.52 : 0.40);
}

void drawMark(QPainter& painter, const AssistantMark& mark, const QRectF& rect, const QColor& tint) {
    const std::vector<AssistantMark::Segment> segments = mark.segments();
    if (segments.empty()) {
        return;
    }
    // One scale for both axes keeps the outline's proportions, and the offsets centre it. With a
    // 24-unit box, a 48 by 24 rect gives a scale of 1, x0 12 and y0 0.
    const double scale = std::min(rect.width(), rect.height()) / AssistantMark::side;
    const double x0 = rect.x() + (rect.width() - AssistantMark::side * scale) / 2;
    const double y0 = rect.y() + (rect.height() - AssistantMark::side * scale) / 2;
    const auto at = [&](double x, double y) { return QPointF(x0 + scale * x, y0 + scale * y); };
    QPainterPath path;
    // QPainterPath starts with the odd-even rule, which would punch holes where contours of the
    // same direction overlap.
    path.setFillRule(Qt::WindingFill);
    for (const AssistantMark::Segment& segment : segments) {
        const auto& v = segment.values;
        switch (segment.kind) {
        case AssistantMark::Segment::Case::move:
            path.moveTo(at(v[0], v[1]));
            break;
        case AssistantMark::Segment::Case::line:
            path.lineTo(at(v[0], v[1]));
            break;
        case AssistantMark::Segment::Case::curve:
            // A curve carries six values: two control points, then the end point. Moves and lines
            // use only the first two.
            path.cubicTo(at(v[0], v[1]), at(v[2], v[3]), at(v[4], v[5]));
            break;
        case AssistantMark::Segment::Case::close:
            path.closeSubpath();
            break;
        }
    }
    QColor fill = tint;
    if (!isTemplate(mark)) {
        // The dereference relies on every mark that is not near monochrome having a colour.
        const AssistantMark::RGB rgb = *mark.rgb();
        fill = QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                                static_cast<float>(rgb.blue));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(path, fill);
    painter.restore();
}

void drawInitials(QPainter& painter, std::string_view initials, const QRectF& rect, const QColor& tint) {
    const double line = initialsLineWidth(rect.width());
    // The pen is centred on the box's edge, so half the line falls outside it; insetting by a
    // whole line keeps the stroke within `rect`. At 44 wide the line is 2 and the box 40, which
    // leaves a margin of 1 around the stroke.
    const QRectF box = rect.adjusted(line, line, -line, -line);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = tint;
    // Sets the alpha on a copy and replaces the one `tint` had; the text below is drawn with
    // `tint` unchanged.
    outline.setAlphaF(0.45f);
    painter.setPen(QPen(outline, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 0.26 * box.width(), 0.26 * box.height());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setWeight(QFont::DemiBold);
    // Pixel sizes are whole numbers above zero, so the size is rounded and held at 1 or more: 8.8
    // becomes 9, 11.44 becomes 11.
    font.setPixelSize(std::max(1, static_cast<int>(initialsFontSize(initials, rect.height()) + 0.5)));
    painter.setFont(font);
    painter.setPen(tint);
    const QString text = toQString(initials);
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.tightBoundingRect(text);
    // `drawText` takes the baseline's origin, and the tight bounds are relative to it, with y
    // usually negative. Subtracting them centres the ink itself, not the font's line height. With
    // the centre at 11 and bounds of y -8 and height 8, the baseline lands at 15 and the ink spans
    // 7 to 15.
    painter.drawText(QPointF(rect.center().x() - bounds.width() / 2 - bounds.x(),
                             rect.center().y() - bounds.height() / 2 - bounds.y()),
                     text);
    painter.restore();
}

QImage image(Assistant assistant, const QSize& size, const QColor& tint) {
    QImage result = blank(size);
    QPainter painter(&result);
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    if (const std::optional<AssistantMark> mark = AssistantMark::mark(assistant)) {
        drawMark(painter, *mark, rect, tint);
    } else {
        drawInitials(painter, AssistantMark::initials(assistant), rect, tint);
    }
    return result;
}

} // namespace AssistantMarkImage

namespace AssistantIcons {

namespace {

/// The "Icon" key of a desktop entry's "[Desktop Entry]" group.
std::optional<QString> iconKey(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    QTextStream stream(&file);
    bool inEntry = false;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header sets this anew, so an "Icon" key in a later group, such as a
            // desktop action's, is not taken for the application's.
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.startsWith(QLatin1String("Icon="))) {
            // Skips the five characters of "Icon=". The first such key ends the search even when
            // its value is empty.
            const QString value = line.mid(5).trimmed();
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        }
    }
    return std::nullopt;
}

// QIcon does not enlarge a pixmap beyond what it has, so the result can be smaller than asked for.
// It is then fitted, centred, on a transparent image of exactly `size`: a 48 by 24 icon asked for
// at 22 by 22 becomes 22 by 11, drawn 5 down.
QImage scaled(const QIcon& icon, const QSize& size) {
    QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != size) {
        QImage exact(size, QImage::Format_ARGB32_Premultiplied);
        exact.fill(Qt::transparent);
        QPainter painter(&exact);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage fitted = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2, fitted);
        return exact;
    }
    return image;
}

} // namespace

// The returned function captures nothing, so it can be kept and copied freely. It gives nothing
// when the entry, its key or the icon is missing, which lets `installedIcon` go on to the next
// name.
IconLookup systemIconLookup() {
    return [](std::string_view desktopEntryName, const QSize& size) -> std::optional<QImage> {
        const std::optional<std::string> entry = platform::DesktopEntry::find(
            desktopEntryName,
            platform::DesktopEntry::applicationFolders(platform::UserFolders::processVariable));
        if (!entry) {
            return std::nullopt;
        }
        const std::optional<QString> name = iconKey(QString::fromStdString(*entry));
        if (!name) {
            return std::nullopt;
        }
        // The "Icon" key holds either an absolute path or a name to look up in the icon theme.
        const QIcon icon = name->startsWith(QLatin1Char('/')) ? QIcon(*name) : QIcon::fromTheme(*name);
        if (icon.isNull()) {
            return std::nullopt;
        }
        return scaled(icon, size);
    };
}

// The first image wins, in the order of the bundle identifiers and then of each one's entry names.
// An application whose entry is found but yields no icon is passed over like one that is not
// installed.
std::optional<QImage> installedIcon(Assistant assistant, const QSize& size, const IconLookup& lookup) {
    for (const std::string_view bundle : assistant.detection().bundleIdentifiers) {
        for (const std::string_view name : DesktopEntryNames::forBundleIdentifier(bundle)) {
            if (std::optional<QImage> icon = lookup(name, size)) {
                return icon;
            }
        }
    }
    return std::nullopt;
}

// `tint` reaches only the symbol and the drawn mark; an installed application's icon keeps its own
// colours. `lookup` is not called when there is no assistant.
QImage icon(std::optional<Assistant> assistant, const QSize& size, const QColor& tint,
            const IconLookup& lookup) {
    if (!assistant) {
        return DesktopImages::symbol(QStringLiteral("app.dashed"), size, tint);
    }
    if (std::optional<QImage> installed = installedIcon(*assistant, size, lookup)) {
        return *installed;
    }
    return AssistantMarkImage::image(*assistant, size, tint);
}

} // namespace AssistantIcons
} // namespace quorvel
