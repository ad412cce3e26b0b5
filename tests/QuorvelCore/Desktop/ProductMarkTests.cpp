#include "QuorvelCore/Desktop/ProductMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace quorvel {
namespace {

namespace Mark = ProductMark;
using SegmentKind = Mark::Segment::Kind;

/// The kinds of the shapes and of their segments, in order.
std::vector<int> kinds(const std::vector<Mark::Shape>& shapes) {
    std::vector<int> out;
    for (const Mark::Shape& shape : shapes) {
        out.push_back(100 + static_cast<int>(shape.kind));
        for (const Mark::Segment& s : shape.path) {
            out.push_back(static_cast<int>(s.kind));
        }
    }
    return out;
}

/// Every coordinate of the shapes, in order.
std::vector<double> coordinates(const std::vector<Mark::Shape>& shapes) {
    std::vector<double> numbers;
    for (const Mark::Shape& shape : shapes) {
        if (shape.kind == Mark::Shape::Kind::oval) {
            numbers.insert(numbers.end(), {shape.oval.x, shape.oval.y, shape.oval.width, shape.oval.height});
        }
        for (const Mark::Segment& s : shape.path) {
            numbers.insert(numbers.end(),
                           {s.to.x, s.to.y, s.control1.x, s.control1.y, s.control2.x, s.control2.y});
        }
    }
    return numbers;
}

void expectNear(const Mark::Rect& actual, const Mark::Rect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

TEST(ProductMark, CoversItsDesignBoxCentredOnTwelve) {
    const Mark::Rect box = Mark::bounds(Mark::shapes(24));
    expectNear(box, {2.5, 1.8, 19, 19.45});
    EXPECT_NEAR(box.x + box.width / 2, 12, 1e-9);
}

TEST(ProductMark, EverySizeIsTheSameShapeScaled) {
    const std::vector<Mark::Shape> unitShapes = Mark::shapes(Mark::unitSize);
    const std::vector<double> units = coordinates(unitShapes);
    for (double size :
         {Mark::panelHeaderSize, Mark::wordmarkSize, Mark::statusItemSize, Mark::doneScreenSize}) {
        SCOPED_TRACE(size);
        const std::vector<Mark::Shape> shapes = Mark::shapes(size);
        EXPECT_EQ(kinds(shapes), kinds(unitShapes));
        const std::vector<double> scaled = coordinates(shapes);
        ASSERT_EQ(scaled.size(), units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_NEAR(scaled[i], units[i] * size / 24, 1e-9) << i;
        }
        const Mark::Rect box = Mark::bounds(shapes);
        const double s = size / 24;
        expectNear(box, {2.5 * s, 1.8 * s, 19 * s, 19.45 * s});
    }
}

TEST(ProductMark, CrownOnTopTrunkBelowWithItsFootAtTheBottom) {
    const std::vector<Mark::Shape> shapes = Mark::shapes(24);
    ASSERT_EQ(shapes.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shapes[i].kind, Mark::Shape::Kind::oval) << i;
    }
    ASSERT_EQ(shapes[4].kind, Mark::Shape::Kind::path);
    const Mark::Rect box = Mark::bounds(shapes);
    const Mark::Rect top = shapes[0].oval;
    const Mark::Rect trunk = Mark::bounds(std::span(shapes).subspan(4));
    EXPECT_NEAR(top.y, box.y, 1e-9) << "the crown's top disc is drawn first and reaches the top";
    EXPECT_NEAR(trunk.y + trunk.height, box.y + box.height, 1e-9) << "the foot is at the bottom";
    EXPECT_GT(trunk.y, top.y + top.height / 2) << "y grows downwards";

    const std::vector<Mark::Segment>& path = shapes[4].path;
    ASSERT_EQ(path.size(), 7u);
    EXPECT_EQ(path.front().kind, SegmentKind::move);
    EXPECT_EQ(path.back().kind, SegmentKind::close);
    EXPECT_NEAR(path[1].to.x - path[0].to.x, 2.6, 1e-9) << "width under the crown";
    EXPECT_NEAR(path[2].to.x - path[5].to.x, 3.7, 1e-9) << "width above the foot";
}

TEST(ProductMark, MirrorsAboutTheCentreLine) {
    const std::vector<Mark::Shape> shapes = Mark::shapes(24);
    std::vector<Mark::Point> points;
    for (const Mark::Shape& shape : shapes) {
        if (shape.kind == Mark::Shape::Kind::oval) {
            points.push_back({shape.oval.x + shape.oval.width / 2, shape.oval.y + shape.oval.height / 2});
            continue;
        }
        for (const Mark::Segment& segment : shape.path) {
            if (segment.kind == SegmentKind::cubic) {
                points.insert(points.end(), {segment.control1, segment.control2});
            }
            if (segment.kind != SegmentKind::close) {
                points.push_back(segment.to);
            }
        }
    }
    for (const Mark::Point& point : points) {
        const bool mirrored = std::any_of(points.begin(), points.end(), [&](const Mark::Point& other) {
            return std::abs(other.x - (24 - point.x)) < 1e-9 && std::abs(other.y - point.y) < 1e-9;
        });
        EXPECT_TRUE(mirrored) << point.x << ", " << point.y;
    }
}

TEST(ProductMarkBounds, CurvesCountByTheirExtremesNotTheirControlPoints) {
    const std::vector<Mark::Shape> arch{{Mark::Shape::Kind::path,
                                         {},
                                         {{SegmentKind::move, {0, 0}, {}, {}},
                                          {SegmentKind::cubic, {10, 0}, {0, 10}, {10, 10}},
                                          {SegmentKind::close, {}, {}, {}}}}};
    expectNear(Mark::bounds(arch), {0, 0, 10, 7.5});
    // After a close the next curve starts where the outline began.
    const std::vector<Mark::Shape> twice{{Mark::Shape::Kind::path,
                                          {},
                                          {{SegmentKind::move, {0, 0}, {}, {}},
                                           {SegmentKind::line, {4, 0}, {}, {}},
                                           {SegmentKind::close, {}, {}, {}},
                                           {SegmentKind::cubic, {0, 0}, {-4, 4}, {-4, 4}},
                                           {SegmentKind::close, {}, {}, {}}}}};
    expectNear(Mark::bounds(twice), {-3, 0, 7, 3});
    expectNear(Mark::bounds({}), {});
}

} // namespace
} // namespace quorvel
