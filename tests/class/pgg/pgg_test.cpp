// The paged grid window reader: windows at the grid's edges, far outside
// it and across block boundaries, for every element type, against the
// grid's values and the type's dummy; a 3-D pager reads slice 0; a refused
// lock reads as dummies; the fatal preconditions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../pg/pg_fixture.h"
#include "gs/gs_types.h"
#include "pgg/pgg.h"

namespace {

// Fixture helpers: Random fills a pager with seeded bytes and keeps slice 0; Expected rebuilds,
// cell by cell, the window the reader should produce.
class WindowReaderTest : public PagerTest {
protected:
  // A pager of rows x columns random bytes for the element type (each
  // element's bytes drawn alike, so dummies and NaNs occur too), slice 0
  // recorded in values; further slices get other values.
  PG *Random(int32_t slices, int32_t rows, int32_t columns, GS_TYPE type, std::vector<unsigned char> *values) {
    PG *pager = Pager(slices, rows, columns, type);
    const int32_t size = lElementSize_GS(type);
    // The seed mixes rows, columns and type, so each case is repeatable but different: 20 rows, 30
    // columns, type 0 give 20*7919 + 30*31 = 159310.
    std::mt19937 random(static_cast<uint32_t>(rows * 7919 + columns * 31 + type));
    VV *line = Vector(type, columns);
    std::vector<unsigned char> row(static_cast<size_t>(columns) * size);
    for (int32_t z = 0; z < slices; ++z)
      for (int32_t y = 0; y < rows; ++y) {
        // Bytes are drawn one by one, so float and double rows can hold NaNs; the tests compare
        // whole byte vectors, so NaN != NaN never matters.
        for (auto &b : row) b = static_cast<unsigned char>(random());
        // Every 13th element a dummy, so that stored dummies pass unchanged.
        for (int32_t x = (y % 13); x < columns; x += 13) Dummy_GS(row.data() + static_cast<size_t>(x) * size, type);
        EXPECT_EQ(Setr_VV(line, 0, columns, row.data(), type), 0);
        EXPECT_EQ(sWriteZY3_PG(pager, z, y, 0, columns, line), 0);
        // Only slice 0 is kept, row after row, so cell (x, y) starts at byte (y * columns + x) *
        // size.
        if (z == 0) values->insert(values->end(), row.begin(), row.end());
      }
    Destr_VV(line);
    return pager;
  }

  // The window as the grid and the dummy give it.
  static std::vector<unsigned char> Expected(const PG *pager, const std::vector<unsigned char> &values, int32_t x0,
                                             int32_t y0, int32_t columns, int32_t rows) {
    const int32_t size = pager->elementSize;
    std::vector<unsigned char> out(static_cast<size_t>(columns) * rows * size);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        unsigned char *to = out.data() + (static_cast<size_t>(r) * columns + c) * size;
        // The sums are taken in 64 bits because offsets reach the int32 limits: x0 = INT32_MAX - 2
        // plus c = 7 gives 2147483652, which is still compared correctly and becomes a dummy.
        const int64_t y = int64_t{y0} + r, x = int64_t{x0} + c;
        if (y >= 0 && y < pager->rows && x >= 0 && x < pager->columns)
          std::memcpy(to, values.data() + (static_cast<size_t>(y) * pager->columns + x) * size, size);
        else
          Dummy_GS(to, pager->elementType);
      }
    return out;
  }
};

// One window placement: the grid's size, the window's top-left cell in grid coordinates, and the
// window's size in int16 as hCreat_PGG takes it.
struct WindowCase {
  const char *name;
  int32_t rows, columns;  // of the grid
  int32_t x0, y0;
  int16_t windowColumns, windowRows;
};

const WindowCase kWindows[] = {
    {"one before the corner: first row and column dummies", 20, 30, -1, -1, 4, 4},
    {"columns - 2 with four columns: the last two dummies", 20, 30, 28, 5, 4, 4},
    {"rows - 2 with four rows: the last two rows dummies", 20, 30, 5, 18, 4, 4},
    {"far left: every cell a dummy", 20, 30, -4, 3, 4, 4},
    {"far beyond every side", 20, 30, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 4, 4},
    {"near the 32-bit limit on the right", 20, 30, std::numeric_limits<int32_t>::max() - 2, 0, 8, 2},
    {"a grid of one cell, window around it", 1, 1, -2, -1, 4, 4},
    {"a grid of one cell, window on it", 1, 1, 0, 0, 1, 1},
    {"a 64 x 64 window across block boundaries", 300, 300, 40, 50, 64, 64},
    {"a 64 x 64 window over the lower right corner", 300, 300, 260, 270, 64, 64},
    {"one row, one column", 300, 300, 129, 63, 1, 64},
};

TEST_F(WindowReaderTest, WindowsHoldTheGridsCellsAndDummiesBeyondIt) {
  // Types 0 to 9 cover every entry of the typed reader table below.
  for (GS_TYPE type = 0; type <= 9; ++type)
    for (const WindowCase &w : kWindows) {
      SCOPED_TRACE(testing::Message() << "type " << type << ": " << w.name);
      std::vector<unsigned char> values;
      PG *pager = Random(1, w.rows, w.columns, type, &values);
      // The window is filled with 0xA5 here and with 0x5A before the typed read, so the second
      // check cannot pass on bytes left over from the first.
      std::vector<unsigned char> window(static_cast<size_t>(w.windowColumns) * w.windowRows * pager->elementSize,
                                        0xA5);
      PGG *reader = hCreat_PGG(pager, 0, window.data(), w.windowColumns, w.windowRows);
      ASSERT_NE(reader, nullptr);
      Point_PGG(reader, w.x0, w.y0);
      EXPECT_EQ(window, Expected(pager, values, w.x0, w.y0, w.windowColumns, w.windowRows));
      // The typed reader for the type does the same.
      using Reader = void (*)(PGG *, int32_t, int32_t);
      // Indexed by the type value, so the entries must stay in the order of type numbers 0 to 9.
      const Reader typed[10] = {Char_Point_PGG,  UShort_Point_PGG, Short_Point_PGG, Long_Point_PGG,
                                Float_Point_PGG, Double_Point_PGG, UChar_Point_PGG, ULong_Point_PGG,
                                XLong_Point_PGG, UXLong_Point_PGG};
      std::fill(window.begin(), window.end(), 0x5A);
      typed[type](reader, w.x0, w.y0);
      EXPECT_EQ(window, Expected(pager, values, w.x0, w.y0, w.windowColumns, w.windowRows));
      Destr_PGG(reader);
      Destr_PG(pager);
    }
}

TEST_F(WindowReaderTest, UnsignedDummiesFillEveryRowOutsideTheGrid) {
  struct {
    GS_TYPE type;
    uint64_t dummy;
  } cases[] = {{kUShort_GS, 65535}, {kUChar_GS, 255}};
  for (const auto &k : cases) {
    std::vector<unsigned char> values;
    PG *pager = Random(1, 3, 3, k.type, &values);
    std::vector<unsigned char> window(static_cast<size_t>(6 * 6) * pager->elementSize);
    PGG *reader = hCreat_PGG(pager, 1, window.data(), 6, 6);
    ASSERT_NE(reader, nullptr);
    // A 6 x 6 window at (1, 1) over a 3 x 3 grid: window cell (r, c) is grid cell (1 + c, 1 + r),
    // which lies inside only when r < 2 and c < 2.
    Point_PGG(reader, 1, 1);
    for (int32_t r = 0; r < 6; ++r)
      for (int32_t c = 0; c < 6; ++c) {
        if (r < 2 && c < 2) continue;  // inside the grid
        uint64_t v = 0;
        // v starts at zero and takes only elementSize bytes, so a one-byte or two-byte dummy is
        // compared as 255 or 65535.
        std::memcpy(&v, window.data() + static_cast<size_t>(r * 6 + c) * pager->elementSize, pager->elementSize);
        EXPECT_EQ(v, k.dummy) << r << " " << c;
      }
    Destr_PGG(reader);
    Destr_PG(pager);
  }
}

TEST_F(WindowReaderTest, AThreeDimensionalPagerIsReadInSliceZero) {
  std::vector<unsigned char> values;
  // Slices 1 and 2 hold other random values, so a match with the slice-0 values shows the reader
  // stays in slice 0.
  PG *pager = Random(3, 40, 50, kFloat_GS, &values);
  std::vector<unsigned char> window(16 * 4);
  PGG *reader = hCreat_PGG(pager, 0, window.data(), 4, 4);
  ASSERT_NE(reader, nullptr);
  // A window over the upper left corner, one inside, and one at (48, 38) whose last two columns
  // (50, 51) and last two rows (40, 41) fall outside the 50 x 40 grid.
  for (auto [x0, y0] : {std::pair{-1, -1}, std::pair{10, 20}, std::pair{48, 38}}) {
    Point_PGG(reader, x0, y0);
    EXPECT_EQ(window, Expected(pager, values, x0, y0, 4, 4)) << x0 << " " << y0;
  }
  Destr_PGG(reader);
  Destr_PG(pager);
}

TEST_F(WindowReaderTest, ABlockThatCannotBeLockedReadsAsDummies) {
  std::vector<unsigned char> values;
  PG *pager = Random(1, 10, 10, kShort_GS, &values);
  HookRecorder recorder;
  recorder.Attach(pager);
  // With no locks left, every block lock is refused, so each cell read must come out as a dummy.
  recorder.locksLeft = 0;
  // Prefilled with 1 so that only values the reader writes can equal GS_S2DM.
  int16_t window[4] = {1, 1, 1, 1};
  PGG *reader = hCreat_PGG(pager, 0, window, 2, 2);
  ASSERT_NE(reader, nullptr);
  Point_PGG(reader, 0, 0);
  for (int16_t v : window) EXPECT_EQ(v, GS_S2DM);
  Destr_PGG(reader);
  recorder.Detach(pager);
  Destr_PG(pager);
}

using WindowReaderDeathTest = WindowReaderTest;

TEST_F(WindowReaderDeathTest, BrokenPreconditionsAreFatal) {
  PG *pager = Pager(1, 4, 4, kDouble_GS);
  double window[64 * 65];
  EXPECT_EXIT(hCreat_PGG(nullptr, 0, window, 4, 4), testing::ExitedWithCode(1), "");
  // The buffer holds 64 * 65 doubles, so this refusal comes from the 65-row count alone and not
  // from a short buffer.
  EXPECT_EXIT(hCreat_PGG(pager, 0, window, 4, 65), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hCreat_PGG(pager, 2, window, 4, 4), testing::ExitedWithCode(1), "");
  // A zeroed PGG that hCreat_PGG never made; Destr_PGG must reject it and exit instead of freeing
  // it.
  PGG forged{};
  EXPECT_EXIT(Destr_PGG(&forged), testing::ExitedWithCode(1), "");
  Destr_PG(pager);
}

}  // namespace
