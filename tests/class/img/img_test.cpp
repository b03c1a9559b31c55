// The image handle: opening grid files (the read-only fallback, an open
// that pushes an error, colour grids), the chain of implementations with
// its crosswise slots, and the extents of rotated grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "baseimg_fixture.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

// Every factory below delegates to this one, so each behaves like the d_tstxgd.dll script driver
// except where it changes something. It takes the first entry of that driver's static table and
// casts the entry's generic function pointer back to a DATFACTORY.
DATFACTORY ScriptFactory() {
  return reinterpret_cast<DATFACTORY>(ScriptDriverTable_TEST("d_tstxgd.dll")[0].function);
}

// A driver that refuses to open its grid for update, as on a read-only
// medium: error 24712 and no interface.
void *ReadOnlyFactory(AP *ap, const char *type, const char *name, const char *code, const char *options,
                      DATCLOSE *close) {
  // Only names carrying mode=2 are refused. The cases in OpensFollowTheModeAndTheDriversAnswer
  // show the effect: mode 2 then fails with this record, while mode 3 still opens, with a
  // non-writable driver and no record left behind.
  if (std::strstr(name, "mode=2")) {
    // The record gets its two text parameters: %1 is the grid name and %2 is the reason.
    RegistErr_AP(ap, 24712, "ReadOnlyFactory");
    SetParmS_AP(ap, "%1", name);
    SetParmS_AP(ap, "%2", "read only");
    return nullptr;
  }
  return ScriptFactory()(ap, type, name, code, options, close);
}

// A driver whose open succeeds but leaves an error record behind.
void *PushingFactory(AP *ap, const char *type, const char *name, const char *code, const char *options,
                     DATCLOSE *close) {
  // The open itself succeeds. The record pushed next is what makes the handle fail in both modes 2
  // and 3, and the handle keeps that record.
  void *xgd = ScriptFactory()(ap, type, name, code, options, close);
  RegistErr_AP(ap, 24712, "PushingFactory");
  return xgd;
}

// A driver whose grid answers 0 columns.
int16_t ZeroColumns(XGD *, XGD_INFO *info) {
  *info = XGD_INFO{0, 3, 1, kLong_GS};
  // This reports success, so the 0 columns reach the handle as a valid answer that the handle must
  // reject on its own (error 24609).
  return 0;
}
void *ZeroFactory(AP *ap, const char *type, const char *name, const char *code, const char *options,
                  DATCLOSE *close) {
  // If the script factory gave no interface, the null is passed on untouched and only a real
  // interface gets its info slot replaced.
  auto *xgd = static_cast<XGD *>(ScriptFactory()(ap, type, name, code, options, close));
  if (xgd) xgd->sGetInfo = ZeroColumns;
  return xgd;
}

// Each table pairs a driver library name with its factory and ends with a null pair.
const StaticLinkEntry kReadOnlyTable[] = {{"d_rogxgd.dll", reinterpret_cast<void (*)()>(ReadOnlyFactory)},
                                          {nullptr, nullptr}};
const StaticLinkEntry kPushingTable[] = {{"d_pshxgd.dll", reinterpret_cast<void (*)()>(PushingFactory)},
                                         {nullptr, nullptr}};
const StaticLinkEntry kZeroTable[] = {{"d_zerxgd.dll", reinterpret_cast<void (*)()>(ZeroFactory)}, {nullptr, nullptr}};

class ImgHandleTest : public ImageTest {
protected:
  // The base fixture is set up first. A failed registration ends SetUp at once, and each table
  // that did register is recorded in registered_.
  void SetUp() override {
    ImageTest::SetUp();
    for (const StaticLinkEntry *table : {kReadOnlyTable, kPushingTable, kZeroTable}) {
      ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, table), 0);
      registered_.push_back(table);
    }
    // Every test opens this 4 by 3 raw grid, which is why the handle tests expect lNX 4 and lNY 3.
    WriteRawGrid(Path("g.raw"), 4, 3);
  }
};

TEST_F(ImgHandleTest, OpensFollowTheModeAndTheDriversAnswer) {
  struct Case {
    const char *decoration;
    int32_t mode;
    bool opens;
    int16_t writable;  // of the driver
    std::vector<int16_t> errors;
  } cases[] = {
      {"(TST;parmlist)", 0, true, 0, {}},
      {"(TST;parmlist)", 2, true, 1, {}},
      {"(TST;parmlist)", 3, true, 1, {}},
      // Update refused: mode 3 falls back to reading and leaves no record.
      {"(ROG;parmlist)", 3, true, 0, {}},
      {"(ROG;parmlist)", 2, false, 0, {24712}},
      // An open that pushes an error fails and keeps the record.
      {"(PSH;parmlist)", 2, false, 0, {24712}},
      {"(PSH;parmlist)", 3, false, 0, {24712}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.decoration) + " mode " + std::to_string(c.mode));
    const std::string name = Path("g.raw") + c.decoration;
    // Every case asks for kFileType_IMG. What varies is the decoration, which picks the driver,
    // and the mode.
    IMG *img = hCreatFile_IMG(ap_, kFileType_IMG, name.c_str(), c.mode);
    EXPECT_EQ(img != nullptr, c.opens);
    EXPECT_EQ(Errors(), c.errors);
    // The records are cleared after each case is checked, so a later case never sees an earlier
    // case's errors.
    ClearErr_AP(ap_);
    if (!img) continue;
    EXPECT_EQ(img->mode, c.mode);
    EXPECT_STREQ(pcNameIMG(img), name.c_str());
    XGD *xgd = hGethXGD_IMG(img);
    ASSERT_NE(xgd, nullptr);
    // This is the driver's own answer, not the handle's mode. After the ROG fallback, the handle
    // keeps mode 3 even though its driver is read-only.
    EXPECT_EQ(xgd->bWritable(xgd) != 0, c.writable != 0);
    EXPECT_EQ(lNX_IMG(img), 4);
    EXPECT_EQ(lNY_IMG(img), 3);
    EXPECT_EQ(sElementType_IMG(img, 1), kLong_GS);
    Destr_IMG(img);
    // Closing a handle that opened must leave no error record.
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(ImgHandleTest, ColourGridsKeepTheirOwnTypeWhenDoubleIsAsked) {
  for (const auto &[decoration, type] : std::vector<std::pair<std::string, GS_TYPE>>{
           {"(TST;parmlist;colordata=1)", kLong_GS}, {"(TST;parmlist;colordata=0)", kDouble_GS},
           {"(TST;parmlist)", kDouble_GS}}) {
    SCOPED_TRACE(decoration);
    // Double is asked for every grid. Only a grid decorated with colordata=1 keeps its Long type;
    // colordata=0 and no flag both yield Double.
    IMG *img = hCreatFile_IMG(ap_, kDouble_GS, (Path("g.raw") + decoration).c_str(), 0);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(sElementType_IMG(img, 1), type);
    Destr_IMG(img);
  }
}

TEST_F(ImgHandleTest, GridsWithoutCellsAreRefused) {
  const std::string name = Path("g.raw") + "(ZER)";
  EXPECT_EQ(hCreatFile_IMG(ap_, kFileType_IMG, name.c_str(), 0), nullptr);
  // The record's parameters are the name, the column count and the row count. The last two come
  // from ZeroColumns' {0, 3, ...}.
  EXPECT_EQ(Errors(), std::vector<int16_t>{24609});
  EXPECT_EQ(Parm(1), name);
  EXPECT_EQ(Parm(2), "0");
  EXPECT_EQ(Parm(3), "3");
}

// A front implementation that records its calls, standing before a base.
struct Front {
  // This is a copy of the implementation table the front replaces. Slots that PutFront does not
  // set still point at the base's functions.
  IMG_IMPL table;
  IMG_IMPL *behind;
  std::vector<std::string> *log;
  // Slot 9 (FrontInfo) returns this status unchanged, so a test can feed any int16_t through the
  // handle.
  int16_t infoStatus;
};
// This log is global because the slot functions receive only their object pointer, and for slots 5
// to 8 that pointer is a name string, not the Front.
std::vector<std::string> gLog;
// The objects a front keeps: one per crosswise object slot, named.
const char kObject5[] = "o5", kObject6[] = "o6", kObject7[] = "o7", kObject8[] = "o8";

// Slot 0 returns the table behind the front so that destruction continues into the base. It logs
// whether the base still carries kTag_BASEIMG, which shows the front goes first.
IMG_IMPL *FrontDestr(void *object) {
  auto *front = static_cast<Front *>(object);
  // The base must still be whole when the front goes.
  gLog.push_back(std::string("destr front, base ") +
                 (reinterpret_cast<BASEIMG *>(front->behind)->tag == kTag_BASEIMG ? "alive" : "gone"));
  return front->behind;
}
// Slots 5 to 8 each log their own number and the object they were handed. Comparing the two shows
// which obj entry each slot receives.
int16_t FrontGetIPJ(void *object, IPJ *) {
  gLog.push_back(std::string("5 ") + static_cast<const char *>(object));
  return 0;
}
int16_t FrontSetIPJ(void *object, IPJ *) {
  gLog.push_back(std::string("6 ") + static_cast<const char *>(object));
  return 0;
}
int16_t FrontGetMETA(void *object, META *) {
  gLog.push_back(std::string("7 ") + static_cast<const char *>(object));
  return 0;
}
int16_t FrontSetMETA(void *object, META *) {
  gLog.push_back(std::string("8 ") + static_cast<const char *>(object));
  return 0;
}
int16_t FrontInfo(void *object, IMG_INFO *) { return static_cast<Front *>(object)->infoStatus; }

void PutFront(IMG *img, Front *front, int16_t infoStatus) {
  front->table = *img->impl;  // the other slots pass through
  front->behind = img->impl;
  front->infoStatus = infoStatus;
  // Slot 0 is the destructor, and the Front is its object.
  SetSlot_IMG<0>(&front->table, FrontDestr);
  front->table.obj[0] = front;
  SetSlot_IMG<5>(&front->table, FrontGetIPJ);
  SetSlot_IMG<6>(&front->table, FrontSetIPJ);
  SetSlot_IMG<7>(&front->table, FrontGetMETA);
  SetSlot_IMG<8>(&front->table, FrontSetMETA);
  // The four names go into obj[5] to obj[8]. The test below shows these entries are not indexed by
  // slot: slot 5 is handed o7 and slot 8 is handed o6.
  front->table.obj[5] = const_cast<char *>(kObject5);
  front->table.obj[6] = const_cast<char *>(kObject6);
  front->table.obj[7] = const_cast<char *>(kObject7);
  front->table.obj[8] = const_cast<char *>(kObject8);
  SetSlot_IMG<9>(&front->table, FrontInfo);
  front->table.obj[9] = front;
  // The front is installed only after its table is complete, and from then on the image's calls go
  // through it first.
  img->impl = &front->table;
}

TEST_F(ImgHandleTest, FrontTablesTakeTheirObjectsCrosswiseAndGoFirst) {
  for (int32_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    gLog.clear();
    IMG *img = hCreatIMG(ap_, kFloat_GS, 0, 3, 2, nullptr, 1, 2);
    ASSERT_NE(img, nullptr);
    // The mode is set directly. It decides whether the metadata is written back on destruction.
    img->mode = mode;
    // The Front lives on the stack and outlasts the image, because Destr_IMG runs within this
    // iteration.
    Front front{};
    PutFront(img, &front, 0);
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sGetIPJ_IMG(img, ipj), 0);
    Destr_IPJ(ipj);
    // The metadata goes back through slot 8 (object 6) only when writable.
    img->meta = hCreat_META(ap_);
    img->metaChanged = 1;
    Destr_IMG(img);
    std::vector<std::string> expected = {"5 o7"};
    if (mode) expected.push_back("8 o6");
    expected.push_back("destr front, base alive");
    EXPECT_EQ(gLog, expected);
  }
}

TEST_F(ImgHandleTest, InfoAnswersExactlyZeroOrOne) {
  for (int16_t status : {0, 1, 7, -3}) {
    IMG *img = hCreatIMG(ap_, kFloat_GS, 0, 3, 2, nullptr, 1, 2);
    ASSERT_NE(img, nullptr);
    Front front{};
    PutFront(img, &front, status);
    IMG_INFO info{};
    // Whatever the status, 7 and -3 included, sGetInfo_IMG answers exactly 1; it answers 0 only
    // for 0.
    EXPECT_EQ(sGetInfo_IMG(img, &info), status ? 1 : 0);
    Destr_IMG(img);
  }
}

TEST_F(ImgHandleTest, ExtentsRunBetweenCornerCentres) {
  struct Case {
    IMG_INFO info;
    int32_t nx, ny;
    double extents[4];
  } cases[] = {
      {{2, 3, 10, 20, 0}, 1, 1, {10, 20, 10, 20}},
      {{2, 3, 10, 20, 0}, 4, 5, {10, 20, 16, 32}},
      {{1, 1, 5, 7, 90}, 3, 2, {4, 7, 5, 9}},
      {{1, 1, 0, 0, 180}, 3, 3, {-2, -2, 0, 0}},
  };
  for (const Case &c : cases) {
    double extents[4];
    GetExtentsIMG(&c.info, c.nx, c.ny, extents);
    // Up to the rounding of the stored degree factor.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(extents[i], c.extents[i], 1e-8) << i;
  }
  // An independent computation of the rotated corners, on random records.
  std::vector<std::string> inputs;
  // These are 50 records with varied cell sizes, origins and rotations from -170 degrees in steps
  // of 7.3. The grids run from 2 by 1 up to 51 by 25.
  for (int i = 0; i < 50; ++i) {
    const IMG_INFO info{0.5 + i % 7, 1.0 + i % 3, -100.0 + 13 * i, 50.0 - 7 * i, -170.0 + 7.3 * i};
    inputs.push_back(std::to_string(info.dx) + " " + std::to_string(info.dy) + " " + std::to_string(info.x0) + " " +
                     std::to_string(info.y0) + " " + std::to_string(info.rotation) + " " + std::to_string(2 + i) +
                     " " + std::to_string(1 + i / 2));
  }
  // The oracle rotates the four corner centres (i, j) by the angle about the origin and prints the
  // minimum x, minimum y, maximum x and maximum y, matching GetExtentsIMG's order.
  const std::vector<std::string> expected = Python(
      "import sys, numpy as np\n"
      "for line in open(sys.argv[1]):\n"
      "    dx, dy, x0, y0, a, nx, ny = map(float, line.split())\n"
      "    r = np.radians(a)\n"
      "    i = np.array([0, nx - 1, nx - 1, 0]); j = np.array([0, 0, ny - 1, ny - 1])\n"
      "    x = x0 + i * dx * np.cos(r) - j * dy * np.sin(r); y = y0 + i * dx * np.sin(r) + j * dy * np.cos(r)\n"
      "    print('%.12g %.12g %.12g %.12g' % (x.min(), y.min(), x.max(), y.max()))\n",
      inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  for (size_t k = 0; k < inputs.size(); ++k) {
    std::istringstream in(inputs[k]), want(expected[k]);
    IMG_INFO info;
    int32_t nx, ny;
    in >> info.dx >> info.dy >> info.x0 >> info.y0 >> info.rotation >> nx >> ny;
    double extents[4], oracle[4];
    GetExtentsIMG(&info, nx, ny, extents);
    // The four oracle values are read in the order they were printed.
    for (double &v : oracle) want >> v;
    // The stored factor differs from pi/180 in the 11th digit.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(extents[i], oracle[i], 1e-6) << inputs[k];
  }
}

}  // namespace
