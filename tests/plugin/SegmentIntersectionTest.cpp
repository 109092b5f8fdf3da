// SPDX-License-Identifier: MIT
// The crossing test of two segments, case by case.
#include "SegmentIntersection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using brm::Coord;
using crossweave::getIntersection;

// NaN makes every ordered comparison false, so a rejection written as "value < bound" lets it
// through. The rows and the slot test below use it for that reason.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// One row of the table: p11 to p12 is the first segment, p21 to p22 the second. Rows that expect
// no crossing leave out x and y, which then stay 0 and are not read.
struct Case {
  std::string name;
  Coord p11, p12, p21, p22;
  bool crosses;
  float x = 0, y = 0; // the crossing, when there is one
};

class SegmentIntersectionTest : public ::testing::TestWithParam<Case> {};

TEST_P(SegmentIntersectionTest, AnswersAndCrossing) {
  const Case &c = GetParam();
  // Start values that no row expects as a crossing, so a write to x or y on a "no" answer shows
  // up, as does any write to z.
  Coord C(-7, -8, 42);
  EXPECT_EQ(getIntersection(C, c.p11, c.p12, c.p21, c.p22), c.crosses);
  if (c.crosses) {
    // EXPECT_FLOAT_EQ allows 4 units in the last place, since expected values such as 0.015f are
    // themselves rounded. Exact bits are checked in a separate test below.
    EXPECT_FLOAT_EQ(C.getX(), c.x);
    EXPECT_FLOAT_EQ(C.getY(), c.y);
  } else {
    // A "no" answer must leave the output point as the caller passed it.
    EXPECT_EQ(C.getX(), -7);
    EXPECT_EQ(C.getY(), -8);
  }
  EXPECT_EQ(C.getZ(), 42); // never written
  // Exchanging the segments or the ends of one segment gives the same answer.
  Coord D;
  EXPECT_EQ(getIntersection(D, c.p21, c.p22, c.p11, c.p12), c.crosses);
  // Both segments are reversed in this one call. Only the answer is compared here, not the point
  // left in D.
  EXPECT_EQ(getIntersection(D, c.p12, c.p11, c.p22, c.p21), c.crosses);
}

// Each row's name becomes part of a test name, so it must be unique and keep to letters, digits
// and underscores; hence 0_03 for 0.03.
const Case cases[] = {
    // Worked examples.
    {"diagonals", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true, 5, 5},
    {"horizontal_and_diagonal", {0, 5}, {10, 5}, {0, 0}, {10, 10}, true, 5, 5},
    {"z_is_ignored", {0, 0, 3}, {10, 10, -4}, {0, 10, 9}, {10, 0, 1}, true, 5, 5},
    {"off_center", {0, 0}, {4, 2}, {1, 2}, {3, 0}, true, 2, 1},
    // Parallel, collinear, degenerate.
    {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false},
    {"collinear_overlap", {0, 0}, {10, 0}, {5, 0}, {15, 0}, false},
    {"zero_length", {3, 3}, {3, 3}, {0, 0}, {10, 10}, false},
    {"both_zero_length", {3, 3}, {3, 3}, {3, 3}, {3, 3}, false},
    // Touching is not crossing.
    {"t_junction", {0, 0}, {10, 0}, {5, 0}, {8, 5}, false},
    {"shared_end", {0, 0}, {5, 5}, {5, 5}, {10, 0}, false},
    {"lines_cross_outside", {0, 0}, {1, 1}, {3, 0}, {4, -1}, false},
    // Vertical segments cross on their y-range.
    {"plus_sign", {5, 0}, {5, 10}, {0, 5}, {10, 5}, true, 5, 5},
    {"vertical_and_diagonal", {2, -1}, {2, 9}, {0, 0}, {4, 4}, true, 2, 2},
    {"vertical_above_other", {5, 6}, {5, 10}, {0, 5}, {10, 5}, false},
    {"vertical_touching_bar", {5, 5}, {5, 10}, {0, 5}, {10, 5}, false},
    {"two_verticals", {5, 0}, {5, 10}, {6, 0}, {6, 10}, false},
    {"negative_zero_vertical", {-0.0f, -1}, {0, 1}, {-1, 0}, {1, 0}, true, 0, 0},
    // The tolerance: absolute at unit scale and above, angular below.
    {"square_side_0_03", {0, 0}, {0.03f, 0.03f}, {0, 0.03f}, {0.03f, 0}, true, 0.015f, 0.015f},
    {"square_side_0_02", {0, 0}, {0.02f, 0.02f}, {0, 0.02f}, {0.02f, 0}, true, 0.01f, 0.01f},
    {"tiny_perpendicular", {0, 0}, {1e-4f, 1e-4f}, {0, 1e-4f}, {1e-4f, 0}, true, 5e-5f, 5e-5f},
    {"tiny_nearly_parallel", {0, 0}, {1e-3f, 0}, {0, -1e-7f}, {1e-3f, 1e-7f}, false},
    {"long_nearly_parallel", {0, 0}, {1000, 0}, {0, -4e-7f}, {1000, 4e-7f}, false},
    {"long_and_short_steep", {0, 0}, {100, 0}, {50, -1e-5f}, {50.0001f, 1e-5f}, true, 50.00005f, 0},
    // Non-finite inputs never cross.
    {"nan_x", {NaN, 0}, {10, 10}, {0, 10}, {10, 0}, false},
    {"nan_y", {0, 0}, {10, 10}, {0, NaN}, {10, 0}, false},
    {"inf_x", {-Inf, 0}, {10, 10}, {0, 10}, {10, 0}, false},
    {"inf_y", {0, 0}, {10, 10}, {0, 10}, {10, Inf}, false},
    {"inf_horizontal", {-Inf, 5}, {Inf, 5}, {0, 0}, {10, 10}, false},
    {"inf_vertical", {5, -Inf}, {5, Inf}, {0, 5}, {10, 5}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SegmentIntersectionTest, ::testing::ValuesIn(cases),
                         [](const auto &row) { return row.param.name; });

TEST(SegmentIntersectionBitsTest, TheCrossingIsTheDoubleResultRoundedOnce) {
  // Reference arithmetic written out here, in double, for a pair with inexact results.
  const Coord p11(0.1f, 0.7f), p12(9.3f, 3.3f), p21(1.7f, 8.9f), p22(6.1f, -2.3f);
  // Widening to double before subtracting keeps the differences from being rounded to float. Each
  // line is held as a*x + b*y = c.
  const double a1 = double(p12.getY()) - p11.getY(), b1 = double(p11.getX()) - p12.getX();
  const double a2 = double(p22.getY()) - p21.getY(), b2 = double(p21.getX()) - p22.getX();
  // For the "diagonals" row this gives a1 = 10, b1 = a2 = b2 = -10 and det = -200; with c1 = 0 and
  // c2 = -100, x = -1000 / -200 = 5.
  const double det = a1 * b2 - a2 * b1;
  const double c1 = a1 * p11.getX() + b1 * p11.getY(), c2 = a2 * p21.getX() + b2 * p21.getY();
  Coord C;
  // ASSERT stops the test here on a "no", since C would then hold no crossing to compare.
  ASSERT_TRUE(getIntersection(C, p11, p12, p21, p22));
  // Compared with exact equality: rounding an intermediate to float could change the last bit and
  // fail this.
  EXPECT_EQ(C.getX(), static_cast<float>((b2 * c1 - b1 * c2) / det));
  EXPECT_EQ(C.getY(), static_cast<float>((a1 * c2 - a2 * c1) / det));
}

TEST(SegmentIntersectionBitsTest, NonFiniteInAnySlotNeverCrosses) {
  // These diagonals cross at (5, 5) when finite, so a "no" below can only come from the replaced
  // coordinate.
  const Coord base[4] = {{0, 0}, {10, 10}, {0, 10}, {10, 0}};
  for (float bad : {NaN, Inf, -Inf})
    for (int slot = 0; slot < 4; ++slot)
      for (int axis = 0; axis < 2; ++axis) {
        // A fresh copy each time keeps exactly one coordinate bad, over 3 values * 4 slots * 2
        // axes = 24 combinations.
        Coord p[4] = {base[0], base[1], base[2], base[3]};
        if (axis == 0)
          p[slot].setX(bad);
        else
          p[slot].setY(bad);
        Coord C;
        EXPECT_FALSE(getIntersection(C, p[0], p[1], p[2], p[3]))
            << "value " << bad << " in slot " << slot << " axis " << axis;
      }
}

} // namespace
