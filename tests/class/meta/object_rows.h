// An object type's rows in a table of decorated names, called the way the
// metadata store calls them: each through the one pointer type of its slot.
// A row that holds a function of another type shows under the sanitizers'
// function check; a wrong adapter shows in the results.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bf/bf.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace object_rows {

struct Rows {
  MetaCreateSFn createS = nullptr;
  MetaSerialFn serial = nullptr;
  MetaDestroyFn destroy = nullptr;
  MetaCopyFn copy = nullptr;
  MetaCreateFn create = nullptr;
  MetaTestFn test = nullptr;
  MetaTextFn text = nullptr;
  MetaImageFn image = nullptr;
  MetaActivateFn activate = nullptr;
};

inline void (*Find(const StaticLinkEntry *table, const std::string &name))() {
  for (; table->name; ++table)
    if (name == table->name) return table->function;
  return nullptr;
}

// The type's functions under their decorated names; a missing one is null.
inline Rows Of(const StaticLinkEntry *table, const std::string &type) {
  Rows rows;
  rows.createS = reinterpret_cast<MetaCreateSFn>(Find(table, "@hCreatS_" + type + "@4"));
  rows.serial = reinterpret_cast<MetaSerialFn>(Find(table, "@sSerial_" + type + "@8"));
  rows.destroy = reinterpret_cast<MetaDestroyFn>(Find(table, "@Destr_" + type + "@4"));
  rows.copy = reinterpret_cast<MetaCopyFn>(Find(table, "@sCopy_" + type + "@8"));
  rows.create = reinterpret_cast<MetaCreateFn>(Find(table, "@hCreat_" + type + "@4"));
  rows.test = reinterpret_cast<MetaTestFn>(Find(table, "@fTestHandle_" + type + "@4"));
  rows.text = reinterpret_cast<MetaTextFn>(Find(table, "@sGenDisplayText_" + type + "@12"));
  rows.image = reinterpret_cast<MetaImageFn>(Find(table, "@sGenImage_" + type + "@8"));
  rows.activate = reinterpret_cast<MetaActivateFn>(Find(table, "@sActivate_" + type + "@8"));
  return rows;
}

// The seven functions every object type has, on an object the caller made
// (one that can be written) and destroys: a new one is made and told from
// what is not one; the object is copied into it, the copy written to the
// byte file and read back, and what is read shows the original's display
// text.  The byte file is left where it was.
inline void CheckLife(const Rows &rows, AP *ap, IBF *file, void *object) {
  ASSERT_TRUE(rows.createS && rows.serial && rows.destroy && rows.copy && rows.create && rows.test && rows.text);
  EXPECT_EQ(rows.test(object), 1);
  EXPECT_EQ(rows.test(nullptr), 0);
  void *copy = rows.create(ap);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(rows.test(copy), 1);
  EXPECT_EQ(rows.copy(copy, object), 0);
  const int64_t at = file->xTell();
  EXPECT_EQ(rows.serial(copy, file), 0);
  EXPECT_GT(file->xTell(), at);
  file->xSeek(at, 0);
  void *read = rows.createS(file);
  EXPECT_NE(read, nullptr);
  if (read) {
    EXPECT_EQ(rows.test(read), 1);
    char expected[256] = {}, got[256] = {};
    EXPECT_EQ(rows.text(object, expected, sizeof expected), 0);
    EXPECT_EQ(rows.text(read, got, sizeof got), 0);
    EXPECT_STREQ(got, expected);
    rows.destroy(read);
  }
  file->xSeek(at, 0);
  rows.destroy(copy);
}

}  // namespace object_rows
