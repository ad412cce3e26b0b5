#include "QuorvelCore/Desktop/ProductMark.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorvel::ProductMark {
namespace {

struct Disc {
    double cx;
    double cy;
    double r;
};

/// The crown in drawing order: top, left, right, middle.
constexpr std::array<Disc, 4> kCrown{{
    {12, 7.5, 5.7},
    {7.2, 10.6, 4.7},
    {16.8, 10.6, 4.7},
    {12, 11.4, 3.9},
}};

/// Grows a box to hold points.
struct Extent {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();

    void add(Point p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
};

double cubicAt(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

/// The parameters in (0, 1) where one coordinate of a cubic curve turns.
std::vector<double> turningPoints(double p0, double p1, double p2, double p3) {
    // The derivative over 3 is a t² + b t + c.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    std::vector<double> roots;
    constexpr double tiny = 1e-12;
    if (std::abs(a) < tiny) {
        if (std::abs(b) >= tiny) {
            roots.push_back(-c / b);
        }
    } else if (const double d = b * b - 4 * a * c; d >= 0) {
        roots.push_back((-b + std::sqrt(d)) / (2 * a));
        roots.push_back((-b - std::sqrt(d)) / (2 * a));
    }
    std::erase_if(roots, [](double t) { return !(t > 0 && t < 1); });
    return roots;
}

void addCubic(Extent& extent, Point from, const Segment& segment) {
    extent.add(segment.to);
    const Point c1 = segment.control1;
    const Point c2 = segment.control2;
    const Point to = segment.to;
    for (double t : turningPoints(from.x, c1.x, c2.x, to.x)) {
        extent.add({cubicAt(from.x, c1.x, c2.x, to.x, t), cubicAt(from.y, c1.y, c2.y, to.y, t)});
    }
    for (double t : turningPoints(from.y, c1.y, c2.y, to.y)) {
        extent.add({cubicAt(from.x, c1.x, c2.x, to.x, t), cubicAt(from.y, c1.y, c2.y, to.y, t)});
    }
}

} // namespace

std::vector<Segment> trunk(double scale) {
    const auto p = [scale](double x, double y) { return Point{x * scale, y * scale}; };
    using Kind = Segment::Kind;
    return {
        {Kind::move, p(10.7, 13.1), {}, {}},
        {Kind::line, p(13.3, 13.1), {}, {}},
        {Kind::line, p(13.85, 20.1), {}, {}},
        {Kind::cubic, p(12.83, 21.25), p(13.92, 20.72), p(13.45, 21.25)},
        {Kind::line, p(11.17, 21.25), {}, {}},
        {Kind::cubic, p(10.15, 20.1), p(10.55, 21.25), p(10.08, 20.72)},
        {Kind::close, {}, {}, {}},
    };
}

std::vector<Shape> shapes(double pointSize) {
    // Only the width sets the scale: the mark is square.
    const double scale = pointSize / unitSize;
    std::vector<Shape> result;
    result.reserve(kCrown.size() + 1);
    for (const Disc& disc : kCrown) {
        result.push_back(Shape{Shape::Kind::oval,
                               Rect{(disc.cx - disc.r) * scale, (disc.cy - disc.r) * scale,
                                    2 * disc.r * scale, 2 * disc.r * scale},
                               {}});
    }
    result.push_back(Shape{Shape::Kind::path, {}, trunk(scale)});
    return result;
}

Rect bounds(std::span<const Shape> shapes) {
    Extent extent;
    for (const Shape& shape : shapes) {
        if (shape.kind == Shape::Kind::oval) {
            extent.add({shape.oval.x, shape.oval.y});
            extent.add({shape.oval.x + shape.oval.width, shape.oval.y + shape.oval.height});
            continue;
        }
        Point current;
        Point start;
        for (const Segment& segment : shape.path) {
            switch (segment.kind) {
            case Segment::Kind::move:
                start = segment.to;
                extent.add(segment.to);
                break;
            case Segment::Kind::line:
                extent.add(segment.to);
                break;
            case Segment::Kind::cubic:
                addCubic(extent, current, segment);
                break;
            case Segment::Kind::close:
                current = start;
                continue;
            }
            current = segment.to;
        }
    }
    if (extent.minX > extent.maxX) {
        return {};
    }
    return {extent.minX, extent.minY, extent.maxX - extent.minX, extent.maxY - extent.minY};
}

} // namespace quorvel::ProductMark
