// The network object: its stream against the python struct writer, the
// bare form, damaged streams, copies, the CRC and the nodes handed back.
#include <cstring>
#include <random>

#include "../ply/ply_fixture.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "ipj/ipj.h"
#include "tin/tin.h"
#include "tin/tin_local.h"

namespace {

// The dummy value: an empty network holds it as its xmin, a node whose Z equals it is dropped when
// the network is made, and a network without Z hands it back as the Z of each node.
constexpr double kDummy = -1.0e32;

template <typename T>
std::string HexOf(const std::vector<T> &values) {
  std::string bytes(sizeof(T) * values.size(), '\0');
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return numpy_oracle::Hex(bytes);
}

// A vector stream item of the python writer.
template <typename T>
std::string VectorItem(int type, const std::vector<T> &values, size_t count) {
  // The count is written apart from the values, so it need not equal values.size(): the triangle
  // item passes six int32 values with a count of 1.
  return R"(["stream", "VV", [[["vv", 0, )" + std::to_string(type) + ", " + std::to_string(count) + R"(], ["x", ")" +
         HexOf(values) + R"("]]], ""])";
}

}  // namespace

class TinObjectTest : public PolygonTest {
protected:
  // The input VVs are destroyed as soon as hCreat_TIN returns, whether or not it made a network;
  // without z the network is made with a null Z vector.
  TIN *Network(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> *z = nullptr) {
    VV *vx = From<double>(kDouble_GS, x), *vy = From<double>(kDouble_GS, y);
    VV *vz = z ? From<double>(kDouble_GS, *z) : nullptr;
    TIN *tin = hCreat_TIN(ap_, vx, vy, vz);
    Destr_VV(vx);
    Destr_VV(vy);
    if (vz) Destr_VV(vz);
    return tin;
  }
  std::string Serial(TIN *tin) { return Written(tin, sSerial_TIN); }
  // Gives nullptr for every stream the reader refuses, which is what the damaged-stream cases
  // check.
  TIN *Read(const std::string &stream) { return ReadWith<TIN>(stream, hCreatS_TIN); }
  // The items of block 1 of the three-node network.
  static std::string ThreeNodeBlock() {
    // These items hold what Network({0, 1, 0}, {0, 0, 1}) makes: bounds 0, 0, 1, 1, X and Y of
    // three nodes, an empty Z, joins 2,1 | 0,2 | 1,0 with starts 0, 2, 4, every join flagged 1,
    // the one record {0, 2, 1, -1, -1, -1}, no Voronoi edges and the boundary polygon.
    return R"(["x", "001accff"], ["i", 5523790], ["i", 1], ["d", 0], ["d", 0], ["d", 1], ["d", 1], )" +
           VectorItem<double>(5, {0, 1, 0}, 3) + ", " + VectorItem<double>(5, {0, 0, 1}, 3) + ", " +
           VectorItem<double>(5, {}, 0) + ", " + VectorItem<int32_t>(3, {2, 1, 0, 2, 1, 0}, 6) + ", " +
           VectorItem<int32_t>(3, {2, 2, 2}, 3) + ", " + VectorItem<int32_t>(3, {0, 2, 4}, 3) + ", " +
           VectorItem<int8_t>(0, {1, 1, 1, 1, 1, 1}, 6) + ", " + VectorItem<int32_t>(-24, {0, 2, 1, -1, -1, -1}, 1) +
           ", " + VectorItem<double>(-32, {}, 0) + R"(, ["ply", {"vertices": [[0, 1], [1, 0], [0, 0]]}])";
  }
  // Stream and block headers carry random stamps: every one becomes 0.
  static std::string Unstamped(std::string bytes) {
    // Checks every offset that still has 12 bytes after it, so a marker anywhere in the stream has
    // its stamp zeroed; both sides of a comparison go through the same pass.
    for (size_t at = 0; at + 12 <= bytes.size(); ++at) {
      if (bytes.compare(at, 4, "\xFF\x00\xF0\x0F", 4) == 0 || bytes.compare(at, 4, "\xFF\x00\xE1\x1E", 4) == 0)
        bytes.replace(at + 8, 4, std::string(4, '\0'));
    }
    return bytes;
  }
  // Compares the nine vectors by element type and raw bytes, and the bounds exactly; the
  // coordinate system and stream are not compared.
  static bool SameVectors(TIN *a, TIN *b) {
    VV *va[9] = {a->x, a->y, a->z, a->joins, a->joinCounts, a->joinStarts, a->joinFlags, a->triangles, a->voronoi};
    VV *vb[9] = {b->x, b->y, b->z, b->joins, b->joinCounts, b->joinStarts, b->joinFlags, b->triangles, b->voronoi};
    for (int i = 0; i < 9; ++i)
      if (sEType_VV(va[i]) != sEType_VV(vb[i]) || Bytes(va[i]) != Bytes(vb[i])) return false;
    return a->xmin == b->xmin && a->ymin == b->ymin && a->xmax == b->xmax && a->ymax == b->ymax;
  }
};

TEST_F(TinObjectTest, ThreeNodeStreamMatchesTheStructWriter) {
  TIN *tin = Network({0, 1, 0}, {0, 0, 1});
  ASSERT_NE(tin, nullptr);
  const std::string bytes = Serial(tin);
  // The header record right after the stream and block headers.
  const std::string header("\x00\x1A\xCC\xFF\x4E\x49\x54\x00\x01\x00\x00\x00", 12);
  const size_t at = bytes.find(header);
  ASSERT_NE(at, std::string::npos);
  // The 32 bytes after the record are the bounds as four doubles, the same 0, 0, 1, 1 as the "d"
  // items of the block.
  EXPECT_EQ(Hex(bytes.substr(at + 12, 32)),
            "0000000000000000" "0000000000000000" "000000000000f03f" "000000000000f03f");
  const std::string expected =
      Write(R"({"op": "items", "items": [["stream", "TIN", [[)" + ThreeNodeBlock() + R"(], [["ipj", null]]], ""]]})");
  // Both sides are unstamped before the comparison, because the random stamps differ on each
  // write.
  EXPECT_EQ(Hex(Unstamped(bytes)), Hex(Unstamped(expected)));

  // Write, read, write: the same bytes.
  TIN *back = Read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(SameVectors(tin, back));
  EXPECT_EQ(Hex(Unstamped(Serial(back))), Hex(Unstamped(bytes)));
  Destr_TIN(back);
  Destr_TIN(tin);
}

TEST_F(TinObjectTest, BareFormReadsWithoutCoordinateSystem) {
  // The block's items are written with no stream wrapper and no coordinate-system block.
  const std::string bare = Write(R"({"op": "items", "items": [)" + ThreeNodeBlock() + "]}");
  TIN *tin = Read(bare);
  ASSERT_NE(tin, nullptr);
  EXPECT_EQ(tin->stream, nullptr);
  ASSERT_NE(tin->ipj, nullptr);  // the cleared system
  EXPECT_EQ(eProjType_IPJ(tin->ipj), 0);
  EXPECT_EQ(lNodes_TIN(tin), 3);
  int32_t triangle = -1;
  // The point (0.2, 0.2) lies inside the only triangle, so the search must return index 0.
  EXPECT_EQ(sLocateTriangleTIN(tin, 0.2, 0.2, &triangle), 0);
  EXPECT_EQ(triangle, 0);
  // It can be written as a stream.
  TIN *again = Read(Serial(tin));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(SameVectors(tin, again));
  Destr_TIN(again);
  Destr_TIN(tin);
}

TEST_F(TinObjectTest, DamagedStreamsAreRefused) {
  const std::string good = ThreeNodeBlock();
  // When the pattern is missing the EXPECT reports it before replace is reached with npos.
  auto replace = [&](const std::string &from, const std::string &to) {
    std::string block = good;
    const size_t at = block.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return block.replace(at, from.size(), to);
  };
  struct Case {
    const char *name;
    std::string block;
    int16_t error;
  };
  // Each case breaks one item: node 3 of three nodes, neighbour 1 of a single triangle, a last run
  // starting at 5 that with count 2 ends past the six joins, a dummy or NaN X, Z with 2 of 3
  // values, and the triangle record as six Longs.
  const Case cases[] = {
      {"wrong tag", replace(R"(["i", 5523790])", R"(["i", 5523791])"), 25321},
      {"negative version", replace(R"(["i", 1], ["d", 0])", R"(["i", -1], ["d", 0])"), 25321},
      {"triangle names node 3", replace(VectorItem<int32_t>(-24, {0, 2, 1, -1, -1, -1}, 1),
                                        VectorItem<int32_t>(-24, {0, 2, 3, -1, -1, -1}, 1)),
       25321},
      {"neighbour beyond the triangles", replace(VectorItem<int32_t>(-24, {0, 2, 1, -1, -1, -1}, 1),
                                                 VectorItem<int32_t>(-24, {0, 2, 1, 1, -1, -1}, 1)),
       25321},
      {"join run past the list", replace(VectorItem<int32_t>(3, {0, 2, 4}, 3), VectorItem<int32_t>(3, {0, 2, 5}, 3)),
       25321},
      {"dummy node", replace(VectorItem<double>(5, {0, 1, 0}, 3), VectorItem<double>(5, {0, kDummy, 0}, 3)), 25321},
      {"NaN node", replace(VectorItem<double>(5, {0, 1, 0}, 3), VectorItem<double>(5, {0, std::nan(""), 0}, 3)),
       25321},
      {"Z of another length", replace(VectorItem<double>(5, {}, 0), VectorItem<double>(5, {1, 2}, 2)), 25321},
      {"triangles as Long", replace(VectorItem<int32_t>(-24, {0, 2, 1, -1, -1, -1}, 1),
                                    VectorItem<int32_t>(3, {0, 2, 1, -1, -1, -1}, 6)),
       25321},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first means LastError reports only what this read raised.
    ClearErr_AP(ap_);
    const std::string stream =
        Write(R"({"op": "items", "items": [["stream", "TIN", [[)" + c.block + R"(], [["ipj", null]]], ""]]})");
    EXPECT_EQ(Read(stream), nullptr);
    EXPECT_EQ(LastError(), c.error);
  }
  // A stream cut anywhere is refused (the reader sees 4 more bytes after it).
  const std::string whole =
      Write(R"({"op": "items", "items": [["stream", "TIN", [[)" + good + R"(], [["ipj", null]]], ""]]})");
  // Only refusal is checked here, not the error code.
  for (size_t cut : {size_t{10}, size_t{50}, whole.size() / 2, whole.size() - 10}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Read(whole.substr(0, cut)), nullptr);
  }
}

TEST_F(TinObjectTest, RoundTripCopyCrcAndNodes) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1000);
  std::vector<double> x(300), y(300), z(300);
  for (int i = 0; i < 300; ++i) {
    x[i] = u(rng);
    y[i] = u(rng);
    z[i] = u(rng);
  }
  // Dropping node 7 for its dummy Z leaves 299 of the 300 nodes.
  z[7] = kDummy;  // dropped with its node
  TIN *tin = Network(x, y, &z);
  ASSERT_NE(tin, nullptr);
  EXPECT_EQ(lNodes_TIN(tin), 299);
  EXPECT_EQ(fIsZValued_TIN(tin), 1);
  const std::string bytes = Serial(tin);
  TIN *back = Read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(SameVectors(tin, back));
  EXPECT_EQ(ulCRC_TIN(back, 0), ulCRC_TIN(tin, 0));
  EXPECT_EQ(Hex(Unstamped(Serial(back))), Hex(Unstamped(bytes)));

  // Copies: onto itself nothing changes; onto an empty network, equal.
  EXPECT_EQ(sCopy_TIN(tin, tin), 0);
  TIN *copy = hCreatEmpty_TIN(ap_);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(fIsEmpty_TIN(copy), 1);
  EXPECT_EQ(copy->xmin, kDummy);
  TIN *handle = copy;
  ASSERT_EQ(sCopy_TIN(copy, tin), 0);
  // The copy fills the existing object, so the handle stays the same.
  EXPECT_EQ(copy, handle);
  EXPECT_TRUE(SameVectors(copy, tin));
  int32_t a = -1, b = -1;
  EXPECT_EQ(sLocateTriangleTIN(copy, 500, 500, &a), 0);
  EXPECT_EQ(sLocateTriangleTIN(tin, 500, 500, &b), 0);
  EXPECT_EQ(a, b);

  // The CRC ignores the 10 lowest bits of every double and covers Z only
  // for a Z-valued network.
  std::vector<double> nudged = x;
  for (double &v : nudged) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // XOR with 0x3FF flips the ten lowest mantissa bits, moving each X by a few units in the last
    // place.
    bits ^= 0x3FF;
    std::memcpy(&v, &bits, 8);
  }
  TIN *plain = Network(x, y), *moved = Network(nudged, y);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(moved, nullptr);
  // The CRCs must match even though the X bits differ.
  EXPECT_EQ(ulCRC_TIN(plain, 0), ulCRC_TIN(moved, 0));
  EXPECT_EQ(fIsZValued_TIN(plain), 0);
  VV *gx = Make(kDouble_GS, 0), *gy = Make(kDouble_GS, 0), *gz = Make(kDouble_GS, 0);
  ASSERT_EQ(sGetNodes_TIN(plain, gx, gy, gz), 0);
  // Node X comes back exactly and in input order; with no Z, each of the 300 Z values is kDummy.
  EXPECT_EQ(Values<double>(gx, kDouble_GS), x);
  EXPECT_EQ(Values<double>(gz, kDouble_GS), std::vector<double>(300, kDummy));
  for (VV *v : {gx, gy, gz}) Destr_VV(v);
  for (TIN *t : {tin, back, copy, plain, moved}) Destr_TIN(t);
}
