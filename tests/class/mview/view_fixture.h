// Fixture of the view tests that need no view storage: a view object assembled in
// memory with its coordinate systems, clip polygons, class registry, lock,
// and as many groups (with default attribute sets) as a test asks for, over
// the byte file of the maps stream tests and their python struct writer.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../map/map_fixture.h"
#include "ap/ap.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "mobj/mobj.h"
#include "mp/mp.h"
#include "mview/mview_old.h"
#include "mview/planemview.h"
#include "mview/window.h"
#include "pply/pply.h"
#include "reg/reg.h"
#include "sr/sr.h"
#include "sync/sync.h"
#include "vv/vv.h"

class ViewTest : public MapTest {
protected:
  void SetUp() override {
    MapTest::SetUp();
    // The struct writer takes coordinate systems and polygon sets from the
    // polygon tests' writer, which it looks for beside itself.
    WriteFile(Path("ply_stream.py"), TestFile("ply/ply_stream.py"));
    view_.tag = kTag_MVIEW;
    view_.hAP = ap_;
    view_.hMP = hGethMP_AP(ap_);
    view_.hSYNC = hCreat_SYNC();
    view_.hREG = hCreat_REG(ap_);
    view_.sWritable = 1;
    view_.lCurGroup = -1;
    view_.Proj.hIPJ = hCreat_IPJ(ap_);
    view_.Proj.hUserIPJ = hCreat_IPJ(ap_);
    view_.Proj.hWorkIPJ = hCreat_IPJ(ap_);
    view_.hClipPPLY = hCreat_PPLY(ap_);
    view_.hGroupVV = hCreat_VV(ap_, -static_cast<GS_TYPE>(sizeof(MVIEW_GROUP)), 0);
    view_.hAttribVV = hCreat_VV(ap_, -static_cast<GS_TYPE>(sizeof(MVIEW_ATTRIB)), 0);
    ASSERT_TRUE(view_.hSYNC && view_.hREG && view_.Proj.hIPJ && view_.Proj.hUserIPJ && view_.Proj.hWorkIPJ &&
                view_.hClipPPLY && view_.hGroupVV && view_.hAttribVV);
  }
  void TearDown() override {
    FreePlanesMVIEW(&view_, view_.pPlanes, view_.lNumPlanes);
    if (view_.pPlanes) Free_MP(view_.hMP, view_.pPlanes);
    if (view_.plGroupPlane) Free_MP(view_.hMP, view_.plGroupPlane);
    if (view_.hPlaneSR) Destr_SR(view_.hPlaneSR);
    if (mobj_) Destr_MOBJ(mobj_);
    EmptyClipAreaMVIEW(&view_, &view_.ClipArea);
    for (IPJ *ipj : {view_.Proj.hIPJ, view_.Proj.hUserIPJ, view_.Proj.hWorkIPJ})
      if (ipj) Destr_IPJ(ipj);
    if (view_.Proj.hWorkPJ) Destr_PJ(view_.Proj.hWorkPJ);
    Destr_PPLY(view_.hClipPPLY);
    Destr_VV(view_.hGroupVV);
    Destr_VV(view_.hAttribVV);
    Destr_REG(view_.hREG);
    Destr_SYNC(view_.hSYNC);
    ClearErr_AP(ap_);
    MapTest::TearDown();
  }
  // n groups named "G0", "G1", ... with attribute sets zeroed but for the
  // dummies a new set holds.
  void Groups(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      MVIEW_GROUP group{};
      std::snprintf(group.name, sizeof group.name, "G%d", i);
      ASSERT_EQ(SetE_VV(view_.hGroupVV, i, &group), 0);
      MVIEW_ATTRIB a{};
      a.PatAngle = a.Transparency = a.Min3DZ = a.Max3DZ = a.FreezeScale = a.ExtAttr355 = a.ExtAttr356 = -1e32;
      a.ExtClipRegion = -1;
      SetEmpty_MATRIX(&a.ExtAttrMatrix);
      ASSERT_EQ(SetE_VV(view_.hAttribVV, i, &a), 0);
    }
  }
  MVIEW_ATTRIB Attrib(int32_t i) {
    MVIEW_ATTRIB a{};
    EXPECT_EQ(GetE_VV(view_.hAttribVV, i, &a), 0);
    return a;
  }
  void SetAttrib(int32_t i, const MVIEW_ATTRIB &a) { ASSERT_EQ(SetE_VV(view_.hAttribVV, i, &a), 0); }
  // A drawing-object stream over the fixture's byte file, from its start.
  MOBJ *Stream() {
    if (mobj_) Destr_MOBJ(mobj_);
    Rewind();
    mobj_ = hCreat_MOBJ(bf_);
    EXPECT_NE(mobj_, nullptr);
    return mobj_;
  }
  // Finalises what was written and returns the bytes.
  std::string Finished() {
    EXPECT_EQ(sRewind_MOBJ(mobj_), 0);
    Destr_MOBJ(mobj_);
    mobj_ = nullptr;
    return bytes_;
  }

  // Makes the view 3-D with planes of the given names (identifiers equal
  // positions), each with its own systems and clip polygons; no group
  // lies on a plane.
  void Planes(const std::vector<std::string> &names) {
    view_.h3DN = reinterpret_cast<NAV_3DN *>(&view_);  // only tested for null
    const auto n = static_cast<int32_t>(names.size());
    view_.pPlanes = static_cast<MVIEW_PLANE *>(
        IAlloc_MP(view_.hMP, static_cast<int32_t>(sizeof(MVIEW_PLANE)) * n, "Planes", __FILE__, __LINE__, 0));
    ASSERT_NE(view_.pPlanes, nullptr);
    for (int32_t i = 0; i < n; ++i) {
      MVIEW_PLANE &p = view_.pPlanes[i];
      p = MVIEW_PLANE{};
      p.lID = i;
      p.pcName = static_cast<char *>(IAlloc_MP(view_.hMP, 64, "Planes", __FILE__, __LINE__, 0));
      strcpy_GS(p.pcName, names[static_cast<size_t>(i)].c_str(), 64);
      p.Proj.hIPJ = hCreat_IPJ(ap_);
      p.Proj.hUserIPJ = hCreat_IPJ(ap_);
      p.Proj.hWorkIPJ = hCreat_IPJ(ap_);
      p.hClipPPLY = hCreat_PPLY(ap_);
    }
    view_.lNumPlanes = view_.lPlaneCapacity = n;
    const int32_t groups = Len_VV(view_.hGroupVV);
    view_.plGroupPlane = static_cast<int32_t *>(
        IAlloc_MP(view_.hMP, 4 * (groups > 0 ? groups : 1), "Planes", __FILE__, __LINE__, 0));
    for (int32_t g = 0; g < groups; ++g) view_.plGroupPlane[g] = -1;
  }
  // A double as the python writer reads it back exactly.
  static std::string D(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
  }

  MVIEW view_{};
  MOBJ *mobj_ = nullptr;
};
