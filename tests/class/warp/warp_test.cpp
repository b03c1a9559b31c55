// Warps: the handle and its creators, clearing, control points, the
// checksum against zlib, comparison and the XML item.
#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>
#include <string>

#include "warp_fixture.h"
#include "xml/xml.h"

namespace {

using namespace warp_test;

// Four control points at the corners of a unit square, each mapped onto a rectangle 2 wide and 3
// high at (10, 10). The tests fit warps from its leading entries and then compare the stored
// points byte for byte.
const std::vector<WARP_POINT> kSquare = {{0, 0, 10, 10}, {1, 0, 12, 10}, {1, 1, 12, 13}, {0, 1, 10, 13}};

// A plain warp starts as NONE with no points and every coefficient double set to the dummy. The
// matrix creator copies the matrix and sets the normalized 3D transform. The log creator stores
// its x and y flags in Xi[0] and Yi[0], with limits of plus and minus 32.
TEST_F(WarpTest, EmptyMatrixAndLogCreators) {
  WARP *warp = hCreatWARP(ap_);
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(eType_WARP(warp), warp_type::NONE);
  EXPECT_EQ(lPoints_WARP(warp), 0);
  // Streaming i names the failing slot of the double view when a check fails.
  for (int i = 0; i < kCoefficientDoubles_WARP; ++i) EXPECT_EQ(Doubles(warp)[i], kDummy) << i;
  EXPECT_TRUE(sIsEmpty_MATRIX(&warp->record.Matrix));
  EXPECT_EQ(warp->matrixTransform, nullptr);
  Destr_WARP(warp);

  MATRIX m;
  SetScale_MATRIX(&m, 2, 3, 4);
  warp = hCreatMatrix_WARP(ap_, &m);
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(eType_WARP(warp), warp_type::MATRIX);
  // memcmp checks that the matrix is copied bit for bit, not just close in value.
  EXPECT_EQ(std::memcmp(&warp->record.Matrix, &m, sizeof m), 0);
  EXPECT_EQ(warp->matrixTransform, &_3D_3D_NORM_MATRIX);
  EXPECT_EQ(lPoints_WARP(warp), 0);
  Destr_WARP(warp);

  warp = hCreatLog_WARP(ap_, 1, 0);
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(eType_WARP(warp), warp_type::LOG);
  EXPECT_EQ(warp->record.Xi[0], 1.0);
  EXPECT_EQ(warp->record.Yi[0], 0.0);
  EXPECT_EQ(warp->logUpper, 32.0);
  EXPECT_EQ(warp->logLower, -32.0);
  // Clearing keeps the log limits.
  ClearWARP(warp);
  EXPECT_EQ(eType_WARP(warp), warp_type::NONE);
  // Clearing sets the record back to dummies, so the log x flag is lost.
  EXPECT_EQ(warp->record.Xi[0], kDummy);
  EXPECT_EQ(warp->logUpper, 32.0);
  EXPECT_EQ(warp->logLower, -32.0);
  Destr_WARP(warp);
}

// For each fitted type, sGet_WARP returns the type and at most capacity control points, in fit
// order. Capacity zero is passed with a null buffer.
TEST_F(WarpTest, ControlPointsComeBackUpToTheCapacity) {
  struct Case {
    int32_t type;
    int32_t points;
  };
  // The second field is the point count that the fitted warp must report.
  const Case cases[] = {{warp_type::TRANS1, 1}, {warp_type::TRANS2, 2}, {warp_type::TRANS3, 3}, {warp_type::QUAD, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    WARP *warp = Fit(c.type, kSquare);
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(lPoints_WARP(warp), c.points);
    for (int32_t capacity : {0, 1, 4, 9}) {
      WARP_POINT got[9];
      // The fill byte shows whether the slot after the last copied point was written. Example:
      // TRANS2 with capacity 4 gives count 2, so got[2] must still start with the fill byte.
      std::memset(got, 0x5A, sizeof got);
      // Out-of-range start values make the checks fail if the call leaves type or count unset.
      int32_t type = 99, count = -1;
      ASSERT_EQ(sGet_WARP(warp, &type, &count, capacity ? got : nullptr, capacity), 0);
      EXPECT_EQ(type, c.type);
      // Worked: QUAD with capacity 1 gives count 1, and with capacity 9 gives 4.
      EXPECT_EQ(count, std::min(capacity, c.points));
      for (int32_t k = 0; k < count; ++k) EXPECT_EQ(std::memcmp(&got[k], &kSquare[k], sizeof got[k]), 0) << k;
      if (count < 9) {
        EXPECT_EQ(reinterpret_cast<unsigned char *>(&got[count])[0], 0x5A);
      }
    }
    Destr_WARP(warp);
  }
  WARP *warp = hCreatWARP(ap_);
  int32_t type, count;
  WARP_POINT one;
  // A negative capacity breaks a precondition, so the process ends with exit code 1 and the
  // assertion text.
  EXPECT_EXIT(sGet_WARP(warp, &type, &count, &one, -1), testing::ExitedWithCode(1), "Assertion Failed");
  Destr_WARP(warp);
}

// The checksum without its inversions is zlib's CRC-32 of the type's
// little-endian bytes and, for every type but NONE, the record.
TEST_F(WarpTest, ChecksumIsZlibsCrcOfTypeAndRecord) {
  MATRIX m;
  SetRotation_MATRIX(&m, 10, 20, 30);
  // One warp from each creator: NONE, a rotation matrix, a log warp with the y flag, and four
  // fitted types.
  std::vector<WARP *> warps = {hCreatWARP(ap_), hCreatMatrix_WARP(ap_, &m), hCreatLog_WARP(ap_, 0, 1),
                               Fit(warp_type::TRANS1, kSquare), Fit(warp_type::TRANS2, kSquare),
                               Fit(warp_type::TRANS3, kSquare), Fit(warp_type::QUAD, kSquare)};
  for (WARP *warp : warps) {
    ASSERT_NE(warp, nullptr);
    SCOPED_TRACE(testing::Message() << "type " << warp->Type);
    // Four type bytes followed by 560 bytes of the record, which is the span the checksum is
    // compared over.
    unsigned char bytes[4 + 560];
    const uint32_t type = static_cast<uint32_t>(warp->Type);
    // The bytes are written out least significant first, so the expected CRC does not depend on
    // the host's byte order.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(type >> (8 * i));
    std::memcpy(bytes + 4, &warp->record, 560);
    // A NONE warp is hashed over its type bytes only.
    uInt length = warp->Type == warp_type::NONE ? 4 : sizeof bytes;
    uLong want = crc32(crc32(0L, Z_NULL, 0), bytes, length);
    // ulCRC_WARP takes and returns the running value inverted. So starting from all ones and
    // inverting the result gives zlib's CRC started from zero.
    EXPECT_EQ(~ulCRC_WARP(warp, 0xFFFFFFFFu), want);
    // Continued from another start value, as the coordinate system does.
    uLong prefix = crc32(0L, reinterpret_cast<const Bytef *>("IPJ"), 3);
    // Passing in the inverted CRC of a three-byte prefix continues it, which matches zlib's crc32
    // resumed from the prefix value.
    EXPECT_EQ(~ulCRC_WARP(warp, ~static_cast<uint32_t>(prefix)), crc32(prefix, bytes, length));
  }
  for (WARP *warp : warps) Destr_WARP(warp);
}

// fCompare_WARP returns 1 when the warps are equal and 0 when they are not.
TEST_F(WarpTest, ComparisonByTypeAndSignificantDigits) {
  WARP *a = Fit(warp_type::TRANS3, kSquare);
  WARP *b = Fit(warp_type::TRANS3, kSquare);
  ASSERT_TRUE(a && b);
  // Two fits of the same points compare equal.
  EXPECT_EQ(fCompare_WARP(a, b, 0), 1);
  // A change in the 12th significant digit of one matrix element.
  b->record.Matrix.m[2][1] = 1e-30;
  EXPECT_EQ(fCompare_WARP(a, b, 0), 0);
  b->record.Matrix.m[2][1] = 0;
  const double kept = b->record.Ycoef[2];
  // Worked: a relative change of 3e-12 is found at digit count 0 and when comparing 13 digits. It
  // is ignored when comparing 10 digits.
  b->record.Ycoef[2] = kept * (1 + 3e-12);
  EXPECT_EQ(fCompare_WARP(a, b, 0), 0);
  EXPECT_EQ(fCompare_WARP(a, b, 13), 0);
  EXPECT_EQ(fCompare_WARP(a, b, 10), 1);
  b->record.Ycoef[2] = kept;
  // Dummies are equal to dummies, at any digit count.
  EXPECT_EQ(a->record.Ai[3], kDummy);
  EXPECT_EQ(fCompare_WARP(a, b, 7), 1);
  // Another type never compares equal, even with the same record.
  b->Type = warp_type::TRANS2;
  EXPECT_EQ(fCompare_WARP(a, b, 0), 0);
  b->Type = warp_type::TRANS3;
  // A copy compares equal.
  WARP *c = hCreatWARP(ap_);
  // sCopy_WARP returns 0 and fills the plain warp from a.
  ASSERT_EQ(sCopy_WARP(c, a), 0);
  EXPECT_EQ(fCompare_WARP(a, c, 0), 1);
  Destr_WARP(a);
  Destr_WARP(b);
  Destr_WARP(c);
}

// The item writes a WARP element holding a Type entry, then twelve DoubleArray items in record
// order and a D4MATRIX, each of them once.
TEST_F(WarpTest, XmlItemListsEachArrayOnceInOrder) {
  WARP *warp = Fit(warp_type::QUAD, kSquare);
  ASSERT_NE(warp, nullptr);
  std::string path = Path("warp.xml");
  XML *xml = hCreatFile_XML(ap_, path.c_str(), 1);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(sWriteItemWARP_XML(xml, "Warp", warp), 0);
  Destr_XML(xml);
  Destr_WARP(warp);
  std::string text = ReadFile(path);
  // Captures the tag, then an optional name attribute and an optional type attribute, in that
  // order of attributes.
  std::regex names(R"re(<(\w+)(?: name="(\w+)")?(?: type="(\w+)")?)re");
  std::string order;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), names); it != std::sregex_iterator(); ++it) {
    // Value elements are counted separately below, so they are left out of the order string.
    if ((*it)[1] == "Value") continue;
    // Example: <Item name="Xcoef" type="DoubleArray"> is recorded as "Xcoef:DoubleArray", and an
    // untyped <Type> is recorded as "Type".
    order += (*it)[2].matched ? std::string((*it)[2]) : std::string((*it)[1]);
    if ((*it)[3].matched) order += ":" + std::string((*it)[3]);
    order += " ";
  }
  EXPECT_EQ(order,
            "Warp:WARP WARP Type Xcoef:DoubleArray Ycoef:DoubleArray Xi:DoubleArray Yi:DoubleArray Xo:DoubleArray "
            "Yo:DoubleArray Ai:DoubleArray Bi:DoubleArray Ci:DoubleArray Ao:DoubleArray Bo:DoubleArray "
            "Co:DoubleArray ABi:DoubleArray ABo:DoubleArray Matrix:D4MATRIX ")
      << text;
  EXPECT_NE(text.find(R"(<Item name="Warp" type="WARP">)"), std::string::npos) << text;
  EXPECT_NE(text.find("</WARP>"), std::string::npos);
  // 3 + 3 + 12 * 4 values of the arrays and 16 of the matrix.
  size_t values = 0;
  // Each search starts one past the last hit, so every "<Value" is counted exactly once.
  for (size_t at = text.find("<Value"); at != std::string::npos; at = text.find("<Value", at + 1)) ++values;
  EXPECT_EQ(values, 3u + 3u + 48u + 16u);
}

// Every broken precondition is run in a death-test child, which ends with exit code 1 and the
// assertion text.
TEST_F(WarpTest, BrokenPreconditionsAreFatal) {
  EXPECT_EXIT(hCreatWARP(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(eType_WARP(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  // A zero-filled buffer that was never created as a warp must be refused as one.
  std::array<uint64_t, 128> stranger{};
  EXPECT_EXIT(lPoints_WARP(reinterpret_cast<WARP *>(stranger.data())), testing::ExitedWithCode(1),
              "Assertion Failed");
  // LOG warps cannot be built from control points, and a point type with a null point array is
  // refused.
  EXPECT_EXIT(hCreat_WARP(ap_, warp_type::LOG, 1, kSquare.data()), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(hCreat_WARP(ap_, warp_type::TRANS1, 1, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  WARP *warp = hCreatWARP(ap_);
  double x = 1, y = 2;
  // A null z pointer is refused even though x and y are given.
  EXPECT_EXIT(sConvertXYZ_WARP(warp, &x, &y, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  Destr_WARP(warp);
}

}  // namespace
