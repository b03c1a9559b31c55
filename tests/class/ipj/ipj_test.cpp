// Coordinate systems as polygons carry them: the "IPJ" stream of a
// cleared system against the polygon writer (../ply/ply_stream.py), systems
// read from streams written back unchanged, damaged streams, copy and
// clear, and the identity transform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"

namespace {

// Value expected in every parameter of a cleared system's orientation, and passed through
// unchanged by the identity transform.
constexpr double kDummy = -1.0e32;
const std::string kDefined = R"({"op": "ipj", "ipj": {"name": "Test grid", "proj_type": 3}})";
// A null system is the writer's form of a cleared one.
const std::string kCleared = R"({"op": "ipj", "ipj": null})";

using CoordinateSystemTest = PolygonTest;

// The value is copied with memcpy, so any offset works whatever its alignment, and it is read in
// host byte order.
int32_t Int(const std::string &bytes, size_t at) {
  int32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
void SetInt(std::string &bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Block 1's body of a stream written with three blocks (at 64, after the
// stream and block headers).
std::string Block1(const std::string &stream) { return stream.substr(64, static_cast<size_t>(Int(stream, 36))); }

TEST_F(CoordinateSystemTest, ClearedSystemMatchesTheWriter) {
  std::vector<std::string> expected = Writer({kCleared});
  IPJ *ipj = hCreat_IPJ(ap_);
  ASSERT_NE(ipj, nullptr);
  std::string bytes = Serial(ipj);
  EXPECT_EQ(Hex(SameStamps(bytes)), Hex(expected[0]));
  // A 32-byte stream header, then three blocks, each with a 32-byte header: bodies of 560, 92 and
  // 64 bytes.
  EXPECT_EQ(bytes.size(), 32u + 32 + 560 + 32 + 92 + 32 + 64);
  EXPECT_EQ(eProjType_IPJ(ipj), 0);
  EXPECT_EQ(fHasWarp_IPJ(ipj), 0);
  IPJ_ORIENTATION orientation;
  // The 0x55 fill shows that every field the test checks was written by the call.
  std::memset(&orientation, 0x55, sizeof orientation);
  ASSERT_EQ(sGetOrientation_IPJ(ipj, &orientation), 0);
  EXPECT_EQ(orientation.type, 0);
  EXPECT_EQ(orientation.xo, 0.0);
  for (double p : orientation.parameters) EXPECT_EQ(p, kDummy);
  IPJ *back = ReadIPJ(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Hex(SameStamps(Serial(back))), Hex(expected[0]));
  // The system read back must also compare equal to the one that was written.
  EXPECT_EQ(fCompare_IPJ(ipj, back, 0), 1);
  Destr_IPJ(back);
  Destr_IPJ(ipj);
}

// A system survives a read and a write byte for byte, newer blocks and
// the tail after them included.
TEST_F(CoordinateSystemTest, SystemsReadAreWrittenBackUnchanged) {
  std::string defined = Writer({kDefined})[0];
  std::string newer = defined;
  // A fourth block, a 32-byte header, with the body "abc" and four more bytes after it.
  std::string fourth = std::string("\xFF\x00\xE1\x1E\x03\x00\x00\x00\x01\x00\x10\x00\x01\x00\x00\x00", 16) +
                       std::string(16, '\x03') + "abc" + "tail";
  newer += fourth;
  // The length at offset 4 counts the stream without its 32-byte header, so it grows by the whole
  // appended block.
  SetInt(newer, 4, Int(newer, 4) + static_cast<int32_t>(fourth.size()));
  for (const std::string &stream : {defined, newer}) {
    IPJ *ipj = ReadIPJ(stream);
    ASSERT_NE(ipj, nullptr);
    EXPECT_EQ(Hex(SameStamps(Serial(ipj))), Hex(stream));
    IPJ *copy = hCreat_IPJ(ap_);
    ASSERT_EQ(sCopy_IPJ(copy, ipj), 0);
    EXPECT_EQ(Hex(SameStamps(Serial(copy))), Hex(stream));
    // Cleared, it is the cleared system again.
    Clear_IPJ(copy);
    // Clearing a copy must also drop the appended block and tail.
    EXPECT_EQ(Hex(SameStamps(Serial(copy))), Hex(Write(kCleared)));
    Destr_IPJ(copy);
    Destr_IPJ(ipj);
  }
}

TEST_F(CoordinateSystemTest, DamagedStreamsAreRefused) {
  std::string defined = Write(kDefined);
  std::string body = Block1(defined);
  // Copies the stream with one 4-byte field overwritten.
  auto patched = [&](size_t at, int32_t value) {
    std::string out = defined;
    SetInt(out, at, value);
    return out;
  };
  // Block 2 cut to 10 bytes: the stream shrinks with it.
  std::string shortOrientation = defined.substr(0, 64 + 560 + 32) + defined.substr(64 + 560 + 32, 10);
  // Block 2's size field and the stream length must both match the cut, so it is the short body
  // that gets refused.
  SetInt(shortOrientation, 64 + 560 + 4, 10);
  SetInt(shortOrientation, 4, static_cast<int32_t>(shortOrientation.size()) - 32);
  std::string warped = body;
  // Sets a field of the main record to 1, but no warp streams follow.
  SetInt(warped, 12 + 72, 1);
  struct Case {
    const char *name;
    std::string stream;
  } cases[] = {
      {"version 2", patched(64 + 8, 2)},
      {"another type tag", patched(64 + 4, 0x594C5020)},
      {"main record cut short", body.substr(0, 300)},
      {"orientation cut short", shortOrientation},
      {"warp streams missing", warped},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    EXPECT_EQ(ReadIPJ(c.stream), nullptr);
    // For this case only the null result is checked.
    if (std::string(c.name) != "warp streams missing") {
      EXPECT_EQ(LastError(), 25301);
      EXPECT_EQ(LastParm("%1"), "IPJ");
      EXPECT_EQ(LastFunction(), "hCreatS_IPJ");
    }
  }
}

TEST_F(CoordinateSystemTest, HandleTestAndIdentityTransform) {
  IPJ *a = hCreat_IPJ(ap_);
  IPJ *b = hCreat_IPJ(ap_);
  EXPECT_EQ(fTestHandle_IPJ(a), 1);
  EXPECT_EQ(fTestHandle_IPJ(nullptr), 0);
  PLY *ply = hCreat_PLY(ap_);
  // A handle of another class is refused, just as null is.
  EXPECT_EQ(fTestHandle_IPJ(ply), 0);
  EXPECT_EQ(hGethAP_IPJ(a), ap_);
  PJ *pj = hCreatFromIPJ_PJ(ap_, a, b);
  ASSERT_NE(pj, nullptr);
  VV *x = From<double>(kDouble_GS, {1, 2, kDummy});
  VV *y = From<double>(kDouble_GS, {3, 4, 5});
  ASSERT_EQ(sConvertVV_PJ(pj, x, y), 0);
  // Between two cleared systems the transform leaves x and y alone, the dummy value included.
  EXPECT_EQ(Values<double>(x, kDouble_GS), (std::vector<double>{1, 2, kDummy}));
  EXPECT_EQ(Values<double>(y, kDouble_GS), (std::vector<double>{3, 4, 5}));
  Destr_VV(x);
  Destr_VV(y);
  Destr_PJ(pj);
  Destr_PLY(ply);
  Destr_IPJ(b);
  Destr_IPJ(a);
}

using CoordinateSystemDeathTest = CoordinateSystemTest;

TEST_F(CoordinateSystemDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    // The actions are lambdas without captures, so they convert to plain function pointers; the AP
    // is passed in.
    void (*action)(AP *);
  } cases[] = {
      {"null system", [](AP *) { eProjType_IPJ(nullptr); }},
      {"polygon as a system", [](AP *ap) { Clear_IPJ(reinterpret_cast<IPJ *>(hCreat_PLY(ap))); }},
      {"unequal vectors",
       [](AP *ap) {
         IPJ *ipj = hCreat_IPJ(ap);
         sConvertVV_PJ(hCreatFromIPJ_PJ(ap, ipj, ipj), hCreat_VV(ap, kDouble_GS, 2), hCreat_VV(ap, kDouble_GS, 3));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EXIT runs each action in a child process; the empty pattern accepts any output.
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
