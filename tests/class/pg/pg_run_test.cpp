// Runs between pagers and vectors (steps, locks, range checks, conversion,
// paired modes), whole-pager copy, dummies and edges, stop requests, and
// every element type against numpy's transpose, in memory and in the
// memory manager (also larger than its memory).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gs/gs_types.h"
#include "pg_fixture.h"
#include "sr/sr.h"
#include "vv/vv_local.h"

namespace {

template <typename T>
std::vector<T> ValuesOf(VV *vv) {
  std::vector<T> out(static_cast<size_t>(Len_VV(vv)));
  for (int32_t i = 0; i < Len_VV(vv); ++i) EXPECT_EQ(GetE_VV(vv, i, &out[static_cast<size_t>(i)]), 0);
  return out;
}

// Lock events between the first and the last, as (block, count) steps: the
// number of elements is not visible to the hooks, so a step is a lock.
std::vector<int16_t> LockedBlocks(const HookRecorder &r) {
  std::vector<int16_t> out;
  for (const HookEvent &e : r.events)
    if (e.kind == 'L') out.push_back(e.block);
  return out;
}

TEST_F(PagerTest, RunsStepOncePerBlockCrossed) {
  // Bytes: a run along x from 60 of 10 elements crosses block columns 0
  // and 1 (64 wide): two steps.
  PG *bytes = Pager(1, 100, 200, kUChar_GS, 0);
  HookRecorder recorder;
  recorder.Attach(bytes);
  VV *v = Vector(kUChar_GS, 0);
  for (int32_t x = 0; x < 200; ++x) {
    unsigned char b = static_cast<unsigned char>(x);
    ASSERT_EQ(PutE_PG(bytes, 3, x, &b), 0);
  }
  recorder.events.clear();
  ASSERT_EQ(ReadY_PG(bytes, 3, 60, 10, v), 0);
  EXPECT_EQ(Len_VV(v), 10);
  EXPECT_EQ(ValuesOf<unsigned char>(v), (std::vector<unsigned char>{60, 61, 62, 63, 64, 65, 66, 67, 68, 69}));
  EXPECT_EQ(LockedBlocks(recorder), (std::vector<int16_t>{0, 1}));
  EXPECT_EQ(recorder.Held(), 0);
  // Each block is unlocked before the next is locked, with the read flag.
  ASSERT_EQ(recorder.events.size(), 4u);
  EXPECT_EQ(recorder.events[1].kind, 'U');
  EXPECT_EQ(recorder.events[1].modified, 0);
  // The pager's current block is not touched by runs.
  EXPECT_EQ(bytes->currentBlob, 0);
  EXPECT_EQ(bytes->currentBlock, 0);
  recorder.Detach(bytes);
  Destr_PG(bytes);
  Destr_VV(v);

  // Doubles down a column: 100 elements from row 0 in blocks 23 high take
  // five steps, 23, 23, 23, 23 and 8, each one lock and one unlock.
  PG *doubles = Pager(1, 120, 30, kDouble_GS, 0);
  recorder = HookRecorder{};
  recorder.Attach(doubles);
  VV *column = Vector(kDouble_GS, 100);
  for (int32_t i = 0; i < 100; ++i) {
    double d = i * 0.5;
    SetE_VV(column, i, &d);
  }
  ASSERT_EQ(WriteX_PG(doubles, 7, 0, 100, column), 0);
  EXPECT_EQ(recorder.Count('L'), 5);
  EXPECT_EQ(recorder.Count('U'), 5);
  for (const HookEvent &e : recorder.events)
    if (e.kind == 'U') {
      EXPECT_EQ(e.modified, 1);
    }
  double d = 0;
  for (int32_t row : {0, 22, 23, 91, 92, 99}) {
    ASSERT_EQ(GetE_PG(doubles, row, 7, &d), 0);
    EXPECT_EQ(d, row * 0.5);
  }
  recorder.Detach(doubles);
  Destr_PG(doubles);
  Destr_VV(column);
}

TEST_F(PagerTest, RunsAreCheckedAgainstThePager) {
  PG *pager = Pager(1, 50, 100, kShort_GS);
  VV *v = Vector(kShort_GS, 0);
  struct Case {
    int16_t mode;
    int32_t x, y, z, count;
    int16_t status;
    const char *x1, *y1, *z1;
  } cases[] = {
      {kRead_PG | kZY_PG, 99, 3, 0, 1, 0, "", "", ""},          // last column, one element
      {kRead_PG | kZY_PG, 99, 3, 0, 2, 1, "100", "3", "0"},     // one too many: the last element's x
      {kRead_PG | kZX_PG, 5, 0, 0, 50, 0, "", "", ""},          // a column to its last row
      {kRead_PG | kZX_PG, 5, 0, 0, 51, 1, "5", "50", "0"},
      {kWrite_PG | kZY_PG, -3, 0, 0, 1, 1, "-3", "0", "0"},     // negative x fails the start check
      {kRead_PG | kXY_PG, 0, 0, 0, 2, 1, "0", "0", "1"},        // along z in a 2-D pager
      {kRead_PG | kZY_PG, 100, 0, 0, 1, 1, "100", "0", "0"},
      {kRead_PG | kZY_PG, 0, 0, 0, 0, 0, "", "", ""},           // an empty run
  };
  for (const Case &c : cases) {
    ClearErr_AP(ap_);
    SetLn_VV(v, c.count);
    EXPECT_EQ(sWorkPG(pager, c.mode, c.x, c.y, c.z, c.count, v), c.status) << c.mode << " " << c.x << " " << c.count;
    if (c.status) {
      EXPECT_EQ(LastError(), 21201);
      EXPECT_EQ(LastFunction(), "sWorkPG");
      EXPECT_EQ(LastParm("%1"), c.x1);
      EXPECT_EQ(LastParm("%2"), c.y1);
      EXPECT_EQ(LastParm("%3"), c.z1);
      EXPECT_EQ(LastParm("%4"), "100");
      EXPECT_EQ(LastParm("%5"), "50");
    } else {
      EXPECT_EQ(sNumErrors_AP(ap_), 0);
    }
  }
  // The row and column calls: defaults to the end of the line, and the
  // negative row that WriteY_PG lets through to the range check.
  ClearErr_AP(ap_);
  ASSERT_EQ(ReadY_PG(pager, 4, 10, 0, v), 0);
  EXPECT_EQ(Len_VV(v), 90);
  ASSERT_EQ(ReadX_PG(pager, 4, 10, 0, v), 0);
  EXPECT_EQ(Len_VV(v), 40);
  EXPECT_EQ(ReadX_PG(pager, 4, 10, 41, v), 1);
  EXPECT_EQ(LastError(), 21201);
  ClearErr_AP(ap_);
  EXPECT_EQ(WriteY_PG(pager, -1, 0, 5, v), 1);
  EXPECT_EQ(LastError(), 21201);
  EXPECT_EQ(LastParm("%2"), "-1");
  ClearErr_AP(ap_);
  Destr_VV(v);
  Destr_PG(pager);
}

TEST_F(PagerTest, PairedModesMoveTheSameElements) {
  PG *pager = Pager(30, 30, 30, kLong_GS);
  PPG *ppg = hCreat_PPG(pager, 1);
  for (int32_t z = 0; z < 30; ++z)
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 30; ++x) *static_cast<int32_t *>(pPtrSlow_PPG(ppg, z, y, x)) = z * 10000 + y * 100 + x;
  Destr_PPG(ppg);
  struct Pair {
    int16_t a, b;
  } pairs[] = {{kZX_PG, kXZ_PG}, {kZY_PG, kYZ_PG}, {kXY_PG, kYX_PG}};
  VV *first = Vector(kLong_GS, 0), *second = Vector(kLong_GS, 0);
  for (const Pair &p : pairs) {
    ASSERT_EQ(sWorkPG(pager, static_cast<int16_t>(kRead_PG | p.a), 3, 4, 5, 25, first), 0);
    ASSERT_EQ(sWorkPG(pager, static_cast<int16_t>(kRead_PG | p.b), 3, 4, 5, 25, second), 0);
    std::vector<int32_t> a = ValuesOf<int32_t>(first), b = ValuesOf<int32_t>(second);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 25u);
    int32_t step = p.a == kZY_PG ? 1 : p.a == kZX_PG ? 100 : 10000;
    EXPECT_EQ(a[0], 5 * 10000 + 4 * 100 + 3);
    EXPECT_EQ(a[24], a[0] + 24 * step);
    // The write modes of the pair put the same elements back.
    std::vector<int32_t> negated(25);
    for (int i = 0; i < 25; ++i) negated[i] = -a[i];
    for (int i = 0; i < 25; ++i) SetE_VV(first, i, &negated[i]);
    ASSERT_EQ(sWorkPG(pager, static_cast<int16_t>(kWrite_PG | p.b), 3, 4, 5, 25, first), 0);
    ASSERT_EQ(sWorkPG(pager, static_cast<int16_t>(kRead_PG | p.a), 3, 4, 5, 25, second), 0);
    EXPECT_EQ(ValuesOf<int32_t>(second), negated);
    for (int i = 0; i < 25; ++i) SetE_VV(first, i, &a[i]);
    ASSERT_EQ(sWorkPG(pager, static_cast<int16_t>(kWrite_PG | p.a), 3, 4, 5, 25, first), 0);
  }
  Destr_VV(first);
  Destr_VV(second);
  Destr_PG(pager);
}

TEST_F(PagerTest, VectorsAreConvertedCutAndLengthened) {
  PG *shorts = Pager(1, 20, 120, kShort_GS);
  std::vector<int16_t> row(120);
  for (int32_t i = 0; i < 120; ++i) row[i] = static_cast<int16_t>(i % 7 == 0 ? GS_S2DM : i * 3 - 100);
  VV *source = Vector(kShort_GS, 120);
  for (int32_t i = 0; i < 120; ++i) SetE_VV(source, i, &row[i]);
  ASSERT_EQ(WriteY_PG(shorts, 2, 0, 0, source), 0);
  // A Short row read into a Double vector: converted, dummies kept.
  VV *doubles = Vector(kDouble_GS, 3);
  ASSERT_EQ(ReadY_PG(shorts, 2, 0, 0, doubles), 0);
  std::vector<double> got = ValuesOf<double>(doubles);
  ASSERT_EQ(got.size(), 120u);
  for (int32_t i = 0; i < 120; ++i) EXPECT_EQ(got[i], i % 7 == 0 ? -1.0e32 : row[i] * 1.0) << i;
  // Written back from Doubles into another row, converted the other way.
  ASSERT_EQ(WriteY_PG(shorts, 3, 0, 0, doubles), 0);
  VV *back = Vector(kShort_GS, 0);
  ASSERT_EQ(ReadY_PG(shorts, 3, 0, 0, back), 0);
  EXPECT_EQ(ValuesOf<int16_t>(back), row);
  // A same-type vector longer than the run is cut to it; only the first
  // count elements are written.
  std::vector<int16_t> sevens(50, 7);
  VV *longer = Vector(kShort_GS, 50);
  for (int32_t i = 0; i < 50; ++i) SetE_VV(longer, i, &sevens[i]);
  ASSERT_EQ(WriteY_PG(shorts, 4, 0, 0, source), 0);
  ASSERT_EQ(WriteY_PG(shorts, 4, 10, 5, longer), 0);
  EXPECT_EQ(Len_VV(longer), 5);
  ASSERT_EQ(ReadY_PG(shorts, 4, 0, 0, back), 0);
  std::vector<int16_t> want = row;
  for (int32_t i = 10; i < 15; ++i) want[i] = 7;
  EXPECT_EQ(ValuesOf<int16_t>(back), want);
  // A vector shorter than the run: dummies past its end, in the same type
  // and through conversion alike.
  for (GS_TYPE type : {kShort_GS, kFloat_GS}) {
    VV *shorter = Vector(type, 0);
    ASSERT_EQ(ReadY_PG(shorts, 2, 0, 4, shorter), 0);  // four elements
    ASSERT_EQ(SetLn_VV(shorter, 2000), 0);             // storage beyond the four
    ASSERT_EQ(SetLn_VV(shorter, 4), 0);
    ASSERT_EQ(WriteY_PG(shorts, 5, 0, 30, shorter), 0);
    ASSERT_EQ(ReadY_PG(shorts, 5, 0, 30, back), 0);
    std::vector<int16_t> five = ValuesOf<int16_t>(back);
    for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(five[i], i < 4 ? row[i] : GS_S2DM) << type << " " << i;
    Destr_VV(shorter);
  }
  for (VV *vv : {source, doubles, back, longer}) Destr_VV(vv);
  Destr_PG(shorts);
}

TEST_F(PagerTest, ARefusedLockEndsTheRunAndReleasesEverything) {
  PG *pager = Pager(1, 200, 200, kFloat_GS, 0);
  HookRecorder recorder;
  recorder.Attach(pager);
  VV *v = Vector(kFloat_GS, 200);
  for (int32_t granted : {0, 1, 3}) {
    recorder.events.clear();
    recorder.locksLeft = granted;
    EXPECT_EQ(ReadX_PG(pager, 3, 0, 200, v), 1);
    EXPECT_EQ(WriteY_PG(pager, 3, 0, 200, v), granted == 0 ? 1 : 1);
    EXPECT_EQ(recorder.Held(), 0);
    EXPECT_EQ(v->locked, -1);
  }
  recorder.locksLeft = -1;
  EXPECT_EQ(ReadX_PG(pager, 3, 0, 200, v), 0);
  recorder.Detach(pager);
  Destr_VV(v);
  Destr_PG(pager);
}

TEST_F(PagerTest, CopyBetweenPagers) {
  // The same pager twice: nothing, no progress.
  PG *a = Pager(1, 50, 100, kShort_GS);
  int32_t names = 0;
  APPROGHOST &host = pGetTLS_AP(ap_)->host;
  host.user = &names;
  host.name = [](void *user, int32_t, const char *, int16_t) { ++*static_cast<int32_t *>(user); };
  host.update = [](void *, int32_t, int16_t) {};
  EXPECT_EQ(sCopy_PG(a, a), 0);
  EXPECT_EQ(names, 0);
  // Different extents: 21202 with the source's and the destination's.
  PG *b = Pager(1, 100, 50, kShort_GS);
  ClearErr_AP(ap_);
  EXPECT_EQ(sCopy_PG(b, a), 1);
  EXPECT_EQ(LastError(), 21202);
  const char *want[] = {"100", "50", "1", "50", "100", "1"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(LastParm("%" + std::to_string(i + 1)), want[i]);
  EXPECT_FALSE(LastMessage().empty());
  ClearErr_AP(ap_);
  NoStop();
  // Same type: block for block, padding included; the kept stream goes
  // along.  Another type: row by row, converted, dummies kept.
  for (int16_t sourceMemory : {1, 0}) {
    PG *source = Pager(1, 50, 100, kShort_GS, sourceMemory);
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        int16_t s = static_cast<int16_t>((x + y) % 11 == 0 ? GS_S2DM : x * 100 + y);
        PutE_PG(source, y, x, &s);
      }
    source->keptStream = hCreat_SR(ap_, "PG");
    PG *same = Pager(1, 50, 100, kShort_GS, static_cast<int16_t>(1 - sourceMemory));
    PG *floats = Pager(1, 50, 100, kFloat_GS, sourceMemory);
    ASSERT_EQ(sCopy_PG(same, source), 0);
    ASSERT_EQ(sCopy_PG(floats, source), 0);
    ASSERT_NE(same->keptStream, nullptr);
    ASSERT_NE(floats->keptStream, nullptr);
    EXPECT_STREQ(same->keptStream->name, "PG");
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        int16_t s = 0, t = 0;
        float f = 0;
        GetE_PG(source, y, x, &s);
        GetE_PG(same, y, x, &t);
        GetE_PG(floats, y, x, &f);
        ASSERT_EQ(s, t);
        ASSERT_EQ(f, s == GS_S2DM ? GS_R4DM : static_cast<float>(s)) << x << " " << y;
      }
    for (PG *p : {source, same, floats}) Destr_PG(p);
  }
  Destr_PG(a);
  Destr_PG(b);
}

TEST_F(PagerTest, DummiesAndEdges) {
  // After sDummy_PG every stored element is the dummy.
  for (GS_TYPE type : {kChar_GS, kUShort_GS, kDouble_GS, kUXLong_GS}) {
    PG *pager = Pager(1, 70, 90, type, 0);
    ASSERT_EQ(sDummy_PG(pager), 0);
    VV *row = Vector(type, 0);
    for (int32_t y = 0; y < pager->blobHeight * pager->blobsY; y += 7) {
      pager->rows = pager->blobHeight * pager->blobsY;  // the padding too
      pager->columns = pager->blobWidth * pager->blobsX;
      ASSERT_EQ(ReadY_PG(pager, y, 0, 0, row), 0);
      pager->rows = 70;
      pager->columns = 90;
      std::string bytes = Bytes(row);
      for (int32_t i = 0; i < Len_VV(row); ++i) ASSERT_EQ(sCheckDummy_GS(bytes.data() + i * sESize_VV(row), type), 1);
    }
    Destr_VV(row);
    Destr_PG(pager);
  }
  // Edges of a 100 x 100 byte pager: its data area is not written.
  PG *small = Pager(1, 100, 100, kUChar_GS);
  HookRecorder recorder;
  unsigned char seven = 7;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) PutE_PG(small, y, x, &seven);
  ASSERT_EQ(sFillEdgesPG(small), 0);
  EXPECT_EQ(small->columns, 100);
  int64_t sevens = 0, dummies = 0;
  PPG *ppg = hCreat_PPG(small, 0);
  small->columns = small->rows = 256;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      unsigned char v = *static_cast<unsigned char *>(pPtr_PPG(ppg, y, x));
      if (x < 100 && y < 100) sevens += v == 7;
      else dummies += v == 255;
    }
  small->columns = small->rows = 100;
  Destr_PPG(ppg);
  EXPECT_EQ(sevens, 10000);
  EXPECT_EQ(dummies, 256 * 256 - 10000);
  Destr_PG(small);
  // A 256 x 256 byte pager has no padding: nothing is locked.
  PG *whole = Pager(1, 256, 256, kUChar_GS);
  recorder.Attach(whole);
  ASSERT_EQ(sFillEdgesPG(whole), 0);
  EXPECT_TRUE(recorder.events.empty());
  recorder.Detach(whole);
  Destr_PG(whole);
}

TEST_F(PagerTest, StopRequestsEndWholePagerWork) {
  PG *source = Pager(1, 300, 300, kFloat_GS, 0);
  PG *same = Pager(1, 300, 300, kFloat_GS, 0);
  PG *other = Pager(1, 300, 300, kDouble_GS, 0);
  HookRecorder recorders[3];
  recorders[0].Attach(source);
  recorders[1].Attach(same);
  recorders[2].Attach(other);
  for (int32_t checks : {0, 5}) {
    StopAfter(checks);
    ClearErr_AP(ap_);
    EXPECT_EQ(sCopy_PG(same, source), 1);
    StopAfter(checks);
    EXPECT_EQ(sCopy_PG(other, source), 1);
    StopAfter(checks);
    EXPECT_EQ(sDummy_PG(source), 1);
    StopAfter(checks);
    EXPECT_EQ(sFillEdgesPG(source), 1);
    EXPECT_EQ(source->columns, 300);
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
  }
  NoStop();
  // Only the pagers' current blocks stay locked.
  for (HookRecorder &r : recorders) EXPECT_LE(r.Held(), 1);
  recorders[0].Detach(source);
  recorders[1].Detach(same);
  recorders[2].Detach(other);
  for (PG *p : {source, same, other}) Destr_PG(p);
}

struct TypeCase {
  GS_TYPE type;
  const char *dtype;
};
constexpr TypeCase kTypes[] = {{kChar_GS, "i1"},   {kUShort_GS, "<u2"}, {kShort_GS, "<i2"}, {kLong_GS, "<i4"},
                               {kFloat_GS, "<f4"}, {kDouble_GS, "<f8"}, {kUChar_GS, "u1"},  {kULong_GS, "<u4"},
                               {kXLong_GS, "<i8"}, {kUXLong_GS, "<u8"}};

// Rows written with WriteY_PG read back as columns with ReadX_PG give
// numpy's transpose bytewise, and the reverse.
void TransposeRoundTrip(PagerTest *test, AP *ap, const TypeCase &t, int32_t rows, int32_t columns, int16_t inMemory,
                        const std::function<std::string(const std::string &, const std::string &)> &python,
                        const std::string &folder) {
  SCOPED_TRACE(testing::Message() << "type " << t.type << ", " << rows << "x" << columns << ", in memory " << inMemory);
  const int32_t size = lElementSize_GS(t.type);
  std::mt19937 random(static_cast<uint32_t>(t.type * 977 + rows));
  std::string a(static_cast<size_t>(rows) * columns * size, '\0');
  for (char &c : a) c = static_cast<char>(random());
  unsigned char dummy[8];
  Dummy_GS(dummy, t.type);
  for (size_t i = 0; i < a.size() / size; i += 13) std::memcpy(&a[i * size], dummy, static_cast<size_t>(size));
  std::ofstream(folder + "/a.bin", std::ios::binary).write(a.data(), static_cast<std::streamsize>(a.size()));
  std::string transposed = python(std::string("import sys, numpy as np\n") + "a = np.fromfile(sys.argv[1], dtype='" +
                                      t.dtype + "').reshape(" + std::to_string(rows) + ", " + std::to_string(columns) +
                                      ")\nsys.stdout.buffer.write(np.ascontiguousarray(a.T).tobytes())\n",
                                  "'" + folder + "/a.bin'");
  ASSERT_EQ(transposed.size(), a.size());
  for (int direction = 0; direction < 2; ++direction) {
    PG *pager = hCreat_PG(ap, 1, rows, columns, t.type, inMemory);
    ASSERT_NE(pager, nullptr);
    VV *line = hCreat_VV(ap, t.type, 0);
    std::string out;
    if (direction == 0) {
      for (int32_t y = 0; y < rows; ++y) {
        VV *row = test->FromBytes(t.type, a.substr(static_cast<size_t>(y) * columns * size, static_cast<size_t>(columns) * size));
        ASSERT_EQ(WriteY_PG(pager, y, 0, 0, row), 0);
        Destr_VV(row);
      }
      for (int32_t x = 0; x < columns; ++x) {
        ASSERT_EQ(ReadX_PG(pager, x, 0, 0, line), 0);
        out += PagerTest::Bytes(line);
      }
      EXPECT_TRUE(out == transposed) << "rows in, columns out";
    } else {
      for (int32_t x = 0; x < columns; ++x) {
        VV *column = test->FromBytes(t.type, transposed.substr(static_cast<size_t>(x) * rows * size, static_cast<size_t>(rows) * size));
        ASSERT_EQ(WriteX_PG(pager, x, 0, 0, column), 0);
        Destr_VV(column);
      }
      for (int32_t y = 0; y < rows; ++y) {
        ASSERT_EQ(ReadY_PG(pager, y, 0, 0, line), 0);
        out += PagerTest::Bytes(line);
      }
      EXPECT_TRUE(out == a) << "columns in, rows out";
    }
    Destr_VV(line);
    Destr_PG(pager);
  }
}

class PagerTypeTest : public PagerTest, public testing::WithParamInterface<TypeCase> {};

TEST_P(PagerTypeTest, RoundTripsAgainstNumpysTranspose) {
  auto python = [this](const std::string &script, const std::string &arguments) { return Python(script, arguments); };
  TransposeRoundTrip(this, ap_, GetParam(), 70, 130, 1, python, Path(""));
  TransposeRoundTrip(this, ap_, GetParam(), 47, 95, 0, python, Path(""));
}

INSTANTIATE_TEST_SUITE_P(EveryType, PagerTypeTest, testing::ValuesIn(kTypes),
                         [](const testing::TestParamInfo<TypeCase> &info) {
                           return "Type" + std::to_string(info.param.type);
                         });

TEST_F(PagerTest, AManagerPagerLargerThanTheManagersMemory) {
  // One megabyte of memory blobs; the pager holds 6 MB of Floats and its
  // blobs go out to the swap file and come back.
  ASSERT_NE(MakeTiny(), nullptr);
  auto python = [this](const std::string &script, const std::string &arguments) { return Python(script, arguments); };
  TransposeRoundTrip(this, ap_, {kFloat_GS, "<f4"}, 1200, 1300, 0, python, Path(""));
}

}  // namespace

namespace {

// A recognisable byte of element (x, y, z) at byte i: every element and
// every byte of it differs from its neighbours.
unsigned char PatternByte(int32_t x, int32_t y, int32_t z, int32_t i, int32_t salt) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
               static_cast<uint32_t>(z) * 0xC2B2AE3Du ^ static_cast<uint32_t>(i) * 0x27D4EB2Fu ^
               static_cast<uint32_t>(salt) * 0x165667B1u;
  return static_cast<unsigned char>(h ^ (h >> 13) ^ (h >> 24));
}

}  // namespace

TEST_F(PagerTest, RowPiecesOfEveryWidthMoveExactly) {
  // Row runs copy each block's piece of the row on their own; pieces of 1
  // to several hundred bytes, starting and ending inside blocks, in memory
  // and in the manager, 2-D and 3-D.  The columns (a separate mover) fill
  // and check the pager.
  struct Case {
    GS_TYPE type;
    int32_t slices, rows, columns;
  };
  const Case cases[] = {{kUChar_GS, 1, 70, 203}, {kShort_GS, 1, 50, 131}, {kFloat_GS, 1, 66, 150},
                        {kDouble_GS, 1, 30, 77},  {kUXLong_GS, 3, 12, 41},  {kFloat_GS, 2, 20, 37},
                        {-3, 1, 40, 99},          {-200, 1, 7, 13}};
  for (const Case &c : cases)
    for (int16_t inMemory : {1, 0}) {
      SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.slices) + " in memory " + std::to_string(inMemory));
      const int32_t size = lElementSize_GS(c.type);
      PG *pager = Pager(c.slices, c.rows, c.columns, c.type, inMemory);
      ASSERT_NE(pager, nullptr);
      auto column = [&](int32_t z, int32_t x, int32_t salt) {
        std::string bytes;
        for (int32_t y = 0; y < c.rows; ++y)
          for (int32_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(PatternByte(x, y, z, i, salt)));
        return bytes;
      };
      for (int32_t z = 0; z < c.slices; ++z)
        for (int32_t x = 0; x < c.columns; ++x) {
          VV *v = FromBytes(c.type, column(z, x, 0));
          ASSERT_EQ(sWriteZX3_PG(pager, z, x, 0, 0, v), 0);
          Destr_VV(v);
        }
      // Runs from the start, from inside a block to inside a later one,
      // one element, and the last element.
      const int32_t starts[][2] = {{0, c.columns}, {3, c.columns - 5}, {c.columns / 2, 1}, {c.columns - 1, 1}};
      // Into a vector in blocks and into a memory-based one.
      VV *row = Vector(c.type, 0);
      VV *flat = Vector(c.type, 0);
      ASSERT_EQ(sMakeMemBased_VV(flat), 0);
      for (int32_t z = 0; z < c.slices; ++z)
        for (int32_t y = 0; y < c.rows; ++y)
          for (const auto &s : starts) {
            std::string want;
            for (int32_t x = s[0]; x < s[0] + s[1]; ++x)
              for (int32_t i = 0; i < size; ++i) want.push_back(static_cast<char>(PatternByte(x, y, z, i, 0)));
            for (VV *into : {row, flat}) {
              ASSERT_EQ(sReadZY3_PG(pager, z, y, s[0], s[1], into), 0);
              ASSERT_EQ(Bytes(into), want) << "row " << y << " from " << s[0] << (into == flat ? " flat" : "");
            }
          }
      Destr_VV(flat);
      // Writing pieces of rows changes exactly those elements.
      for (int32_t z = 0; z < c.slices; ++z)
        for (int32_t y = 1; y < c.rows; y += 3) {
          const int32_t x0 = y % 7, count = c.columns - x0 - y % 5;
          std::string bytes;
          for (int32_t x = x0; x < x0 + count; ++x)
            for (int32_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(PatternByte(x, y, z, i, 1)));
          VV *v = FromBytes(c.type, bytes);
          ASSERT_EQ(sWriteZY3_PG(pager, z, y, x0, count, v), 0);
          Destr_VV(v);
        }
      VV *got = Vector(c.type, 0);
      for (int32_t z = 0; z < c.slices; ++z)
        for (int32_t x = 0; x < c.columns; ++x) {
          ASSERT_EQ(sWorkPG(pager, kRead_PG | kZX_PG, x, 0, z, c.rows, got), 0);
          std::string want;
          for (int32_t y = 0; y < c.rows; ++y) {
            const int32_t x0 = y % 7, end = c.columns - y % 5;
            const int32_t salt = y % 3 == 1 && x >= x0 && x < end ? 1 : 0;
            for (int32_t i = 0; i < size; ++i) want.push_back(static_cast<char>(PatternByte(x, y, z, i, salt)));
          }
          ASSERT_EQ(Bytes(got), want) << "column " << x << " slice " << z;
        }
      Destr_VV(got);
      Destr_VV(row);
      Destr_PG(pager);
    }
}

TEST_F(PagerTest, SameTypeCopiesOfInMemoryPagersAreExactAndStop) {
  // Pagers of one type both in memory, or both in the manager, copy whole
  // blobs; small ones through the caches, large ones (over 8 MiB of blobs)
  // around them.  Every stored byte, padding included, arrives; the kept
  // stream goes along; a stop request ends the copy with 1.  (A manager
  // blob left locked would end the process when its pager is destroyed.)
  struct Case {
    GS_TYPE type;
    int32_t slices, rows, columns;
  };
  const Case cases[] = {{kShort_GS, 1, 50, 100}, {kFloat_GS, 3, 40, 21}, {kFloat_GS, 1, 1500, 1500}};
  for (size_t k = 0; k < 2 * std::size(cases); ++k) {
    const Case &c = cases[k / 2];
    const auto inMemory = static_cast<int16_t>(k % 2 == 0 ? 1 : 0);
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.columns) + " in memory " + std::to_string(inMemory));
    PG *source = Pager(c.slices, c.rows, c.columns, c.type, inMemory);
    PG *copy = Pager(c.slices, c.rows, c.columns, c.type, inMemory);
    ASSERT_TRUE(source && copy);
    std::mt19937 random(static_cast<uint32_t>(c.columns));
    for (uint64_t n = 0; n < ulBlocks_PG(source); ++n) {
      auto *block = static_cast<unsigned char *>(LockBlockPG(source, n, 1));
      ASSERT_NE(block, nullptr);
      for (int32_t i = 0; i < kBlockBytes_PG; ++i) block[i] = static_cast<unsigned char>(random());
    }
    source->keptStream = hCreat_SR(ap_, "PG");
    ASSERT_EQ(sCopy_PG(copy, source), 0);
    ASSERT_NE(copy->keptStream, nullptr);
    EXPECT_STREQ(copy->keptStream->name, "PG");
    for (uint64_t n = 0; n < ulBlocks_PG(source); ++n) {
      std::string from(static_cast<const char *>(LockBlockPG(source, n, 0)), kBlockBytes_PG);
      std::string to(static_cast<const char *>(LockBlockPG(copy, n, 0)), kBlockBytes_PG);
      ASSERT_EQ(from, to) << "block " << n;
    }
    ASSERT_EQ(sDummy_PG(copy), 0);
    StopAfter(0);
    EXPECT_EQ(sCopy_PG(copy, source), 1);
    NoStop();
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
    // Nothing was copied before the stop.
    float dummy = 0;
    if (c.type == kFloat_GS && c.slices == 1) {
      ASSERT_EQ(GetE_PG(copy, 0, 0, &dummy), 0);
      EXPECT_EQ(dummy, GS_R4DM);
    }
    Destr_PG(source);
    Destr_PG(copy);
  }
}
