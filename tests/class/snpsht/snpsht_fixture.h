// Fixture of the snapshot and data-link tests: the maps stream fixture with
// the binding table that opening a snapshot's picture through the grid
// drivers needs, the object-type table through which its placement reaches
// the picture's metadata, the independent writer of their streams
// (snpsht_stream.py) and a coordinate system from ipj/ipj_stream.py.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "ap/ap.h"
#include "cache/cache.h"
#include "zovutil.h"

class SnapShotStreamTest : public MapsStreamTest {
protected:
  void SetUp() override {
    MapsStreamTest::SetUp();
    ASSERT_EQ(sInitBinding_AP(ap_), 0);
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
  }
  void TearDown() override {
    // A snapshot drawn or reported through its aggregate made the
    // application object's grid cache, which the pool check below would
    // otherwise count as a leak.
    if (ap_->cache) Destr_CACHE(ap_->cache);
    ap_->cache = nullptr;
    UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
    TermBinding_AP(ap_);
    DestrSettings_AP(ap_);
    MapsStreamTest::TearDown();
  }
  // The writer's results of the requests, as bytes.
  std::vector<std::string> Writer(const std::vector<std::string> &requests) {
    return WriterBytes("snpsht/snpsht_stream.py", requests);
  }
  // The hex of the "IPJ" stream of a transverse Mercator zone.
  std::string IpjHex() {
    static const char kRequest[] =
        R"({"name": "Pulkovo 1942 / Gauss-Kruger zone 7", "datum": "Pulkovo 1942", "ellipsoid": "Krassowsky 1940",)"
        R"( "radius": 6378245.0, "eccentricity": 0.0818133340169312, "units_name": "m", "units_scale": 1.0,)"
        R"( "proj": "Gauss-Kruger zone 7", "proj_type": 11,)"
        R"( "parameters": [0.0, 39.0, null, null, 1.0, 7500000.0, 0.0, null]})";
    std::vector<std::string> out = Python(TestFile("ipj/ipj_stream.py"), {kRequest});
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? std::string() : out[0];
  }
};
