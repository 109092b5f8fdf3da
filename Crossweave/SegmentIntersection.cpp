// SPDX-License-Identifier: MIT
// The crossing test: Cramer's rule in double precision, evaluated exactly as written (this file
// is compiled without floating-point contraction), with a tolerance on the determinant that is
// absolute for segments whose lengths multiply to at least 1 and relative below that.
#include "SegmentIntersection.h"

#include <algorithm>
#include <cmath>

namespace crossweave {

namespace {

// Whether `value` lies strictly between `end1` and `end2`, in either order.
bool strictlyBetween(double value, double end1, double end2) {
  return (end1 < value || end2 < value) && (value < end1 || value < end2);
}

// The range condition of one segment: on x, or on y for a segment whose ends share their x,
// whose open x-range would otherwise be empty.
bool inRange(double xc, double yc, const brm::Coord &P1, const brm::Coord &P2) {
  const double x1 = P1.getX(), x2 = P2.getX();
  if (x1 == x2)
    return strictlyBetween(yc, P1.getY(), P2.getY());
  return strictlyBetween(xc, x1, x2);
}

} // namespace

bool getIntersection(brm::Coord &C, const brm::Coord &P11, const brm::Coord &P12,
                     const brm::Coord &P21, const brm::Coord &P22) {
  const double a1 = double(P12.getY()) - double(P11.getY());
  const double b1 = double(P11.getX()) - double(P12.getX());
  const double a2 = double(P22.getY()) - double(P21.getY());
  const double b2 = double(P21.getX()) - double(P22.getX());
  const double det = a1 * b2 - a2 * b1;

  // |det| = l1 * l2 * |sin(angle)|: below unit length products the tolerance shrinks with the
  // lengths, so that the angle that counts as parallel is the same at every scale.
  const double lengths = std::sqrt((a1 * a1 + b1 * b1) * (a2 * a2 + b2 * b2));
  const double epsilon = 0.001 * std::min(1.0, lengths);
  if (!(det > epsilon || det < -epsilon))
    return false;

  const double c1 = a1 * double(P11.getX()) + b1 * double(P11.getY());
  const double c2 = a2 * double(P21.getX()) + b2 * double(P21.getY());
  const double xc = (b2 * c1 - b1 * c2) / det;
  const double yc = (a1 * c2 - a2 * c1) / det;

  if (!inRange(xc, yc, P11, P12) || !inRange(xc, yc, P21, P22))
    return false;
  C.setX(static_cast<float>(xc));
  C.setY(static_cast<float>(yc));
  return true;
}

bool getFloatIntersection(Point &C, const Point &P11, const Point &P12, const Point &P21,
                          const Point &P22) {
  // The segments come from the host's float layout: narrowing gives back its values exactly.
  auto coord = [](const Point &p) {
    return brm::Coord(static_cast<float>(p.x), static_cast<float>(p.y), 0);
  };
  brm::Coord crossing(0, 0, 0);
  if (!getIntersection(crossing, coord(P11), coord(P12), coord(P21), coord(P22)))
    return false;
  C = Point(crossing);
  return true;
}

} // namespace crossweave
