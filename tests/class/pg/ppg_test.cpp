// The pointer pager's window and its locks, and the z-lookup pager's
// interpolation, edges, dummies and recorded cell, against
// scipy.ndimage.map_coordinates(order=1) inside the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "gs/gs_types.h"
#include "pg_fixture.h"

namespace {

TEST_F(PagerTest, ThePointerPagerKeepsOneBlockAsItsWindow) {
  PG *pager = Pager(1, 100, 100, kUChar_GS, 0);
  ASSERT_NE(pager, nullptr);
  HookRecorder recorder;
  recorder.Attach(pager);
  PPG *ppg = hCreat_PPG(pager, 1);
  ASSERT_NE(ppg, nullptr);
  // Empty window: the first access takes the slow path and locks.
  EXPECT_EQ(ppg->windowLastColumn, -1);
  unsigned char *a = static_cast<unsigned char *>(pPtr_PPG(ppg, 0, 0));
  ASSERT_NE(a, nullptr);
  unsigned char *b = static_cast<unsigned char *>(pPtr_PPG(ppg, 0, 1));
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(recorder.Count('L'), 1);
  EXPECT_EQ(recorder.Count('U'), 0);
  EXPECT_EQ(ppg->windowLastColumn, 63);
  EXPECT_EQ(ppg->windowLastRow, 63);
  EXPECT_EQ(static_cast<unsigned char *>(pPtr_PPG(ppg, 2, 3)), a + 2 * 64 + 3);
  // The next block along the row: locked first, then the old one let go
  // with the creator's write flag.
  recorder.events.clear();
  ASSERT_NE(pPtr_PPG(ppg, 0, 64), nullptr);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[0].kind, 'L');
  EXPECT_EQ(recorder.events[0].block, 1);
  EXPECT_EQ(recorder.events[1], (HookEvent{'U', pager->blobTable[0], 0, 1}));
  EXPECT_EQ(ppg->windowFirstColumn, 64);
  // The slow access runs even inside the window.
  recorder.events.clear();
  ASSERT_NE(pPtrSlow_PPG(ppg, 0, 0, 65), nullptr);
  EXPECT_EQ(recorder.Count('L'), 1);
  EXPECT_EQ(recorder.Count('U'), 1);
  // Outside the pager: 21201, null, window and lock kept.
  for (auto [slice, row, column] : {std::tuple{0, 0, 100}, std::tuple{0, -1, 5}, std::tuple{1, 0, 0}}) {
    recorder.events.clear();
    ClearErr_AP(ap_);
    EXPECT_EQ(pPtrSlow_PPG(ppg, slice, row, column), nullptr);
    EXPECT_EQ(LastError(), 21201);
    EXPECT_EQ(LastFunction(), "pPtrSlow_PPG");
    EXPECT_EQ(LastParm("%1"), std::to_string(column));
    EXPECT_EQ(LastParm("%2"), std::to_string(row));
    EXPECT_EQ(LastParm("%3"), std::to_string(slice));
    EXPECT_EQ(LastParm("%4"), "100");
    EXPECT_EQ(LastParm("%6"), "1");
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(ppg->windowFirstColumn, 64);
  }
  // A negative row through the inline access reaches the same check.
  ClearErr_AP(ap_);
  EXPECT_EQ(pPtr_PPG(ppg, -1, 70), nullptr);
  EXPECT_EQ(LastError(), 21201);
  ClearErr_AP(ap_);
  // Inside the window but beyond the last column: not detected inline.
  EXPECT_NE(pPtr_PPG(ppg, 0, 127), nullptr);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  // A lock the hook refuses: null, the window and the old lock stay.
  recorder.events.clear();
  recorder.locksLeft = 0;
  EXPECT_EQ(pPtr_PPG(ppg, 70, 0), nullptr);
  EXPECT_EQ(ppg->windowFirstColumn, 64);
  EXPECT_EQ(ppg->windowFirstRow, 0);
  EXPECT_TRUE(recorder.events.empty());
  recorder.locksLeft = -1;
  // Destruction releases the one lock with the write flag.
  recorder.events.clear();
  Destr_PPG(ppg);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].kind, 'U');
  EXPECT_EQ(recorder.events[0].modified, 1);
  // A pointer pager that was never used unlocks nothing.
  recorder.events.clear();
  PPG *idle = hCreat_PPG(pager, 0);
  ASSERT_NE(idle, nullptr);
  Destr_PPG(idle);
  EXPECT_TRUE(recorder.events.empty());
  // A read-only pointer pager unlocks with 0.
  PPG *reader = hCreat_PPG(pager, 0);
  ASSERT_NE(pPtr_PPG(reader, 5, 5), nullptr);
  recorder.events.clear();
  Destr_PPG(reader);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].modified, 0);
  Destr_PG(pager);
}

TEST_F(PagerTest, ThePointerPagerAddresses3DElements) {
  PG *pager = Pager(25, 21, 23, kFloat_GS);
  ASSERT_NE(pager, nullptr);
  PPG *ppg = hCreat_PPG(pager, 1);
  for (int32_t z = 0; z < 25; ++z)
    for (int32_t y = 0; y < 21; ++y)
      for (int32_t x = 0; x < 23; ++x) {
        auto *p = static_cast<float *>(pPtrSlow_PPG(ppg, z, y, x));
        ASSERT_NE(p, nullptr);
        *p = static_cast<float>(z * 10000 + y * 100 + x);
      }
  // A window left on another slice is no answer for slice 0.
  for (int32_t y = 0; y < 21; y += 5)
    for (int32_t x = 0; x < 23; x += 4) {
      ASSERT_NE(pPtrSlow_PPG(ppg, 24, y, x), nullptr);
      ASSERT_EQ(*static_cast<float *>(pPtr_PPG(ppg, y, x)), static_cast<float>(y * 100 + x));
    }
  PPG *other = hCreat_PPG(pager, 0);
  for (int32_t z = 0; z < 25; z += 3)
    for (int32_t y = 0; y < 21; y += 2)
      for (int32_t x = 0; x < 23; ++x)
        ASSERT_EQ(*static_cast<float *>(pPtrSlow_PPG(other, z, y, x)), static_cast<float>(z * 10000 + y * 100 + x));
  Destr_PPG(other);
  Destr_PPG(ppg);
  Destr_PG(pager);
}

// A Double grid of rows x columns with z = f(row, column).
PG *Grid(PagerTest *, AP *ap, int32_t rows, int32_t columns, GS_TYPE type, double (*f)(int32_t, int32_t)) {
  PG *pager = hCreat_PG(ap, 1, rows, columns, type, 1);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x) {
      unsigned char element[8];
      double v = f(y, x);
      switch (type) {
        case kDouble_GS: std::memcpy(element, &v, 8); break;
        case kFloat_GS: {
          float w = static_cast<float>(v);
          std::memcpy(element, &w, 4);
          break;
        }
        default: {
          int16_t s = v == kDummyZ_PG ? int16_t{-32767} : static_cast<int16_t>(v);
          std::memcpy(element, &s, 2);
        }
      }
      PutE_PG(pager, y, x, element);
    }
  return pager;
}

TEST_F(PagerTest, TheZLookupAtNodesEdgesAndDummies) {
  // z = 10 * row + column, with a dummy at (row 2, column 2).
  auto f = [](int32_t y, int32_t x) { return y == 2 && x == 2 ? kDummyZ_PG : 10.0 * y + x; };
  for (GS_TYPE type : {kDouble_GS, kShort_GS}) {
    SCOPED_TRACE(type);
    PG *pager = Grid(this, ap_, 5, 4, type, f);
    if (type == kShort_GS) {
      int16_t dummy = -32767;
      ASSERT_EQ(PutE_PG(pager, 2, 2, &dummy), 0);
    }
    ZPG *zpg = hCreat_ZPG(pager);
    ASSERT_NE(zpg, nullptr);
    struct Case {
      double x, y, want;
      const char *what;
    } cases[] = {
        {1.0, 1.0, 11.0, "node"},
        {1.0005, 1.0002, 11.0, "near a node: its value"},
        {1.0, 2.0, 21.0, "node beside the dummy"},
        {2.0, 2.0, kDummyZ_PG, "the dummy node"},
        {0.5, 0.5, 5.5, "inside the first cell"},
        {3.5, 1.5, 18.0, "last column + 0.5: that column along x"},
        {3.0 + 0.25, 4.5, 43.0, "last column and last row"},
        {4.0, 1.0, kDummyZ_PG, "x = columns"},
        {-0.5, 0.5, 4.5, "extrapolated from the first cell"},
        {-1.5, 0.5, kDummyZ_PG, "x = -1.5"},
        {0.5, -1.5, kDummyZ_PG, "y = -1.5"},
        {1.5, 1.5, kDummyZ_PG, "cell with a dummy corner"},
        {1.5, 2.5, kDummyZ_PG, "another cell with a dummy corner"},
        {0.5, 1.5, 15.5, "beside it"},
        {kDummyZ_PG, 1.0, kDummyZ_PG, "dummy x"},
        {1.0, kDummyZ_PG, kDummyZ_PG, "dummy y"},
        {std::nan(""), 1.0, kDummyZ_PG, "not a number"},
        {1e300, 1.0, kDummyZ_PG, "far away"},
    };
    for (const Case &c : cases) {
      EXPECT_DOUBLE_EQ(dSlowGetZ_ZPG(zpg, c.x, c.y), c.want) << c.what;
      EXPECT_DOUBLE_EQ(dGetZ_ZPG(zpg, c.x, c.y), c.want) << c.what << " (inline)";
    }
    Destr_ZPG(zpg);
    Destr_PG(pager);
  }
}

TEST_F(PagerTest, TheZLookupRecordsItsCell) {
  auto f = [](int32_t y, int32_t x) { return y == 2 && x == 2 ? kDummyZ_PG : 10.0 * y + x; };
  PG *pager = Grid(this, ap_, 5, 4, kDouble_GS, f);
  ZPG *zpg = hCreat_ZPG(pager);
  EXPECT_EQ(zpg->cellRecorded, 0);
  // A node records nothing.
  EXPECT_EQ(dGetZ_ZPG(zpg, 1.0, 1.0), 11.0);
  EXPECT_EQ(zpg->cellRecorded, 0);
  EXPECT_DOUBLE_EQ(dGetZ_ZPG(zpg, 0.25, 0.75), 7.75);
  EXPECT_EQ(zpg->cellRecorded, 1);
  EXPECT_EQ(zpg->cellColumn, 0.0);
  EXPECT_EQ(zpg->cellRow, 0.0);
  // Further positions in the cell are answered from the record: no element
  // is read: the grid's values are changed under it to prove it.
  double changed = 1000.0;
  ASSERT_EQ(PutE_PG(pager, 0, 0, &changed), 0);
  EXPECT_DOUBLE_EQ(dGetZ_ZPG(zpg, 0.5, 0.5), 5.5);
  EXPECT_DOUBLE_EQ(dSlowGetZ_ZPG(zpg, 0.5, 0.5), (1000.0 + 1 + 10 + 11) / 4 + (5.5 - 5.5));
  double back = 0.0;
  ASSERT_EQ(PutE_PG(pager, 0, 0, &back), 0);
  // A cell with a dummy corner is recorded as such: dummy from both paths.
  EXPECT_EQ(dGetZ_ZPG(zpg, 1.5, 1.5), kDummyZ_PG);
  EXPECT_EQ(zpg->cellHasDummy, 1);
  EXPECT_EQ(dGetZ_ZPG(zpg, 1.9, 1.1), kDummyZ_PG);
  // The cell recorded before it is read again, with its proper value.
  EXPECT_DOUBLE_EQ(dGetZ_ZPG(zpg, 0.5, 0.5), 5.5);
  EXPECT_EQ(zpg->cellHasDummy, 0);
  Destr_ZPG(zpg);
  Destr_PG(pager);
}

TEST_F(PagerTest, TheZLookupEqualsScipyInsideTheGrid) {
  constexpr int32_t kRows = 150, kColumns = 170;
  std::mt19937_64 random(7211);
  std::uniform_real_distribution<double> value(-5000.0, 5000.0);
  std::vector<double> grid(static_cast<size_t>(kRows) * kColumns);
  for (double &v : grid) v = value(random);
  PG *pager = hCreat_PG(ap_, 1, kRows, kColumns, kDouble_GS, 0);
  ASSERT_NE(pager, nullptr);
  for (int32_t y = 0; y < kRows; ++y)
    for (int32_t x = 0; x < kColumns; ++x) ASSERT_EQ(PutE_PG(pager, y, x, &grid[static_cast<size_t>(y) * kColumns + x]), 0);
  // 10^4 interior points, in runs along lines as geoid users ask them.
  std::vector<double> points;
  std::uniform_real_distribution<double> column(0.0, kColumns - 1.0), row(0.0, kRows - 1.0), step(-0.3, 0.3);
  while (points.size() < 20000) {
    double x = column(random), y = row(random);
    for (int i = 0; i < 10 && points.size() < 20000; ++i) {
      // Within a thousandth of a node the node's own value is answered.
      bool nearNode = x - std::trunc(x) < 0.001 && y - std::trunc(y) < 0.001;
      if (!nearNode) {
        points.push_back(x);
        points.push_back(y);
      }
      x = std::clamp(x + step(random), 0.0, kColumns - 1.0001);
      y = std::clamp(y + step(random), 0.0, kRows - 1.0001);
    }
  }
  WriteFile(Path("grid.bin"), std::string(reinterpret_cast<const char *>(grid.data()), grid.size() * 8));
  WriteFile(Path("points.bin"), std::string(reinterpret_cast<const char *>(points.data()), points.size() * 8));
  std::string out = Python(
      "import sys, numpy as np\nfrom scipy import ndimage\n"
      "g = np.fromfile(sys.argv[1], dtype='<f8').reshape(" + std::to_string(kRows) + ", " + std::to_string(kColumns) + ")\n"
      "p = np.fromfile(sys.argv[2], dtype='<f8').reshape(-1, 2)\n"
      "z = ndimage.map_coordinates(g, [p[:, 1], p[:, 0]], order=1, mode='nearest')\n"
      "sys.stdout.buffer.write(z.astype('<f8').tobytes())\n",
      "'" + Path("grid.bin") + "' '" + Path("points.bin") + "'");
  ASSERT_EQ(out.size(), points.size() / 2 * 8);
  std::vector<double> want(points.size() / 2);
  std::memcpy(want.data(), out.data(), out.size());
  ZPG *zpg = hCreat_ZPG(pager);
  int32_t bad = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    double got = dGetZ_ZPG(zpg, points[2 * i], points[2 * i + 1]);
    // Relative to the grid's values, which reach 5000.
    double scale = std::max(5000.0, std::fabs(want[i]));
    if (std::fabs(got - want[i]) > 1e-12 * scale && ++bad < 5)
      ADD_FAILURE() << "point " << i << " (" << points[2 * i] << ", " << points[2 * i + 1] << "): " << got << " vs "
                    << want[i];
  }
  EXPECT_EQ(bad, 0);
  Destr_ZPG(zpg);
  Destr_PG(pager);
}

TEST_F(PagerTest, PointerAndZLookupPreconditions) {
  EXPECT_EXIT(hCreat_PPG(nullptr, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(hCreat_ZPG(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(pPtrSlow_PPG(nullptr, 0, 0, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(dSlowGetZ_ZPG(nullptr, 0, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Destr_PPG(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Destr_ZPG(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
