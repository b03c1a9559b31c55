// Files of 4096-byte sectors: read as olefile reads them, and changed in
// their own sector size.
#include <gtest/gtest.h>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

// Writes a little-endian 16-bit value.
void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A hand-made file: sector 0 the table, 1 the directory, 2 and 3 a stream of
// 5000 bytes, 4 the mini table, 5 the mini stream with a stream of 100.
std::vector<uint8_t> HandMadeV4(const std::vector<uint8_t> &big, const std::vector<uint8_t> &small) {
  const size_t ss = 4096;
  // The buffer holds one 4096-byte header plus sectors 0 to 5.
  std::vector<uint8_t> b(7 * ss, 0);
  auto sector = [&](uint32_t s) { return (s + 1) * ss; };
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(sig, sig + 8, b.begin());
  Put16(b, 24, 0x3E);
  // This is the version field that the test later checks still reads 4.
  Put16(b, 26, 4);
  Put16(b, 28, 0xFFFE);
  // A sector shift of 12 gives 1<<12 = 4096 = ss; the mini shift of 6 gives 64-byte mini sectors.
  Put16(b, 30, 12);
  Put16(b, 32, 6);
  Put32(b, 40, 1);
  Put32(b, 44, 1);
  // The directory starts at sector 1, the same header offset that Image::Entry reads.
  Put32(b, 48, 1);
  Put32(b, 56, 4096);
  Put32(b, 60, 4);
  Put32(b, 64, 1);
  Put32(b, 68, 0xFFFFFFFE);
  // Of the 109 header table slots, only the first is used, and it lists sector 0.
  for (int i = 0; i < 109; ++i) Put32(b, 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
  // Sector 2 chains to 3 because 5000 bytes need two 4096-byte sectors; the other sectors are
  // chains of one.
  const uint32_t fat[] = {0xFFFFFFFD, 0xFFFFFFFE, 3, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE};
  for (uint32_t i = 0; i < 1024; ++i) Put32(b, sector(0) + 4 * i, i < 6 ? fat[i] : 0xFFFFFFFF);
  // The 100-byte stream takes mini sectors 0 and 1 (two of 64 bytes); that chain then ends.
  for (uint32_t i = 0; i < 1024; ++i) Put32(b, sector(4) + 4 * i, i == 0 ? 1 : i == 1 ? 0xFFFFFFFE : 0xFFFFFFFF);
  struct Entry {
    std::u16string name;
    uint8_t type, color;
    uint32_t left, right, child, start;
    uint64_t size;
  } entries[] = {{u"Root Entry", 5, 1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 5, 128},
                 {u"big", 2, 1, 0xFFFFFFFF, 2, 0xFFFFFFFF, 2, big.size()},
                 {u"small", 2, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, small.size()}};
  // A 4096-byte sector holds 32 entries. Unused ones keep all three links at 0xFFFFFFFF.
  for (size_t i = 0; i < 32; ++i) {
    size_t e = sector(1) + 128 * i;
    Put32(b, e + 68, 0xFFFFFFFF);
    Put32(b, e + 72, 0xFFFFFFFF);
    Put32(b, e + 76, 0xFFFFFFFF);
    if (i >= 3) continue;
    const Entry &x = entries[i];
    for (size_t k = 0; k < x.name.size(); ++k) Put16(b, e + 2 * k, x.name[k]);
    // The name length is in bytes and includes the terminator: "big" gives 8.
    Put16(b, e + 64, static_cast<uint16_t>(2 * (x.name.size() + 1)));
    b[e + 66] = x.type;
    b[e + 67] = x.color;
    Put32(b, e + 68, x.left);
    Put32(b, e + 72, x.right);
    Put32(b, e + 76, x.child);
    Put32(b, e + 116, x.start);
    Put32(b, e + 120, static_cast<uint32_t>(x.size));
  }
  std::copy(big.begin(), big.end(), b.begin() + static_cast<long>(sector(2)));
  // The mini stream starts at sector 5, as the root entry's start says, with room for 128 bytes.
  std::copy(small.begin(), small.end(), b.begin() + static_cast<long>(sector(5)));
  return b;
}

TEST(CfbV4, ReadAsOlefileReadsItAndChangedInPlace) {
  TempFolder dir;
  const Tree want{{"big", Pattern(5000, 1)}, {"small", Pattern(100, 2)}};
  const fs::path file = dir.path / "v4.cfb";
  const auto image = HandMadeV4(want.at("big"), want.at("small"));
  tooltest::WriteBytes(file, image.data(), image.size());
  // olefile must accept the hand-made file before our engine's reading of it means anything.
  ASSERT_EQ(DumpOlefile(dir.path, file), want);  // the hand-made file is sound
  EXPECT_EQ(DumpFile(file), want);

  Tree changed = want;
  changed["added"] = Pattern(9000, 3);
  changed["tiny"] = Pattern(10, 4);
  {
    HRESULT hr;
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(OpenFileLockBytes(file.string(), true, false, &hr),
                                         kStgmReadWrite | kStgmShareExclusive | kStgmTransacted, &root),
              S_OK);
    // A 9000-byte stream above the cut-off and a 10-byte one below it exercise both the sector and
    // the mini-stream paths.
    WriteTree(*root, Tree{{"added", changed["added"]}, {"tiny", changed["tiny"]}});
    ASSERT_EQ(root->Commit(), S_OK);
  }
  const auto after = tooltest::ReadBytes(file);
  EXPECT_EQ(port::Le16(after.data() + 26), 4);   // still version 4
  // Every sector the commit adds must be a full 4096 bytes.
  EXPECT_EQ(after.size() % 4096, 0u);
  EXPECT_EQ(DumpOlefile(dir.path, file), changed);
  EXPECT_EQ(DumpFile(file), changed);
}

}  // namespace
