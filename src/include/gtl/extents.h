// gtl extents: axis-aligned boxes given by their minimum and maximum
// corners.  A box is always ordered: building one whose minimum exceeds its
// maximum on an axis (or whose bounds are not numbers) is a broken
// precondition and ends the process, the X axis tested first.
#pragma once

#include "sys/sys.h"

namespace gtl {

template <typename T>
class extents2 {
public:
  // The empty box at the origin.
  extents2() : minX_(0), minY_(0), maxX_(0), maxY_(0) {}
  extents2(T minX, T minY, T maxX, T maxY) : minX_(minX), minY_(minY), maxX_(maxX), maxY_(maxY) {
    Assert_SYS(minX <= maxX);
    Assert_SYS(minY <= maxY);
  }

  T min_x() const { return minX_; }
  T min_y() const { return minY_; }
  T max_x() const { return maxX_; }
  T max_y() const { return maxY_; }
  T width() const { return maxX_ - minX_; }
  T height() const { return maxY_ - minY_; }

  // True when the four values make an ordered box, so that the constructor
  // accepts them.
  static bool ordered(T minX, T minY, T maxX, T maxY) { return minX <= maxX && minY <= maxY; }

  friend bool operator==(const extents2 &a, const extents2 &b) {
    return a.minX_ == b.minX_ && a.minY_ == b.minY_ && a.maxX_ == b.maxX_ && a.maxY_ == b.maxY_;
  }

private:
  T minX_, minY_, maxX_, maxY_;
};

using extents2d = extents2<double>;

// The same in three dimensions: minimum X, Y, Z, then maximum X, Y, Z.
template <typename T>
class extents3 {
public:
  extents3() : minX_(0), minY_(0), minZ_(0), maxX_(0), maxY_(0), maxZ_(0) {}
  extents3(T minX, T minY, T minZ, T maxX, T maxY, T maxZ)
      : minX_(minX), minY_(minY), minZ_(minZ), maxX_(maxX), maxY_(maxY), maxZ_(maxZ) {
    Assert_SYS(minX <= maxX);
    Assert_SYS(minY <= maxY);
    Assert_SYS(minZ <= maxZ);
  }

  T min_x() const { return minX_; }
  T min_y() const { return minY_; }
  T min_z() const { return minZ_; }
  T max_x() const { return maxX_; }
  T max_y() const { return maxY_; }
  T max_z() const { return maxZ_; }

  static bool ordered(T minX, T minY, T minZ, T maxX, T maxY, T maxZ) {
    return minX <= maxX && minY <= maxY && minZ <= maxZ;
  }

  // The horizontal box, through the checking constructor.
  extents2<T> xy() const { return extents2<T>(minX_, minY_, maxX_, maxY_); }

  friend bool operator==(const extents3 &a, const extents3 &b) {
    return a.minX_ == b.minX_ && a.maxX_ == b.maxX_ && a.minY_ == b.minY_ && a.maxY_ == b.maxY_ &&
           a.minZ_ == b.minZ_ && a.maxZ_ == b.maxZ_;
  }

private:
  T minX_, minY_, minZ_, maxX_, maxY_, maxZ_;
};

using extents3d = extents3<double>;

}  // namespace gtl
