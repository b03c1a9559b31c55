// The layer-document bridge without its component: the cancel tracker's
// COM behaviour, opening a layer document (missing file, then the empty
// component reference), the report of failed component calls, the names
// of messages, the painting arithmetic (rotation checked against python
// math on random angles), and projection files read by projinfo and
// gdalsrsinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "arcobjects/arclyr.h"
#include "arcobjects/arcspatialref.h"
#include "arcobjects/trackcancel.h"
#include "gs/gs_filename.h"
#include "ipj/ipj.h"
#include "ipj/ipj_class.h"
#include "isolated_fixture.h"
#include "sys/sys.h"
#include "warp/warp.h"

namespace {

using port::com::HRESULT;
using port::com::IUnknown;

// Each test gets one shared application object, and the helpers read error records back from that
// object's thread block, so all error checks here look at records the calls left on ap_.
class ArcObjectsTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Arc Objects Test", "1");
    ASSERT_NE(ap_, nullptr);
    // ESRI texts are read and written through the coordinate-system tables.
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  }
  // Cleanup runs in the reverse order of SetUp: error records and handles on the shared object are
  // cleared before it is released, and the isolated fixture's own teardown comes last.
  void TearDown() override {
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);  // the shared tables read
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  // Returns the newest record, errors[errorCount - 1]; with three records that is errors[2].
  // Returns null when there is no thread block or it holds no records.
  const APERRREC *Last() {
    APTLS *block = pGetTLS_AP(ap_);
    return block && block->errorCount ? &block->errors[block->errorCount - 1] : nullptr;
  }
  // Finds a parameter of the newest record by name, such as "%1". A missing record or name gives
  // an empty string, so a check against "" cannot tell an absent parameter from an empty one.
  std::string Parm(const char *name) {
    const APERRREC *record = Last();
    for (int i = 0; record && i < record->parmCount; ++i)
      if (std::string(name) == record->parmNames[i]) return record->parmValues[i];
    return {};
  }
  // Counts entries at any depth under root_ whose file name ends in suffix. The size test stops
  // compare from starting before the name, so "a.prj" counts for ".prj" while a name shorter than
  // the suffix never does.
  int Files(const std::string &suffix) {
    int count = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        ++count;
    }
    return count;
  }
  AP *ap_ = nullptr;
};

// ---------------------------------------------------------------- cancel tracker

int16_t g_stop = 0;
int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *, int16_t) {}
void OnUpdate(void *, int32_t, int16_t) {}
// Only the stop check matters to the tracker tests: it returns g_stop, so a test asks for a stop
// by setting that global.
int16_t OnCheckStop(void *, int32_t) { return g_stop; }

// An outer object that counts what reaches it.
struct Outer : IUnknown {
  // The outer answers no interface and nulls the out pointer. Its count starts at 1, so a count of
  // 2 later shows that exactly one AddRef was passed on to it.
  HRESULT QueryInterface(const port::com::GUID &, void **out) override {
    *out = nullptr;
    return port::com::kE_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override { return --count; }
  uint32_t count = 1;
};

TEST_F(ArcObjectsTest, TrackerCreationAndInterfaces) {
  Outer outer;
  void *out = &outer;
  // out starts pointing at outer, so the check that follows proves Create wrote null when it
  // refused aggregation for a non-IUnknown interface.
  EXPECT_EQ(CZovTrackCancel::Create(ap_, &outer, kIID_ITrackCancel, &out), port::com::kCLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  const port::com::GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // The new tracker is deleted again (the leak check would say otherwise).
  EXPECT_EQ(CZovTrackCancel::Create(ap_, nullptr, other, &out), port::com::kE_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  ASSERT_EQ(CZovTrackCancel::Create(ap_, nullptr, kIID_ITrackCancel, &out), port::com::kS_OK);
  auto *tracker = static_cast<ITrackCancel *>(out);
  void *unknown = nullptr;
  ASSERT_EQ(tracker->QueryInterface(port::com::kIID_IUnknown, &unknown), port::com::kS_OK);
  void *again = nullptr;
  ASSERT_EQ(static_cast<IUnknown *>(unknown)->QueryInterface(kIID_ITrackCancel, &again), port::com::kS_OK);
  EXPECT_EQ(again, tracker);
  // Three references are held at this point: Create's, the IUnknown query's and the tracker
  // query's. AddRef returning 4 shows that both faces share one count.
  EXPECT_EQ(tracker->AddRef(), 4u) << "one count for both faces";
  int32_t interval = 0;
  EXPECT_EQ(tracker->GetCheckTime(&interval), port::com::kS_OK);
  EXPECT_EQ(interval, 100);
  // Every tracker method in this list returns kE_NOTIMPL whatever its arguments, null pointers
  // included; only GetCheckTime and Continue do work.
  const HRESULT notImplemented[] = {
      tracker->Cancel(nullptr),           tracker->SetCheckTime(5),           tracker->GetProgressor(nullptr),
      tracker->Reset(),                   tracker->StartTimer(),              tracker->SetProgressor(nullptr),
      tracker->GetCancelOnClick(nullptr), tracker->SetCancelOnKeyPress(nullptr, nullptr),
      tracker->SetCancelOnClick(nullptr), tracker->StopTimer(),               tracker->GetProcessMessages(nullptr),
      tracker->SetProcessMessages(nullptr), tracker->GetTimerFired(nullptr), tracker->SetTimerFired(nullptr)};
  for (HRESULT hr : notImplemented) EXPECT_EQ(hr, port::com::kE_NOTIMPL);
  // The count steps from 4 down through 3, 2 and 1 to 0, whichever face the Release is called on.
  EXPECT_EQ(tracker->Release(), 3u);
  EXPECT_EQ(static_cast<IUnknown *>(unknown)->Release(), 2u);
  EXPECT_EQ(tracker->Release(), 1u);
  EXPECT_EQ(tracker->Release(), 0u) << "the last release deletes the tracker";

  // Aggregated: only IUnknown; the tracker face's counts reach the outer.
  ASSERT_EQ(CZovTrackCancel::Create(ap_, &outer, port::com::kIID_IUnknown, &out), port::com::kS_OK);
  auto *inner = static_cast<IUnknown *>(out);
  ASSERT_EQ(inner->QueryInterface(kIID_ITrackCancel, &again), port::com::kS_OK);
  // Querying the inner object for the tracker face adds a reference on the outer, raising it from
  // 1 to 2. That face's Release brings it back to 1, and the inner Release then drops the inner's
  // own count to 0.
  EXPECT_EQ(outer.count, 2u);
  EXPECT_EQ(static_cast<ITrackCancel *>(again)->Release(), 1u);
  EXPECT_EQ(inner->Release(), 0u);
}

// Continue reports go-on as -1 with kS_OK while nothing asks to stop, even before any progress
// host is installed. It turns to 0 with kS_FALSE once the stop check returns nonzero.
TEST_F(ArcObjectsTest, TrackerContinueAsksTheStopCheck) {
  void *out = nullptr;
  ASSERT_EQ(CZovTrackCancel::Create(ap_, nullptr, kIID_ITrackCancel, &out), port::com::kS_OK);
  auto *tracker = static_cast<ITrackCancel *>(out);
  int16_t goOn = 5;
  EXPECT_EQ(tracker->Continue(&goOn), port::com::kS_OK) << "no progress host: go on";
  EXPECT_EQ(goOn, -1);
  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, nullptr, OnCheckStop, nullptr, nullptr, nullptr);
  g_stop = 0;
  EXPECT_EQ(tracker->Continue(&goOn), port::com::kS_OK);
  EXPECT_EQ(goOn, -1);
  g_stop = 1;
  EXPECT_EQ(tracker->Continue(&goOn), port::com::kS_FALSE);
  EXPECT_EQ(goOn, 0);
  // g_stop is a global, so it is reset here; otherwise a later use of the same stop check would
  // start already stopped.
  g_stop = 0;
  EXPECT_EQ(tracker->Release(), 0u);
}

// ---------------------------------------------------------------- opening and reports

TEST_F(ArcObjectsTest, OpeningStopsAtTheMissingFileOrTheMissingComponent) {
  // A working folder is set and remembered so the test can confirm that a failed opening leaves
  // the working directory as it found it.
  std::filesystem::create_directories(Path("work"));
  std::filesystem::create_directories(Path("maps"));
  ASSERT_EQ(sSetWorkDir_SYS(Path("work").c_str()), 0);
  char before[1040];
  ASSERT_EQ(sGetWorkDir_SYS(before, sizeof before), 0);

  EXPECT_EQ(IArcLYR::ipCreate(Path("maps/missing.lyr").c_str(), nullptr, nullptr, "View", "Group"), nullptr);
  ASSERT_NE(Last(), nullptr);
  // A missing file stops the opening at 12002 before any component is tried, and %1 holds only the
  // file's last name.
  EXPECT_EQ(Last()->number, 12002);
  EXPECT_EQ(Parm("%1"), "missing.lyr");

  WriteFile(Path("maps/roads.lyr"), "layer");
  ClearErr_AP(ap_);
  // An existing file with no component gets as far as the constructor, which reports 10000 with
  // the HRESULT as %2.
  EXPECT_EQ(IArcLYR::ipCreate(Path("maps/roads.lyr").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->number, 10000);
  EXPECT_STREQ(Last()->function, "ArcLYR::ArcLYR");
  EXPECT_EQ(Parm("%1"), "Opening ArcGIS document");
  EXPECT_EQ(Parm("%2"), "COM error with hResult=0x80004003");
  char after[1040];
  ASSERT_EQ(sGetWorkDir_SYS(after, sizeof after), 0);
  EXPECT_STREQ(after, before);
}

// ReportComError always records 10000 under the function it is given, with the given text as %1.
// %2 carries the HRESULT as the table shows: lower-case hex with no leading zeros, and "0x*" for
// 0x80000001.
TEST_F(ArcObjectsTest, ComErrorReports) {
  const struct {
    uint32_t hr;
    const char *text;
  } cases[] = {{0x80004003u, "COM error with hResult=0x80004003"},
               {0x80000001u, "COM error with hResult=0x*"},
               {0x1u, "COM error with hResult=0x1"},
               {0x8007000Eu, "COM error with hResult=0x8007000e"},
               {0x0u, "COM error with hResult=0x0"}};
  for (const auto &c : cases) {
    ClearErr_AP(ap_);
    ReportComError(ap_, static_cast<HRESULT>(c.hr), "IArcLYR::sSave", "Saving ArcGIS LYR");
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->number, 10000);
    EXPECT_STREQ(Last()->function, "IArcLYR::sSave");
    EXPECT_EQ(Parm("%1"), "Saving ArcGIS LYR");
    EXPECT_EQ(Parm("%2"), c.text);
  }
}

// Each owner name takes precedence over its default on its own. A null or empty name falls back to
// "<unknown>". A document whose file name ends in _zovtmp.lyr has its file name blanked, while
// _zovtmp appearing only in a folder name keeps the path.
TEST_F(ArcObjectsTest, MessageNames) {
  const struct {
    const char *document, *ownerView, *ownerGroup, *defaultView, *defaultGroup;
    const char *view, *group, *file;
  } cases[] = {
      {"/maps/roads.lyr", nullptr, nullptr, nullptr, nullptr, "<unknown>", "<unknown>", "/maps/roads.lyr"},
      {"/maps/roads.lyr", nullptr, nullptr, "Base", "Roads", "Base", "Roads", "/maps/roads.lyr"},
      {"/maps/roads.lyr", nullptr, nullptr, "", "", "<unknown>", "<unknown>", "/maps/roads.lyr"},
      {"/maps/roads.lyr", "Main", nullptr, "Base", "Roads", "Main", "Roads", "/maps/roads.lyr"},
      {"/maps/roads.lyr", "Main", "Links", "Base", "Roads", "Main", "Links", "/maps/roads.lyr"},
      {"/tmp/ab12_zovtmp.lyr", nullptr, nullptr, "Base", nullptr, "Base", "<unknown>", ""},
      {"/x_zovtmp.d/roads.lyr", nullptr, nullptr, nullptr, nullptr, "<unknown>", "<unknown>", "/x_zovtmp.d/roads.lyr"},
  };
  for (const auto &c : cases) {
    // The output buffers are sized with the library's constants, the sizes MessageNames_ARCLYR is
    // written against.
    char view[kViewNameSize_ARCLYR], group[kGroupNameSize_ARCLYR], file[kFileNameSize_ARCLYR];
    MessageNames_ARCLYR(c.document, c.ownerView, c.ownerGroup, c.defaultView, c.defaultGroup, view, group, file);
    EXPECT_STREQ(view, c.view) << c.document;
    EXPECT_STREQ(group, c.group) << c.document;
    EXPECT_STREQ(file, c.file) << c.document;
  }
}

// ---------------------------------------------------------------- painting

WARP *RotationWarp(AP *ap, int32_t type, double c, double s) {
  // Builds a warp whose linear part is the rotation matrix with rows (c, s) and (-s, c). The type
  // given decides whether PaintRotation_ARCLYR accepts the warp at all.
  WARP *warp = hCreatWARP(ap);
  warp->Type = type;
  warp->record.Xcoef[1] = c, warp->record.Xcoef[2] = s;
  warp->record.Ycoef[1] = -s, warp->record.Ycoef[2] = c;
  return warp;
}

// The expected angle is the warp's rotation plus the first parameter of a plan orientation: 30
// plus 10 gives 40. A warning comes with 0 for an affine type or a skewed matrix. An unknown
// orientation type also warns but keeps a pure warp's 30.
TEST_F(ArcObjectsTest, PaintRotation) {
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  IPJ_ORIENTATION none{};
  none.type = IPJ_ORIENT_DEFAULT;
  IPJ_ORIENTATION plan10 = none, plan0 = none, other = none;
  plan10.type = plan0.type = IPJ_ORIENT_PLAN;
  plan10.parameters[0] = 10;
  other.type = 2;
  WARP *pure = RotationWarp(ap_, warp_type::TRANS2, c30, s30);
  WARP *affine = RotationWarp(ap_, warp_type::TRANS2 + 1, c30, s30);
  WARP *skewed = RotationWarp(ap_, warp_type::TRANS2, c30, s30);
  // Changing one diagonal entry leaves a matrix that is no longer a rotation, so the call warns
  // and gives 0 even though the type is the pure one.
  skewed->record.Ycoef[2] = 0.5;
  const struct {
    WARP *warp;
    const IPJ_ORIENTATION *orientation;
    double degrees;
    bool warn;
  } cases[] = {{nullptr, &none, 0, false},  {pure, &none, 30, false},  {pure, &plan10, 40, false},
               {nullptr, &plan10, 10, false}, {nullptr, &plan0, 0, false}, {affine, &plan10, 0, true},
               {skewed, &none, 0, true},     {nullptr, &other, 0, true},  {pure, &other, 30, true}};
  for (const auto &c : cases) {
    double theta = -1;
    EXPECT_EQ(PaintRotation_ARCLYR(c.warp, *c.orientation, &theta), c.warn);
    EXPECT_NEAR(theta * 180 / M_PI, c.degrees, 1e-12);
  }
  for (WARP *warp : {pure, affine, skewed}) Destr_WARP(warp);

  // Near a quarter turn the arcsine loses the digits the cosine check
  // needs: the warning is due there.
  WARP *steep = RotationWarp(ap_, warp_type::TRANS2, std::cos(89.9 * M_PI / 180), std::sin(89.9 * M_PI / 180));
  double theta = 0;
  EXPECT_TRUE(PaintRotation_ARCLYR(steep, none, &theta));
  Destr_WARP(steep);

  // Random rotations: python's math gives sine, cosine and the angle.
  const std::vector<std::string> rows = Python(
      "import math, random, sys\nrandom.seed(12)\n"
      "for _ in range(200):\n"
      "    t = random.uniform(-85.0, 85.0)\n"
      "    r = math.radians(t)\n"
      "    print(repr(math.cos(r)), repr(math.sin(r)), repr(math.degrees(math.asin(math.sin(r)))))\n",
      {""});
  // The fixed seed gives the same 200 angles on every run. Keeping them within ±85° keeps them
  // clear of the near-quarter-turn region, where the steep case above warns.
  ASSERT_EQ(rows.size(), 200u);
  for (const std::string &row : rows) {
    double c = 0, s = 0, expected = 0;
    // Each row is cosine, sine and the degrees python gets back through asin, so the expected
    // angle carries the same rounding as an arcsine-based result.
    ASSERT_EQ(std::sscanf(row.c_str(), "%lf %lf %lf", &c, &s, &expected), 3);
    WARP *warp = RotationWarp(ap_, warp_type::TRANS2, c, s);
    double theta = 0;
    EXPECT_FALSE(PaintRotation_ARCLYR(warp, none, &theta)) << row;
    EXPECT_NEAR(theta * 180 / M_PI, expected, 1e-9) << row;
    Destr_WARP(warp);
  }
}

// The layer's extent is mapped into image pixels. Case 3 has 10 units over 100 pixels, 10 pixels a
// unit, so layer 5..25 gives (5-10)*10 = -50 and 150, and values outside the image are kept
// unclipped. Case 4 has 1.5 pixels a unit: 0.5 maps to 0.75 and rounds to 1.
TEST_F(ArcObjectsTest, DeviceRectangleAndResolution) {
  const struct {
    int32_t width, height;
    double extent[4], layer[4];
    int32_t rect[4];
  } cases[] = {
      {200, 100, {0, 0, 200, 100}, {50, 25, 150, 75}, {50, 25, 150, 75}},  // half the image width
      {200, 100, {0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0, 200, 100}},
      {100, 100, {10, 10, 20, 20}, {5, 5, 25, 25}, {-50, -50, 150, 150}},
      {3, 3, {0, 0, 2, 2}, {0.5, 0.5, 1.5, 1.5}, {1, 1, 2, 2}},  // 0.75 and 2.25 round to nearest
  };
  for (const auto &c : cases) {
    int32_t rect[4];
    PaintDeviceRect_ARCLYR(c.width, c.height, c.extent, c.layer, rect);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rect[i], c.rect[i]) << i;
  }
  const struct {
    double dpi;
    int32_t whole;
  } resolutions[] = {{0.4, 1}, {1.0, 1}, {96.5, 97}, {96.4, 96}, {2.5, 3}, {-7, 1}, {-1.0e32, 1}};
  // Resolutions round to the nearest whole dot per inch, with halves going up (2.5 to 3, 96.5 to
  // 97), and never fall below 1: 0.4, -7 and -1e32 all give 1.
  for (const auto &r : resolutions) EXPECT_EQ(lPaintResolution_ARCLYR(r.dpi), r.whole) << r.dpi;
}

// ---------------------------------------------------------------- projection files

// Systems given to the platform as projinfo's ESRI text; our one-line
// projection file must read, by projinfo and by gdalsrsinfo, as the same
// system as that text.
TEST_F(ArcObjectsTest, ProjectionFilesReadByProjinfoAndGdalsrsinfo) {
  const std::vector<std::string> codes = {"EPSG:32611", "EPSG:3035"};
  std::vector<std::string> requests;
  for (const std::string &code : codes) requests.push_back(code);
  // The script reads the codes, separated by whitespace, from the file named by its first
  // argument. check=True makes a failing projinfo end the script, which shows up as a row count
  // below codes.size().
  const std::vector<std::string> esri =
      Python("import subprocess, sys\n"
             "for code in open(sys.argv[1]).read().split():\n"
             "    print(subprocess.run(['projinfo', '-o', 'WKT1_ESRI', '-q', '--single-line', code],\n"
             "                         capture_output=True, text=True, check=True).stdout.strip())\n",
             requests);
  ASSERT_EQ(esri.size(), codes.size());
  std::vector<std::string> pairs;
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(codes[i]);
    IIPJ *ipj = IIPJ::ipCreate();
    char file[1040];
    // Writing is tried only after a successful scan, and the asserts come after Destroy, so the
    // system is released even when a step fails.
    const bool read = ipj->sScanESRI(esri[i].c_str()) == 0;
    const bool written = read && sWritePRJ_ARCSR(ipj, file, sizeof file) == 0;
    ipj->Destroy();
    ASSERT_TRUE(read) << esri[i];
    ASSERT_TRUE(written);
    const std::string text = ReadFile(file);
    // The one newline must be the last character, which rules out both an embedded line break and
    // a missing final newline.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    const std::string reference = Path("reference" + std::to_string(i) + ".prj");
    WriteFile(reference, esri[i] + "\n");
    // Our file and the reference are joined by a space, and the script splits each line on
    // whitespace, so neither path may contain a space.
    pairs.push_back(std::string(file) + " " + reference);
  }
  // The PROJ form of projinfo's own text and of our file, by projinfo and
  // by gdalsrsinfo: numbers equal to 1e-9 relative, words equal.
  const std::vector<std::string> verdicts = Python(
      "import subprocess, sys\n"
      "from concurrent.futures import ThreadPoolExecutor\n"
      "def proj(tool, path):\n"
      "    text = open(path).read().strip()\n"
      "    cmd = ['projinfo', '-o', 'PROJ', '-q', text] if tool == 'projinfo' else ['gdalsrsinfo', '-o', 'proj4', path]\n"
      "    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.strip().strip(\"'\")\n"
      "    return dict((t.split('=', 1) + [''])[:2] for t in out.split() if t.startswith('+') and t != '+type=crs')\n"
      "def same(a, b):\n"
      "    if a.keys() != b.keys(): return 'keys %s %s' % (sorted(a), sorted(b))\n"
      "    for k in a:\n"
      "        try:\n"
      "            x, y = float(a[k]), float(b[k])\n"
      "            if abs(x - y) > 1e-9 * max(1.0, abs(x), abs(y)): return '%s %s %s' % (k, a[k], b[k])\n"
      "        except ValueError:\n"
      "            if a[k] != b[k]: return '%s %s %s' % (k, a[k], b[k])\n"
      "    return 'same'\n"
      "pairs = [line.split() for line in open(sys.argv[1]) if line.strip()]\n"
      "jobs = [(t, p) for ours, ref in pairs for t, p in (('projinfo', ref), ('projinfo', ours), ('gdal', ours))]\n"
      "with ThreadPoolExecutor(3) as pool:\n"
      "    forms = list(pool.map(lambda job: proj(*job), jobs))\n"
      "for i in range(len(pairs)):\n"
      "    ref, ours, gdal = forms[3 * i:3 * i + 3]\n"
      "    print(same(ours, ref), same(gdal, ref))\n",
      pairs);
  // The verdict lines come in the same order as pairs because the script slices forms three at a
  // time in job order.
  ASSERT_EQ(verdicts.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(verdicts[i], "same same") << codes[i];
  // Only our written files are removed, taking the part before the space; the reference files stay
  // under the test's root.
  for (const std::string &pair : pairs) RemoveFile_SYS(pair.substr(0, pair.find(' ')).c_str());

  // An empty system has no text: no file, and none left behind.
  IIPJ *empty = IIPJ::ipCreate();
  char file[1040];
  const int before = Files(".prj");
  EXPECT_EQ(sWritePRJ_ARCSR(empty, file, sizeof file), 1);
  EXPECT_EQ(Files(".prj"), before);
  empty->Destroy();
}

// A projection file over several lines reads as their joined text; the
// undefined system (any case) and an empty file clear the system.
TEST_F(ArcObjectsTest, ProjectionFilesReadBack) {
  // One ESRI text serves as the reference for the joined-lines read and as the system the clearing
  // cases start from.
  const std::vector<std::string> esri = Python(
      "import subprocess, sys\n"
      "print(subprocess.run(['projinfo', '-o', 'WKT1_ESRI', '-q', '--single-line', 'EPSG:32611'],\n"
      "                     capture_output=True, text=True, check=True).stdout.strip())\n",
      {""});
  ASSERT_EQ(esri.size(), 1u);
  IIPJ *whole = IIPJ::ipCreate();
  ASSERT_EQ(whole->sScanESRI(esri[0].c_str()), 0);
  std::string split;
  // Cutting every 37 characters with CRLF splits tokens mid-word, so the reader must join the
  // lines without their line ends for the result to compare equal.
  for (size_t at = 0; at < esri[0].size(); at += 37) split += esri[0].substr(at, 37) + "\r\n";
  WriteFile(Path("split.prj"), split);
  IIPJ *read = IIPJ::ipCreate();
  ASSERT_EQ(sReadPRJ_ARCSR(Path("split.prj").c_str(), read), 0);
  // fCompare_IPJ returns 1 when the two systems match, so the split file read back as the whole
  // single-line text.
  EXPECT_EQ(fCompare_IPJ(read->hIPJ(), whole->hIPJ(), 0), 1);

  // Each text, in either letter case or empty, is read into a duplicate of the scanned system with
  // status 0 and leaves that duplicate empty.
  for (const char *text : {"{B286C06B-0879-11D2-AACA-00C04FA33C20}\n", "{b286c06b-0879-11d2-aaca-00c04fa33c20}", ""}) {
    WriteFile(Path("undefined.prj"), text);
    IIPJ *cleared = whole->ipDup();
    EXPECT_EQ(sReadPRJ_ARCSR(Path("undefined.prj").c_str(), cleared), 0) << text;
    EXPECT_EQ(fEmpty_IPJ(cleared->hIPJ()), 1) << text;
    cleared->Destroy();
  }
  // Unparsable text and a file that does not exist both give status 1.
  WriteFile(Path("bad.prj"), "PROJCS[nonsense");
  EXPECT_EQ(sReadPRJ_ARCSR(Path("bad.prj").c_str(), read), 1);
  EXPECT_EQ(sReadPRJ_ARCSR(Path("absent.prj").c_str(), read), 1);
  read->Destroy();
  whole->Destroy();
}

}  // namespace
