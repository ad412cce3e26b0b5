#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantMark.h"

#include <QColor>
#include <QImage>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QPainter;

namespace quorvel {

/// An assistant's drawn mark: its outline in its brand colour, or, without a mark, its initials in a rounded
/// square. A mark too dark or too light to show as a colour, and the initials, are templates: they take the
/// `tint` the view passes, so they follow the appearance.
namespace AssistantMarkImage {

/// The assistant's mark, or its initials, filling a square of `size`.
QImage image(Assistant assistant, const QSize& size, const QColor& tint);
/// Draws a mark into `rect`: the 24-unit box scaled to the rect's shorter side and centred, filled with the
/// non-zero rule. Nothing for a mark whose outline has no segments.
void drawMark(QPainter& painter, const AssistantMark& mark, const QRectF& rect, const QColor& tint);
/// Draws initials into `rect`: a rounded square outline and the text centred on it.
void drawInitials(QPainter& painter, std::string_view initials, const QRectF& rect, const QColor& tint);
/// Whether the mark takes the tint instead of its own colour.
bool isTemplate(const AssistantMark& mark);
/// The outline's width for initials drawn `width` wide: a twenty-second of it, at least 1.
double initialsLineWidth(double width);
/// The font size for initials drawn `height` high: 0.52 of it for one character, 0.40 for more.
double initialsFontSize(std::string_view initials, double height);

} // namespace AssistantMarkImage

/// The images that stand for an assistant in lists.
namespace AssistantIcons {

/// The side of an assistant's icon in the status panel's rows.
inline constexpr int pointSize = 22;

/// Where an application's icon is looked for: its desktop entry by file name, then its "Icon" key.
using IconLookup = std::function<std::optional<QImage>(std::string_view desktopEntryName, const QSize& size)>;

/// Desktop entries in the XDG application folders; their icon by path or from the icon theme.
IconLookup systemIconLookup();

/// The generic "app.dashed" symbol for a client that is not a known assistant; else the icon of the
/// assistant's installed application (its desktop entries tried in the catalogue's order); else its mark.
QImage icon(std::optional<Assistant> assistant, const QSize& size, const QColor& tint,
            const IconLookup& lookup = systemIconLookup());
/// The icon of the first of the assistant's applications that is installed; nothing when none is.
std::optional<QImage> installedIcon(Assistant assistant, const QSize& size, const IconLookup& lookup);

} // namespace AssistantIcons
} // namespace quorvel
