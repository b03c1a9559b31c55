// Fixture of the file-backed image's data tests: the image fixture (the
// scriptable raw-file driver as "d_tstxgd.dll", grid names "file(TST;...)",
// a recording user-metadata service) with images opened over it or the
// GDAL grid drivers, raw grids written and read through the driver
// interface, rows read back as doubles, and a progress host that records
// counts and can ask to stop.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "baseimg_fixture.h"
#include "gs/gs.h"
#include "img/baseimg.h"
#include "img/img.h"
#include "vv/vv.h"

class BaseImgTest : public ImageTest {
protected:
  void SetUp() override {
    ImageTest::SetUp();
    host_ = pGetTLS_AP(ap_)->host;
  }
  void TearDown() override {
    pGetTLS_AP(ap_)->host = host_;
    for (IMG *img : images_)
      if (img) Destr_IMG(img);
    images_.clear();
    ImageTest::TearDown();
  }

  // An image of the given type over the grid name (driver qualifiers
  // included) in the mode; nx and ny 0 take the grid's own size.  Null when
  // the creation fails, the driver then given back.
  // The scriptable driver is asked to list its parameters, as the image's
  // companion loader needs.
  IMG *Open(std::string name, GS_TYPE type, int16_t mode, int32_t nx = 0, int32_t ny = 0, int16_t kx = 1) {
    opened_ = "";
    const size_t tst = name.rfind("(TST");
    if (tst != std::string::npos) name.insert(tst + 4, ";parmlist");
    DAT *dat = hCreatXGD_DAT(ap_, name.c_str(), mode);
    auto *xgd = dat ? static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", "")) : nullptr;
    if (!xgd) {
      for (int16_t e : Errors()) opened_ += std::to_string(e) + " ";
      opened_ += Parm(1) + " " + Parm(2);
      if (dat) Destr_DAT(dat);
      return nullptr;
    }
    if (nx == 0) {
      XGD_INFO info{};
      EXPECT_EQ(xgd->sGetInfo(xgd, &info), 0);
      nx = info.nx;
      ny = info.ny;
    }
    IMG *img = hCreat_BASEIMG(ap_, type, kx, nx, ny, xgd, dat, mode, 0);
    if (!img) {
      for (int16_t e : Errors()) opened_ += std::to_string(e) + " ";
      opened_ += Parm(1) + " " + Parm(2);
      sCloseInterface_DAT(dat, xgd);
      Destr_DAT(dat);
      return nullptr;
    }
    images_.push_back(img);
    return img;
  }
  // Destroys an image made by Open now.
  void Close(IMG *img) {
    for (IMG *&kept : images_)
      if (kept == img) kept = nullptr;
    Destr_IMG(img);
  }

  // A raw grid of the stored type: values row by row (GS_R8DM for a
  // dummy), the scaling and the location recorded with it.
  void WriteGrid(const std::string &file, GS_TYPE type, int32_t nx, int32_t ny, const std::vector<double> &values,
                 XGD_SCALE scale = {0, 1}, IMG_INFO location = {1, 1, 0, 0, 0}) {
    ASSERT_EQ(values.size(), size_t(nx) * size_t(ny));
    DAT *dat = hCreatXGD_DAT(ap_, (file + "(TST)").c_str(), 1);
    ASSERT_NE(dat, nullptr);
    auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
    ASSERT_NE(xgd, nullptr);
    XGD_INFO info{nx, ny, 1, type};
    ASSERT_EQ(xgd->sCreate(xgd, &info), 0);
    ASSERT_EQ(xgd->sStart(xgd, 0), 0);
    ASSERT_EQ(xgd->sSetScaling(xgd, &scale), 0);
    ASSERT_EQ(xgd->sSetLocation(xgd, &location), 0);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
    VV *line = hCreat_VV(ap_, kDouble_GS, nx);
    for (int32_t y = 0; y < ny; ++y) {
      ASSERT_EQ(Setr_VV(line, 0, nx, values.data() + size_t(y) * size_t(nx), kDouble_GS), 0);
      ASSERT_EQ(xgd->sWriteLine(xgd, line), 0);
    }
    Destr_VV(line);
    ASSERT_EQ(sCloseInterface_DAT(dat, xgd), 0);
    Destr_DAT(dat);
  }
  // The stored values of a raw grid, row by row, as doubles.
  std::vector<double> ReadGrid(const std::string &file, XGD_SCALE *scale = nullptr) {
    std::vector<double> values;
    DAT *dat = hCreatXGD_DAT(ap_, (file + "(TST)").c_str(), 0);
    EXPECT_NE(dat, nullptr);
    if (!dat) return values;
    auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
    XGD_INFO info{};
    EXPECT_EQ(xgd->sGetInfo(xgd, &info), 0);
    if (scale) {
      EXPECT_EQ(xgd->sGetScaling(xgd, scale), 0);
    }
    EXPECT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
    VV *line = hCreat_VV(ap_, info.type, info.nx);
    std::vector<double> row(size_t(info.nx));
    for (int32_t y = 0; y < info.ny; ++y) {
      EXPECT_EQ(xgd->sReadLine(xgd, line), 0);
      EXPECT_EQ(Getr_VV(line, 0, info.nx, row.data(), kDouble_GS), 0);
      values.insert(values.end(), row.begin(), row.end());
    }
    Destr_VV(line);
    sCloseInterface_DAT(dat, xgd);
    Destr_DAT(dat);
    return values;
  }
  // Row y of the image, read into a vector of the image's type, as doubles.
  std::vector<double> Row(BASEIMG *b, int32_t y) {
    VV *line = hCreat_VV(ap_, b->elementType, 0);
    EXPECT_EQ(sReadY_BASEIMG(b, y, 0, 0, line), 0);
    std::vector<double> row(size_t(Len_VV(line)));
    if (!row.empty()) {
      EXPECT_EQ(Getr_VV(line, 0, Len_VV(line), row.data(), kDouble_GS), 0);
    }
    Destr_VV(line);
    return row;
  }
  // The driver's record of the lines it moved ("r3 w0 c2 ...").
  static std::string Trace(BASEIMG *b) {
    char text[4096] = {};
    EXPECT_EQ(b->xgd->sGetParm(b->xgd, "TRACE", text, sizeof text), 0);
    return text;
  }
  VV *Doubles(const std::vector<double> &values) {
    VV *vv = hCreat_VV(ap_, kDouble_GS, int32_t(values.size()));
    if (!values.empty()) {
      EXPECT_EQ(Setr_VV(vv, 0, int32_t(values.size()), values.data(), kDouble_GS), 0);
    }
    return vv;
  }

  // Progress: every count reported as count of total is recorded; from
  // StopAfter(n) on, the n + 1st stop check and every later one ask to
  // stop.
  void RecordProgress() {
    counts().clear();
    pGetTLS_AP(ap_)->host.updateL = [](void *, int32_t, int32_t count, int32_t total) {
      counts().push_back({count, total});
    };
  }
  void StopAfter(int32_t n) {
    static thread_local int32_t left;
    left = n;
    pGetTLS_AP(ap_)->host.checkStop = [](void *, int32_t) -> int16_t {
      if (left == 0) return 1;
      --left;
      return 0;
    };
  }
  void NoStop() { pGetTLS_AP(ap_)->host.checkStop = host_.checkStop; }
  static std::vector<std::pair<int32_t, int32_t>> &counts() {
    static thread_local std::vector<std::pair<int32_t, int32_t>> recorded;
    return recorded;
  }

  std::vector<IMG *> images_;
  std::string opened_;  // the error records of the last failed Open
  APPROGHOST host_{};
};
