// SPDX-License-Identifier: MIT
// A position as the crossing stages see it: two doubles. Single-precision host positions widen
// to it exactly, so the stages decide the same on them as on the floats themselves.
#pragma once

#include <brimel/Vector.h>

namespace crossweave {

/// A point of the plane in double precision.
struct Point {
  double x = 0, y = 0;

  Point() = default;
  Point(double x, double y) : x(x), y(y) {}
  /// The x and y of a host position, exactly; z is not part of a drawing's geometry.
  Point(const brm::Coord &c) : x(c.getX()), y(c.getY()) {} // NOLINT: widening is exact

  double getX() const { return x; }
  double getY() const { return y; }
  void setX(double v) { x = v; }
  void setY(double v) { y = v; }

  bool operator==(const Point &p) const { return x == p.x && y == p.y; }
  bool operator!=(const Point &p) const { return !(*this == p); }
};

/// How the points a run makes are rounded: to the host layout's floats, or to doubles.
enum class Precision { Single, Double };

} // namespace crossweave
