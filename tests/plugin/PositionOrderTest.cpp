// SPDX-License-Identifier: MIT
// Position order: ascending x, then ascending y, exact, z ignored.
#include "Crossweave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using brm::Coord;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  std::string name;
  Coord c1, c2;
  bool before, after; // compare(c1, c2) and compare(c2, c1)
};

class PositionOrderTest : public ::testing::TestWithParam<Case> {};

TEST_P(PositionOrderTest, CompareBothWays) {
  const Case &c = GetParam();
  EXPECT_EQ(CrossingPointData::compare(c.c1, c.c2), c.before);
  EXPECT_EQ(CrossingPointData::compare(c.c2, c.c1), c.after);
  // The two points carry different node ids, so a comparator that broke ties by id would answer
  // true one way round in the rows that expect false both ways.
  const CrossingPointData p1(brm::node(1), c.c1), p2(brm::node(2), c.c2);
  EXPECT_EQ(CrossingPointData::positionComparator(p1, p2), c.before);
  EXPECT_EQ(CrossingPointData::positionComparator(p2, p1), c.after);
}

// Rows that expect false twice are ties or unordered values, since a NaN makes both < and > false.
// In one_float_step the y values, 9 and 0, oppose the x values, so treating neighbouring floats as
// equal would flip both answers.
const Case cases[] = {
    {"x_decides", {1, 5, 0}, {2, 0, 0}, true, false},
    {"equal_x_y_decides", {1, 5, 0}, {1, 6, 0}, true, false},
    {"z_ignored", {1, 5, 0}, {1, 5, 9}, false, false},
    {"itself", {3, 4, 0}, {3, 4, 0}, false, false},
    {"signed_zeros_are_equal_x", {0, 1, 0}, {-0.0f, 2, 0}, true, false},
    {"one_float_step", {1, 9, 0}, {std::nextafter(1.0f, 2.0f), 0, 0}, true, false},
    {"nan_x", {NaN, 0, 0}, {1, 0, 0}, false, false},
    {"nan_y_equal_x", {1, NaN, 0}, {1, 0, 0}, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PositionOrderTest, ::testing::ValuesIn(cases),
                         [](const auto &row) { return row.param.name; });

} // namespace
