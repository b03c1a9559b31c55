// A test implementation standing in front of an image's table for the
// handle's tests: every slot passes through to the table behind it, except
// those a test turns on -- a location read that fails with a record or
// answers a record of the test's choosing (one the base would refuse to
// hold), a location setter that fails with a record, a grid of no columns,
// and a metadata write-back that is only recorded.
#pragma once
#include <cstdint>

#include "ap/ap.h"
#include "img/img.h"

struct TestFront_IMG {
  IMG_IMPL table;
  IMG_IMPL *behind = nullptr;
  AP *ap = nullptr;
  IMG_INFO info{};
  bool metaWritten = false;

  TestFront_IMG() = default;
  TestFront_IMG(const TestFront_IMG &) = delete;
  TestFront_IMG &operator=(const TestFront_IMG &) = delete;

  // Puts the front before the image's table; Destr_IMG passes through it.
  void Install(IMG *img) {
    behind = img->impl;
    table = *behind;
    ap = img->ap;
    SetSlot_IMG<0>(&table, [](void *self) { return static_cast<TestFront_IMG *>(self)->behind; });
    Own(0);
    img->impl = &table;
  }
  // The location read fails with error 24712.
  void FailInfo() {
    SetSlot_IMG<9>(&table, [](void *self, IMG_INFO *) { return Refuse(self, "FailInfo"); });
    Own(9);
  }
  // The location read answers `info`.
  void AnswerInfo(const IMG_INFO &answer) {
    info = answer;
    SetSlot_IMG<9>(&table, [](void *self, IMG_INFO *out) -> int16_t {
      *out = static_cast<TestFront_IMG *>(self)->info;
      return 0;
    });
    Own(9);
  }
  // The location setter fails with error 24712.
  void FailSetInfo() {
    SetSlot_IMG<10>(&table, [](void *self, const IMG_INFO *) { return Refuse(self, "FailSetInfo"); });
    Own(10);
  }
  // The grid answers 0 columns.
  void NoColumns() {
    SetSlot_IMG<37>(&table, [](void *) { return int32_t(0); });
  }
  // The metadata write-back is recorded in metaWritten and goes no further.
  void RecordMeta() {
    SetSlot_IMG<8>(&table, [](void *self, META *) -> int16_t {
      static_cast<TestFront_IMG *>(self)->metaWritten = true;
      return 0;
    });
    Own(8);
  }

private:
  void Own(int32_t slot) { table.obj[ObjectSlot_IMG(slot)] = this; }
  static int16_t Refuse(void *self, const char *function) {
    RegistErr_AP(static_cast<TestFront_IMG *>(self)->ap, 24712, function);
    return 1;
  }
};
