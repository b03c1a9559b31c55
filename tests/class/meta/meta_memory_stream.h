// A store written to, and read from, memory byte files: its stream as a
// string, and a store read from such a string through the shared
// application object's pool.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "meta/meta.h"
#include "mp/mp.h"

// The store's stream; "" when it cannot be written.
inline std::string SaveToBytesMETA(META *meta) {
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  EXPECT_NE(file, nullptr);
  if (!file) return std::string();
  file->SetCloseMode(1);
  std::string out;
  if (sSerial_META(meta, file) == 0 && file->sFlush() == 0)
    out.assign(static_cast<const char *>(file->pGetMPBlock()), static_cast<size_t>(file->xTell()));
  file->Destroy();
  return out;
}

// The store read from bytes by hCreatS_META; null when it is refused.
inline META *LoadFromBytesMETA(AP *shared, const std::string &bytes) {
  MP *pool = hGethMP_AP(shared);
  void *block = IAlloc_MP(pool, static_cast<int32_t>(bytes.size()) + 1, "Load", __FILE__, __LINE__, 0);
  std::memcpy(block, bytes.data(), bytes.size());
  IBF *file = IBF::ipCreateMP(block, kReadOnly_BF);
  META *meta = file ? hCreatS_META(file) : nullptr;
  if (file) file->Destroy();
  Free_MP(pool, block);
  return meta;
}
