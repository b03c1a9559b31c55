// zovbase: the common base of the implementation classes.  Every object
// holds a counted reference on the application object that records which
// code created it, and keeps the application's memory pool.
#pragma once
#include <cstdint>

struct AP;
struct MP;

class ZovBase {
public:
  // For objects made without an application object: takes a shared
  // reference, creating the application object when none exists.
  explicit ZovBase(const char *name);
  // For objects made with an application object: records a reference only.
  ZovBase(AP *ap, const char *name);
  ~ZovBase();
  ZovBase(const ZovBase &) = delete;
  ZovBase &operator=(const ZovBase &) = delete;

protected:
  AP *ap_;
  uint8_t ownReference_;
  MP *mp_;
  int16_t word_;
};
