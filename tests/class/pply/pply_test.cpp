// Polygon sets: the order of inclusive and exclusive polygons, the shared
// coordinate system, extent, display text, copy, and the "PPLY" stream
// against the python writer (../ply/ply_stream.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "sr/sr.h"

namespace {

// The defined system as the writer's JSON; the stream helpers and the system tests compare each
// serialized system against what the writer makes of this text.
const std::string kDefinedIPJ = R"({"name": "Test grid", "proj_type": 3})";

// Each helper works on a set the test made with hCreat_PPLY(ap_) and still owns; the tests destroy
// every set, polygon and system they create.
class PolygonSetTest : public PolygonTest {
protected:
  // A square of side 1 whose lower left corner is (x, 0): sets tell their
  // polygons apart by x.
  static Vertices Square(double x) { return {{x, 0}, {x, 1}, {x + 1, 1}, {x + 1, 0}}; }
  // The polygon is destroyed right after loading, yet the tests still read it from the set, so the
  // set must keep a polygon of its own rather than the caller's.
  void Add(PPLY *set, const Vertices &vertices, int16_t exclusive) {
    PLY *ply = Polygon(vertices);
    ASSERT_EQ(sLoadPLY_PPLY(set, ply, exclusive), 0);
    Destr_PLY(ply);
  }
  // The first x of each polygon, with its exclusive flag.
  std::vector<std::pair<double, int16_t>> Order(PPLY *set) {
    std::vector<std::pair<double, int16_t>> out;
    for (int32_t i = 0; i < lGetNumPLY_PPLY(set); ++i) {
      // Starting at -1 means a getter that never writes the flag shows up as -1 in the compared
      // pairs, not as a plausible 0 or 1.
      int16_t exclusive = -1;
      PLY *ply = hGetPLYEx_PPLY(set, i, &exclusive);
      EXPECT_NE(ply, nullptr);
      out.emplace_back(VerticesOf(ply).at(0).first, exclusive);
    }
    return out;
  }
  // A polygon that carries the defined test system, read from a stream.
  PLY *DefinedPolygon(const Vertices &vertices) {
    // Wraps a bare polygon and the defined system in a "PLY" stream and reads it back, so the
    // polygon carries the defined system; Polygon() gives one whose system serializes as the
    // cleared one.
    std::string stream = Write(R"({"op": "items", "items": [["stream", "PLY", [[["ply", )" +
                               PlyRequest(vertices, R"(, "bare": true)") + R"(]], [["ipj", )" + kDefinedIPJ +
                               "]]], \"\"]]}");
    return ReadPLY(stream);
  }
  // Copies the polygon's system into a fresh IPJ and serializes it with SameStamps, so systems
  // compare byte for byte whatever their stamps.
  std::string SystemOf(PLY *ply) {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sGetIPJ_PLY(ply, ipj), 0);
    std::string bytes = SameStamps(Serial(ipj));
    Destr_IPJ(ipj);
    return bytes;
  }
  std::string Display(PPLY *set, int32_t size = 64) {
    // Filled with 'x' so that a missing terminator would show as trailing x's; with size 5, "1
    // polygon" comes back as "1 po", four characters and the terminator.
    std::vector<char> buffer(size, 'x');
    EXPECT_EQ(sGenDisplayText_PPLY(set, buffer.data(), size), 0);
    return buffer.data();
  }
};

TEST_F(PolygonSetTest, InclusivePolygonsComeFirst) {
  using Order_ = std::vector<std::pair<double, int16_t>>;
  struct Case {
    const char *name;
    // Pairs of the square's x and its exclusive flag, in the order they are added.
    std::vector<std::pair<double, int16_t>> added;  // first x, exclusive
    Order_ order;
    // The raw field: -1 while the set holds no exclusive polygon, otherwise the number of
    // inclusive ones, e.g. 2 after I1, E1, I2.
    int32_t inclusive;  // as held
  } cases[] = {
      {"I1, E1, I2", {{1, 0}, {10, 1}, {2, 0}}, {{2, 0}, {1, 0}, {10, 1}}, 2},
      {"inclusive only", {{1, 0}, {2, 0}, {3, 0}}, {{1, 0}, {2, 0}, {3, 0}}, -1},
      {"E1 alone", {{10, 1}}, {{10, 1}}, 0},
      {"E1, I1, E2", {{10, 1}, {1, 0}, {20, 1}}, {{1, 0}, {10, 1}, {20, 1}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PPLY *set = hCreat_PPLY(ap_);
    ASSERT_NE(set, nullptr);
    for (const auto &[x, exclusive] : c.added) Add(set, Square(x), exclusive);
    EXPECT_EQ(Order(set), c.order);
    EXPECT_EQ(set->inclusive, c.inclusive);
    int32_t inclusive = 0;
    // Counts the 0 flags in the expected order, so the inclusive-only case expects 3 from the
    // getter although the field holds -1.
    for (const auto &entry : c.order) inclusive += entry.second == 0;
    EXPECT_EQ(lGetNumIncPLY_PPLY(set), inclusive);
    EXPECT_EQ(lGetNumPLY_PPLY(set), static_cast<int32_t>(c.order.size()));
    Destr_PPLY(set);
  }
}

TEST_F(PolygonSetTest, IndexOutOfRangeIsReported) {
  PPLY *set = hCreat_PPLY(ap_);
  Add(set, Square(0), 0);
  Add(set, Square(5), 1);
  // Both -1 and 2 (the count of a two-polygon set) are out of range.
  for (int32_t index : {-1, 2}) {
    SCOPED_TRACE(index);
    int16_t flag = 7;
    EXPECT_EQ(hGetPLYEx_PPLY(set, index, &flag), nullptr);
    // A refused index leaves the caller's flag as it was.
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(LastError(), 22551);
    EXPECT_EQ(LastParm("%1"), std::to_string(index));
    EXPECT_EQ(LastFunction(), "hGetPLYEx_PPLY");
  }
  // The message is checked after the loop, so it holds the last index tried, 2.
  EXPECT_NE(Message().find("PLY index 2 is invalid! Index of requested PLY must"), std::string::npos);
  EXPECT_NE(Message().find("not exceed number of PLY's in the PPLY, and must be >= 0."), std::string::npos);
  // Index 1 is still served after the refusals.
  EXPECT_NE(hGetPLY_PPLY(set, 1), nullptr);
  Destr_PPLY(set);
}

// The first polygon loaded into an empty set gives the set its system.
TEST_F(PolygonSetTest, FirstPolygonsSystemIsAdoptedWithoutReprojection) {
  std::string defined = Write(R"({"op": "ipj", "ipj": )" + kDefinedIPJ + "}");
  std::string cleared = Write(R"({"op": "ipj", "ipj": null})");
  PPLY *set = hCreat_PPLY(ap_);
  PLY *first = DefinedPolygon(Square(3));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(sLoadPLY_PPLY(set, first, 0), 0);
  // Hex makes a mismatch show byte by byte.
  EXPECT_EQ(Hex(SameStamps(Serial(set->ipj))), Hex(defined));
  // A later polygon with a cleared system only takes the set's.
  PLY *second = Polygon(Square(7));
  // Before loading, the second polygon's system is the cleared one.
  EXPECT_EQ(Hex(SystemOf(second)), Hex(cleared));
  ASSERT_EQ(sLoadPLY_PPLY(set, second, 1), 0);
  // Both polygons now carry the set's defined system, while the second keeps its vertices
  // (Square(7)), so taking the set's system does not move any vertex.
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(Hex(SystemOf(hGetPLY_PPLY(set, i))), Hex(defined)) << i;
  EXPECT_EQ(VerticesOf(hGetPLY_PPLY(set, 0)), VerticesOf(first));
  EXPECT_EQ(VerticesOf(hGetPLY_PPLY(set, 1)), Square(7));
  // The caller's polygons are its own still.
  EXPECT_EQ(Hex(SystemOf(second)), Hex(cleared));
  Destr_PLY(second);
  Destr_PLY(first);
  Destr_PPLY(set);
}

// The steps run in order on one set; after each, the set and both polygons must carry the step's
// system and the squares' vertices must stay as added.
TEST_F(PolygonSetTest, SettingAndChangingTheSystemRelabelsEveryPolygon) {
  std::string defined = Write(R"({"op": "ipj", "ipj": )" + kDefinedIPJ + "}");
  std::string cleared = Write(R"({"op": "ipj", "ipj": null})");
  PLY *carrier = DefinedPolygon(Square(0));
  ASSERT_NE(carrier, nullptr);
  // The defined system is read off a polygon streamed with it.
  IPJ *system = hCreat_IPJ(ap_);
  ASSERT_EQ(sGetIPJ_PLY(carrier, system), 0);
  IPJ *empty = hCreat_IPJ(ap_);
  PPLY *set = hCreat_PPLY(ap_);
  Add(set, Square(1), 0);
  Add(set, Square(2), 1);
  struct Step {
    const char *name;
    int16_t (*operation)(PPLY *, IPJ *);
    IPJ *ipj;
    // Binds to the locals defined and cleared, which outlive the loop.
    const std::string &expected;
  } steps[] = {
      {"set defined", sSetIPJ_PPLY, system, defined},
      {"change to cleared", sChangeIPJ_PPLY, empty, cleared},
      {"change to defined", sChangeIPJ_PPLY, system, defined},
      {"set null", sSetIPJ_PPLY, nullptr, cleared},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(step.operation(set, step.ipj), 0);
    EXPECT_EQ(Hex(SameStamps(Serial(set->ipj))), Hex(step.expected));
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(Hex(SystemOf(hGetPLY_PPLY(set, i))), Hex(step.expected)) << i;
    EXPECT_EQ(VerticesOf(hGetPLY_PPLY(set, 0)), Square(1));
    EXPECT_EQ(VerticesOf(hGetPLY_PPLY(set, 1)), Square(2));
  }
  Destr_PPLY(set);
  Destr_IPJ(empty);
  Destr_IPJ(system);
  Destr_PLY(carrier);
}

TEST_F(PolygonSetTest, ExtentCountsPolygonsOfFourVerticesOrMore) {
  PPLY *set = hCreat_PPLY(ap_);
  double r[4] = {7, 7, 7, 7};
  // An empty set fails with 1 and error 22552 and leaves r untouched.
  EXPECT_EQ(sExtent_PPLY(set, r), 1);
  EXPECT_EQ(LastError(), 22552);
  EXPECT_EQ(Message(), "There are no polygons.");
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{7, 7, 7, 7}));
  Add(set, {{-50, -50}, {-50, 60}, {70, -50}}, 0);
  ASSERT_EQ(sExtent_PPLY(set, r), 0);
  // The triangle alone leaves these starting values, so a polygon of three vertices does not count
  // toward the extent.
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{1e32, 1e32, -9e31, -9e31}));
  Add(set, Square(2), 1);
  Add(set, {{-3, 4}, {0, 9}, {5, 5}, {1, -2}, {0, 0}}, 0);
  ASSERT_EQ(sExtent_PPLY(set, r), 0);
  // The five-vertex polygon spans x -3..5 and y -2..9, which also covers the square at x 2..3, y
  // 0..1.
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{-3, -2, 5, 9}));
  Destr_PPLY(set);
}

TEST_F(PolygonSetTest, DisplayTextAndDescription) {
  PPLY *set = hCreat_PPLY(ap_);
  // The count text is plural for 0 and for 3, singular only for 1.
  EXPECT_EQ(Display(set), "0 polygons");
  Add(set, Square(0), 0);
  EXPECT_EQ(Display(set), "1 polygon");
  EXPECT_EQ(Display(set, 5), "1 po");
  Add(set, Square(2), 0);
  Add(set, Square(4), 0);
  EXPECT_EQ(Display(set), "3 polygons");
  ASSERT_EQ(sSetDescription_PPLY(set, "grid.grd extent"), 0);
  // A description replaces the count text.
  EXPECT_EQ(Display(set), "grid.grd extent");
  // A text no longer than the current one reuses its buffer.
  char *buffer = set->description;
  ASSERT_EQ(sSetDescription_PPLY(set, "short"), 0);
  // "short" fits in the buffer of "grid.grd extent", so the same buffer is kept; the longer text
  // after it may move.
  EXPECT_EQ(set->description, buffer);
  ASSERT_EQ(sSetDescription_PPLY(set, "a description longer than before"), 0);
  EXPECT_STREQ(set->description, "a description longer than before");
  ASSERT_EQ(sSetDescription_PPLY(set, ""), 0);
  // An empty description falls back to the count text.
  EXPECT_EQ(Display(set), "3 polygons");
  ASSERT_EQ(sSetDescription_PPLY(set, nullptr), 0);
  // A null text leaves the set with no description at all.
  EXPECT_EQ(set->description, nullptr);
  Destr_PPLY(set);
}

// A set of an inclusive triangle, an inclusive square and an exclusive
// raw-form polygon: every stream form against the writer, and read back.
TEST_F(PolygonSetTest, StreamsMatchThePythonWriterAndReadBack) {
  // A fixed seed gives the same 20 vertices each run: a circle of radius 40 around x 100 with each
  // x moved by up to 1.
  std::mt19937_64 random(4053);
  Vertices big;
  for (int i = 0; i < 20; ++i) {
    double a = i * 2 * M_PI / 20;
    big.emplace_back(100 + 40 * std::cos(a) + std::uniform_real_distribution<double>(0, 1)(random), 40 * std::sin(a));
  }
  Vertices triangle = {{0, 0}, {5, 10}, {10, 0}};
  PPLY *set = hCreat_PPLY(ap_);
  Add(set, Square(50), 0);
  Add(set, big, 1);
  Add(set, triangle, 0);
  // The writer lists triangle, square, big: the held order, since the triangle came after the
  // exclusive polygon and went ahead of the square.
  std::string polygons = "[" + PlyRequest(triangle) + ", " + PlyRequest(Square(50)) + ", " + PlyRequest(big) + "]";
  std::string pply = R"({"op": "pply", "polygons": )" + polygons;
  // In order: described, without description, version 0, bare, and version 1 with inclusive -1.
  std::vector<std::string> expected = Writer({
      pply + R"(, "inclusive": 2, "description": "grid.grd extent"})",
      pply + R"(, "inclusive": 2})",
      pply + R"(, "version": 0})",
      pply + R"(, "inclusive": 2, "bare": true})",
      pply + R"(, "inclusive": -1})",
  });
  ASSERT_EQ(sSetDescription_PPLY(set, "grid.grd extent"), 0);
  std::string described = Serial(set);
  EXPECT_EQ(Hex(SameStamps(described)), Hex(expected[0]));
  ASSERT_EQ(sSetDescription_PPLY(set, ""), 0);
  // An empty description writes no third block; this stream matches the writer's request without a
  // description.
  std::string plain = Serial(set);
  EXPECT_EQ(Hex(SameStamps(plain)), Hex(expected[1]));

  struct Case {
    const char *name;
    std::string stream;
    int32_t inclusive;
    const char *description;
  } cases[] = {
      {"version 1 described", described, 2, "grid.grd extent"},
      {"version 1 without block 3", plain, 2, nullptr},
      {"version 0", expected[2], -1, nullptr},
      {"bare", expected[3], 2, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PPLY *back = ReadPPLY(c.stream);
    ASSERT_NE(back, nullptr);
    // A version-0 stream reads with inclusive -1; the bare form keeps 2.
    EXPECT_EQ(back->inclusive, c.inclusive);
    if (c.description) EXPECT_STREQ(back->description, c.description);
    else EXPECT_EQ(back->description, nullptr);
    ASSERT_EQ(lGetNumPLY_PPLY(back), 3);
    // Index 2 is the exclusive polygon, held last.
    EXPECT_EQ(VerticesOf(hGetPLY_PPLY(back, 2)), big);
    // The square was added with four vertices but reads back with five.
    EXPECT_EQ(VerticesOf(hGetPLY_PPLY(back, 1)).size(), 5u);
    // Every form, version 0 and bare included, leaves the set with a system object.
    EXPECT_NE(back->ipj, nullptr);
    Destr_PPLY(back);
  }
  // Written again, a version-0 set is a version-1 stream whose polygons are
  // all inclusive; a bare one gets its wrapping and an empty system.  The
  // polygons' edge caches come from the stream as they were written.
  PPLY *old = ReadPPLY(expected[2]);
  PPLY *bare = ReadPPLY(expected[3]);
  ASSERT_TRUE(old && bare);
  // The version-0 set is written as version 1 with inclusive -1.
  EXPECT_EQ(Hex(SameStamps(Serial(old))), Hex(expected[4]));
  // The bare set is written wrapped, equal to the plain stream.
  EXPECT_EQ(Hex(SameStamps(Serial(bare))), Hex(expected[1]));
  Destr_PPLY(bare);
  Destr_PPLY(old);
  Destr_PPLY(set);
}

TEST_F(PolygonSetTest, CopyKeepsOrderSystemAndDescription) {
  PLY *carrier = DefinedPolygon(Square(9));
  ASSERT_NE(carrier, nullptr);
  PPLY *source = hCreat_PPLY(ap_);
  ASSERT_EQ(sLoadPLY_PPLY(source, carrier, 0), 0);
  Add(source, Square(20), 1);
  Add(source, Square(1), 0);
  ASSERT_EQ(sSetDescription_PPLY(source, "kept"), 0);
  PPLY *destination = hCreat_PPLY(ap_);
  Add(destination, Square(99), 1);
  // The destination held a polygon of its own; matching the source in order, count and bytes shows
  // the copy replaces it.
  ASSERT_EQ(sCopy_PPLY(destination, source), 0);
  EXPECT_EQ(Order(destination), Order(source));
  EXPECT_EQ(destination->inclusive, source->inclusive);
  EXPECT_EQ(Hex(SameStamps(Serial(destination))), Hex(SameStamps(Serial(source))));
  std::string before = SameStamps(Serial(source));
  // Copying a set onto itself changes none of its bytes.
  ASSERT_EQ(sCopy_PPLY(source, source), 0);
  EXPECT_EQ(Hex(SameStamps(Serial(source))), Hex(before));
  Destr_PPLY(destination);
  Destr_PPLY(source);
  Destr_PLY(carrier);
}

TEST_F(PolygonSetTest, DamagedStreamsAreRefused) {
  // The header's marker and the PPLY tag as the signed ints the writer's "i" items take.
  const std::string marker = std::to_string(static_cast<int32_t>(0xFFCC1A00u));
  const std::string tag = std::to_string(static_cast<int32_t>(kTag_PPLY));
  // The header's four words: marker, tag, version and polygon count.
  auto header = [&](int32_t version, int32_t count) {
    return R"(["i", )" + marker + R"(], ["i", )" + tag + R"(], ["i", )" + std::to_string(version) + R"(], ["i", )" +
           std::to_string(count) + "]";
  };
  // Block 1 is followed by a block with a null system and by any further blocks in more.
  auto stream = [](const std::string &block1, const std::string &more = "") {
    return R"({"op": "items", "items": [["stream", "PPLY", [[)" + block1 + R"(], [["ipj", null]])" + more +
           R"(], ""]]})";
  };
  std::string square = R"(["ply", )" + PlyRequest(Square(0)) + "]";
  struct Case {
    const char *name;
    std::string request;
    const char *what;
  } cases[] = {
      {"wrong tag", stream(R"(["i", )" + marker + R"(], ["i", 1], ["i", 1], ["i", 0], ["i", -1])"), "Polygons"},
      {"version 2", stream(header(2, 0) + R"(, ["i", -1])"), "Polygons"},
      {"negative count", stream(header(1, -1) + R"(, ["i", -1])"), "Polygons"},
      {"count beyond the block", stream(header(1, 1000000) + R"(, ["i", -1])"), "Polygons"},
      {"bare count beyond the data", R"({"op": "items", "items": [)" + header(0, 2000000000) + "]}", "Polygons"},
      {"inclusive count missing", stream(header(1, 0)), "Inclusive Polygon"},
      {"inclusive count above the count", stream(header(1, 1) + ", " + square + R"(, ["i", 2])"),
       "Inclusive Polygon"},
      {"inclusive count below -1", stream(header(1, 1) + ", " + square + R"(, ["i", -2])"), "Inclusive Polygon"},
      {"damaged polygon", stream(header(1, 1) + R"(, ["x", ")" + std::string(260, '5') + R"("], ["i", -1])"), "Polygon"},
      {"negative description length", stream(header(1, 0) + R"(, ["i", -1])", R"(, [["i", -5]])"), "Polygon"},
      {"description past its block", stream(header(1, 0) + R"(, ["i", -1])", R"(, [["i", 5], ["x", "616263"]])"),
       "Polygon"},
      {"description length cut short", stream(header(1, 0) + R"(, ["i", -1])", R"(, [["x", "0500"]])"), "Polygon"},
  };
  std::vector<std::string> requests;
  for (const Case &c : cases) requests.push_back(c.request);
  // One writer run makes all the streams; streams[k] belongs to cases[k].
  std::vector<std::string> streams = Writer(requests);
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    // Clearing first makes LastError report this read only.
    ClearErr_AP(ap_);
    EXPECT_EQ(ReadPPLY(streams[k]), nullptr);
    EXPECT_EQ(LastError(), 25301);
    // %1 names the part refused, from the whole set down to the inclusive count or a polygon.
    EXPECT_EQ(LastParm("%1"), cases[k].what);
  }
}

TEST_F(PolygonSetTest, UnterminatedDescriptionAndNewerBlocks) {
  std::string stream = Write(R"({"op": "items", "items": [["stream", "PPLY", [[["i", )" +
                             std::to_string(static_cast<int32_t>(0xFFCC1A00u)) + R"(], ["i", )" +
                             std::to_string(static_cast<int32_t>(kTag_PPLY)) +
                             R"(], ["i", 1], ["i", 0], ["i", -1]], [["ipj", null]], [["i", 3], ["x", "616263"]],
                             [["x", "0908"]]], "77"]]})");
  PPLY *set = ReadPPLY(stream);
  ASSERT_NE(set, nullptr);
  // A description block of three bytes with no terminator still reads as "abc".
  EXPECT_STREQ(set->description, "abc");
  // The newer writer's fourth block and tail go back out after block 3,
  // which now ends in its terminator.
  std::string written = SameStamps(Serial(set));
  std::string expected = Write(R"({"op": "items", "items": [["stream", "PPLY", [[["i", )" +
                               std::to_string(static_cast<int32_t>(0xFFCC1A00u)) + R"(], ["i", )" +
                               std::to_string(static_cast<int32_t>(kTag_PPLY)) +
                               R"(], ["i", 1], ["i", 0], ["i", -1]], [["ipj", null]], [["i", 4], ["x", "61626300"]]],
                               "ff00e11e02000000010010000100000003030303030303030303030303030303090877"]]})");
  // On writing, block 3 becomes four bytes ending in its terminator, and the unknown fourth block
  // and tail are written after it as read.
  EXPECT_EQ(Hex(written), Hex(expected));
  Destr_PPLY(set);
}

TEST_F(PolygonSetTest, FailedWriteLeavesTheFileWhereItWas) {
  PPLY *set = hCreat_PPLY(ap_);
  Add(set, Square(0), 0);
  ASSERT_EQ(sSetDescription_PPLY(set, "described"), 0);
  int64_t full = static_cast<int64_t>(Serial(set).size());
  // Limits cutting the write in the header, in the middle, and one byte short of the end.
  for (int64_t limit : {int64_t{8}, int64_t{200}, full - 1}) {
    SCOPED_TRACE(limit);
    std::string bytes;
    MemoryLeafTest *leaf = nullptr;
    IBF *file = MemoryBF(ap_, &bytes, &leaf);
    leaf->writeLimit = limit;
    EXPECT_EQ(sSerial_PPLY(set, file), 1);
    // Each failed write returns 1 and leaves the memory file's position at 0.
    EXPECT_EQ(file->xTell(), 0);
    file->Destroy();
  }
  // After the failures the set still writes its full size.
  EXPECT_EQ(static_cast<int64_t>(Serial(set).size()), full);
  Destr_PPLY(set);
}

TEST_F(PolygonSetTest, HandleTest) {
  PPLY *set = hCreat_PPLY(ap_);
  PLY *ply = hCreat_PLY(ap_);
  EXPECT_EQ(fTestHandle_PPLY(set), 1);
  // A PLY handle is not taken as a set, nor is null.
  EXPECT_EQ(fTestHandle_PPLY(ply), 0);
  EXPECT_EQ(fTestHandle_PPLY(nullptr), 0);
  EXPECT_EQ(hGethAP_PPLY(set), ap_);
  Destr_PLY(ply);
  Destr_PPLY(set);
}

using PolygonSetDeathTest = PolygonSetTest;

// Each action runs in a child process under EXPECT_EXIT and must exit with status 1; the empty
// pattern accepts any output.
TEST_F(PolygonSetDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"null set", [](AP *) { lGetNumPLY_PPLY(nullptr); }},
      {"polygon as a set", [](AP *ap) { lGetNumPLY_PPLY(reinterpret_cast<PPLY *>(hCreat_PLY(ap))); }},
      {"negative count while adding",
       [](AP *ap) {
         PPLY *set = hCreat_PPLY(ap);
         // A count of -1 in a set breaks its rule before the add is attempted.
         set->count = -1;
         sAddPPLY(set, hCreat_PLY(ap), 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
