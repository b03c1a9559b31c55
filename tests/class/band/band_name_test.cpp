// Grid names in maps: storage paths into the map's own storage and file
// names relative to the map's file, both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "band_fixture.h"
#include "bf/bf.h"
#include "sbf/sbf.h"

namespace {

// Each test gets two map files in separate folders, maps and alt, each with a sub folder; map_ is
// passed as the map's file and alt_ as the alternative file, so relative names can be resolved
// against either folder.
class BandNameTest : public BandTest {
protected:
  void SetUp() override {
    BandTest::SetUp();
    std::filesystem::create_directories(Path("maps/sub"));
    std::filesystem::create_directories(Path("alt/sub"));
    // The map files are written to disk before they are opened as IBF objects.
    Touch("maps/m.map");
    Touch("alt/a.map");
    map_ = IBF::ipCreateFile(ap_, Path("maps/m.map").c_str(), 0);
    alt_ = IBF::ipCreateFile(ap_, Path("alt/a.map").c_str(), 0);
    ASSERT_TRUE(map_ && alt_);
  }
  void TearDown() override {
    map_->Destroy();
    alt_->Destroy();
    BandTest::TearDown();
  }
  // Writes a one-character file, creating it or overwriting it.
  void Touch(const std::string &relative) { std::ofstream(Path(relative)) << "x"; }
  // A storage registered under the key, holding empty streams.
  SBF *Storage(const char *key, std::initializer_list<const char *> streams) {
    // The storage file is the key plus ".stg" inside the test folder, so registering "MAP0" again
    // after DropStorages starts from a new storage.
    SBF *sbf = hCreat_SBF(ap_, Path(std::string(key) + ".stg").c_str(), 1, 0);
    EXPECT_NE(sbf, nullptr);
    for (const char *stream : streams) {
      IBF *file = hCreatStrm_SBF(sbf, stream, 1);
      EXPECT_NE(file, nullptr) << stream;
      // Each stream is destroyed as soon as it is created, so the storage only lists the object
      // names.
      if (file) file->Destroy();
    }
    // Registering the storage under the key is what lets a "zov_KEY:" name find it.
    EXPECT_EQ(sAddStorage_AP(ap_, key, sbf), 0);
    storages_.push_back(sbf);
    return sbf;
  }
  // Each storage is unregistered from the AP before it is destroyed. Any test that calls Storage
  // must end with this call.
  void DropStorages() {
    for (SBF *sbf : storages_) {
      DelStorage_AP(ap_, sbf);
      Destr_SBF(sbf);
    }
    storages_.clear();
  }
  // The name is resolved in place in a kNameSize_BAND buffer. A smaller size tests truncation:
  // with a size of 8, only the first 7 characters remain, followed by the terminator.
  std::string Handle(const std::string &name, const char *mapName, IBF *mapBf, IBF *altBf,
                     int32_t size = kNameSize_BAND) {
    char buffer[kNameSize_BAND];
    strcpy_GS(buffer, name.c_str(), sizeof buffer);
    HandleGridNameInMap(ap_, buffer, size, mapName, mapBf, altBf);
    return buffer;
  }
  std::string Save(const std::string &name, const char *mapName, IBF *mapBf) {
    char buffer[kNameSize_BAND];
    strcpy_GS(buffer, name.c_str(), sizeof buffer);
    SaveGridNameInMap(ap_, buffer, kNameSize_BAND, mapName, mapBf);
    return buffer;
  }

  IBF *map_ = nullptr;
  IBF *alt_ = nullptr;
  std::vector<SBF *> storages_;
};

TEST_F(BandNameTest, StoragePathsGoIntoTheMapsOwnStorageWithTheStoredCase) {
  struct Case {
    const char *stored;    // the object the map's storage holds
    const char *name;      // the name as the map stores it
    const char *mapName;
    const char *expected;
  } cases[] = {
      {"Grid", "zov_:grid(rot=5)", "MAP0", "zov_MAP0:\\Grid(rot=5)"},
      {"grid", "zov_:grid(rot=5)", "MAP0", "zov_MAP0:\\grid(rot=5)"},
      {"Grid", "zov_:grid", "MAP0", "zov_MAP0:\\Grid"},
      {"Grid", "zov_:other(rot=5)", "MAP0", "zov_MAP0:\\other(rot=5)"},  // no such object
      {"Grid", "zov_:grid(rot=5)", "NONE", "zov_NONE:\\grid(rot=5)"},    // no such storage
      {"Grid", "zov_ELSE:grid(rot=5)", "MAP0", "zov_ELSE:grid(rot=5)"},  // another storage
  };
  // Each case gets a fresh MAP0 that holds only its stored object. For example, with stored
  // "Grid", the name "zov_:grid(rot=5)" in map MAP0 becomes "zov_MAP0:\\Grid(rot=5)": the map's
  // key is filled in and the stored case is used. When the object or the storage is missing, the
  // name keeps its own case.
  for (const Case &c : cases) {
    Storage("MAP0", {c.stored});
    // Errors are counted before the call, so the test can check that an unresolved name adds no
    // error.
    const int16_t errors = sNumErrors_AP(ap_);
    EXPECT_EQ(Handle(c.name, c.mapName, map_, nullptr), c.expected) << c.stored << " " << c.name;
    EXPECT_EQ(sNumErrors_AP(ap_), errors) << "an unresolved name is no error: " << c.name;
    DropStorages();
  }
}

TEST_F(BandNameTest, SavedStoragePathsRoundTrip) {
  Storage("MAP0", {"Grid"});
  // The key "map0" names the map's own storage, even though its case differs, so it is dropped
  // when saving. Handle then puts MAP0 back.
  const std::string saved = Save("zov_map0:Grid(rot=5)", "MAP0", map_);
  EXPECT_EQ(saved, "zov_:\\Grid(rot=5)");
  EXPECT_EQ(Handle(saved, "MAP0", map_, nullptr), "zov_MAP0:\\Grid(rot=5)");
  EXPECT_EQ(Save("zov_OTHER:Grid", "MAP0", map_), "zov_OTHER:Grid");
  DropStorages();
}

// here.grd and sub/w.grd exist only in the work folder. They show that a "./" name is looked up in
// the map's folder, and that a name without "./" is left alone.
TEST_F(BandNameTest, FileNamesResolveAgainstTheMapsFolder) {
  Touch("maps/sub/g.grd");
  Touch("alt/sub/g.grd");
  Touch("here.grd");                 // in the work folder only
  std::filesystem::create_directories(Path("sub"));
  Touch("sub/w.grd");                // in the work folder only
  struct Case {
    const char *name;
    bool alternative;
    std::string expected;
  } cases[] = {
      {"./sub/g.grd", false, Path("maps/sub/g.grd")},
      {"./sub/g.grd", true, Path("alt/sub/g.grd")},     // the alternative file wins
      {"./sub/w.grd", false, "./sub/w.grd"},            // only the name as stored exists
      {"./sub/none.grd", false, "./sub/none.grd"},      // nothing exists: kept
      {"here.grd", false, "here.grd"},                  // not relative to the map
  };
  for (const Case &c : cases)
    EXPECT_EQ(Handle(c.name, "MAP0", map_, c.alternative ? alt_ : nullptr), c.expected) << c.name;
  // A short buffer gets a cut, terminated name.
  EXPECT_EQ(Handle("./sub/g.grd", "MAP0", map_, nullptr, 8), Path("maps/sub/g.grd").substr(0, 7));
}

TEST_F(BandNameTest, SavedFileNamesAreRelativeToTheMapsFolderAndRoundTrip) {
  Touch("maps/sub/g.grd");
  // An absolute path inside the map's folder is saved as a name starting with "./".
  const std::string saved = Save(Path("maps/sub/g.grd"), "MAP0", map_);
  EXPECT_EQ(saved[0], '.');
  EXPECT_EQ(Handle(saved, "MAP0", map_, nullptr), Path("maps/sub/g.grd"));
  EXPECT_EQ(Save("", "MAP0", map_), "");
}

}  // namespace
