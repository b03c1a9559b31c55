/*
 * Pins the 32-bit tags that mark handle types. MakeTag_SYS packs four characters at compile time,
 * and each kTag_ constant from the module headers must equal the number recorded for it here.
 * HasTag_SYS and AssertTag_SYS compare a handle's tag with an expected value. A failed assertion
 * ends the process with exit code 1 and a message that points back to the calling line.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "ap/ap.h"
#include "bfb/bfb.h"
#include "cache/cache.h"
#include "cl/cl.h"
#include "dict/dict.h"
#include "enum/enum.h"
#include "handle_tag.h"
#include "hpool/hpool.h"
#include "http/http.h"
#include "ini/ini.h"
#include "iob/iob.h"
#include "lobj/lobj.h"
#include "lsrv/lsrv.h"
#include "lst/lst.h"
#include "ma/ma.h"
#include "meta/meta.h"
#include "mm/mm.h"
#include "mp/mp.h"
#include "mps/mps.h"
#include "platform_fixture.h"
#include "prog/prog.h"
#include "ra/ra.h"
#include "sbf/olesbf_local.h"
#include "sbf/sbf.h"
#include "sel/sel.h"
#include "sr/sr.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "wa/wa.h"
#include "xml/xml.h"
#include "zov3d/zov3d.h"

namespace {

// Memory order: the first character is the lowest byte.
static_assert(MakeTag_SYS("AP  ") == 0x20205041);
static_assert(MakeTag_SYS("META") == 0x4154454D);
// Bytes 0xff and 0x80 keep their own positions, so a signed char is not sign-extended into the
// higher bytes.
static_assert(MakeTag_SYS("\xff\x01\x02\x80") == 0x800201FF);

// Tags are written to files and fixed by the platform: their values never
// change, whichever way a constant is spelled.
TEST(HandleTagTest, TagsKeepTheirRecordedValues) {
  struct Recorded {
    const char *name;
    uint32_t tag;
    uint32_t value;
  };
  const Recorded recorded[] = {
      {"AP", kTag_AP, 0x20205041},         {"BFB", kTag_BFB, 0x20424642},
      {"CACHE", kTag_CACHE, 0x48434143},   {"CL", kTag_CL, 0x434C2020},
      {"DICT", kTag_DICT, 0x54434944},     {"ENUM", kTag_ENUM, 0xABE21F34},
      {"HPOOL", kTag_HPOOL, 0x48504F4F},   {"HTTP", kTag_HTTP, 0x48545450},
      {"INI", kTag_INI, 0x494C4920},       {"IOB", kTag_IOB, 0x20424F49},
      {"LOBJ", kTag_LOBJ, 0x4A424F4C},     {"LSRV", kTag_LSRV, 0x5652534C},
      {"LST", kTag_LST, 0x234532FF},       {"MA", kTag_MA, 0x4D412020},
      {"META", kTag_META, 0x4D455441},     {"MM", kTag_MM, 0x4D532020},
      {"MP", kTag_MP, 0x4D502020},         {"MPS", kTag_MPS, 0x4D4F5320},
      {"PROG", kTag_PROG, 0xAECFDDAA},     {"PROGSERVER", kTag_PROGSERVER, 0xAECFDDAB},
      {"RA", kTag_RA, 0x20204152},         {"SBF", kTag_SBF, 0x20464253},
      {"LOCKBYTES_SBF", kTag_LOCKBYTES_SBF, 0x6662736C},
      {"OLESBF", kTag_OLESBF, 0x65464253}, {"SELSRV", kTag_SELSRV, 0x56454C56},
      {"SR", kTag_SR, 0x01020304},         {"VV", kTag_VV, 0x20205656},
      {"VVV", kTag_VVV, 0x56565620},       {"WA", kTag_WA, 0x20204157},
      {"XML", kTag_XML, 0x204C4D58},       {"ZOV3DSVR", kTag_ZOV3DSVR, 0x33445A53},
  };
  // Each mismatch is reported with the constant's name, because the values are compared as
  // numbers, not as spellings.
  for (const Recorded &r : recorded) EXPECT_EQ(r.tag, r.value) << r.name;
}

struct Handle {
  uint32_t tag;
};
constexpr uint32_t kTag_TEST = MakeTag_SYS("TEST");

TEST(HandleTagTest, HasTagNeedsAHandleWithThatTag) {
  // other differs from the expected tag only in its last character, and cleared has tag 0; neither
  // passes.
  const Handle right{kTag_TEST}, other{MakeTag_SYS("TESU")}, cleared{0};
  EXPECT_TRUE(HasTag_SYS(&right, kTag_TEST));
  EXPECT_FALSE(HasTag_SYS(&other, kTag_TEST));
  EXPECT_FALSE(HasTag_SYS(&cleared, kTag_TEST));
  // A null pointer gives false instead of being dereferenced.
  EXPECT_FALSE(HasTag_SYS(static_cast<const Handle *>(nullptr), kTag_TEST));
}

using HandleTagDeathTest = PlatformTest;

// A failed check is an assertion that names the line of the check.
TEST_F(HandleTagDeathTest, FailedCheckIsAnAssertionAtTheCallersLine) {
  struct Case {
    const char *name;
    const Handle *handle;
  };
  static const Handle cleared{0};
  const Case cases[] = {{"null", nullptr}, {"cleared tag", &cleared}};
  // The pattern requires "Assertion Failed", a blank line, then this test file's name and a number
  // in braces, which shows the location is the caller's and not the header's.
  for (const Case &c : cases)
    EXPECT_EXIT(AssertTag_SYS(c.handle, kTag_TEST), testing::ExitedWithCode(1),
                "Assertion Failed\n\n.*handle_tag_test\\.cpp \\{[0-9]+\\}")
        << c.name;
  const Handle right{kTag_TEST};
  // A matching tag returns normally.
  AssertTag_SYS(&right, kTag_TEST);
}

}  // namespace
