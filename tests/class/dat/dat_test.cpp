// The driver-library handle and the grid helpers: decorated names, library
// binding with its fallback, the factory and close contracts, parameter
// enumeration and the line orders of whole-grid transfers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dat_fixture.h"
#include "vv/vv.h"

namespace {

TEST_F(DatTest, DecoratedNamesGiveTypeAndDriverName) {
  struct Case {
    const char *name;
    int16_t mode;
    const char *defaultType;  // DRAVIK.DEFAULT_XGD
    const char *grdDefault;   // DAT_grd.DEFAULT
    const char *type;         // expected; null when refused
    const char *driverName;   // expected, or the error number as text
  } cases[] = {
      {"dem.grd(GRD;comp=1)", 0, "", "", "GRD", "dem.grd(comp=1;mode=0)"},
      {"dem.grd", 0, "", "", "grd", "dem.grd(;mode=0)"},
      {"dem.grd", 1, "", "", "grd", "dem.grd(;mode=1)"},
      {"dem.grd", 2, "", "", "grd", "dem.grd(;mode=2)"},
      {"dem.grd(;opt)", 1, "", "comp=none", "grd", "dem.grd(;opt;mode=1)"},
      {"dem.grd(,opt)", 0, "", "", "grd", "dem.grd(,opt;mode=0)"},
      {"dem.grd", 0, "", "comp=zstd", "grd", "dem.grd(comp=zstd;mode=0)"},
      {"dem.grd", 2, "TST", "", "TST", "dem.grd(;mode=2)"},
      {"dem.grd(ANY)", 0, "", "", "ANY", "dem.grd(;mode=0)"},
      {"/data/a b/dem.grd(GRD,comp=lzw)", 0, "", "", "GRD", "/data/a b/dem.grd(comp=lzw;mode=0)"},
      {"dem.grd(GR)", 0, "", "", nullptr, "21903"},
      {"dem.grd(../;x)", 0, "", "", nullptr, "21903"},
      {"dem.grd(G/D)", 0, "", "", nullptr, "21903"},
      {"(dem)(GRD)", 0, "", "", nullptr, "24714"},
  };
  // The type code is cut out of the parentheses and ";mode=N" is appended to what remains:
  // "dem.grd(GRD;comp=1)" gives type GRD and name "dem.grd(comp=1;mode=0)". An undecorated name
  // takes its extension as type, or DRAVIK.DEFAULT_XGD when that is set, and takes DAT_grd.DEFAULT
  // as options only when it has none of its own.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are written on every case, empty when unused, so that one case's defaults do
    // not carry into the next.
    ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_XGD", c.defaultType), 0);
    ASSERT_EQ(sSetParm_AP(ap_, "DAT_grd.DEFAULT", c.grdDefault), 0);
    DAT *dat = hCreatXGD_DAT(ap_, c.name, c.mode);
    // A refused name gives no handle and exactly one error record; driverName then holds that
    // number as text, such as "21903" for "GR" or "G/D".
    if (!c.type) {
      EXPECT_EQ(dat, nullptr);
      ASSERT_EQ(Errors().size(), 1u);
      EXPECT_EQ(std::to_string(Errors()[0]), c.driverName);
      ClearErr_AP(ap_);
      continue;
    }
    ASSERT_NE(dat, nullptr);
    EXPECT_STREQ(dat->type, c.type);
    EXPECT_STREQ(dat->name, c.driverName);
    EXPECT_TRUE(Errors().empty());
    Destr_DAT(dat);
  }
}

TEST_F(DatTest, NamesThatDoNotFitAreRefusedNotCut) {
  // The whole name, or the name with its options and mode, past 512 bytes.
  for (const std::string &name : {std::string(600, 'a') + "(GRD)", std::string(500, 'b') + "(GRD;comp=deflate)"}) {
    // The first name is 605 bytes; the second is 518 as given but 521 once rebuilt as 500 bytes
    // and "(comp=deflate;mode=0)", so the limit also holds for the built driver name.
    EXPECT_EQ(hCreatXGD_DAT(ap_, name.c_str(), 0), nullptr);
    EXPECT_EQ(Errors(), std::vector<int16_t>{24714});
    // The refused name comes back whole in the first parameter, not cut to the limit.
    EXPECT_EQ(Parm(1), name);
    ClearErr_AP(ap_);
  }
  // 490 bytes and "(;mode=0)" make a 499-byte driver name, which is accepted.
  const std::string fits = std::string(490, 'c') + "(GRD)";
  DAT *dat = hCreatXGD_DAT(ap_, fits.c_str(), 0);
  ASSERT_NE(dat, nullptr);
  EXPECT_EQ(std::string(dat->name), std::string(490, 'c') + "(;mode=0)");
  Destr_DAT(dat);
}

TEST_F(DatTest, CodesAreThreeLettersOrDigits) {
  // Type codes must be three letters or digits; "gr" and "g.d" each leave one 21903 record.
  EXPECT_EQ(hCreat_DAT(ap_, "gr", "x"), nullptr);
  EXPECT_EQ(hCreat_DAT(ap_, "g.d", "x"), nullptr);
  EXPECT_EQ(Errors(), (std::vector<int16_t>{21903, 21903}));
  ClearErr_AP(ap_);
  DAT *dat = hCreat_DAT(ap_, "TST", "x(;mode=0)");
  ASSERT_NE(dat, nullptr);
  // Interface codes follow the same rule: two or four characters, a slash, or an empty code each
  // give 21904, with the code as first parameter.
  for (const char *code : {"XG", "XGDX", "X/D", ""}) {
    EXPECT_EQ(hOpenInterface_DAT(dat, code, ""), nullptr) << code;
    EXPECT_EQ(CheckTopErr_AP(ap_), 21904);
    EXPECT_EQ(Parm(1), code);
  }
  Destr_DAT(dat);
}

TEST_F(DatTest, LibraryIsNamedInLowerCaseAndBoundStatically) {
  // The library is registered under its lower-case name, yet the mixed-case type "TsT" and
  // interface "xGd" still reach it.
  Register("d_tstxgd.dll");
  WriteRawGrid(Path("g.raw"), 3, 2);
  DAT *dat = hCreatXGD_DAT(ap_, (Path("g.raw") + "(TsT)").c_str(), 0);
  ASSERT_NE(dat, nullptr);
  auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "xGd", ""));
  ASSERT_NE(xgd, nullptr);
  // A binding of -1 marks the statically linked library; after close it drops to 0 and the
  // interface pointer is cleared.
  EXPECT_EQ(dat->binding, -1);
  EXPECT_EQ(dat->driverInterface, xgd);
  XGD_INFO info{};
  ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
  EXPECT_EQ(info.nx, 3);
  EXPECT_EQ(info.ny, 2);
  // An existing grid opened in mode 0 is neither new nor writable.
  EXPECT_EQ(xgd->bNewGrid(xgd), 0);
  EXPECT_EQ(xgd->bWritable(xgd), 0);
  EXPECT_EQ(sCloseInterface_DAT(dat, xgd), 0);
  EXPECT_EQ(dat->binding, 0);
  EXPECT_EQ(dat->driverInterface, nullptr);
  Destr_DAT(dat);
  EXPECT_TRUE(Errors().empty());
}

// The programs link the GDAL fallback for the code XGD (its own tests show
// it bound without records); here the code XTS has a fallback of the
// test's own.
TEST_F(DatTest, FallbackIsBoundWithoutRecords) {
  Register("d_tstxgd.dll");
  WriteRawGrid(Path("g.raw"), 2, 2);
  DAT *dat = hCreatXGD_DAT(ap_, (Path("g.raw") + "(ZZZ)").c_str(), 0);
  ASSERT_NE(dat, nullptr);
  // Neither the type's library nor a fallback.
  EXPECT_EQ(hOpenInterface_DAT(dat, "XTS", ""), nullptr);
  // The record names the fallback library it looked for, "d_any" with the lower-case code and
  // ".dll", then the code and the type.
  ASSERT_EQ(Errors().back(), 21902);
  EXPECT_EQ(Parm(1), "d_anyxts.dll");
  EXPECT_EQ(Parm(2), "XTS");
  EXPECT_EQ(Parm(3), "ZZZ");
  ClearErr_AP(ap_);
  // Once that library is registered, the same handle binds it and no record is made.
  Register("d_anyxts.dll");
  auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XTS", ""));
  ASSERT_NE(xgd, nullptr);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(sCloseInterface_DAT(dat, xgd), 0);
  Destr_DAT(dat);
}

TEST_F(DatTest, FactoryWithoutInterfaceLeavesNothingBound) {
  Register("d_tstxgd.dll");
  // With factory=fail the driver gives no interface: the open fails without a record, nothing
  // stays bound, and destroying the handle records nothing either.
  DAT *dat = hCreatXGD_DAT(ap_, "g.raw(TST;factory=fail)", 0);
  ASSERT_NE(dat, nullptr);
  EXPECT_EQ(hOpenInterface_DAT(dat, "XGD", ""), nullptr);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(dat->binding, 0);
  EXPECT_EQ(dat->driverInterface, nullptr);
  Destr_DAT(dat);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DatTest, FailingCloseKeepsTheInterfaceUntilTheHandleIsDestroyed) {
  Register("d_tstxgd.dll");
  WriteRawGrid(Path("g.raw"), 2, 2);
  DAT *dat = hCreatXGD_DAT(ap_, (Path("g.raw") + "(TST;close=fail)").c_str(), 0);
  ASSERT_NE(dat, nullptr);
  void *xgd = hOpenInterface_DAT(dat, "XGD", "");
  ASSERT_NE(xgd, nullptr);
  // The failed close returns 1 with error 24712 and leaves the interface and the static binding in
  // place.
  EXPECT_EQ(sCloseInterface_DAT(dat, xgd), 1);
  EXPECT_EQ(dat->driverInterface, xgd);
  EXPECT_EQ(dat->binding, -1);
  EXPECT_EQ(CheckTopErr_AP(ap_), 24712);
  ClearErr_AP(ap_);
  // The interface still held is released when the handle is destroyed, which leaves exactly one
  // record, 24710.
  Destr_DAT(dat);
  EXPECT_EQ(Errors(), std::vector<int16_t>{24710});
}

// Collects what sGetParmXGD_DAT hands over.
int16_t Collect(void *context, const char *name, const void *buffer, uint16_t size) {
  auto *seen = static_cast<std::vector<std::string> *>(context);
  std::string value;
  // A four-byte value is read as a 32-bit integer through memcpy, which does not rely on the
  // buffer's alignment; any other size is taken as NUL-terminated text.
  if (size == 4) {
    int32_t v;
    std::memcpy(&v, buffer, 4);
    value = std::to_string(v);
  } else {
    value = static_cast<const char *>(buffer);
  }
  seen->push_back(std::string(name) + "=" + value);
  // Returns nonzero from the tenth entry on; the lists in these tests stay shorter.
  return seen->size() >= 10;
}

TEST_F(DatTest, ParametersAreListedForExistingGridsOnly) {
  Register("d_tstxgd.dll");
  WriteRawGrid(Path("g.raw"), 2, 2);
  std::vector<std::string> seen;
  // n.raw does not exist and mode 1 makes a new grid, whose listing yields no entry while the call
  // still returns 0.
  DAT *dat = hCreatXGD_DAT(ap_, (Path("n.raw") + "(TST;parmlist;colordata=1)").c_str(), 1);
  auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
  ASSERT_NE(xgd, nullptr);
  EXPECT_EQ(sGetParmXGD_DAT(ap_, xgd, Collect, &seen), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(sCloseInterface_DAT(dat, xgd), 0);
  Destr_DAT(dat);

  // An existing grid: the object-valued entry and the one past the buffer
  // are skipped, the raw parameter set before is listed.
  dat = hCreatXGD_DAT(ap_, (Path("g.raw") + "(TST;parmlist;colordata=3;bandname=Red)").c_str(), 2);
  xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
  ASSERT_NE(xgd, nullptr);
  // UNIT is set through the interface before listing and comes last, after the two options of the
  // name.
  ASSERT_EQ(xgd->sSetParm(xgd, "UNIT", "m", 2), 0);
  EXPECT_EQ(sGetParmXGD_DAT(ap_, xgd, Collect, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"COLORDATA=3", "BANDNAME=Red", "UNIT=m"}));
  // Object-valued parameters go by pointer size only.
  void *list = nullptr;
  // Asked with a 4-byte buffer, the object-valued PARMLIST is refused with 1 and 24712.
  EXPECT_EQ(xgd->sGetParm(xgd, "PARMLIST", &list, 4), 1);
  EXPECT_EQ(CheckTopErr_AP(ap_), 24712);
  ClearErr_AP(ap_);
  EXPECT_EQ(sCloseInterface_DAT(dat, xgd), 0);
  Destr_DAT(dat);

  // Without a list there is nothing to enumerate.
  dat = hCreatXGD_DAT(ap_, (Path("g.raw") + "(TST)").c_str(), 0);
  xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
  // Without parmlist in the options the call returns 1.
  EXPECT_EQ(sGetParmXGD_DAT(ap_, xgd, Collect, &seen), 1);
  EXPECT_EQ(sCloseInterface_DAT(dat, xgd), 0);
  Destr_DAT(dat);
}

// The rows of a whole-grid transfer: without FLIPWRITE from row 0 down;
// with it, written from position 0 into the last row first and read from
// the last row's position upward.
TEST_F(DatTest, FlipWriteLineOrders) {
  Register("d_tstxgd.dll");
  constexpr int32_t nx = 3, ny = 4;
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip);
    const std::string options = flip ? ";flipwrite=1" : "";
    DAT *dat = hCreatXGD_DAT(ap_, (Path("f.raw") + "(TST" + options + ")").c_str(), 1);
    auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
    ASSERT_NE(xgd, nullptr);
    int32_t flag = -1;
    // sGetParm returns 0 with the value when flipwrite was given, 2 when the parameter is not set
    // at all.
    EXPECT_EQ(xgd->sGetParm(xgd, "FLIPWRITE", &flag, 4), flip ? 0 : 2);
    if (flip) {
      EXPECT_EQ(flag, 1);
    }
    XGD_INFO info{nx, ny, 1, 2};
    ASSERT_EQ(xgd->sCreate(xgd, &info), 0);
    ASSERT_EQ(xgd->sStart(xgd, 0), 0);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
    VV *line = hCreat_VV(ap_, 5, nx);  // written as doubles, stored as Short
    for (int32_t k = 0; k < ny; ++k) {
      for (int32_t x = 0; x < nx; ++x) {
        double v = k * 10 + x;
        SetE_VV(line, x, &v);
      }
      ASSERT_EQ(xgd->sWriteLine(xgd, line), 0);
    }
    char trace[256];
    ASSERT_EQ(xgd->sGetParm(xgd, "TRACE", trace, sizeof trace), 0);
    // TRACE logs the driver's start and each row written: with flipping, the first line written
    // lands in row 3, the last row.
    EXPECT_STREQ(trace, flip ? "start w3 w2 w1 w0 " : "start w0 w1 w2 w3 ");
    ASSERT_EQ(sCloseInterface_DAT(dat, xgd), 0);
    Destr_DAT(dat);

    dat = hCreatXGD_DAT(ap_, (Path("f.raw") + "(TST" + options + ")").c_str(), 0);
    xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
    ASSERT_NE(xgd, nullptr);
    ASSERT_EQ(xgd->sStart(xgd, 0), 0);
    // A flipped grid is read from its last row, ny - 1 = 3, moving one row up per read, so the
    // lines come back in the order written.
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, flip ? ny - 1 : 0), 0);
    for (int32_t k = 0; k < ny; ++k) {
      ASSERT_EQ(xgd->sReadLine(xgd, line), 0);
      for (int32_t x = 0; x < nx; ++x) {
        double v = 0;
        GetE_VV(line, x, &v);
        // The k-th line read is the k-th line written.
        EXPECT_EQ(v, k * 10 + x) << k;
      }
    }
    ASSERT_EQ(xgd->sGetParm(xgd, "TRACE", trace, sizeof trace), 0);
    EXPECT_STREQ(trace, flip ? "start r3 r2 r1 r0 " : "start r0 r1 r2 r3 ");
    Destr_VV(line);
    ASSERT_EQ(sCloseInterface_DAT(dat, xgd), 0);
    Destr_DAT(dat);
  }
}

// The driver built as a library of its own is bound by its absolute path
// in the folder of program binaries, and from nowhere else.
TEST_F(DatTest, LoadedDriverComesFromTheBinaryFolderOnly) {
  Register("d_tstxgd.dll");
  WriteRawGrid(Path("g.raw"), 2, 3);
  namespace fs = std::filesystem;
  // QUARLEX points at the test's root, whose bin folder serves as the folder of program binaries
  // here.
  SetVar("QUARLEX", root_.c_str());
  fs::create_directories(Path("bin"));
  fs::create_directories(Path("other"));
  // Type SOD looks for d_sodxgd.dll, at first present only in other/.
  fs::copy_file(ZOV_SCRIPT_DRIVER_LIBRARY, Path("other/d_sodxgd.dll"));
  const std::string grid = Path("g.raw") + "(SOD)";

  // Elsewhere, or a link in the folder to a file elsewhere: refused.
  DAT *dat = hCreatXGD_DAT(ap_, grid.c_str(), 0);
  ASSERT_NE(dat, nullptr);
  // (The fallback, GDAL's, does not read raw grids.)
  EXPECT_EQ(hOpenInterface_DAT(dat, "XGD", ""), nullptr);
  EXPECT_EQ(dat->binding, 0);
  ClearErr_AP(ap_);
  // A link inside bin to the copy in other/ is refused too, and the handle stays unbound.
  fs::create_symlink(Path("other/d_sodxgd.dll"), Path("bin/d_sodxgd.dll"));
  EXPECT_EQ(hOpenInterface_DAT(dat, "XGD", ""), nullptr);
  EXPECT_EQ(dat->binding, 0);
  ClearErr_AP(ap_);
  int32_t index = 0;
  void (*factory)() = nullptr;
  // Binding directly by a path outside bin, or by a bare name, fails with 20003 each time.
  EXPECT_EQ(sBindDynamic_SYS(ap_, Path("other/d_sodxgd.dll").c_str(), &index, &factory), 1);
  EXPECT_EQ(sBindDynamic_SYS(ap_, "d_sodxgd.dll", &index, &factory), 1);
  EXPECT_EQ(Errors(), (std::vector<int16_t>{20003, 20003}));
  ClearErr_AP(ap_);

  // In the folder itself: bound, and released at close.
  fs::remove(Path("bin/d_sodxgd.dll"));
  fs::copy_file(ZOV_SCRIPT_DRIVER_LIBRARY, Path("bin/d_sodxgd.dll"));
  auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
  ASSERT_NE(xgd, nullptr) << CheckTopErr_AP(ap_);
  // A binding above 0 marks a dynamically loaded library; it returns to 0 at close.
  EXPECT_GT(dat->binding, 0);
  XGD_INFO info{};
  ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
  EXPECT_EQ(info.ny, 3);
  VV *line = hCreat_VV(ap_, 3, 2);
  // Row 2 of the grid written by WriteRawGrid holds 200 plus the column, so column 1 reads 201.
  ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 2), 0);
  ASSERT_EQ(xgd->sReadLine(xgd, line), 0);
  int32_t v = 0;
  GetE_VV(line, 1, &v);
  EXPECT_EQ(v, 201);
  Destr_VV(line);
  EXPECT_EQ(sCloseInterface_DAT(dat, xgd), 0);
  EXPECT_EQ(dat->binding, 0);
  Destr_DAT(dat);

  // A library of the folder that is no driver library.
  fs::copy_file(ZOV_SCRIPT_DRIVER_LIBRARY, Path("bin/d_notxgd.dll"));
  // A file in bin that is named like a driver library but holds only text is refused with 20003.
  std::ofstream(Path("bin/d_txtxgd.dll")) << "not a library";
  EXPECT_EQ(sBindDynamic_SYS(ap_, Path("bin/d_txtxgd.dll").c_str(), &index, &factory), 1);
  EXPECT_EQ(CheckTopErr_AP(ap_), 20003);
  ClearErr_AP(ap_);
}

TEST_F(DatTest, PluginTableIsHandedOutByPointer) {
  Register("d_tstxgd.dll");
  WriteRawGrid(Path("g.raw"), 2, 2);
  DAT *dat = hCreatXGD_DAT(ap_, (Path("g.raw") + "(TST;plugin)").c_str(), 0);
  auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
  ASSERT_NE(xgd, nullptr);
  EXPECT_NE(xgd->bHasParm(xgd, "PLUG_IN_SUPPORT"), 0);
  SCRIPTPLUGIN_TEST *plugin = nullptr;
  // The table is handed out as a pointer, asked for with kObjectParmSize_DAT as the size.
  ASSERT_EQ(xgd->sGetParm(xgd, "PLUG_IN_SUPPORT_FUNC", &plugin, kObjectParmSize_DAT), 0);
  ASSERT_NE(plugin, nullptr);
  const double location[5] = {2, 2, 10, 20, 0};
  EXPECT_EQ(plugin->setParm(plugin, "SET_INTERNAL_LOCATION", location), 0);
  double extent[4];
  int32_t inverted = -1, swap = -1;
  // The query reports 10, the third location value, as the first extent value, and the grid as not
  // inverted.
  EXPECT_EQ(plugin->query(plugin, extent, 0, 0, nullptr, &inverted, &swap), 0);
  EXPECT_EQ(extent[0], 10);
  EXPECT_EQ(inverted, 0);
  // Started over 3 by 2, nextRow gives 0 for each of the two rows and 1 once they are used up.
  EXPECT_EQ(plugin->start(plugin, extent, 3, 2, nullptr, 0), 0);
  uint32_t row[3];
  EXPECT_EQ(plugin->nextRow(plugin, row), 0);
  EXPECT_EQ(plugin->nextRow(plugin, row), 0);
  EXPECT_EQ(row[2], 2u);
  EXPECT_EQ(plugin->nextRow(plugin, row), 1);
  EXPECT_EQ(plugin->end(plugin), 0);
  EXPECT_EQ(sCloseInterface_DAT(dat, xgd), 0);
  Destr_DAT(dat);
}

}  // namespace
