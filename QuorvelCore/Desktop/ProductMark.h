#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

/// The product's mark as geometry a painter draws: a small tree of four overlapping discs forming a crown
/// above a tapered trunk with a rounded foot. Designed in a 24 × 24 unit box, origin at the top-left, y
/// growing downwards; `shapes(pointSize)` gives it scaled to a square of that side. The mark is a template:
/// only coverage counts, and whoever shows it supplies the colour.
namespace ProductMark {

/// The side of the design box, in units.
inline constexpr double unitSize = 24;

/// Where the mark is shown, in points (= pixels on Linux).
inline constexpr double statusItemSize = 18;
inline constexpr double panelHeaderSize = 16;
inline constexpr double wordmarkSize = 17;
inline constexpr double doneScreenSize = 40;

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

/// One step of an outline.
struct Segment {
    enum class Kind : std::uint8_t { move, line, cubic, close };
    Kind kind = Kind::move;
    /// The end point (unused by `close`).
    Point to;
    /// The control points of a cubic curve.
    Point control1;
    Point control2;
    bool operator==(const Segment&) const = default;
};

/// One filled shape: the oval inscribed in `oval`, or the closed outline `path`.
struct Shape {
    enum class Kind : std::uint8_t { oval, path };
    Kind kind = Kind::oval;
    Rect oval;
    std::vector<Segment> path;
    bool operator==(const Shape&) const = default;
};

/// The mark for a square of side `pointSize`, in drawing order: the crown's top, left, right and middle
/// discs, then the trunk. Fill each shape on its own in one opaque colour: the discs overlap and simply add
/// up (never fill them as one even-odd path). Nothing is stroked.
std::vector<Shape> shapes(double pointSize);

/// The trunk's closed outline at `scale` points per unit.
std::vector<Segment> trunk(double scale);

/// The smallest rectangle holding every shape (curves by their extremes, not their control points).
Rect bounds(std::span<const Shape> shapes);

} // namespace ProductMark
} // namespace quorvel
