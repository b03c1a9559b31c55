// Fixture of the map-document tests: an isolated installation folder, map
// files in the test's folder, direct access to their streams and storages,
// and the outside compound-file reader (python3-olefile).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "map/map.h"
#include "sbf/sbf.h"

class MapTest : public MapsStreamTest {
protected:
  void SetUp() override {
    MapsStreamTest::SetUp();
    // A new map's user-metadata companion is written through the
    // process's shared application object.
    shared_ = hCreateSharedAP("Map Test", "1");
    ASSERT_NE(shared_, nullptr);
    std::filesystem::create_directories(Path("install/fonts"));
    SetVar("QUARLEX", Path("install").c_str());
  }
  void TearDown() override {
    DestrSettings_AP(ap_);
    if (shared_) {
      ClearErr_AP(shared_);
      ClearHandles_AP(shared_);
      ReleaseSharedAP(shared_);
    }
    MapsStreamTest::TearDown();
  }
  AP *shared_ = nullptr;
  // A new map closed again; false when it could not be made.
  bool NewMap(const std::string &name) {
    MAP *map = hCreat_MAP(ap_, name.c_str(), 1);
    if (!map) return false;
    Destr_MAP(map);
    return true;
  }
  // Replaces (or, with bytes "<none>", deletes) a stream of a closed map
  // file.
  void PutStream(const std::string &file, const char *name, const std::string &bytes) {
    SBF *sbf = hCreat_SBF(ap_, file.c_str(), 2, 0);
    ASSERT_NE(sbf, nullptr);
    if (bytes == "<none>") {
      if (sExistObj_SBF(sbf, name)) {
        EXPECT_EQ(sDeleteObj_SBF(sbf, name), 0);
      }
    } else {
      IBF *bf = hCreatStrm_SBF(sbf, name, 1);
      ASSERT_NE(bf, nullptr);
      if (!bytes.empty()) {
        EXPECT_EQ(bf->sWrite(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
      }
      bf->Destroy();
    }
    Destr_SBF(sbf);
  }
  std::string GetStream(const std::string &file, const char *name) {
    SBF *sbf = hCreat_SBF(ap_, file.c_str(), 0, 0);
    if (!sbf) return "<no file>";
    std::string bytes = "<none>";
    if (IBF *bf = hCreatStrm_SBF(sbf, name, 0)) {
      bytes.clear();
      char chunk[4096];
      int32_t n;
      while ((n = bf->lRead(chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
      bf->Destroy();
    }
    Destr_SBF(sbf);
    return bytes;
  }
  // python3-olefile's listing of the file: "path/" for a storage, "path"
  // for a stream, sorted.
  std::vector<std::string> OleTree(const std::string &file) {
    return Python(
        "import sys, olefile\n"
        "for line in open(sys.argv[1]).read().split():\n"
        "    f = olefile.OleFileIO(line)\n"
        "    for e in sorted(f.listdir(streams=True, storages=True)):\n"
        "        p = '/'.join(e)\n"
        "        print(p + '/' if f.get_type(e) == olefile.STGTY_STORAGE else p)\n",
        {file});
  }
};
