// Fixture of the band tests: the image fixture with a recording layer
// installed as the bands' layer operations.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../img/baseimg_fixture.h"
#include "band/band.h"

// The layer the tests hand to bands: it only records its bands.
struct LAY {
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
  }
  void TearDown() override {
    SetLayerOps_BAND(previousOps_);
    ImageTest::TearDown();
  }
  static AP *LayerAP(LAY *lay) { return lay->ap; }
  static int16_t AddBand(LAY *lay, BAND *band) {
    if (lay->refuse) return 1;
    lay->bands.push_back(band);
    return 0;
  }
  static int16_t RemoveBand(LAY *lay, BAND *band) {
    auto it = std::find(lay->bands.begin(), lay->bands.end(), band);
    if (it == lay->bands.end()) return 1;
    lay->bands.erase(it);
    return 0;
  }
  static constexpr LAYEROPS_BAND kOps{LayerAP, AddBand, RemoveBand};

  LAY lay_;
  const LAYEROPS_BAND *previousOps_ = nullptr;
};
