// Damaged compound files: every structure read from the bytes is checked,
// and a file that does not parse is refused and left as it was.
#include <gtest/gtest.h>

#include <functional>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

TEST(CfbDamage, DamagedFilesAreRefusedAndLeftAlone) {
  // Each case damages its own copy of this image, so one case's change never reaches another.
  const Image base = Image::Make(SampleTree());
  struct Case {
    const char *what;
    std::function<void(Image &)> damage;
    HRESULT want;
  } cases[] = {
      {"header cut short", [](Image &m) { m.b.resize(300); }, STG_E_DOCFILECORRUPT},
      {"byte order", [](Image &m) { m.b[28] = 0; }, STG_E_INVALIDHEADER},
      {"sector size", [](Image &m) { m.b[30] = 10; }, STG_E_INVALIDHEADER},
      {"version and sector size disagree", [](Image &m) { m.b[26] = 4; }, STG_E_INVALIDHEADER},
      {"mini cut-off", [](Image &m) { m.Put(56, 8192); }, STG_E_INVALIDHEADER},
      {"table count past the file", [](Image &m) { m.Put(44, 0xFFFFFFF0u); }, STG_E_DOCFILECORRUPT},
      {"table sector past the end", [](Image &m) { m.Put(76, 0x00FFFFFFu); }, STG_E_DOCFILECORRUPT},
      {"table sector listed twice", [](Image &m) { m.Put(44, 2); m.Put(80, m.Get(76)); }, STG_E_DOCFILECORRUPT},
      {"directory chain loops", [](Image &m) { m.Put(m.FatAt(m.Get(48)), m.Get(48)); }, STG_E_DOCFILECORRUPT},
      {"stream chain loops",
       [](Image &m) {
         // The stream's first sector, read from its directory entry; the case that makes two
         // streams share sectors copies the same field.
         uint32_t s = m.Get(m.Entry(u"s20000") + 116);
         // The link after the stream's second sector is pointed back at its first, so walking the
         // chain would never end.
         m.Put(m.FatAt(m.Fat(s)), s);
       },
       STG_E_DOCFILECORRUPT},
      {"stream chain runs past the end",
       [](Image &m) { m.Put(m.FatAt(m.Get(m.Entry(u"s20000") + 116)), 0x00FFFFF0u); }, STG_E_DOCFILECORRUPT},
      {"stream chain reaches a free sector",
       [](Image &m) { m.Put(m.FatAt(m.Get(m.Entry(u"s20000") + 116)), 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT},
      {"stream chain too short for its size",
       [](Image &m) { m.Put(m.FatAt(m.Get(m.Entry(u"s20000") + 116)), 0xFFFFFFFEu); }, STG_E_DOCFILECORRUPT},
      {"two streams share sectors",
       [](Image &m) { m.Put(m.Entry(u"s4097") + 116, m.Get(m.Entry(u"s20000") + 116)); }, STG_E_DOCFILECORRUPT},
      {"stream size past the file", [](Image &m) { m.Put(m.Entry(u"s20000") + 120, 0x70000000u); }, STG_E_DOCFILECORRUPT},
      {"small stream size past the mini stream", [](Image &m) { m.Put(m.Entry(u"s63") + 120, 4000); }, STG_E_DOCFILECORRUPT},
      {"mini chain loops",
       [](Image &m) {
         uint32_t first = m.Get(m.Entry(u"s4095") + 116);
         // Each mini table entry is 4 bytes, so this is the link of the stream's first mini
         // sector.
         size_t at = Image::Sector(m.Get(60)) + 4 * first;  // first mini table sector
         // Linking that mini sector to itself gives the shortest possible loop.
         m.Put(at, first);
       },
       STG_E_DOCFILECORRUPT},
      {"directory cycle through a sibling",
       [](Image &m) {
         size_t e = m.Entry(u"s0");
         // A sibling field set to the entry's own id makes the tree walk return to where it began.
         m.Put(e + 68, m.IdOf(e));
       },
       STG_E_DOCFILECORRUPT},
      {"storage holding the root", [](Image &m) { m.Put(m.Entry(u"Sub") + 76, 0); }, STG_E_DOCFILECORRUPT},
      {"sibling id past the directory", [](Image &m) { m.Put(m.Entry(u"s0") + 72, 100000); }, STG_E_DOCFILECORRUPT},
      {"odd name length", [](Image &m) { m.b[m.Entry(u"s0") + 64] = 5; }, STG_E_DOCFILECORRUPT},
      {"name length past the field", [](Image &m) { m.b[m.Entry(u"s0") + 64] = 66; }, STG_E_DOCFILECORRUPT},
      {"empty name", [](Image &m) { m.b[m.Entry(u"s0") + 64] = 2; }, STG_E_DOCFILECORRUPT},
      {"unknown element type", [](Image &m) { m.b[m.Entry(u"s0") + 66] = 3; }, STG_E_DOCFILECORRUPT},
      {"root of another type", [](Image &m) { m.b[m.Entry(u"Root Entry") + 66] = 1; }, STG_E_DOCFILECORRUPT},
      {"two children of one name",
       [](Image &m) { m.b[m.Entry(u"s1") + 2] = '0'; },  // s1 becomes a second s0
       STG_E_DOCFILECORRUPT},
  };
  // Every case must be refused with its own error. No storage may be handed back, and the bytes
  // must be exactly those given, so a refused open never writes to the file.
  for (const Case &c : cases) {
    Image m = base;
    c.damage(m);
    auto bytes = std::make_shared<MemoryLockBytes>(m.b);
    std::shared_ptr<Storage> root;
    EXPECT_EQ(StgOpenStorageOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive, &root), c.want) << c.what;
    EXPECT_EQ(root, nullptr) << c.what;
    EXPECT_EQ(bytes->Bytes(), m.b) << c.what;
  }
}

TEST(CfbDamage, TableIndexLoopsAreFound) {
  // A 9 MiB stream needs more table sectors than the header lists itself, so the file gets exactly
  // one index sector, as the assertion checks.
  Image m = Image::Make(Tree{{"huge", Pattern(9 << 20, 5)}});
  ASSERT_EQ(m.Get(72), 1u);
  uint32_t difat = m.Get(68);
  m.Put(72, 2);  // claims a second index sector: the first one's link
  // The last 4 bytes of a 512-byte index sector link to the next one; pointing that link at itself
  // makes the index chain loop.
  m.Put(Image::Sector(difat) + 508, difat);
  // An index sector holds 127 entries besides its link, so the table count grows to match the
  // claimed second sector and only the loop betrays the damage.
  m.Put(44, m.Get(44) + 127);
  auto bytes = std::make_shared<MemoryLockBytes>(m.b);
  std::shared_ptr<Storage> root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(bytes, kStgmReadWrite, &root), STG_E_DOCFILECORRUPT);
  // Opening with a loop in the index refuses the file without touching its bytes.
  EXPECT_EQ(bytes->Bytes(), m.b);
}

TEST(CfbDamage, TolerableOddities) {
  // A torn last sector and garbage after the last sector do not matter;
  // the high half of a stream size in a 512-byte-sector file is ignored.
  const Image base = Image::Make(SampleTree());
  struct Case {
    const char *what;
    std::function<void(Image &)> change;
  } cases[] = {
      {"trailing garbage", [](Image &m) { m.b.insert(m.b.end(), 700, 0xAB); }},
      {"size high half", [](Image &m) { m.Put(m.Entry(u"s20000") + 124, 0x1234); }},
  };
  const Tree large{{"only", Pattern(5000, 1)}};
  Image m = Image::Make(large);
  ASSERT_EQ(m.Get(60), 0xFFFFFFFEu);
  // A file without small streams has no mini table; marking its start as free instead of as the
  // end of a chain must still read.
  m.Put(60, 0xFFFFFFFFu);  // no mini table, marked free
  EXPECT_EQ(DumpBytes(std::make_shared<MemoryLockBytes>(m.b)), large);
  // Each oddity must read back as the unchanged sample tree.
  for (const Case &c : cases) {
    Image m = base;
    c.change(m);
    EXPECT_EQ(DumpBytes(std::make_shared<MemoryLockBytes>(m.b)), SampleTree()) << c.what;
  }
}

}  // namespace
