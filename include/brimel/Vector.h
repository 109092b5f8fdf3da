// SPDX-License-Identifier: MIT
// Coord: a position of the host's layouts, three single-precision floats.
#pragma once

namespace brm {

/// A position in a layout: x, y and z as single-precision floats.
class Coord {
public:
  Coord(float x = 0, float y = 0, float z = 0) : x_(x), y_(y), z_(z) {}

  float getX() const { return x_; }
  float getY() const { return y_; }
  float getZ() const { return z_; }
  void setX(float x) { x_ = x; }
  void setY(float y) { y_ = y; }
  void setZ(float z) { z_ = z; }

  /// Exact comparison of the three components (NaN equals nothing).
  bool operator==(const Coord &c) const { return x_ == c.x_ && y_ == c.y_ && z_ == c.z_; }
  bool operator!=(const Coord &c) const { return !(*this == c); }

private:
  float x_, y_, z_;
};

} // namespace brm
