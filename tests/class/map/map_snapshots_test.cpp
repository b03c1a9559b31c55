// The snapshot list and its "Snapshots" stream: wrapped and bare forms
// against the python struct writer, a newer writer's data kept, damaged
// headers and entries refused in place, long and unterminated texts, and
// the list kept in a map file from one opening to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "map_fixture.h"
#include "sr/sr.h"
#include "vv/vv.h"

namespace {

class SnapshotTest : public MapTest {
protected:
  void SetUp() override {
    MapTest::SetUp();
    map_.ap = ap_;
    map_.tag = kTag_MAP;
    map_.snapshots = hCreat_VV(ap_, -static_cast<GS_TYPE>(sizeof(SNAPSHOT_MAP)), 0);
    ASSERT_NE(map_.snapshots, nullptr);
  }
  void TearDown() override {
    Destr_VV(map_.snapshots);
    if (map_.snapshotStream) Destr_SR(map_.snapshotStream);
    MapTest::TearDown();
  }
  std::vector<SNAPSHOT_MAP> Entries() {
    std::vector<SNAPSHOT_MAP> out(static_cast<size_t>(Len_VV(map_.snapshots)));
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(GetE_VV(map_.snapshots, static_cast<int32_t>(i), &out[i]), 0);
    return out;
  }
  // The writer's items of a body: the header, then per entry its record
  // and the hex of its texts' bytes.
  struct Entry {
    uint32_t first, second;
    std::string texts;  // hex
    std::string rect = "1.5,-2,3e10,4";
  };
  static constexpr int kAuto = -0x7FFFFFFF;  // the count of the entries given
  static std::string Body(const std::vector<Entry> &entries, int version = 0, int count = kAuto,
                          uint32_t marker = 0xFFCC1A00, uint32_t type = 0x534E4150) {
    std::string items = R"([["pack","2I2i",[)" + std::to_string(marker) + "," + std::to_string(type) + "," +
                        std::to_string(version) + "," +
                        std::to_string(count != kAuto ? count : static_cast<int>(entries.size())) + "]]";
    for (const Entry &e : entries)
      items += R"(,["pack","2I4d",[)" + std::to_string(e.first) + "," + std::to_string(e.second) + "," + e.rect +
               R"(]],["x",")" + e.texts + R"("])";
    return items + "]";
  }
  static std::string Wrapped(const std::string &body, const std::string &after = "") {
    return R"([["stream","SNAPSHOTS",1,)" + body + R"(,")" + after + R"("]])";
  }
  static std::string Text(const std::string &text) { return Hex(text + std::string(1, '\0')); }
  std::string Written() {
    bytes_.clear();
    Rewind();
    EXPECT_EQ(sWriteSnapshots_MAP(&map_, bf_), 0);
    return bytes_;
  }

  MAP map_{};
};

// Two entries written as the python writer writes them and read back, in
// the wrapped form and bare.
TEST_F(SnapshotTest, TwoEntriesRoundTrip) {
  const double r1[4] = {1.5, -2, 3e10, 4}, r2[4] = {-0.25, 0, 7, 1e-300};
  ASSERT_EQ(sAddSnapshot_MAP(&map_, "grid.grd", "Höhe", r1), 0);
  ASSERT_EQ(sAddSnapshot_MAP(&map_, "", "second", r2), 0);
  const std::vector<Entry> entries = {{9, 6, Text("grid.grd") + Text("Höhe")},
                                      {1, 7, Text("") + Text("second"), "-0.25,0,7,1e-300"}};
  const auto expected = BuildAll({Wrapped(Body(entries)), Body(entries)});
  EXPECT_EQ(Hex(Unstamped(Written())), Hex(Unstamped(expected[0])));
  for (const std::string &form : expected) {
    SetLn_VV(map_.snapshots, 0);
    bytes_ = form;
    Rewind();
    ASSERT_EQ(sReadSnapshots_MAP(&map_, bf_), 0) << LastError();
    EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(form.size()));
    const auto got = Entries();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].first, "grid.grd");
    EXPECT_STREQ(got[0].second, "Höhe");
    EXPECT_EQ(std::memcmp(got[0].rectangle, r1, sizeof r1), 0);
    EXPECT_STREQ(got[1].first, "");
    EXPECT_EQ(std::memcmp(got[1].rectangle, r2, sizeof r2), 0);
  }
}

// Entries read into a list that already holds some (so that they start
// inside a block of the list and run over many) equal, byte for byte, the
// same entries added one at a time; texts of random lengths, some cut.
TEST_F(SnapshotTest, ReadEntriesEqualAddedOnesAfterThoseAlreadyListed) {
  std::mt19937 random(11);
  auto text = [&] {
    std::string t(random() % 300, ' ');
    for (char &c : t) c = static_cast<char>('a' + random() % 26);
    return t;
  };
  for (int i = 0; i < 50; ++i) {
    const double r[4] = {i * 0.5, -i * 1.0, 1e10 / (i + 1), static_cast<double>(random())};
    ASSERT_EQ(sAddSnapshot_MAP(&map_, text().c_str(), text().c_str(), r), 0);
  }
  const auto added = Entries();
  const std::string stream = Written();
  SetLn_VV(map_.snapshots, 0);
  const double zero[4] = {};
  for (const char *name : {"p0", "p1", "p2"}) ASSERT_EQ(sAddSnapshot_MAP(&map_, name, "view", zero), 0);
  const auto listed = Entries();
  bytes_ = stream;
  Rewind();
  ASSERT_EQ(sReadSnapshots_MAP(&map_, bf_), 0) << LastError();
  const auto got = Entries();
  ASSERT_EQ(got.size(), listed.size() + added.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const SNAPSHOT_MAP &want = i < listed.size() ? listed[i] : added[i - listed.size()];
    EXPECT_EQ(std::memcmp(&got[i], &want, sizeof want), 0) << i;
  }
}

// A newer writer's data after the block goes out again with the next
// write; an empty list writes a count of 0.
TEST_F(SnapshotTest, NewerWritersDataIsKept) {
  const std::string stream = Build(Wrapped(Body({{2, 2, Text("a") + Text("b")}}), "c0ffee00aa"));
  bytes_ = stream;
  Rewind();
  ASSERT_EQ(sReadSnapshots_MAP(&map_, bf_), 0);
  EXPECT_EQ(Hex(Unstamped(Written())), Hex(Unstamped(stream)));
  SetLn_VV(map_.snapshots, 0);
  EXPECT_EQ(Hex(Unstamped(Written())), Hex(Unstamped(Build(Wrapped(Body({}), "c0ffee00aa")))));
}

// Texts: one of 300 bytes keeps its first 239 and is written back with the
// length 240; a length of 0 is the empty text; one without its zero ends
// at its length; one with a zero inside ends there.  Version 1 is read.
TEST_F(SnapshotTest, LongEmptyAndUnterminatedTexts) {
  const std::string longText(300, 'L');
  const auto streams = BuildAll({Wrapped(Body({{301, 0, Text(longText)}})),
                                 Wrapped(Body({{3, 4, Hex("abc") + Hex(std::string("de\0f", 4))}}, 1))});
  bytes_ = streams[0];
  Rewind();
  ASSERT_EQ(sReadSnapshots_MAP(&map_, bf_), 0);
  auto got = Entries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::string(got[0].first), longText.substr(0, 239));
  EXPECT_STREQ(got[0].second, "");
  EXPECT_EQ(Hex(Unstamped(Written())),
            Hex(Unstamped(Build(Wrapped(Body({{240, 1, Text(longText.substr(0, 239)) + Text("")}}))))));

  SetLn_VV(map_.snapshots, 0);
  bytes_ = streams[1];
  Rewind();
  ASSERT_EQ(sReadSnapshots_MAP(&map_, bf_), 0);
  got = Entries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_STREQ(got[0].first, "abc");
  EXPECT_STREQ(got[0].second, "de");
}

// Headers and entries that are not a snapshot list's: 25321 "Snapshots",
// the byte file where it was (after a prefix it does not own) and the list
// as it was.
TEST_F(SnapshotTest, DamagedStreamsAreRefusedInPlace) {
  const double r[4] = {0, 0, 1, 1};
  ASSERT_EQ(sAddSnapshot_MAP(&map_, "kept", "entry", r), 0);
  const std::string ab = Text("a") + Text("b");
  const struct {
    const char *what;
    std::string body;
  } cases[] = {
      {"version 2", Body({{2, 2, ab}}, 2)},
      {"version -1", Body({{2, 2, ab}}, -1)},
      {"wrong marker", Body({{2, 2, ab}}, 0, kAuto, 0xFFCC1A01)},
      {"wrong type", Body({{2, 2, ab}}, 0, kAuto, 0x534E4151)},
      {"negative count", Body({}, 0, -5)},
      {"count beyond the bytes", Body({{2, 2, ab}}, 0, 2)},
      {"huge count", Body({{2, 2, ab}}, 0, 0x7FFFFFFF)},
      {"first length beyond the bytes", Body({{200, 2, ab}})},
      {"lengths that overflow 32 bits", Body({{0x80000000u, 0x80000000u, ab}})},
      {"second length beyond the bytes", Body({{2, 0xFFFFFFFFu, ab}})},
      {"a later entry beyond the bytes", Body({{2, 2, ab}, {2, 2, ab}, {2, 40, ab}})},
      {"a later entry one byte beyond", Body({{2, 2, ab}, {2, 3, ab}})},
      {"header cut short", R"([["pack","2I",[4291566080,1397637456]]])"},
  };
  std::vector<std::string> requests;
  for (const auto &c : cases) {
    requests.push_back(Wrapped(c.body));
    requests.push_back(c.body);
  }
  const auto streams = BuildAll(requests);
  size_t next = 0;
  for (const auto &c : cases) {
    for (const char *form : {"wrapped", "bare"}) {
      SCOPED_TRACE(std::string(c.what) + " " + form);
      ClearErr_AP(ap_);
      bytes_ = "pre" + streams[next++];
      bf_->xSeek(static_cast<int64_t>(3), 0);
      EXPECT_EQ(sReadSnapshots_MAP(&map_, bf_), 1);
      EXPECT_EQ(bf_->xTell(), 3);
      EXPECT_EQ(LastError(), 25321);
      EXPECT_EQ(LastParm("%1"), "Snapshots");
      const auto got = Entries();
      ASSERT_EQ(got.size(), 1u);
      EXPECT_STREQ(got[0].first, "kept");
    }
  }
}

// The list is written at close and read at the next opening; a refused
// stream refuses the map.
TEST_F(SnapshotTest, KeptInTheMapFile) {
  MAP *map = hCreat_MAP(ap_, "snaps", 1);
  ASSERT_NE(map, nullptr);
  const double r1[4] = {1, 2, 3, 4}, r2[4] = {5, 6, 7, 8};
  ASSERT_EQ(sAddSnapshot_MAP(map, "one", "first", r1), 0);
  ASSERT_EQ(sAddSnapshot_MAP(map, "two", "second", r2), 0);
  Destr_MAP(map);
  map = hCreat_MAP(ap_, "snaps.map", 0);
  ASSERT_NE(map, nullptr) << LastError();
  ASSERT_EQ(Len_VV(map->snapshots), 2);
  SNAPSHOT_MAP entry;
  ASSERT_EQ(GetE_VV(map->snapshots, 1, &entry), 0);
  EXPECT_STREQ(entry.first, "two");
  EXPECT_STREQ(entry.second, "second");
  EXPECT_EQ(entry.rectangle[3], 8);
  Destr_MAP(map);
  PutStream(Path("snaps.map"), "Snapshots", Build(Wrapped(Body({}, 2))));
  ClearErr_AP(ap_);
  EXPECT_EQ(hCreat_MAP(ap_, "snaps.map", 0), nullptr);
  EXPECT_EQ(LastError(), 25321);
}

}  // namespace
