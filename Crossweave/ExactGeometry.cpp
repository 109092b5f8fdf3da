// SPDX-License-Identifier: MIT
// Exact geometry: a floating-point computation with a proven error bound decides whenever it
// can; exact arithmetic settles the rest.
//
// Inputs are doubles (a host's floats widen to them exactly). Within the safe range below, every
// coordinate is 0 or a multiple of 2^-302 no larger than 2^250 in magnitude, so every difference
// of two coordinates is a multiple of 2^-302 too, every product of up to three differences is 0
// or at least 2^-906, far above the smallest normal double, and at most about 2^756, far below
// the largest: no intermediate value over- or underflows, each rounding is within the unit
// roundoff of its result, and the error-free transformations (two-sum, Dekker's two-product)
// are exact. The orientation is then an exact sum of at most sixteen two-products, whose sign
// an error-free expansion sum gives. Outside that range (and for crossing points the filters
// cannot round), GMP's rationals decide: every double is a rational, so nothing is lost.
#include "ExactGeometry.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace crossweave::exact {

namespace {

constexpr double unitRoundoff = 1.0 / 9007199254740992.0; // 2^-53
constexpr double safeLow = 0x1p-250, safeHigh = 0x1p250;

bool safe(double v) {
  const double m = std::abs(v);
  return m == 0 || (m >= safeLow && m <= safeHigh);
}

bool safe(const Point &p) { return safe(p.x) && safe(p.y); }

bool finite(const Point &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// An error-free sum: x + y == a + b exactly, with x the rounded sum.
inline void twoSum(double a, double b, double &x, double &y) {
  x = a + b;
  const double bVirtual = x - a;
  const double aVirtual = x - bVirtual;
  y = (a - aVirtual) + (b - bVirtual);
}

// Dekker's split of a into two halves of 26 bits each: a == hi + lo.
inline void split(double a, double &hi, double &lo) {
  const double c = 134217729.0 * a; // 2^27 + 1
  const double big = c - a;
  hi = c - big;
  lo = a - hi;
}

// An error-free product: x + y == a * b exactly (no over- or underflow), x the rounded product.
inline void twoProduct(double a, double b, double &x, double &y) {
  x = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  const double err1 = x - ah * bh;
  const double err2 = err1 - al * bh;
  const double err3 = err2 - ah * bl;
  y = al * bl - err3;
}

// The sign of the exact sum of `count` (at most 16) doubles, by growing a nonoverlapping
// expansion whose largest nonzero component carries the sign of the sum.
int signOfSum(const double *terms, int count) {
  double expansion[16];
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

mpq_class rational(double v) { return mpq_class(v); }

int rationalOrientation(const Point &a, const Point &b, const Point &c) {
  const mpq_class ax = rational(a.x), ay = rational(a.y);
  const mpq_class det =
      (rational(b.x) - ax) * (rational(c.y) - ay) - (rational(b.y) - ay) * (rational(c.x) - ax);
  return sgn(det);
}

// The exact orientation within the safe range: the differences as two-term sums, their products
// as two-products.
int expandedOrientation(const Point &a, const Point &b, const Point &c) {
  double d[4], t[4];
  twoSum(b.x, -a.x, d[0], t[0]);
  twoSum(c.y, -a.y, d[1], t[1]);
  twoSum(b.y, -a.y, d[2], t[2]);
  twoSum(c.x, -a.x, d[3], t[3]);
  double terms[16];
  int count = 0;
  auto product = [&](double p, double q, double sign) {
    double x, y;
    twoProduct(p, q, x, y);
    terms[count++] = sign * x;
    terms[count++] = sign * y;
  };
  if (t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0) {
    // The common case, and always so for positions that came from floats.
    product(d[0], d[1], 1);
    product(d[2], d[3], -1);
  } else {
    const double left[2][2] = {{d[0], t[0]}, {d[1], t[1]}};
    const double right[2][2] = {{d[2], t[2]}, {d[3], t[3]}};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        product(left[0][i], left[1][j], 1);
        product(right[0][i], right[1][j], -1);
      }
  }
  return signOfSum(terms, count);
}

// The crossing of the lines a-b and c-d along a-b in the floating type T, with error bounds
// that hold for inputs in the safe range.
template <typename T> struct TBounded { T value, error; };

template <typename T> struct TApprox {
  TBounded<T> x, y;
  bool valid;
};

template <typename T>
TApprox<T> approximate(const Point &a, const Point &b, const Point &c, const Point &d) {
  // The point is a + u (b - a) with u = N / D, N = (c - a) x (d - c), D = (b - a) x (d - c).
  // Each difference is rounded once and each of N and D is a difference of two rounded
  // products, so |N~ - N| <= 4u (|q1| + |q2|) (1 + O(u)); 5u covers that and the rounding of
  // the bound. The bounds below follow each operation in turn and are inflated by 1e-4
  // relative to cover their own evaluation; a subnormal result adds at most the smallest
  // subnormal's worth of absolute error per operation, which `tiny` covers.
  const T u0 = std::numeric_limits<T>::epsilon() / 2;
  const T tiny = 16 * std::numeric_limits<T>::denorm_min();
  const T ax = a.x, ay = a.y;
  const T dxs = T(b.x) - ax, dys = T(b.y) - ay;
  const T dxt = T(d.x) - T(c.x), dyt = T(d.y) - T(c.y);
  const T ex = T(c.x) - ax, ey = T(c.y) - ay;
  const T p1 = dxs * dyt, p2 = dys * dxt, q1 = ex * dyt, q2 = ey * dxt;
  const T D = p1 - p2, N = q1 - q2;
  const T errorD = 5 * u0 * (std::abs(p1) + std::abs(p2));
  const T errorN = 5 * u0 * (std::abs(q1) + std::abs(q2));
  TApprox<T> point{};
  if (!(std::abs(D) > 2 * errorD)) {
    point.valid = false;
    return point;
  }
  const T smallestD = std::abs(D) - errorD;
  const T u = N / D;
  const T errorU =
      (std::abs(N) * errorD / std::abs(D) + errorN) / smallestD + T(1.01) * u0 * std::abs(u) + tiny;
  auto along = [&](T start, T delta) {
    const T step = u * delta;
    const T value = start + step;
    const T error = errorU * std::abs(delta) +
                    (std::abs(u) + errorU) * T(1.01) * u0 * std::abs(delta) + u0 * std::abs(step) +
                    u0 * std::abs(value) + tiny * (1 + std::abs(delta));
    return TBounded<T>{value, T(1.0001) * error};
  };
  point.x = along(ax, dxs);
  point.y = along(ay, dys);
  point.valid = true;
  return point;
}

// The value of `Target` that every point of [value - error, value + error] rounds to, when
// there is one.
template <typename Target, typename T> bool roundsToOne(const TBounded<T> &b, Target &result) {
  if (!std::isfinite(b.error))
    return false;
  // Doubling the error keeps the exact interval inside the computed one despite the rounding
  // of the two ends (the error is at least u |value|).
  const Target low = static_cast<Target>(b.value - 2 * b.error);
  const Target high = static_cast<Target>(b.value + 2 * b.error);
  if (low != high || !std::isfinite(low))
    return false;
  result = low == 0 ? Target(0) : low;
  return true;
}

// The value of the floating type F nearest to v, ties to even, by the neighbours of a guess
// that is within one step of it.
template <typename F> F nearestOf(const mpq_class &v) {
  const F guess = static_cast<F>(v.get_d()); // get_d truncates: within a step
  const F inf = std::numeric_limits<F>::infinity();
  const F candidates[3] = {std::nextafter(guess, -inf), guess, std::nextafter(guess, inf)};
  F best = guess;
  mpq_class bestDistance = abs(v - rational(double(guess)));
  for (const F f : candidates) {
    if (!std::isfinite(f))
      continue;
    const mpq_class distance = abs(v - rational(double(f)));
    const int order = cmp(distance, bestDistance);
    if (order < 0) {
      best = f;
      bestDistance = distance;
    } else if (order == 0 && f != best) {
      // A tie between two neighbours: the one with an even significand.
      std::uint64_t bits = 0;
      if constexpr (sizeof(F) == 4) {
        std::uint32_t b32;
        std::memcpy(&b32, &f, sizeof b32);
        bits = b32;
      } else {
        std::memcpy(&bits, &f, sizeof bits);
      }
      if ((bits & 1u) == 0)
        best = f;
    }
  }
  return best == 0 ? F(0) : best;
}

} // namespace

int orientation(const Point &a, const Point &b, const Point &c) {
  if (!safe(a) || !safe(b) || !safe(c))
    return rationalOrientation(a, b, c);
  const double left = (b.x - a.x) * (c.y - a.y), right = (b.y - a.y) * (c.x - a.x);
  const double det = left - right;
  // The classic bound for a determinant of rounded differences: |error| <= (3u + 16u^2) times
  // the sum of the magnitudes of the two products.
  const double bound =
      (3 * unitRoundoff + 16 * unitRoundoff * unitRoundoff) * (std::abs(left) + std::abs(right));
  if (det > bound)
    return 1;
  if (det < -bound)
    return -1;
  return expandedOrientation(a, b, c);
}

bool properlyCross(const Point &a, const Point &b, const Point &c, const Point &d) {
  const int abc = orientation(a, b, c), abd = orientation(a, b, d);
  if (abc == 0 || abd == 0 || abc == abd)
    return false;
  const int cda = orientation(c, d, a), cdb = orientation(c, d, b);
  return cda != 0 && cdb != 0 && cda != cdb;
}

ApproxPoint approximateCrossing(const Point &a, const Point &b, const Point &c, const Point &d) {
  const double inf = std::numeric_limits<double>::infinity();
  if (safe(a) && safe(b) && safe(c) && safe(d)) {
    const TApprox<double> p = approximate<double>(a, b, c, d);
    if (p.valid)
      return ApproxPoint{Bounded{p.x.value, p.x.error}, Bounded{p.y.value, p.y.error}};
  }
  return ApproxPoint{Bounded{a.x, inf}, Bounded{a.y, inf}};
}

ExactPoint exactCrossing(const Point &a, const Point &b, const Point &c, const Point &d) {
  const mpq_class ax = rational(a.x), ay = rational(a.y);
  const mpq_class dxs = rational(b.x) - ax, dys = rational(b.y) - ay;
  const mpq_class dxt = rational(d.x) - rational(c.x);
  const mpq_class dyt = rational(d.y) - rational(c.y);
  const mpq_class ex = rational(c.x) - ax, ey = rational(c.y) - ay;
  const mpq_class denominator = dxs * dyt - dys * dxt;
  assert(sgn(denominator) != 0 && "the lines are not parallel");
  const mpq_class u = (ex * dyt - ey * dxt) / denominator;
  return ExactPoint{ax + u * dxs, ay + u * dys};
}

float nearestFloat(const mpq_class &v) {
  assert(abs(v) <= mpq_class(double(std::numeric_limits<float>::max())) && "v is in float range");
  return nearestOf<float>(v);
}

double nearestDouble(const mpq_class &v) { return nearestOf<double>(v); }

Point roundedCrossing(const Point &a, const Point &b, const Point &c, const Point &d,
                      Precision precision) {
  const bool inRange = safe(a) && safe(b) && safe(c) && safe(d);
  if (precision == Precision::Single) {
    if (inRange) {
      const TApprox<double> p = approximate<double>(a, b, c, d);
      float x, y;
      if (p.valid && roundsToOne(p.x, x) && roundsToOne(p.y, y))
        return Point(x, y);
    }
    const ExactPoint point = exactCrossing(a, b, c, d);
    return Point(nearestFloat(point.x), nearestFloat(point.y));
  }
  // Rounding to double needs a few bits more than a double holds: the extended type where the
  // platform has one (x86's 64-bit significand leaves about one case in a thousand to the
  // rationals); elsewhere the rationals settle more of them, to the same result.
  if (inRange) {
    const TApprox<long double> p = approximate<long double>(a, b, c, d);
    double x, y;
    if (p.valid && roundsToOne(p.x, x) && roundsToOne(p.y, y))
      return Point(x, y);
  }
  const ExactPoint point = exactCrossing(a, b, c, d);
  return Point(nearestDouble(point.x), nearestDouble(point.y));
}

namespace {

bool exactIntersection(Point &C, const Point &P11, const Point &P12, const Point &P21,
                       const Point &P22, Precision precision) {
  if (!finite(P11) || !finite(P12) || !finite(P21) || !finite(P22))
    return false;
  if (!properlyCross(P11, P12, P21, P22))
    return false;
  C = roundedCrossing(P11, P12, P21, P22, precision);
  return true;
}

} // namespace

bool getExactIntersection(Point &C, const Point &P11, const Point &P12, const Point &P21,
                          const Point &P22) {
  return exactIntersection(C, P11, P12, P21, P22, Precision::Single);
}

bool getExactDoubleIntersection(Point &C, const Point &P11, const Point &P12, const Point &P21,
                                const Point &P22) {
  return exactIntersection(C, P11, P12, P21, P22, Precision::Double);
}

bool strictlyInside(const Point &p, const Point &a, const Point &b) {
  assert(finite(a) && finite(b) && finite(p) && !(a == b));
  if (orientation(a, b, p) != 0)
    return false;
  // On the line: inside when strictly between the ends along an axis on which they differ.
  auto between = [](double v, double e1, double e2) {
    return (e1 < v && v < e2) || (e2 < v && v < e1);
  };
  if (a.x != b.x)
    return between(p.x, a.x, b.x);
  return between(p.y, a.y, b.y);
}

bool segmentMeetsCell(const Point &a, const Point &b, const mpq_class &x0, const mpq_class &y0,
                      const mpq_class &x1, const mpq_class &y1) {
  // The points a + t (b - a), t in [0, 1], clipped axis by axis: each bound of the cell cuts
  // the range of t, closed at the low borders and open at the high ones, so that cells side
  // by side share no point and a piece along a border belongs to one of them.
  mpq_class low = 0, high = 1;
  bool lowOpen = false, highOpen = false;
  auto tighten = [&](const mpq_class &t, bool isLow, bool open) {
    if (isLow) {
      const int c = cmp(t, low);
      if (c > 0 || (c == 0 && open && !lowOpen)) {
        low = t;
        lowOpen = open;
      }
    } else {
      const int c = cmp(t, high);
      if (c < 0 || (c == 0 && open && !highOpen)) {
        high = t;
        highOpen = open;
      }
    }
  };
  auto axis = [&](double from, double to, const mpq_class &lo, const mpq_class &hi) {
    const mpq_class start(from), delta = mpq_class(to) - mpq_class(from);
    if (sgn(delta) == 0)
      return cmp(lo, start) <= 0 && cmp(start, hi) < 0;
    const mpq_class tLo = (lo - start) / delta, tHi = (hi - start) / delta;
    // Moving up, the low border is where the piece enters (closed), the high one where it
    // leaves (open); moving down, the other way round.
    if (sgn(delta) > 0) {
      tighten(tLo, true, false);
      tighten(tHi, false, true);
    } else {
      tighten(tHi, true, true);
      tighten(tLo, false, false);
    }
    return true;
  };
  if (!axis(a.x, b.x, x0, x1) || !axis(a.y, b.y, y0, y1))
    return false;
  const int c = cmp(low, high);
  return c < 0 || (c == 0 && !lowOpen && !highOpen);
}

} // namespace crossweave::exact
