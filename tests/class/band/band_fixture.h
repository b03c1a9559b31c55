// Fixture of the band tests: the image fixture with a recording layer
// installed as the bands' layer operations.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../img/baseimg_fixture.h"
#include "band/band.h"
#include "ipj/ipj.h"

// The layer the tests hand to bands: it only records its bands.  It is a
// type of its own, handed over as the opaque layer pointer the band passes
// back to the layer operations installed here.
struct RecordingLayer {
  AP *ap = nullptr;
  std::vector<BAND *> bands;
  bool refuse = false;
};

class BandTest : public ImageTest {
protected:
  void SetUp() override {
    ImageTest::SetUp();
    lay_.ap = ap_;
    previousOps_ = SetLayerOps_BAND(&kOps);
    target_ = hCreat_IPJ(ap_);
    ASSERT_NE(target_, nullptr);
  }
  void TearDown() override {
    Destr_IPJ(target_);
    SetLayerOps_BAND(previousOps_);
    ImageTest::TearDown();
  }
  std::vector<std::string> Oracle(const std::vector<std::string> &requests) {
    if (script_.empty()) script_ = BandOracleScript();
    std::vector<std::string> answers = Python(script_, requests);
    EXPECT_EQ(answers.size(), requests.size());
    answers.resize(requests.size());
    return answers;
  }
  // A raw grid of the test driver written by the oracle; its file name.
  std::string RawGrid(const std::string &file, int type, int nx, int ny, int seed, double dx = 1, double dy = 1,
                      double x0 = 0, double y0 = 0) {
    std::ostringstream request;
    request.precision(17);
    request << "raw " << Path(file) << " " << type << " " << nx << " " << ny << " " << dx << " " << dy << " " << x0
            << " " << y0 << " " << seed;
    EXPECT_EQ(Oracle({request.str()}), std::vector<std::string>{"ok"});
    return Path(file);
  }
  static RecordingLayer *Recording(LAY *lay) { return reinterpret_cast<RecordingLayer *>(lay); }
  static AP *LayerAP(LAY *lay) { return Recording(lay)->ap; }
  static int16_t AddBand(LAY *lay, BAND *band) {
    RecordingLayer *layer = Recording(lay);
    if (layer->refuse) return 1;
    layer->bands.push_back(band);
    return 0;
  }
  static int16_t RemoveBand(LAY *lay, BAND *band) {
    RecordingLayer *layer = Recording(lay);
    auto it = std::find(layer->bands.begin(), layer->bands.end(), band);
    if (it == layer->bands.end()) return 1;
    layer->bands.erase(it);
    return 0;
  }
  LAY *Lay() { return reinterpret_cast<LAY *>(&lay_); }
  static constexpr LAYEROPS_BAND kOps{LayerAP, AddBand, RemoveBand};
  // The python oracle of the band tests (band_oracle.py), with the
  // compression layer's reader on its path.
  static std::string BandOracleScript() {
    return "import sys\nsys.path.insert(0, '" ZOV_FIXTURE_DIR "/../class/gs/comp')\n" +
           ReadFile(ZOV_FIXTURE_DIR "/../class/band/band_oracle.py");
  }

  RecordingLayer lay_;
  const LAYEROPS_BAND *previousOps_ = nullptr;
  IPJ *target_ = nullptr;  // an empty coordinate system: the grids' own
  std::string script_;
};

