// Exact geometry: a double computation with a proven error bound decides whenever it can; exact
// arithmetic settles the rest.
//
// The inputs are floats, so every product of two input coordinates is exact in double (24-bit
// significands multiply into 48 bits), and no intermediate value here overflows or underflows:
// finite floats lie below 2^128 and nonzero ones above 2^-150, and no expression multiplies
// more than four of them or their differences. The orientation is therefore an exact sum of six
// such products, whose sign an error-free expansion sum gives; crossing points are rationals of
// degree two over degree two, computed in GMP's rationals where the filter cannot decide.
#include "ExactGeometry.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace crossweave::exact {

namespace {

constexpr double unitRoundoff = 1.0 / 9007199254740992.0; // 2^-53

// An error-free sum: x + y == a + b exactly, with x the rounded sum.
inline void twoSum(double a, double b, double &x, double &y) {
  x = a + b;
  const double bVirtual = x - a;
  const double aVirtual = x - bVirtual;
  y = (a - aVirtual) + (b - bVirtual);
}

// The sign of the exact sum of `count` doubles, by growing a nonoverlapping expansion whose
// largest nonzero component carries the sign of the sum.
int signOfSum(const double *terms, int count) {
  double expansion[8];
  int length = 0;
  for (int t = 0; t < count; ++t) {
    double q = terms[t];
    for (int i = 0; i < length; ++i) {
      double sum, tail;
      twoSum(q, expansion[i], sum, tail);
      expansion[i] = tail;
      q = sum;
    }
    expansion[length++] = q;
  }
  for (int i = length - 1; i >= 0; --i)
    if (expansion[i] != 0)
      return expansion[i] > 0 ? 1 : -1;
  return 0;
}

mpq_class rational(float v) { return mpq_class(static_cast<double>(v)); }

bool finite(const brm::Coord &c) { return std::isfinite(c.getX()) && std::isfinite(c.getY()); }

} // namespace

int orientation(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c) {
  const double ax = a.getX(), ay = a.getY(), bx = b.getX(), by = b.getY(), cx = c.getX(),
               cy = c.getY();
  const double left = (bx - ax) * (cy - ay), right = (by - ay) * (cx - ax);
  const double det = left - right;
  // The classic bound for a determinant of rounded differences: |error| <= (3u + 16u^2) times
  // the sum of the magnitudes of the two products.
  const double bound = (3 * unitRoundoff + 16 * unitRoundoff * unitRoundoff) *
                       (std::abs(left) + std::abs(right));
  if (det > bound)
    return 1;
  if (det < -bound)
    return -1;
  // (bx - ax)(cy - ay) - (by - ay)(cx - ax) expanded into products of two floats, each exact.
  const double terms[6] = {bx * cy, -(bx * ay), -(ax * cy), -(by * cx), by * ax, ay * cx};
  return signOfSum(terms, 6);
}

bool properlyCross(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c,
                   const brm::Coord &d) {
  const int abc = orientation(a, b, c), abd = orientation(a, b, d);
  if (abc == 0 || abd == 0 || abc == abd)
    return false;
  const int cda = orientation(c, d, a), cdb = orientation(c, d, b);
  return cda != 0 && cdb != 0 && cda != cdb;
}

ApproxPoint approximateCrossing(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c,
                                const brm::Coord &d) {
  // The point is a + u (b - a) with u = N / D, N = (c - a) x (d - c), D = (b - a) x (d - c).
  // Each difference is rounded once and each of N and D is a difference of two rounded
  // products, so |N~ - N| <= 4u (|q1| + |q2|) (1 + O(u)); 5u covers that and the rounding of
  // the bound. The bounds below follow each operation in turn and are inflated by 1e-4
  // relative to cover their own evaluation.
  const double ax = a.getX(), ay = a.getY();
  const double dxs = double(b.getX()) - ax, dys = double(b.getY()) - ay;
  const double dxt = double(d.getX()) - c.getX(), dyt = double(d.getY()) - c.getY();
  const double ex = double(c.getX()) - ax, ey = double(c.getY()) - ay;
  const double p1 = dxs * dyt, p2 = dys * dxt, q1 = ex * dyt, q2 = ey * dxt;
  const double D = p1 - p2, N = q1 - q2;
  const double errorD = 5 * unitRoundoff * (std::abs(p1) + std::abs(p2));
  const double errorN = 5 * unitRoundoff * (std::abs(q1) + std::abs(q2));
  ApproxPoint point;
  const double inf = std::numeric_limits<double>::infinity();
  if (!(std::abs(D) > 2 * errorD)) {
    point.x = Bounded{ax, inf};
    point.y = Bounded{ay, inf};
    return point;
  }
  const double smallestD = std::abs(D) - errorD;
  const double u = N / D;
  // |N~/D~ - N/D| <= (|N~| errorD / |D~| + errorN) / |D|, and the division rounds once more.
  const double errorU =
      (std::abs(N) * errorD / std::abs(D) + errorN) / smallestD + 1.01 * unitRoundoff * std::abs(u);
  auto along = [&](double start, double delta) {
    const double step = u * delta;
    const double value = start + step;
    // u's error times the difference, the difference's own rounding (within the unit roundoff
    // of it) times |u|, then the product's and the sum's roundings.
    const double error = errorU * std::abs(delta) +
                         (std::abs(u) + errorU) * 1.01 * unitRoundoff * std::abs(delta) +
                         unitRoundoff * std::abs(step) + unitRoundoff * std::abs(value);
    return Bounded{value, 1.0001 * error};
  };
  point.x = along(ax, dxs);
  point.y = along(ay, dys);
  return point;
}

ExactPoint exactCrossing(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c,
                         const brm::Coord &d) {
  const mpq_class ax = rational(a.getX()), ay = rational(a.getY());
  const mpq_class dxs = rational(b.getX()) - ax, dys = rational(b.getY()) - ay;
  const mpq_class dxt = rational(d.getX()) - rational(c.getX());
  const mpq_class dyt = rational(d.getY()) - rational(c.getY());
  const mpq_class ex = rational(c.getX()) - ax, ey = rational(c.getY()) - ay;
  const mpq_class denominator = dxs * dyt - dys * dxt;
  assert(sgn(denominator) != 0 && "the lines are not parallel");
  const mpq_class u = (ex * dyt - ey * dxt) / denominator;
  return ExactPoint{ax + u * dxs, ay + u * dys};
}

float nearestFloat(const mpq_class &v) {
  assert(abs(v) <= mpq_class(double(std::numeric_limits<float>::max())) && "v is in float range");
  // mpq_get_d truncates, so the float of that double is within a float step of the answer:
  // the nearest of it and its two neighbours, compared exactly, is the one.
  const float guess = static_cast<float>(v.get_d());
  const float inf = std::numeric_limits<float>::infinity();
  const float candidates[3] = {std::nextafter(guess, -inf), guess, std::nextafter(guess, inf)};
  float best = guess;
  mpq_class bestDistance = abs(v - rational(guess));
  for (const float f : candidates) {
    if (!std::isfinite(f))
      continue;
    const mpq_class distance = abs(v - rational(f));
    const int order = cmp(distance, bestDistance);
    if (order < 0) {
      best = f;
      bestDistance = distance;
    } else if (order == 0 && f != best) {
      // A tie between two neighbours: the one with an even significand.
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      if ((bits & 1u) == 0)
        best = f;
    }
  }
  return best == 0 ? 0.0f : best;
}

namespace {

// The float that every point of [value - error, value + error] rounds to, when there is one.
bool roundsToOne(const Bounded &b, float &result) {
  if (!std::isfinite(b.error))
    return false;
  // Doubling the error keeps the exact interval inside the computed one despite the rounding
  // of the two ends (the error is at least u |value|).
  const float low = static_cast<float>(b.value - 2 * b.error);
  const float high = static_cast<float>(b.value + 2 * b.error);
  if (low != high || !std::isfinite(low))
    return false;
  result = low == 0 ? 0.0f : low;
  return true;
}

} // namespace

brm::Coord roundedCrossing(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c,
                           const brm::Coord &d) {
  const ApproxPoint approx = approximateCrossing(a, b, c, d);
  float x, y;
  if (!roundsToOne(approx.x, x) || !roundsToOne(approx.y, y)) {
    const ExactPoint point = exactCrossing(a, b, c, d);
    x = nearestFloat(point.x);
    y = nearestFloat(point.y);
  }
  return brm::Coord(x, y, 0);
}

bool getExactIntersection(brm::Coord &C, const brm::Coord &P11, const brm::Coord &P12,
                          const brm::Coord &P21, const brm::Coord &P22) {
  if (!finite(P11) || !finite(P12) || !finite(P21) || !finite(P22))
    return false;
  if (!properlyCross(P11, P12, P21, P22))
    return false;
  const brm::Coord point = roundedCrossing(P11, P12, P21, P22);
  C.setX(point.getX());
  C.setY(point.getY());
  return true;
}

bool strictlyInside(const brm::Coord &p, const brm::Coord &a, const brm::Coord &b) {
  assert(finite(a) && finite(b) && finite(p) && !(a.getX() == b.getX() && a.getY() == b.getY()));
  if (orientation(a, b, p) != 0)
    return false;
  // On the line: inside when strictly between the ends along an axis on which they differ.
  auto between = [](float v, float e1, float e2) {
    return (e1 < v && v < e2) || (e2 < v && v < e1);
  };
  if (a.getX() != b.getX())
    return between(p.getX(), a.getX(), b.getX());
  return between(p.getY(), a.getY(), b.getY());
}

} // namespace crossweave::exact
