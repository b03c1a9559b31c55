// Fixture of the map-view tests: a map file in the test's folder, direct
// access to a view's storage, and the independent "MVIEW" stream writer
// (mview/mview_stream.py, with the polygon tests' writer beside it).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../map/map_fixture.h"
#include "3dn/3dn.h"
#include "map/map.h"
#include "mview/mview_old.h"
#include "sbf/sbf.h"

class MviewTest : public MapTest {
protected:
  void SetUp() override {
    MapTest::SetUp();
    WriteFile(Path("ply_stream.py"), TestFile("ply/ply_stream.py"));
    file_ = Path("views.map");
  }
  // The bytes of each view request of the writer, in one run.
  // Requests may be written over several lines; the writer takes one a
  // line.
  std::vector<std::string> Views(std::vector<std::string> requests) {
    for (std::string &request : requests) std::replace(request.begin(), request.end(), '\n', ' ');
    std::vector<std::string> answers = Python(TestFile("mview/mview_stream.py"), requests);
    EXPECT_EQ(answers.size(), requests.size());
    for (std::string &answer : answers) answer = Unhex(answer);
    answers.resize(requests.size());
    return answers;
  }
  std::string View(const std::string &request) { return Views({request})[0]; }

  // A new map holding the new, empty views named, closed again.
  void NewMapWithViews(const std::vector<std::string> &names) {
    MAP *map = hCreat_MAP(ap_, file_.c_str(), 1);
    ASSERT_NE(map, nullptr) << LastMessage();
    for (const std::string &name : names) {
      MVIEW *view = hCreat_MVIEW(map, name.c_str(), 1);
      ASSERT_NE(view, nullptr) << name << ": " << LastMessage();
      Destr_MVIEW(view);
    }
    Destr_MAP(map);
    ASSERT_EQ(LastError(), 0) << LastMessage();
  }
  // Runs change on the storage of a view of the closed map file.
  void WithViewStorage(const std::string &name, const std::function<void(SBF *)> &change) {
    SBF *file = hCreat_SBF(ap_, file_.c_str(), 2, 0);
    ASSERT_NE(file, nullptr) << LastMessage();
    SBF *views = hOpenStorage_SBF(file, "VIEWS", 2);
    ASSERT_NE(views, nullptr);
    SBF *view = hOpenStorage_SBF(views, name.c_str(), 2);
    ASSERT_NE(view, nullptr);
    change(view);
    Destr_SBF(view);
    Destr_SBF(views);
    Destr_SBF(file);
  }
  static void Put(SBF *storage, const char *name, const std::string &bytes) {
    IBF *bf = hCreatStrm_SBF(storage, name, 1);
    ASSERT_NE(bf, nullptr);
    if (!bytes.empty()) {
      EXPECT_EQ(bf->sWrite(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    }
    bf->Destroy();
  }
  static std::string Get(SBF *storage, const char *name) {
    std::string bytes;
    IBF *bf = hCreatStrm_SBF(storage, name, 0);
    if (!bf) return "<none>";
    char chunk[4096];
    int32_t n;
    while ((n = bf->lRead(chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    bf->Destroy();
    return bytes;
  }
  static void Remove(SBF *storage, const char *name) {
    if (sExistObj_SBF(storage, name)) {
      EXPECT_EQ(sDeleteObj_SBF(storage, name), 0);
    }
  }
  // Replaces the view's main stream, and takes " ViewData "'s
  // "Extended_Attributes" away unless keepAttributes.
  void PutView(const std::string &name, const std::string &bytes, bool keepAttributes = true) {
    WithViewStorage(name, [&](SBF *view) {
      Put(view, name.c_str(), bytes);
      if (!keepAttributes) {
        SBF *data = hOpenStorage_SBF(view, " ViewData ", 2);
        ASSERT_NE(data, nullptr);
        Remove(data, "Extended_Attributes");
        Destr_SBF(data);
      }
    });
  }
  // Gives a view of the closed map file a "_3DN" with the defaults.
  void Put3DN(const std::string &name) {
    WithViewStorage(name, [&](SBF *view) {
      SBF *data = hOpenStorage_SBF(view, " ViewData ", 2);
      ASSERT_NE(data, nullptr);
      NAV_3DN *nav = hCreat_3DN(ap_);
      IBF *bf = hCreatStrm_SBF(data, "_3DN", 1);
      ASSERT_NE(bf, nullptr);
      EXPECT_EQ(sSerial_3DN(nav, bf, ""), 0);
      bf->Destroy();
      Destr_3DN(nav);
      Destr_SBF(data);
    });
  }
  std::string GetView(const std::string &name) {
    std::string bytes;
    WithViewStorage(name, [&](SBF *view) { bytes = Get(view, name.c_str()); });
    return bytes;
  }
  // Opens the map (mode 0 read-only, 2 read-write) and the view in mode.
  MVIEW *Open(const std::string &name, int16_t mode) {
    if (!map_) map_ = hCreat_MAP(ap_, file_.c_str(), mode == 0 ? 0 : 2);
    if (!map_) return nullptr;
    return hCreat_MVIEW(map_, name.c_str(), mode);
  }
  void CloseMap() {
    if (map_) Destr_MAP(map_);
    map_ = nullptr;
  }
  void TearDown() override {
    CloseMap();
    MapTest::TearDown();
  }

  std::string file_;
  MAP *map_ = nullptr;
};
