// Polygons: the stream forms against the python writer (ply_stream.py),
// the quantised ring against shapely (ply_shapely.py), extents, loading,
// copying, the edge cache's life and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ply_fixture.h"
#include "sr/sr.h"

namespace {

// The value a polygon's extent[0] holds again once new vertices are loaded, and a number that
// extent otherwise treats like any other; RawDoubles places it at position 10 of a raw header.
constexpr double kDummy = -1.0e32;

// Integer units of a world point, as the polygon maps it.
std::pair<int32_t, int32_t> Units(PLY *ply, double x, double y) {
  // Subtracts the polygon's centre, multiplies by its scale and rounds half away from zero. For
  // example, with centre 500,000 and scale 1, x = 0 gives -500000 and x = 1e6 gives 500000.
  return {static_cast<int32_t>(std::lround((x - ply->centre[0]) * ply->scale[0])),
          static_cast<int32_t>(std::lround((y - ply->centre[1]) * ply->scale[1]))};
}

// A star-shaped ring of n vertices about (cx, cy) with radii 0.5 to 1 times
// r, in increasing angle; coordinates are not round numbers.
Vertices Star(std::mt19937_64 &random, int n, double cx, double cy, double r) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Vertices out;
  for (int i = 0; i < n; ++i) {
    // Vertex i's angle falls in [i + 0.25, i + 0.75) slices of 2π/n, so each vertex stays inside
    // its own slice. The angles then strictly increase and the ring cannot cross itself. For n = 4
    // and i = 1, the angle lies between 1.25·π/2 and 1.75·π/2.
    double angle = (i + 0.25 + 0.5 * unit(random)) * 2 * M_PI / n;
    // The radius is drawn from [0.5r, r), so no vertex reaches the centre and the ring is never
    // degenerate.
    double radius = r * (0.5 + 0.5 * unit(random));
    out.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
  }
  return out;
}

// Items of the python writer for a header record.
std::string RecordItems(int32_t marker, int32_t tag, int32_t version, int32_t edges, const std::vector<double> &d) {
  // Four int items (marker, tag, version, edge count) come first, then one double item per header
  // value, in the given order.
  std::string out = "[\"i\", " + std::to_string(marker) + "], [\"i\", " + std::to_string(tag) + "], [\"i\", " +
                    std::to_string(version) + "], [\"i\", " + std::to_string(edges) + "]";
  char number[64];
  for (double v : d) {
    // NaN and the infinities are written as the NaN and Infinity tokens, since %.17g would print
    // nan or inf instead.
    if (std::isnan(v)) out += ", [\"d\", NaN]";
    else if (std::isinf(v)) out += v > 0 ? ", [\"d\", Infinity]" : ", [\"d\", -Infinity]";
    else {
      // Seventeen significant digits let a double round-trip exactly, so the python side writes
      // the same bits the test holds.
      std::snprintf(number, sizeof number, ", [\"d\", %.17g]", v);
      out += number;
    }
  }
  return out;
}
// Each vertex becomes two double items, x then y. Every item starts with a comma, so the text
// appends directly after RecordItems.
std::string VertexItems(const Vertices &vertices) {
  std::string out;
  char number[96];
  for (const auto &[x, y] : vertices) {
    std::snprintf(number, sizeof number, ", [\"d\", %.17g], [\"d\", %.17g]", x, y);
    out += number;
  }
  return out;
}
// The marker is stored as a signed int because the writer's "i" items are 32-bit signed integers.
const int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);
const int32_t kTag = static_cast<int32_t>(kTag_PLY);

// A raw header of fourteen doubles: kDummy sits at position 10 and the vertex count at position
// 11. The other values are arbitrary.
std::vector<double> RawDoubles(double count) {
  return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kDummy, count, 11, 12};
}
// An old header of fourteen doubles with the vertex count last. The other values are arbitrary.
std::vector<double> OldDoubles(double count) {
  return {0.1, 1.2, 2.3, 3.4, 4.5, 5.6, 6.7, 7.8, 8.9, 9.0, 0.1, 1.2, 2.3, count};
}

using PolygonStreamTest = PolygonTest;

// Each ring is written by the library and by the python writer, compared byte for byte, read back,
// and written once more.
TEST_F(PolygonStreamTest, StreamsMatchThePythonWriterAndReadBack) {
  // A fixed seed makes the random rings the same on every run, so failures can be reproduced.
  std::mt19937_64 random(9112);
  Vertices sixteen = Star(random, 16, 1234.5678, -98.765, 321.0);
  // Seventeen vertices exceed the edge form's limit and so take the raw form. The tiny radius far
  // from the origin stresses precision.
  Vertices seventeen = Star(random, 17, -5e5, 7e6, 1e-3);
  struct Case {
    const char *name;
    Vertices vertices;
    // True when the stream keeps the vertices exactly as given instead of quantised edges.
    bool raw;
  } cases[] = {
      {"square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, false},
      {"16 vertices: edge form", sixteen, false},
      {"17 vertices: raw form", seventeen, true},
      {"closed ring", {{1, 1}, {1, 3}, {4, 3}, {4, 1}, {1, 1}}, false},
      {"repeats, collinear points and a spike",
       {{0, 0}, {0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 0}, {3, 0}, {6, 0}}, false},
      {"16 on a line", Vertices(16, {2.5, 7}), false},
      {"17 on a line", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1},
                        {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}}, true},
  };
  // That case starts as sixteen copies of (2.5, 7); shifting x by i spreads them to (2.5 + i, 7),
  // sixteen distinct points on one line.
  for (int i = 0; i < 16; ++i) cases[5].vertices[i].first += i;
  std::vector<std::string> requests;
  for (const Case &c : cases) requests.push_back(PlyRequest(c.vertices));
  // All requests go to a single python run, and the answers come back in request order.
  std::vector<std::string> expected = Writer(requests);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.name);
    PLY *ply = Polygon(c.vertices);
    std::string bytes = Serial(ply);
    // SameStamps replaces the random stamps so that only content is compared.
    EXPECT_EQ(Hex(SameStamps(bytes)), Hex(expected[k]));
    PLY *back = ReadPLY(bytes);
    ASSERT_NE(back, nullptr);
    Vertices read = VerticesOf(back);
    // The raw form gives back the exact doubles and builds no edge cache.
    if (c.raw) {
      EXPECT_EQ(read, c.vertices);
      EXPECT_EQ(back->edges, nullptr);
    } else if (back->edgeCount == 0) {
      EXPECT_TRUE(read.empty());
    } else {
      // A ring of m edges reads back as m + 1 vertices, closed, each the
      // world point of an edge's start.
      std::vector<PLY_EDGE> edges = EdgesOf(back);
      // For example, a square of four edges reads back as five vertices.
      ASSERT_EQ(read.size(), edges.size() + 1);
      EXPECT_EQ(read.front(), read.back());
      // Quantising each world point read back must give exactly the start units of the matching
      // edge.
      for (size_t i = 0; i < edges.size(); ++i)
        EXPECT_EQ(Units(back, read[i].first, read[i].second), std::make_pair(edges[i].x1, edges[i].y1)) << i;
    }
    // What was read writes the same stream again, unless the ring read
    // back has grown past the edge form's 16 vertices.
    std::string again = read.size() > static_cast<size_t>(kMaxEdgeFormVertices_PLY) ? Write(PlyRequest(read)) : expected[k];
    EXPECT_EQ(Hex(SameStamps(Serial(back))), Hex(again));
    Destr_PLY(back);
    Destr_PLY(ply);
  }
}

TEST_F(PolygonStreamTest, EdgeFormQuantisesToAMillionthOfTheExtent) {
  std::mt19937_64 random(1000000);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // The vertex count 4 + round % 13 stays between 4 and 16, always within the edge form. Centres
    // and radii sweep several orders of magnitude.
    Vertices vertices = Star(random, 4 + round % 13, round * 1e5 - 3e5, 17.25, 0.01 + round * 1000.0);
    PLY *ply = Polygon(vertices);
    double extent[4];
    ASSERT_EQ(sExtent_PLY(ply, extent), 0);
    PLY *back = ReadPLY(Serial(ply));
    ASSERT_NE(back, nullptr);
    // The extent spans a million units, so half a unit is the extent times 0.5e-6 on each axis.
    double tx = (extent[2] - extent[0]) * 0.5e-6, ty = (extent[3] - extent[1]) * 0.5e-6;
    // Every vertex read lies within half a unit of the vertex it came from.
    for (const auto &[bx, by] : VerticesOf(back)) {
      const double x = bx, y = by;  // clang 14 lets no lambda capture a structured binding
      bool near = std::any_of(vertices.begin(), vertices.end(), [&](const auto &v) {
        // The factor 1.000001 absorbs rounding in the tolerance itself.
        return std::fabs(v.first - x) <= tx * 1.000001 && std::fabs(v.second - y) <= ty * 1.000001;
      });
      EXPECT_TRUE(near) << x << " " << y;
    }
    Destr_PLY(back);
    Destr_PLY(ply);
  }
}

// The reduced ring in units: extents of exactly 0 .. 1,000,000 make a unit
// of one world unit about the centre (500,000, 500,000).
TEST_F(PolygonStreamTest, RepeatedCollinearAndSpikePointsAreDropped) {
  // M is the full extent and H is half of it. With extents 0 .. M, the four corners map to ±500000
  // units.
  constexpr double M = 1e6, H = 5e5;
  using Corners = std::vector<std::pair<int32_t, int32_t>>;
  // The expected corners start at (0, 0) and follow the input's order: up, across, then down.
  Corners square = {{-500000, -500000}, {-500000, 500000}, {500000, 500000}, {500000, -500000}};
  struct Case {
    const char *name;
    Vertices vertices;
    Corners corners;
  } cases[] = {
      {"repeats", {{0, 0}, {0, 0}, {0, M}, {M, M}, {M, M}, {M, 0}}, square},
      {"collinear middle points", {{0, 0}, {0, H}, {0, M}, {H, M}, {M, M}, {M, 0}}, square},
      {"last point repeats the first", {{0, 0}, {0, M}, {M, M}, {M, 0}, {0, 0}}, square},
      {"collinear closing point", {{0, 0}, {0, M}, {M, M}, {M, 0}, {H, 0}}, square},
      {"spike turning back along its edge", {{0, 0}, {0, M}, {M, M}, {M, 0}, {3e5, 0}, {6e5, 0}}, square},
      {"triangle", {{0, 0}, {H, M}, {M, 0}}, {{-500000, -500000}, {0, 500000}, {500000, -500000}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PLY *ply = Polygon(c.vertices);
    // Builds the edge cache directly, without writing a stream.
    ASSERT_EQ(sLoadEdgesPLY(ply, 0), 0);
    Corners corners;
    for (const PLY_EDGE &e : EdgesOf(ply)) corners.emplace_back(e.x1, e.y1);
    EXPECT_EQ(corners, c.corners);
    // The edge count must equal the number of corners left after reduction, not the number of
    // input points.
    EXPECT_EQ(ply->edgeCount, static_cast<int32_t>(c.corners.size()));
    // Each edge ends where the next starts, and knows its neighbours.
    std::vector<PLY_EDGE> edges = EdgesOf(ply);
    for (size_t i = 0; i < edges.size(); ++i) {
      // Indices wrap modulo the edge count, so the last edge's next edge is edge 0.
      const PLY_EDGE &e = edges[i], &next = edges[(i + 1) % edges.size()];
      // Adding size before subtracting 1 keeps the unsigned index from wrapping at i = 0.
      const PLY_EDGE &previous = edges[(i + edges.size() - 1) % edges.size()];
      EXPECT_EQ(std::make_pair(e.x2, e.y2), std::make_pair(next.x1, next.y1));
      // The previous point is the previous edge's start, and the next point is the next edge's
      // end.
      EXPECT_EQ(std::make_pair(e.xprev, e.yprev), std::make_pair(previous.x1, previous.y1));
      EXPECT_EQ(std::make_pair(e.xnext, e.ynext), std::make_pair(next.x2, next.y2));
      // Only xmin and ymax are compared against the edge's end points here.
      EXPECT_EQ(e.xmin, std::min(e.x1, e.x2));
      EXPECT_EQ(e.ymax, std::max(e.y1, e.y2));
    }
    Destr_PLY(ply);
  }
}

// Convex rings with points on their edges and repeats: the extent is
// shapely's bounds, the corners shapely's simplify(0) of the quantised ring.
TEST_F(PolygonStreamTest, ExtentAndReducedRingAgreeWithShapely) {
  std::mt19937_64 random(4113);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::string> requests;
  std::vector<PLY *> polygons;
  // Twenty-four rings are collected and sent to shapely in a single python run.
  for (int round = 0; round < 24; ++round) {
    // Corners on a circle through the four sides of the square 0 .. 1e6,
    // on a grid of 4 so that quarter points are whole units.
    std::vector<double> angles = {0, 0.5 * M_PI, M_PI, 1.5 * M_PI};
    // One to four random angles join the four axis angles, giving 5 to 8 corners that touch all
    // four sides of the square.
    for (int i = 0; i < 1 + round % 4; ++i) angles.push_back(unit(random) * 2 * M_PI);
    std::sort(angles.begin(), angles.end());
    Vertices corners;
    for (double a : angles)
      corners.emplace_back(4 * std::round(125000 + 125000 * std::cos(a)), 4 * std::round(125000 + 125000 * std::sin(a)));
    Vertices ring;
    // Adding stops once 14 points are reached. Each corner adds up to four points, so the ring can
    // reach 17.
    for (size_t i = 0; i < corners.size() && ring.size() < 14; ++i) {
      const auto &a = corners[i], &b = corners[(i + 1) % corners.size()];
      ring.push_back(a);
      // Every third round repeats each corner, to test that repeats are dropped.
      if (round % 3 == 0) ring.push_back(a);
      // With a = 4p and b = 4q, the quarter point 3p + q is whole, so it lies exactly on the edge
      // in units. Reduction must drop it.
      if (i % 2 == 1) ring.emplace_back((3 * a.first + b.first) / 4, (3 * a.second + b.second) / 4);
      if (i % 3 == 2) ring.emplace_back((a.first + b.first) / 2, (a.second + b.second) / 2);
    }
    // Truncation keeps the ring within the edge form's sixteen vertices.
    ring.resize(std::min<size_t>(ring.size(), 16));
    PLY *ply = Polygon(ring);
    double extent[4];
    ASSERT_EQ(sExtent_PLY(ply, extent), 0);
    ASSERT_EQ(sLoadEdgesPLY(ply, 0), 0);
    std::string corners_json = "[";
    for (const PLY_EDGE &e : EdgesOf(ply))
      corners_json += (corners_json.size() > 1 ? ", [" : "[") + std::to_string(e.x1) + ", " + std::to_string(e.y1) + "]";
    char text[256];
    std::snprintf(text, sizeof text, "[%.17g, %.17g, %.17g, %.17g]", extent[0], extent[1], extent[2], extent[3]);
    requests.push_back(R"({"world": )" + Json(ring) + R"(, "extent": )" + text + R"(, "corners": )" +
                       corners_json + "]}");
    polygons.push_back(ply);
  }
  // The script answers "ok" for each ring whose extent and corners it confirms; any other answer
  // is printed with the request.
  std::vector<std::string> answers = Python(TestFile("ply/ply_shapely.py"), requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], "ok") << requests[i];
  // Polygons are kept alive until every answer has been checked, and only then destroyed.
  for (PLY *ply : polygons) Destr_PLY(ply);
}

TEST_F(PolygonStreamTest, TriangleIsEmptyUntilWrittenAndRead) {
  PLY *triangle = Polygon({{0, 0}, {1, 2}, {2, 0}});
  // bEmpty_PLY reports 1 for the three vertices as loaded, but 0 for the closed four-vertex ring
  // read back.
  EXPECT_EQ(bEmpty_PLY(triangle), 1);
  PLY *back = ReadPLY(Serial(triangle));
  ASSERT_NE(back, nullptr);
  Vertices read = VerticesOf(back);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read.front(), read.back());
  EXPECT_EQ(bEmpty_PLY(back), 0);
  Destr_PLY(back);
  Destr_PLY(triangle);
}

TEST_F(PolygonStreamTest, DiagonalRingFailsToWriteEveryTime) {
  PLY *ply = Polygon({{0, 0}, {1, 1}, {2, 2}});
  // The python writer refuses this ring with the same error number and parameter the library
  // gives.
  EXPECT_EQ(Write(PlyRequest({{0, 0}, {1, 1}, {2, 2}})), "error 22501 1");
  // Two attempts show that a failed edge build leaves no cache behind and fails the same way
  // again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // An expected result of 1 also makes Written check that the file is left at position 0.
    Serial(ply, 1);
    EXPECT_EQ(LastError(), 22501);
    EXPECT_EQ(LastParm("%1"), "1");
    EXPECT_EQ(LastFunction(), "sLoadEdgesPLY");
    EXPECT_EQ(ply->edges, nullptr);
  }
  EXPECT_EQ(Message(), "Cannot create a polygon with 1 edges, the minimum is 3.");
  Destr_PLY(ply);
}

TEST_F(PolygonStreamTest, FewerThanThreeVerticesAreWrittenWithoutEdges) {
  // Only a stream can give a polygon of two vertices.
  std::string two = Write(R"({"op": "items", "items": [["stream", "PLY", [[)" +
                          RecordItems(kMarker, kTag, 0, 0, RawDoubles(2)) + VertexItems({{1, 2}, {3, 4}}) +
                          R"(], [["ipj", null]]], ""]]})");
  // The two-vertex stream is read back as given.
  PLY *ply = ReadPLY(two);
  ASSERT_NE(ply, nullptr);
  EXPECT_EQ(VerticesOf(ply), (Vertices{{1, 2}, {3, 4}}));
  std::string bytes = Serial(ply);
  // The library's stream for two vertices matches the writer's stream for the same request.
  EXPECT_EQ(Hex(SameStamps(bytes)), Hex(Write(PlyRequest({{1, 2}, {3, 4}}))));
  PLY *back = ReadPLY(bytes);
  ASSERT_NE(back, nullptr);
  // A stream written with no edges reads back with no vertices.
  EXPECT_TRUE(VerticesOf(back).empty());
  Destr_PLY(back);
  Destr_PLY(ply);
}

TEST_F(PolygonStreamTest, OldAndBareFormsRead) {
  Vertices three = {{0.5, 0.25}, {10, 20}, {-3, 7}};
  // The old form has no edge block; the same items serve both the bare input and the wrapped
  // input.
  std::string old = RecordItems(kMarker, kTag, 0, 0, OldDoubles(3)) + VertexItems(three);
  std::vector<std::string> inputs = Writer({
      R"({"op": "items", "items": [)" + old + "]}",
      R"({"op": "items", "items": [["stream", "PLY", [[)" + old + R"(]], ""]]})",
      PlyRequest({{1, 1}, {1, 3}, {4, 3}, {4, 1}}, R"(, "bare": true)"),
      PlyRequest({{1, 1}, {1, 3}, {4, 3}, {4, 1}}),
  });
  // Both the bare and the wrapped old record give back the three vertices exactly, with no edge
  // cache.
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    PLY *ply = ReadPLY(inputs[k]);
    ASSERT_NE(ply, nullptr);
    EXPECT_EQ(VerticesOf(ply), three);
    EXPECT_EQ(ply->edges, nullptr);
    Destr_PLY(ply);
  }
  // Bare data has no coordinate system; written again it is wrapped and
  // gets the empty one.
  PLY *bare = ReadPLY(inputs[2]);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->ipj, nullptr);
  EXPECT_EQ(bare->stream, nullptr);
  // The writer's bare square of four edges reads back as a closed ring of five vertices.
  EXPECT_EQ(VerticesOf(bare).size(), 5u);
  EXPECT_EQ(Hex(SameStamps(Serial(bare))), Hex(inputs[3]));
  // Writing the bare polygon created its coordinate system.
  EXPECT_NE(bare->ipj, nullptr);
  Destr_PLY(bare);
}

// A cache read from a stream is written as it was read, neighbour points
// included, until the vertices change.
TEST_F(PolygonStreamTest, EdgeCacheIsReusedUntilTheVerticesChange) {
  // Fourteen header doubles for a polygon with three cached edges.
  std::vector<double> fields = {0, 0, 10, 10, -1, -1, 11, 11, 5, 5, 10, 10, 1e5, 1e5};
  // The values 7, 8 and 9 could not come from a rebuild, so an identical rewrite shows the cache
  // was written exactly as it was read.
  std::string edges = R"([[-500000, -500000, -500000, 500000, -500000, -500000, -500000, 500000, 7, 7, 7, 7],
      [-500000, 500000, 500000, 500000, -500000, 500000, 500000, 500000, 8, 8, 8, 8],
      [500000, 500000, 500000, -500000, 500000, -500000, 500000, 500000, 9, 9, 9, 9]])";
  std::string stream = Write(R"({"op": "items", "items": [["stream", "PLY", [[)" +
                             RecordItems(kMarker, kTag, 0, 3, fields) + R"(, ["edges", )" + edges +
                             R"(]], [["ipj", null]]], ""]]})");
  PLY *ply = ReadPLY(stream);
  ASSERT_NE(ply, nullptr);
  // Three cached edges read back as four vertices, one more than the edge count.
  EXPECT_EQ(VerticesOf(ply), (Vertices{{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  EXPECT_EQ(Hex(SameStamps(Serial(ply))), Hex(stream));
  // A second write matching the stream shows that the first write left the cache unchanged.
  EXPECT_EQ(Hex(SameStamps(Serial(ply))), Hex(stream));
  // New vertices clear the cache; the next write builds it afresh.
  VV *x = From<double>(kDouble_GS, {0, 0, 10, 10});
  VV *y = From<double>(kDouble_GS, {0, 10, 10, 0});
  ASSERT_EQ(sLoadVV_PLY(ply, x, y), 0);
  EXPECT_EQ(ply->edges, nullptr);
  // Loading new vertices also resets the extent, as well as dropping the cache.
  EXPECT_EQ(ply->extent[0], kDummy);
  EXPECT_EQ(Hex(SameStamps(Serial(ply))), Hex(Write(PlyRequest({{0, 0}, {0, 10}, {10, 10}, {10, 0}}))));
  Destr_VV(x);
  Destr_VV(y);
  Destr_PLY(ply);
}

TEST_F(PolygonStreamTest, UnreadBlocksOfANewerWriterAreWrittenBack) {
  Vertices square = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  std::string body = R"(["ply", )" + PlyRequest(square, R"(, "bare": true)") + "]";
  std::string stream = Write(R"({"op": "items", "items": [["stream", "PLY", [[)" + body +
                             R"(], [["ipj", null]], [["x", "0102030405"]]], "a0a1"]]})");
  PLY *ply = ReadPLY(stream);
  ASSERT_NE(ply, nullptr);
  // The rewritten stream still carries the unknown block and the trailing bytes.
  EXPECT_EQ(Hex(SameStamps(Serial(ply))), Hex(stream));
  Destr_PLY(ply);
}

TEST_F(PolygonStreamTest, DamagedStreamsAreRefused) {
  auto wrapped = [](const std::string &items) {
    return R"({"op": "items", "items": [["stream", "PLY", [[)" + items + R"(], [["ipj", null]]], ""]]})";
  };
  std::string square = R"([[-500000, -500000, -500000, 500000, 0, 0, 0, 0, 0, 0, 0, 0],
      [-500000, 500000, 500000, 500000, 0, 0, 0, 0, 0, 0, 0, 0],
      [500000, 500000, 500000, -500000, 0, 0, 0, 0, 0, 0, 0, 0]])";
  // Fourteen header doubles reused by the edge-count cases.
  std::vector<double> fields = {0, 0, 10, 10, -1, -1, 11, 11, 5, 5, 10, 10, 1e5, 1e5};
  Vertices two = {{1, 2}, {3, 4}};
  struct Case {
    const char *name;
    std::string request;
  } cases[] = {
      {"wrong marker", wrapped(RecordItems(0x12345678, kTag, 0, 0, RawDoubles(0)))},
      {"wrong tag", wrapped(RecordItems(kMarker, 0x594C5050, 0, 0, RawDoubles(0)))},
      {"version 1", wrapped(RecordItems(kMarker, kTag, 1, 0, RawDoubles(0)))},
      {"record cut short", R"({"op": "items", "items": [["stream", "PLY", [[["i", -3335680]]], ""]]})"},
      {"bare record cut short", R"({"op": "items", "items": [["x", "001accff20504c5900000000"]]})"},
      {"raw count not finite", wrapped(RecordItems(kMarker, kTag, 0, 0, RawDoubles(NAN)) + VertexItems(two))},
      {"raw count infinite", wrapped(RecordItems(kMarker, kTag, 0, 0, RawDoubles(INFINITY)) + VertexItems(two))},
      {"raw count beyond the block", wrapped(RecordItems(kMarker, kTag, 0, 0, RawDoubles(3)) + VertexItems(two))},
      {"huge raw count", wrapped(RecordItems(kMarker, kTag, 0, 0, RawDoubles(2e9)) + VertexItems(two))},
      {"old count beyond the data", R"({"op": "items", "items": [)" +
                                        RecordItems(kMarker, kTag, 0, 0, OldDoubles(1e6)) + VertexItems(two) + "]}"},
      {"negative edge count", wrapped(RecordItems(kMarker, kTag, 0, -1, fields))},
      {"edges of another record type",
       wrapped(RecordItems(kMarker, kTag, 0, 1, fields) + R"(, ["stream", "VV", [[["vv", 0, 5, 1, null], ["d", 1]]], ""])")},
      {"fewer edges than counted", wrapped(RecordItems(kMarker, kTag, 0, 4, fields) + R"(, ["edges", )" + square + "]")},
  };
  std::vector<std::string> requests;
  for (const Case &c : cases) requests.push_back(c.request);
  std::vector<std::string> streams = Writer(requests);
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    // Clearing the error first ensures that each case's error is its own.
    ClearErr_AP(ap_);
    // ReadWith also checks that each refused read leaves the file back at the start of the stream.
    EXPECT_EQ(ReadPLY(streams[k]), nullptr);
    EXPECT_EQ(LastError(), 25301);
    EXPECT_EQ(LastParm("%1"), "Polygon");
  }
  // Only the last case's message is checked; every case shares the same error number and
  // parameter.
  EXPECT_EQ(Message(), "Invalid Polygon Object header.");
}

TEST_F(PolygonStreamTest, FailedWriteLeavesTheFileWhereItWas) {
  PLY *ply = Polygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  // Each limit stops the write at a different depth of the stream.
  for (int64_t limit : {10, 100, 300, 700}) {
    SCOPED_TRACE(limit);
    std::string bytes;
    MemoryLeafTest *leaf = nullptr;
    IBF *file = MemoryBF(ap_, &bytes, &leaf);
    // MemoryBF hands out its leaf through the pointer, so the write limit can be set after the
    // file is made.
    leaf->writeLimit = limit;
    EXPECT_EQ(sSerial_PLY(ply, file), 1);
    // Every failed write rewinds the file to where it started.
    EXPECT_EQ(file->xTell(), 0);
    file->Destroy();
  }
  // The polygon still writes whole afterwards.
  EXPECT_EQ(Hex(SameStamps(Serial(ply))), Hex(Write(PlyRequest({{0, 0}, {0, 1}, {1, 1}, {1, 0}}))));
  Destr_PLY(ply);
}

using PolygonTestCases = PolygonTest;

TEST_F(PolygonTestCases, ExtentRectangleAndLoadChecks) {
  PLY *ply = hCreat_PLY(ap_);
  ASSERT_NE(ply, nullptr);
  double r[4] = {};
  // An empty polygon has no extent, so the call fails with 22502 and fills the rectangle with
  // fixed out-of-range values.
  EXPECT_EQ(sExtent_PLY(ply, r), 1);
  EXPECT_EQ(LastError(), 22502);
  EXPECT_EQ(Message(), "PLY is empty.");
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{1e32, 1e32, -9e31, -9e31}));
  EXPECT_EQ(bEmpty_PLY(ply), 1);

  // Corners as given, in the fixed order, not sorted and not closed.
  const double rectangle[4] = {5, 6, 1, 2};
  ASSERT_EQ(sRectangle_PLY(ply, rectangle), 0);
  // For x1 = 5, y1 = 6, x2 = 1, y2 = 2, the corners are (x1, y1), (x1, y2), (x2, y2), (x2, y1).
  EXPECT_EQ(VerticesOf(ply), (Vertices{{5, 6}, {5, 2}, {1, 2}, {1, 6}}));
  ASSERT_EQ(sExtent_PLY(ply, r), 0);
  // The extent is ordered minimum x, minimum y, maximum x, maximum y, whatever the corner order.
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{1, 2, 5, 6}));
  EXPECT_EQ(bEmpty_PLY(ply), 0);
  // Dummies count as the numbers they are.
  PLY *dummies = Polygon({{0, 0}, {kDummy, 5}, {3, 4}});
  ASSERT_EQ(sExtent_PLY(dummies, r), 0);
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{kDummy, 0, 3, 5}));
  Destr_PLY(dummies);

  struct Case {
    std::vector<double> x, y;
    int16_t error;
    std::string parameter;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3, 4}, 22504, ""},
      {{1, 2}, {1, 2}, 22500, "2"},
      {{}, {}, 22500, "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    VV *x = From<double>(kDouble_GS, c.x), *y = From<double>(kDouble_GS, c.y);
    EXPECT_EQ(sLoadVV_PLY(ply, x, y), 1);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(LastFunction(), "sLoadVV_PLY");
    EXPECT_EQ(LastParm("%1"), c.parameter);
    // The vertices are unchanged.
    EXPECT_EQ(VerticesOf(ply).size(), 4u);
    Destr_VV(x);
    Destr_VV(y);
  }
  Destr_PLY(ply);
}

TEST_F(PolygonTestCases, CopyTakesVerticesSystemAndStreamButNoCache) {
  std::string stream = Write(R"({"op": "items", "items": [["stream", "PLY", [[["ply", )" +
                             PlyRequest({{0, 0}, {0, 4}, {4, 4}, {4, 0}}, R"(, "bare": true)") +
                             R"(]], [["ipj", {"name": "Test grid", "proj_type": 3}]]], "ab"]]})");
  PLY *source = ReadPLY(stream);
  ASSERT_NE(source, nullptr);
  PLY *copy = Polygon({{9, 9}, {9, 8}, {8, 8}});
  // The destination gets a cache first, so the copy can be seen to drop it.
  ASSERT_EQ(sLoadEdgesPLY(copy, 0), 0);
  ASSERT_NE(copy->edges, nullptr);
  ASSERT_EQ(sCopy_PLY(copy, source), 0);
  EXPECT_EQ(copy->edges, nullptr);
  EXPECT_EQ(VerticesOf(copy), VerticesOf(source));
  // Same bytes mean the copy carries the coordinate system and the stream data as well as the
  // vertices.
  EXPECT_EQ(Hex(SameStamps(Serial(copy))), Hex(SameStamps(Serial(source))));
  // A source without a system takes the destination's away.
  PLY *plain = Polygon({{0, 0}, {0, 1}, {1, 1}});
  // A plain polygon made from vertices has no coordinate system.
  ASSERT_EQ(sCopy_PLY(copy, plain), 0);
  EXPECT_EQ(copy->ipj, nullptr);
  // A copy onto itself changes nothing.
  Vertices before = VerticesOf(source);
  ASSERT_EQ(sCopy_PLY(source, source), 0);
  EXPECT_EQ(VerticesOf(source), before);
  // Copying onto itself also keeps the coordinate system.
  EXPECT_NE(source->ipj, nullptr);
  Destr_PLY(plain);
  Destr_PLY(copy);
  Destr_PLY(source);
}

TEST_F(PolygonTestCases, CoordinateSystemIsMadeOnFirstNeed) {
  PLY *ply = Polygon({{0, 0}, {0, 1}, {1, 1}});
  // A polygon made from vertices has no coordinate system until one is asked for.
  EXPECT_EQ(ply->ipj, nullptr);
  IPJ *ipj = hCreat_IPJ(ap_);
  ASSERT_EQ(sGetIPJ_PLY(ply, ipj), 0);
  EXPECT_NE(ply->ipj, nullptr);
  // Setting the coordinate system leaves the vertices untouched.
  ASSERT_EQ(sSetIPJ_PLY(ply, ipj), 0);
  EXPECT_EQ(VerticesOf(ply), (Vertices{{0, 0}, {0, 1}, {1, 1}}));
  Destr_IPJ(ipj);
  Destr_PLY(ply);
}

using PolygonDeathTest = PolygonTest;

TEST_F(PolygonDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    // Each action runs in a child process that must exit with code 1.
    void (*action)(AP *);
  } cases[] = {
      {"null polygon", [](AP *) { bEmpty_PLY(nullptr); }},
      {"freed polygon",
       [](AP *ap) {
         // A zero-filled block the size of a PLY, never made by hCreat_PLY.
         std::vector<char> stranger(sizeof(PLY), 0);
         (void)ap;
         Destr_PLY(reinterpret_cast<PLY *>(stranger.data()));
       }},
      {"vectors not Double",
       [](AP *ap) {
         PLY *ply = hCreat_PLY(ap);
         // Float vectors, where sLoadVV_PLY takes Double vectors.
         sLoadVV_PLY(ply, hCreat_VV(ap, kFloat_GS, 3), hCreat_VV(ap, kFloat_GS, 3));
       }},
      {"null rectangle", [](AP *ap) { sExtent_PLY(hCreat_PLY(ap), nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty pattern accepts any output; only the exit code is checked.
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
