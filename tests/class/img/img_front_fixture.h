// A test implementation standing in front of an image's table: every slot
// is the one behind it, except the statistics computation (slot 47), which
// is counted and can fail or add to the count of valid values, and the KX
// query (slot 13), which can answer a KX of the test's choosing.
#pragma once
#include <cstdint>

#include "ap/ap.h"
#include "img/img.h"
#include "st/st.h"

struct CountingFront {
  IMG_IMPL table;
  IMG_IMPL *behind = nullptr;
  int calls = 0;
  bool fail = false;
  int64_t extraValid = 0;  // added to the accumulator's count of valid values
  int16_t kx = 0;
  bool overrideKX = false;
  IMG *img = nullptr;

  CountingFront() = default;
  CountingFront(const CountingFront &) = delete;
  CountingFront &operator=(const CountingFront &) = delete;
  // Takes the front away again, for an image that outlives it.
  ~CountingFront() {
    if (img && img->tag == kTag_IMG && img->impl == &table) img->impl = behind;
  }

  // Puts the front before the image's table; Destr_IMG passes through it.
  void Install(IMG *image) {
    img = image;
    behind = img->impl;
    table = *behind;
    SetSlot_IMG<0>(&table, [](void *self) { return static_cast<CountingFront *>(self)->behind; });
    SetSlot_IMG<47>(&table, [](void *self, ST *st) -> int16_t {
      auto *front = static_cast<CountingFront *>(self);
      ++front->calls;
      if (front->fail) {
        RegistErr_AP(st->ap, 24605, "CountingFront");
        return 1;
      }
      const int16_t status = CallSlot_IMG<47>(front->behind, st);
      st->items += front->extraValid;
      return status;
    });
    SetSlot_IMG<13>(&table, [](void *self) -> int16_t {
      auto *front = static_cast<CountingFront *>(self);
      return front->overrideKX ? front->kx : CallSlot_IMG<13>(front->behind);
    });
    table.obj[ObjectSlot_IMG(0)] = table.obj[ObjectSlot_IMG(13)] = table.obj[ObjectSlot_IMG(47)] = this;
    img->impl = &table;
  }
};
