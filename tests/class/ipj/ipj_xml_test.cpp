// Coordinate systems in the own XML schema: every method with every view
// orientation and warp type written and read back equal, the writer's
// omission rules, hand-written files and the encoded string's bytes, the
// reader's fixed order and edge cases, and the failures that become error
// 14000.  Every file written is checked by xmllint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/ipj_xml.h"
#include "port/port_utf16.h"
#include "schemas/xbind_report.h"
#include "schemas/zov/zovmeta.h"
#include "warp/warp.h"
#include "warp/xmlwarp.h"

namespace {

namespace zov = zovmeta::zov;
// The dummy value used throughout. As the NeutralValuesAreLeftOut cases show, a shift, radius,
// eccentricity, units scale or parameter slot holding it is left out by the writer. Control points
// that hold it are still written, as the number -1e+32.
constexpr double kDummy = -1.0e32;

// Turns UTF-8 test text into the UTF-16 form taken by the file-path and encoded-string overloads.
// Every path given to sExportZovXML_IPJ or sImportZovXML_IPJ passes through here first.
std::u16string W(const std::string &text) {
  std::u16string out;
  port::Utf8ToUtf16(text, &out);
  return out;
}

// Every case below uses this fixture, the death-test alias included. It owns every system made
// through New and destroys them at teardown. It also holds the helpers to write a system to text,
// read text back, build a root and lint output.
class ProjectionXmlTest : public PolygonTest {
 protected:
  // The owned systems are destroyed first. The error stack and handles are cleared next, and the
  // base fixture's own teardown runs only after that.
  void TearDown() override {
    for (IPJ *ipj : made_) Destr_IPJ(ipj);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);  // the shared tables read
    PolygonTest::TearDown();
  }
  // Each system is recorded in made_ as soon as it is made. A case that stops early on a failed
  // ASSERT still has all its systems destroyed in TearDown.
  IPJ *New() {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_NE(ipj, nullptr);
    made_.push_back(ipj);
    return ipj;
  }
  // Returns the definition as a copy. A case can edit it and hand it back to SetDef_IPJ without
  // touching the system until then.
  static IPJDEF Def(IPJ *ipj) {
    IPJDEF def;
    GetDef_IPJ(ipj, &def);
    return def;
  }
  // A definition with every field set: names, datum shift and rotation,
  // units, and every parameter slot the method uses.
  static IPJDEF Full(int32_t type) {
    // Zero-initialised first, so any field not set below is zero rather than indeterminate.
    IPJDEF def{};
    // The name holds a double quote, angle brackets and an ampersand. Every round trip built from
    // Full therefore exercises the writer's escaping and the reader's unescaping.
    std::strcpy(def.Name, "Test \"system\" <one> & more");
    std::strcpy(def.Datum, "WGS 84");
    std::strcpy(def.Ellipsoid, "WGS 84");
    std::strcpy(def.DatumTrf, "Nowhere to WGS 84");
    std::strcpy(def.Proj, "Test projection");
    // The order follows the parity of the method number: even gives YX and odd gives XY. For
    // example, type 18 is written with order="YX", while type 11 writes no order attribute at all.
    def.Order = type % 2 == 0 ? IPJ_ORDER_YX : IPJ_ORDER_XY;
    def.Radius = 6378137.0;
    def.Eccentricity = 0.0818191908426215;
    def.PrimeMeridian = 2.33722917;
    def.Dx = -87.5, def.Dy = 98.25, def.Dz = 121.0;
    def.Rx = 1.2e-6, def.Ry = -3.5e-7, def.Rz = 0.0;
    def.ScaleAdjust = 1.0000025;
    std::strcpy(def.Units.Name, "ftUS");
    def.Units.Scale = 0.304800609601219;
    def.ProjType = type;
    // Every slot starts as the dummy. Only the slots the method's row maps are overwritten below,
    // so the writer can leave out the rest.
    for (double &p : def.Parameters) p = kDummy;
    const IPJ_METHOD &row = MethodRow_IPJ(type);
    // The values are listed by canonical parameter index. For type 18 the parameters test expects
    // scale 0.9996, false_east 500000, false_north -1250.5, lat_origin 12.5 and the two point
    // pairs.
    const double values[13] = {0.9996, 500000, -1250.5, 12.5, -63.75, 20, 35.125, 47.5, 33.25, 10.5, -20.25, 11.75, -19.5};
    // Value i goes into the slot the method's row gives for index i. A negative slot means the
    // method lacks that parameter, and the value is dropped.
    for (int i = 0; i < 13; ++i)
      if (row.slot[i] >= 0) def.Parameters[row.slot[i]] = values[i];
    return def;
  }
  // The system written into a fresh element and saved as text.
  std::string ExportText(IPJ *ipj, int16_t expected = 0) {
    // The expected status lets failure cases reuse this helper. A case passes 1 and then checks
    // the error record, and the element is still saved so the call returns text either way.
    zov::CProjection_Type element;
    EXPECT_EQ(sExportZovXML_IPJ(ipj, element), expected) << LastParm("%2");
    zovmeta::CzovmetaDoc doc;
    // The root gets no namespace, so the element is saved as a bare <projection>, the form every
    // expected text compares against.
    doc.SetRootElementName(u"", u"projection");
    // This saves with true, which gives the indented form with a newline after each element.
    // OrientationsAreWrittenByType saves with false so it can match whole elements with no
    // whitespace between them.
    return doc.SaveToString(element, true);
  }
  // The text's root read into the system.
  int16_t Import(IPJ *ipj, const std::string &text) {
    // A fresh document per call: the text is parsed from memory and bound to a projection element.
    // The reader's status, 0 or 1 in the cases below, is returned unchanged.
    zovmeta::CzovmetaDoc doc;
    xbind::Document document = doc.LoadMemory(text, "projection.xml");
    zov::CProjection_Type root(document);
    return sImportZovXML_IPJ(ipj, root);
  }
  // A projection element with the attributes and children given.
  static std::string Projection(const std::string &attributes, const std::string &children = "") {
    // Declares the zov namespace on the unprefixed root so hand-written children can carry the
    // zov: prefix. This matches the form the writer produces.
    return "<projection xmlns:zov=\"http://www.quarlex.example/schema/zov\" " + attributes + ">" + children +
           "</projection>";
  }
  // Checks the latest error record: code 14000, the function that logged it, the context in %1 and
  // the message in %2.
  void ExpectXmlError(const char *function, const char *context, const std::string &message) {
    EXPECT_EQ(LastError(), 14000);
    EXPECT_EQ(LastFunction(), function);
    EXPECT_EQ(LastParm("%1"), context);
    EXPECT_EQ(LastParm("%2"), message);
  }
  // xmllint's verdict on a file: empty when it is well formed.
  static std::string Lint(const std::string &file) {
    // The path is single-quoted for the shell. stderr is merged into the pipe so xmllint's
    // complaints become the returned text.
    std::string command = "/usr/bin/xmllint --noout '" + file + "' 2>&1";
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      int status = pclose(pipe);
      // A nonzero exit with no output still counts as a failure, so an xmllint that fails silently
      // is not taken as a pass.
      if (status != 0 && out.empty()) out = "xmllint failed";
    }
    return out;
  }
  // Every text linted through this helper is written to the same file, overwritten each time.
  std::string LintText(const std::string &text) {
    std::string file = Path("lint.xml");
    FILE *f = fopen(file.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return Lint(file);
  }

  // Systems owned by the fixture, destroyed in creation order in TearDown.
  std::vector<IPJ *> made_;
};

// ---------------------------------------------------------------- round trips
struct View {
  // Names the view in the scoped trace of a failing combination.
  const char *label;
  // Applies the view to a system and returns its status; the round trip asserts 0.
  int16_t (*set)(IPJ *);
};
// Six view settings, the first leaving the system's default orientation. The round-trip count
// relies on there being six.
const View kViews[] = {
    {"none", [](IPJ *) -> int16_t { return 0; }},
    {"plan", [](IPJ *ipj) { return sSetPlanView_IPJ(ipj, 1000.5, 2000.25, -50, 33.5); }},
    {"section", [](IPJ *ipj) { return sSetSectionView_IPJ(ipj, 10, 20, 30, 120.5, 12.25); }},
    {"depth section", [](IPJ *ipj) { return sSetDepthSectionView_IPJ(ipj, -250.5); }},
    {"3D", [](IPJ *ipj) { return sSet3DView_IPJ(ipj, 1, 2, 3, 10, -20, 30.5, 1, 2, 0.5, IPJ_ORIENT_ORDER_YXZ, 5); }},
    {"section normal", [](IPJ *ipj) { return sSetNormalSectionView_IPJ(ipj, -5, 6, 7, -45, -30.5); }},
};

// The number of leading kPoints entries a type is given. It is zero for no warp and for LOG and
// MATRIX, which are built without control points.
struct WarpCase {
  const char *label;
  int32_t type;
  int32_t count;
};
// Each point is input X, input Y, output X, output Y, the order of the ix, iy, ox, oy attributes
// in the warp texts below. A warp type takes the first count of them.
const WARP_POINT kPoints[] = {{0, 0, 10, 20},     {1000, 0, 1010, 25},  {1000, 1000, 1005, 1030},
                              {0, 1000, 5, 1018}, {500, 500, 512, 519}, {250, 750, 255, 770}};
// Nine warp cases; the round trip's expected count multiplies by nine.
const WarpCase kWarps[] = {{"no warp", warp_type::NONE, 0}, {"TRANS1", warp_type::TRANS1, 1},
                           {"TRANS2", warp_type::TRANS2, 2}, {"TRANS3", warp_type::TRANS3, 3},
                           {"QUAD", warp_type::QUAD, 4},     {"MULTIPOINT", warp_type::MULTIPOINT, 6},
                           {"MULTIPOINT_Y", warp_type::MULTIPOINT_Y, 6}, {"LOG", warp_type::LOG, 0},
                           {"MATRIX", warp_type::MATRIX, 0}};

// LOG and MATRIX warps have no control-point form, so they are built directly and placed in the
// system's forward and reverse slots. The other types are added from control points. A zero count,
// as with no warp, adds nothing.
void AddWarp(IPJ *ipj, const WarpCase &w) {
  if (w.type == warp_type::LOG || w.type == warp_type::MATRIX) {
    MATRIX m;
    SetEmpty_MATRIX(&m);
    // Two nonzero entries on top of the empty matrix, so the matrix warp carries values of its own
    // through the trip.
    m.m[0][1] = 0.25, m.m[3][0] = 100.5;
    WARP *forward = w.type == warp_type::LOG ? hCreatLog_WARP(ipj->ap, 1, 0) : hCreatMatrix_WARP(ipj->ap, &m);
    ASSERT_NE(forward, nullptr);
    // The slots are set by hand, with the reverse made as the forward's inverse. RefreshIPJ must
    // follow, so the system is brought up to date with the warps it now holds before it is
    // exported or compared.
    ipj->forward = forward;
    ipj->reverse = hCreatInverse_WARP(forward);
    ASSERT_NE(ipj->reverse, nullptr);
    RefreshIPJ(ipj);
  } else if (w.count > 0) {
    ASSERT_EQ(sAddWarp_IPJ(ipj, w.type, w.count, kPoints), 0);
  }
}

TEST_F(ProjectionXmlTest, EveryMethodViewAndWarpRoundTripsExactly) {
  int trips = 0;
  std::string files;
  // Methods run from 1 to kMethods_IPJ - 1. The expected count 22 * 6 + 2 * 6 * 9 = 240 covers
  // methods 3 to 24 at one warp per view, plus methods 1 and 2 at all nine warps per view. So
  // kMethods_IPJ is 25, the marker WriteFailuresGiveError14000 shows the schema refuses.
  for (int32_t type = 1; type < kMethods_IPJ; ++type) {
    for (size_t v = 0; v < std::size(kViews); ++v) {
      for (size_t w = 0; w < std::size(kWarps); ++w) {
        // Each method meets every view, and every warp with every view.
        if ((type + v) % std::size(kWarps) != w && type > 2) continue;
        // Above method 2, only warp (type + v) % 9 is kept for each view. Type 3 with view 0 keeps
        // warp 3 (TRANS3), and type 3 with view 5 keeps warp 8 (MATRIX). Over 22 consecutive
        // methods each view meets all nine warps.
        SCOPED_TRACE(std::string(MethodRow_IPJ(type).name) + ", " + kViews[v].label + ", " + kWarps[w].label);
        IPJ *source = New();
        IPJDEF def = Full(type);
        SetDef_IPJ(source, &def);
        ASSERT_EQ(kViews[v].set(source), 0);
        AddWarp(source, kWarps[w]);
        std::string text = ExportText(source);
        IPJ *copy = New();
        // The written text is shown on failure, so a refusal by the reader can be traced to the
        // writer's output.
        ASSERT_EQ(Import(copy, text), 0) << LastParm("%2") << "\n" << text;
        EXPECT_EQ(fCompare_IPJ(copy, source, 0), 1) << text;
        // The CRCs must match as well as fCompare_IPJ, and the name is compared as text, so the
        // copy agrees in everything each check covers.
        EXPECT_EQ(ulGetCRC_IPJ(copy), ulGetCRC_IPJ(source));
        EXPECT_EQ(std::string(Def(copy).Name), def.Name);
        // Clears the stack between combinations so an error left by one is not reported under the
        // next.
        ClearErr_AP(ap_);
        // Each text goes to its own file. All of them are linted by one xmllint run at the end,
        // not one process per combination.
        std::string file = Path("trip" + std::to_string(++trips) + ".xml");
        FILE *f = fopen(file.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        files += " '" + file + "'";
      }
    }
  }
  // Every method with every view, and with the first two methods every
  // warp type with every view.
  EXPECT_EQ(trips, 22 * 6 + 2 * 6 * 9);
  // files starts with a space and a quote and ends with a quote. substr drops the first two
  // characters and the last one, and Lint's own quotes restore them, so the shell sees each path
  // quoted: " 'a' 'b'" becomes 'a' 'b'.
  EXPECT_EQ(Lint(files.substr(2, files.size() - 3)), "");
}

// Warps as readers make them, each written and read back as the same
// system, whose text is then written again unchanged: coefficients read
// with too few points for the type (no warp then), coefficients read
// with the points of a fitted type or off its fit in the last bits, and
// multipoint warps whose outputs are of another size than their inputs
// or whose points share an input X, given in any order.
TEST_F(ProjectionXmlTest, WarpsAsReadersMakeThemRoundTripExactly) {
  // Builds a warp_point from strings, so exact decimal texts, such as those needing 17 digits,
  // reach the reader unrounded.
  auto point = [](const char *ix, const char *iy, const char *ox, const char *oy) {
    return std::string("<zov:warp_point ix=\"") + ix + "\" iy=\"" + iy + "\" ox=\"" + ox + "\" oy=\"" + oy + "\"/>";
  };
  // Four coefficient rows given alongside the points. The cases check that whatever the reader
  // keeps of them writes back and reads again as the same system.
  const std::string coefficients = "<zov:coefficient x=\"10\" y=\"1\" z=\"-0.05\"/>"
                                   "<zov:coefficient x=\"18.25\" y=\"0.085\" z=\"1.015\"/>"
                                   "<zov:coefficient x=\"-10.9\" y=\"0.99\" z=\"0.047\"/>"
                                   "<zov:coefficient x=\"-18.5\" y=\"-0.047\" z=\"0.9\"/>";
  // Three points mapping (0,0) to (10,20), (100,0) to (110,25) and (100,100) to (105,130). Three
  // is the count kWarps gives TRANS3.
  const std::string affine = point("0", "0", "10", "20") + point("100", "0", "110", "25") +
                             point("100", "100", "105", "130");
  // Each case is a warp element read under a geographic root.
  struct Case {
    const char *label;
    std::string warp;
  } cases[] = {
      {"too few points", "<zov:warp type=\"TRANS3\">" + point("0", "0", "10", "20") + coefficients + "</zov:warp>"},
      {"TRANS1 with coefficients", "<zov:warp type=\"TRANS1\">" + point("0", "0", "10", "20") + coefficients +
                                       "</zov:warp>"},
      {"TRANS3 off its fit in the last bits",
       "<zov:warp type=\"TRANS3\">" + affine + "<zov:coefficient x=\"10.000000000000002\" y=\"1\" z=\"-0.05\"/>" +
           "<zov:coefficient x=\"20\" y=\"0.05\" z=\"1.1\"/></zov:warp>"},
      {"multipoint far outputs",
       "<zov:warp type=\"MULTIPOINT\">" + point("298.257223563", "0", "1", "1") + point("10", "0", "11", "1") +
           point("0", "10", "1", "11") + point("10", "10", "11", "11") + "</zov:warp>"},
      {"multipoint outputs not the sums",
       "<zov:warp type=\"MULTIPOINT_Y\">" + point("0", "188.0414653000945", "0", "25.442924419867918") +
           point("10", "0", "10", "1") + point("0", "10", "0", "11") + point("10", "10", "10", "11") + "</zov:warp>"},
      {"multipoint shared X", "<zov:warp type=\"MULTIPOINT_Y\">" + point("10", "0", "11", "1") +
                                  point("0", "10", "1", "11") + point("10", "10", "11", "11") +
                                  point("0", "0", "1", "1") + "</zov:warp>"},
  };
  // The first read builds a system, its export is read into a second, and the second's export must
  // equal the first text. One trip is therefore enough to reach a stable form.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    IPJ *first = New();
    ASSERT_EQ(Import(first, Projection("type=\"GEOGRAPHIC\"", c.warp)), 0) << LastParm("%2");
    const std::string text = ExportText(first);
    IPJ *second = New();
    ASSERT_EQ(Import(second, text), 0) << LastParm("%2") << "\n" << text;
    EXPECT_EQ(fCompare_IPJ(second, first, 0), 1) << text;
    EXPECT_EQ(ExportText(second), text);
  }
  // A multipoint warp's points given in another order make the same
  // system, which reads back as written.
  const WARP_POINT given[] = {{298.257223563, 0, 1, 1}, {10, 0, 11, 1}, {0, 10, 1, 11}, {10, 10, 11, 11}};
  const WARP_POINT turned[] = {given[3], given[1], given[2], given[0]};
  // turned holds the same four points with the first and last swapped, including the point far out
  // on X. Both multipoint types must fit the same system from either order.
  for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
    IPJ *a = New(), *b = New();
    ASSERT_EQ(sAddWarp_IPJ(a, type, 4, given), 0);
    ASSERT_EQ(sAddWarp_IPJ(b, type, 4, turned), 0);
    // The point order must not change the system.
    EXPECT_EQ(fCompare_IPJ(a, b, 0), 1) << type;
    IPJ *back = New();
    ASSERT_EQ(Import(back, ExportText(a)), 0);
    EXPECT_EQ(fCompare_IPJ(back, a, 0), 1) << type;
  }
  // Outputs much smaller than their inputs are not the input plus the
  // displacement, all the forward networks hold: they are written as
  // given, from the reverse networks, and read back as the same system.
  const WARP_POINT lost[] = {{0, 188.0414653000945, 0, 25.442924419867918}, {10, 0, 10, 1}, {0, 10, 0, 11},
                             {10, 10, 10, 11}};
  // lost maps an input Y near 188 to an output near 25. local maps inputs near 500000, 4100000 to
  // small local outputs. In both sets the outputs lie far from their inputs.
  const WARP_POINT local[] = {{500000.123, 4100000.25, 10.456, -3.5}, {500100.5, 4100000.75, 110.25, -2.125},
                              {500000.875, 4100100.5, 11.5, 96.75}, {500100.25, 4100100.125, 109.5, 98.5}};
  // Each point set with each multipoint type is written, read back equal, and written again to the
  // same text.
  for (const WARP_POINT *points : {lost, local}) {
    for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
      IPJ *a = New(), *b = New();
      ASSERT_EQ(sAddWarp_IPJ(a, type, 4, points), 0);
      const std::string text = ExportText(a);
      ASSERT_EQ(Import(b, text), 0) << LastParm("%2");
      EXPECT_EQ(fCompare_IPJ(b, a, 0), 1) << type << "\n" << text;
      EXPECT_EQ(ExportText(b), text);
    }
  }
  // A reverse that its points do not make cannot be written.
  IPJ *refused = New();
  // A valid warp from lost is made first. Its reverse is then swapped below.
  ASSERT_EQ(sAddWarp_IPJ(refused, warp_type::MULTIPOINT, 4, lost), 0);
  // The old reverse is destroyed before the slot is overwritten, so it is not leaked.
  Destr_WARP(refused->reverse);
  // The reverse is fitted on the local points, so the control points the system holds no longer
  // produce it.
  refused->reverse = hCreat_WARP(ap_, warp_type::MULTIPOINT, 4, local);
  ASSERT_NE(refused->reverse, nullptr);
  // The system is refreshed to its swapped reverse before export, so the export below is made with
  // it.
  RefreshIPJ(refused);
  ExportText(refused, 1);
  // The failure is recorded under the warp writer with a UserMeta context, not under
  // sExportZovXML_IPJ.
  ExpectXmlError("sExportZovXML_WARP", "Loading UserMeta XML", "The warp's control points do not make the warp");
}

TEST_F(ProjectionXmlTest, TheFileFormRoundTripsAndIsWellFormed) {
  IPJ *source = New();
  // Method 18, the two-point Hotine in the parameters test, with a ZYX 3D view and a four-point
  // QUAD warp, so the file carries orientation and warp children.
  IPJDEF def = Full(18);
  SetDef_IPJ(source, &def);
  ASSERT_EQ(sSet3DView_IPJ(source, 1, 2, 3, 10, -20, 30.5, 1, 2, 0.5, IPJ_ORIENT_ORDER_ZYX, 7), 0);
  ASSERT_EQ(sAddWarp_IPJ(source, warp_type::QUAD, 4, kPoints), 0);
  std::string file = Path("system.xml");
  // The file overload writes the whole document, declaration included, to the UTF-16 path.
  ASSERT_EQ(sExportZovXML_IPJ(source, W(file)), 0);
  EXPECT_EQ(Lint(file), "");
  std::string text = ReadFile(file);
  // rfind from position 0 is a prefix test: the file must begin with the UTF-8 declaration, a
  // newline and the unprefixed projection root.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<projection ", 0), 0u) << text;
  IPJ *copy = New();
  ASSERT_EQ(sImportZovXML_IPJ(copy, W(file)), 0) << LastParm("%2");
  EXPECT_EQ(fCompare_IPJ(copy, source, 0), 1);
}

// ---------------------------------------------------------------- the writer
TEST_F(ProjectionXmlTest, AnEmptySystemWritesItsTypeOnly) {
  IPJ *ipj = New();
  // Starts from a fresh system's definition, setting only type 1 and emptying the units name. With
  // nothing else to write, the root holds just its namespace declarations and the type. A system
  // straight from hCreat_IPJ writes UNKNOWN the same way.
  IPJDEF def = Def(ipj);
  def.ProjType = 1;  // geographic, with every other field empty or neutral
  def.Units.Name[0] = 0;
  SetDef_IPJ(ipj, &def);
  std::string text = ExportText(ipj);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<projection xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:zov=\"http://www.quarlex.example/schema/zov\" type=\"GEOGRAPHIC\"/>\n");
  // Even the empty form, with its unused xsi declaration, must pass xmllint.
  EXPECT_EQ(LintText(text), "");
  // The unknown method likewise.
  EXPECT_NE(ExportText(New()).find("type=\"UNKNOWN\"/>"), std::string::npos);
}

TEST_F(ProjectionXmlTest, NeutralValuesAreLeftOut) {
  // Each case changes one field of Full(11) and checks one text the output must hold or must not
  // hold. Full sets every such field away from neutral, so only the case's change decides the
  // outcome.
  struct Case {
    const char *label;
    void (*change)(IPJDEF &);
    const char *present;  // a text the output holds, or null
    const char *absent;   // a text it must not hold, or null
  } cases[] = {
      {"scale adjust 1", [](IPJDEF &d) { d.ScaleAdjust = 1.0; }, nullptr, "scale_adjust"},
      {"scale adjust 0", [](IPJDEF &d) { d.ScaleAdjust = 0.0; }, nullptr, "scale_adjust"},
      {"scale adjust 2", [](IPJDEF &d) { d.ScaleAdjust = 2.0; }, "scale_adjust=\"2\"", nullptr},
      {"shift 0,0,0", [](IPJDEF &d) { d.Dx = d.Dy = d.Dz = 0; }, nullptr, "zov:shift"},
      {"shift 0,0,5", [](IPJDEF &d) { d.Dx = d.Dy = 0, d.Dz = 5; }, "<zov:shift x=\"0\" y=\"0\" z=\"5\"/>", nullptr},
      {"shift dummy", [](IPJDEF &d) { d.Dx = kDummy, d.Dz = 5; }, nullptr, "zov:shift"},
      {"shift with a dummy y", [](IPJDEF &d) { d.Dx = 1, d.Dy = kDummy, d.Dz = 3; }, "<zov:shift x=\"1\" z=\"3\"/>",
       nullptr},
      {"no rotation", [](IPJDEF &d) { d.Rx = d.Ry = d.Rz = 0; }, nullptr, "zov:rotation"},
      {"rotation z", [](IPJDEF &d) { d.Rx = d.Ry = 0, d.Rz = 1e-5; }, "<zov:rotation x=\"0\" y=\"0\" z=\"0.00001\"/>",
       nullptr},
      {"prime meridian 0", [](IPJDEF &d) { d.PrimeMeridian = 0; }, nullptr, "prime_meridian"},
      {"order XY", [](IPJDEF &d) { d.Order = IPJ_ORDER_XY; }, nullptr, "order="},
      {"order YX", [](IPJDEF &d) { d.Order = IPJ_ORDER_YX; }, "order=\"YX\"", nullptr},
      {"dummy radius", [](IPJDEF &d) { d.Radius = kDummy; }, nullptr, "radius"},
      {"dummy eccentricity", [](IPJDEF &d) { d.Eccentricity = kDummy; }, nullptr, "eccentricity"},
      {"units without a name", [](IPJDEF &d) { d.Units.Name[0] = 0; }, nullptr, "zov:units"},
      {"units without a scale", [](IPJDEF &d) { d.Units.Scale = kDummy; }, nullptr, "zov:units"},
      {"empty names", [](IPJDEF &d) { d.Name[0] = d.Datum[0] = d.Ellipsoid[0] = d.Proj[0] = d.DatumTrf[0] = 0; },
       nullptr, " name=\"Test"},
      {"no datum transform", [](IPJDEF &d) { d.DatumTrf[0] = 0; }, nullptr, "datumtrf"},
  };
  // The shift cases show the rule. An all-zero shift or a dummy x drops the whole element, while a
  // dummy y drops only y, so 1, dummy, 3 writes x="1" z="3". Scale adjust 1 and 0 are both
  // omitted, and 2 is written.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    IPJ *ipj = New();
    IPJDEF def = Full(11);
    c.change(def);
    SetDef_IPJ(ipj, &def);
    std::string text = ExportText(ipj);
    if (c.present) {
      EXPECT_NE(text.find(c.present), std::string::npos) << text;
    }
    if (c.absent) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
  }
}

TEST_F(ProjectionXmlTest, TheDatumTransformDescriptionComesFromItsTable) {
  // The variable is set before the system is made and exported. The first expectation names a row
  // of the transform table, whose description replaces the transform's name.
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  IPJ *ipj = New();
  IPJDEF def = Full(11);
  std::strcpy(def.DatumTrf, "Ain el Abd to WGS 84 (3)");
  SetDef_IPJ(ipj, &def);
  EXPECT_NE(ExportText(ipj).find("datumtrf_description=\"Kuwait - onshore\""), std::string::npos);
  // A transform the table lacks: its name, and the error stack as before.
  std::strcpy(def.DatumTrf, "Nowhere to WGS 84");
  SetDef_IPJ(ipj, &def);
  // The count is taken before a lookup that misses. It must be unchanged after, so the fallback to
  // the name itself leaves no record on the stack.
  int16_t errors = sNumErrors_AP(ap_);
  EXPECT_NE(ExportText(ipj).find("datumtrf_description=\"Nowhere to WGS 84\""), std::string::npos);
  EXPECT_EQ(sNumErrors_AP(ap_), errors);
}

TEST_F(ProjectionXmlTest, ParametersAreWrittenByTheMethodsCanonicalIndices) {
  IPJ *ipj = New();
  IPJDEF def = Full(18);  // Hotine two-point
  SetDef_IPJ(ipj, &def);
  // Full(18) maps all thirteen values through method 18's row. Only the canonical names that row
  // carries appear.
  std::string text = ExportText(ipj);
  for (const char *present : {"scale=\"0.9996\"", "false_east=\"500000\"", "false_north=\"-1250.5\"",
                              "lat_origin=\"12.5\"", "point1_lat=\"10.5\"", "point1_lon=\"-20.25\"",
                              "point2_lat=\"11.75\"", "point2_lon=\"-19.5\""})
    EXPECT_NE(text.find(present), std::string::npos) << present << "\n" << text;
  // The leading spaces make azimuth and angle match only as attribute names, not as the tail of a
  // longer name.
  for (const char *absent : {"lon_origin", " azimuth", " angle"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
  // A method whose parameters are all dummy writes no parameters element.
  IPJDEF empty = Full(11);
  // Reusing the system, SetDef_IPJ replaces its definition with one whose slots are all dummy. The
  // parameters element then disappears entirely.
  for (double &p : empty.Parameters) p = kDummy;
  SetDef_IPJ(ipj, &empty);
  EXPECT_EQ(ExportText(ipj).find("parameters"), std::string::npos);
}

TEST_F(ProjectionXmlTest, OrientationsAreWrittenByType) {
  // The expected texts also show how the integer arguments are written. Rotation order 4 appears
  // as type="YZX", and flags 5 as invert_angles and order_rotations true with invert_z false.
  struct Case {
    const char *label;
    int16_t (*set)(IPJ *);
    const char *expected;
  } cases[] = {
      {"3D with flags 5", [](IPJ *ipj) { return sSet3DView_IPJ(ipj, 1, 2, 3, 10, 20, 30, 1, 1, 2, 4, 5); },
       "<zov:orientation type=\"3D\"><zov:origin x=\"1\" y=\"2\" z=\"3\"/><zov:orientation_parameter>"
       "<zov:orient3d type=\"YZX\" invert_angles=\"true\" order_rotations=\"true\" invert_z=\"false\">"
       "<zov:rotation x=\"10\" y=\"20\" z=\"30\"/><zov:scale x=\"1\" y=\"1\" z=\"2\"/></zov:orient3d>"
       "</zov:orientation_parameter></zov:orientation>"},
      {"depth section", [](IPJ *ipj) { return sSetDepthSectionView_IPJ(ipj, -100); },
       "<zov:orientation type=\"DEPTH_SECTION\"><zov:origin x=\"0\" y=\"0\" z=\"-100\"/><zov:orientation_parameter/>"
       "</zov:orientation>"},
      {"plan", [](IPJ *ipj) { return sSetPlanView_IPJ(ipj, 5, 6, 7, 45); },
       "<zov:orientation type=\"PLAN\"><zov:origin x=\"5\" y=\"6\" z=\"7\"/><zov:orientation_parameter>"
       "<zov:plan rotation_angle=\"45\"/></zov:orientation_parameter></zov:orientation>"},
      {"section normal", [](IPJ *ipj) { return sSetNormalSectionView_IPJ(ipj, 5, 6, 7, 30, -10); },
       "<zov:orientation type=\"SECTION_NORMAL\"><zov:origin x=\"5\" y=\"6\" z=\"7\"/><zov:orientation_parameter>"
       "<zov:section azimuth=\"30\" swing=\"-10\"/></zov:orientation_parameter></zov:orientation>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    IPJ *ipj = New();
    IPJDEF def = Def(ipj);
    // A bare geographic system, so the root's only attribute is type and the orientation element
    // follows its opening tag directly.
    def.ProjType = 1;
    def.Units.Name[0] = 0;
    SetDef_IPJ(ipj, &def);
    ASSERT_EQ(c.set(ipj), 0);
    zov::CProjection_Type element;
    ASSERT_EQ(sExportZovXML_IPJ(ipj, element), 0);
    zovmeta::CzovmetaDoc doc;
    doc.SetRootElementName(u"", u"projection");
    // Saved with false so there is no whitespace between elements and the whole orientation can be
    // matched as one string.
    std::string text = doc.SaveToString(element, false);
    // The match spans the root's opening tag and its closing tag, so the orientation must be the
    // root's only child.
    EXPECT_NE(text.find(std::string("type=\"GEOGRAPHIC\">") + c.expected + "</projection>"), std::string::npos)
        << text;
  }
}

// A transverse Mercator system written to a file of its own, checked
// against the file written by hand, and its encoded string byte by byte.
TEST_F(ProjectionXmlTest, HandWrittenFileAndEncodedString) {
  IPJ *ipj = New();
  // Zero-initialised, then only a UTM-like system is filled in. Dx as the dummy keeps the shift
  // out, ScaleAdjust 1 keeps scale_adjust out, and the zero prime meridian, rotation and order
  // write nothing.
  IPJDEF def{};
  std::strcpy(def.Name, "WGS 84 / UTM zone 33N");
  std::strcpy(def.Datum, "WGS 84");
  std::strcpy(def.Ellipsoid, "WGS 84");
  std::strcpy(def.Proj, "UTM zone 33N");
  def.Radius = 6378137.0;
  def.Eccentricity = 0.0818191908426;
  def.Dx = kDummy;
  def.ScaleAdjust = 1.0;
  std::strcpy(def.Units.Name, "m");
  def.Units.Scale = 1.0;
  def.ProjType = 11;
  for (double &p : def.Parameters) p = kDummy;
  SetDef_IPJ(ipj, &def);
  // Slots 0 to 4 are set after SetDef_IPJ. The expected file shows them as scale, false_east,
  // false_north, lat_origin and lon_origin.
  SetParm_IPJ(ipj, 0, 0.9996);
  SetParm_IPJ(ipj, 1, 500000);
  SetParm_IPJ(ipj, 2, 0);
  SetParm_IPJ(ipj, 3, 0);
  SetParm_IPJ(ipj, 4, 15);
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<projection xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:zov=\"http://www.quarlex.example/schema/zov\" type=\"TRANSVERSE_MERCATOR\" "
      "name=\"WGS 84 / UTM zone 33N\" projection=\"UTM zone 33N\" ellipsoid=\"WGS 84\" datum=\"WGS 84\" "
      "radius=\"6378137\" eccentricity=\"0.0818191908426\">\n"
      "\t<zov:parameters scale=\"0.9996\" false_east=\"500000\" false_north=\"0\" lat_origin=\"0\" "
      "lon_origin=\"15\"/>\n"
      "\t<zov:units name=\"m\" unit_scale=\"1\"/>\n"
      "</projection>\n";
  std::string file = Path("utm33.xml");
  ASSERT_EQ(sExportZovXML_IPJ(ipj, W(file)), 0);
  EXPECT_EQ(ReadFile(file), expected);
  EXPECT_EQ(Lint(file), "");

  std::u16string encoded;
  // The encoded-string form of the same system, compared below against the file's text transformed
  // character by character.
  ASSERT_EQ(sExportZovXMLEncStr_IPJ(ipj, encoded), 0);
  // Each line of the file with the five characters as entities and CR LF.
  std::string escaped;
  for (char c : expected) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      // Each newline becomes CR LF in the encoded form. Tabs, like other characters not listed,
      // pass through unchanged.
      case '\n': escaped += "\r\n"; break;
      default: escaped += c;
    }
  }
  EXPECT_EQ(encoded, W(escaped));
  // The encoded string must not start with a byte order mark.
  EXPECT_NE(encoded[0], u'\xFEFF');
  // The temporary files are gone.
  EXPECT_EQ(Python("import glob, os, sys\n"
                   "folder = open(sys.argv[1]).read().strip()\n"
                   "print(os.path.isdir(folder), len(glob.glob(folder + '/**/*zovtmp*', recursive=True)))\n",
                   {Path("")}),
            std::vector<std::string>{"True 0"});
}

TEST_F(ProjectionXmlTest, WriteFailuresGiveError14000) {
  // A system can hold the method table's count marker, which the schema
  // refuses.
  IPJ *ipj = New();
  IPJDEF def = Def(ipj);
  // 25 is the method count marker. SetDef_IPJ accepts it, but the schema has no type name for it,
  // so every export form below fails validation.
  def.ProjType = 25;
  SetDef_IPJ(ipj, &def);
  // The element form returns 1 and records the validation failure under the system writer.
  ExportText(ipj, 1);
  ExpectXmlError("sExportZovXML_IPJ", "Saving IPJ XML", "Validation error");
  ClearErr_AP(ap_);
  std::string file = Path("refused.xml");
  // The file form fails the same way and leaves no file at the path.
  EXPECT_EQ(sExportZovXML_IPJ(ipj, W(file)), 1);
  ExpectXmlError("sExportZovXML_IPJ", "Saving IPJ XML", "Validation error");
  EXPECT_FALSE(sFileExist_SYS(file.c_str()));
  // The string starts non-empty. A failed encode must return 1 and leave it empty, so no stale
  // text survives.
  std::u16string encoded = u"old";
  EXPECT_EQ(sExportZovXMLEncStr_IPJ(ipj, encoded), 1);
  EXPECT_EQ(encoded, u"");
  // A folder that does not exist.
  IPJ *good = New();
  // A valid system fails only at writing, under the context "writing XML" instead of the saving
  // context.
  EXPECT_EQ(sExportZovXML_IPJ(good, W(Path("no/such/folder/x.xml"))), 1);
  EXPECT_EQ(LastError(), 14000);
  EXPECT_EQ(LastParm("%1"), "writing XML");
}

// ---------------------------------------------------------------- the reader
TEST_F(ProjectionXmlTest, AnEmptyElementChangesNothing) {
  IPJ *ipj = New();
  IPJDEF def = Full(11);
  SetDef_IPJ(ipj, &def);
  ASSERT_EQ(sSetPlanView_IPJ(ipj, 1, 2, 3, 10), 0);
  // Both the CRC and the raw bytes of the definition must be unchanged. A root with no attributes
  // or children therefore touches neither the definition nor the plan view.
  uint32_t crc = ulGetCRC_IPJ(ipj);
  EXPECT_EQ(Import(ipj, Projection("")), 0);
  EXPECT_EQ(ulGetCRC_IPJ(ipj), crc);
  // memcmp covers every byte of the definition, so even fields with no XML form must be untouched.
  EXPECT_EQ(std::memcmp(&def, &ipj->def, sizeof def), 0);
}

TEST_F(ProjectionXmlTest, ItemsAreReadInTheirFixedOrder) {
  IPJ *ipj = New();
  IPJDEF def = Full(17);  // Hotine: azimuth and angle
  SetDef_IPJ(ipj, &def);
  // Without a type the parameters map by the method the system has.
  ASSERT_EQ(Import(ipj, Projection("type=\"\"", "<zov:parameters azimuth=\"12.5\" point1_lon=\"3\"/>")), 0);
  // With an empty type the system keeps method 17, and azimuth lands in slot 7 under that method's
  // row.
  EXPECT_EQ(dGetParm_IPJ(ipj, 7), 12.5);
  EXPECT_EQ(eProjType_IPJ(ipj), 17);
  // With a type the new method maps them: the two-point method keeps both
  // longitudes.
  ASSERT_EQ(Import(ipj, Projection("type=\"HOTINE_OBLIQUE_MERCATOR_2POINT\"",
                                   "<zov:parameters point1_lon=\"3.5\" point2_lon=\"-4.5\"/>")),
            0);
  // Type is read before parameters. Method 18 is set first, and its row then places point1_lon and
  // point2_lon in slots 10 and 12.
  EXPECT_EQ(eProjType_IPJ(ipj), 18);
  EXPECT_EQ(dGetParm_IPJ(ipj, 10), 3.5);
  EXPECT_EQ(dGetParm_IPJ(ipj, 12), -4.5);
  // Units without a scale keep the scale; a shift of x alone sets the rest
  // dummy; a long name is cut and terminated.
  std::string longName(200, 'n');
  // scale_adjust="0" is read as given, though the writer omits 0. The units element has a name but
  // no unit_scale, and the shift has only x.
  ASSERT_EQ(Import(ipj, Projection("name=\"" + longName + "\" order=\"YX\" scale_adjust=\"0\"",
                                   "<zov:shift x=\"7\"/><zov:units name=\"km\"/>")),
            0);
  // The name field keeps at most 127 characters plus its terminator, so the 200-character name
  // comes back as its first 127.
  EXPECT_EQ(std::string(ipj->def.Name), longName.substr(0, 127));
  EXPECT_EQ(std::string(ipj->def.Units.Name), "km");
  // The definition is packed: its doubles are compared as values.
  IPJDEF now = Def(ipj);
  // The doubles are copied to locals before comparison, since EXPECT_EQ binds references and a
  // member of a packed struct cannot be bound to one.
  double scale = now.Units.Scale, expected = def.Units.Scale, dx = now.Dx, dy = now.Dy, dz = now.Dz;
  double adjust = now.ScaleAdjust;
  EXPECT_EQ(scale, expected);
  EXPECT_EQ(dx, 7.0);
  // A shift with x alone sets y and z to the dummy, not zero. The writer then emits the shift as x
  // only.
  EXPECT_EQ(dy, kDummy);
  EXPECT_EQ(dz, kDummy);
  EXPECT_EQ(now.Order, IPJ_ORDER_YX);
  // The 0 read from the text is kept as 0, not turned into the neutral 1.
  EXPECT_EQ(adjust, 0.0);
  // An empty order leaves the order.
  ASSERT_EQ(Import(ipj, Projection("order=\"\"")), 0);
  // An empty order attribute is treated as absent, not as a value the schema must name.
  EXPECT_EQ(ipj->def.Order, IPJ_ORDER_YX);
}

TEST_F(ProjectionXmlTest, OrientationsAreReadByType) {
  struct Case {
    const char *label;
    std::string children;
    int32_t type;  // the orientation type after the read
    std::vector<double> parameters;  // the first parameters after the read
  } cases[] = {
      {"depth section without parameters element",
       "<zov:orientation type=\"DEPTH_SECTION\"><zov:origin z=\"5\"/></zov:orientation>", IPJ_ORIENT_PLAN, {10}},
      {"depth section with an empty one",
       "<zov:orientation type=\"DEPTH_SECTION\"><zov:origin x=\"1\" z=\"-5\"/><zov:orientation_parameter/>"
       "</zov:orientation>",
       IPJ_ORIENT_DEPTH_SECTION, {}},
      {"orient3d with invert_z only",
       "<zov:orientation type=\"3D\"><zov:orientation_parameter><zov:orient3d invert_z=\"true\"/>"
       "</zov:orientation_parameter></zov:orientation>",
       IPJ_ORIENT_3D, {0, 0, 0, 1, 1, 1, 2, 0}},
      {"plan without its element",
       "<zov:orientation type=\"PLAN\"><zov:orientation_parameter/></zov:orientation>", IPJ_ORIENT_PLAN, {10}},
      {"type absent", "<zov:orientation><zov:orientation_parameter><zov:plan rotation_angle=\"20\"/>"
                      "</zov:orientation_parameter></zov:orientation>",
       IPJ_ORIENT_PLAN, {10}},
      {"type empty", "<zov:orientation type=\"\"><zov:orientation_parameter><zov:plan rotation_angle=\"20\"/>"
                     "</zov:orientation_parameter></zov:orientation>",
       IPJ_ORIENT_PLAN, {10}},
      {"type DEFAULT", "<zov:orientation type=\"DEFAULT\"><zov:orientation_parameter><zov:plan rotation_angle=\"20\"/>"
                       "</zov:orientation_parameter></zov:orientation>",
       IPJ_ORIENT_PLAN, {10}},
      {"section", "<zov:orientation type=\"SECTION\"><zov:origin x=\"1\" y=\"2\" z=\"3\"/><zov:orientation_parameter>"
                  "<zov:section azimuth=\"30\" swing=\"5\"/></zov:orientation_parameter></zov:orientation>",
       IPJ_ORIENT_SECTION, {30, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    IPJ *ipj = New();
    // Each case starts from a plan view with rotation 10. A case that must leave the view alone
    // therefore reads back as PLAN with first parameter 10, as the cases with no parameters
    // element or with an absent, empty or DEFAULT type do.
    ASSERT_EQ(sSetPlanView_IPJ(ipj, 1, 2, 3, 10), 0);
    ASSERT_EQ(Import(ipj, Projection("", c.children)), 0) << LastParm("%2");
    IPJ_ORIENTATION o;
    sGetOrientation_IPJ(ipj, &o);
    EXPECT_EQ(o.type, c.type);
    // Only the listed leading parameters are compared, so an empty list checks the type alone.
    for (size_t i = 0; i < c.parameters.size(); ++i) EXPECT_EQ(o.parameters[i], c.parameters[i]) << i;
  }
}

TEST_F(ProjectionXmlTest, AViewThatIsRefusedStopsTheReadBeforeTheWarp) {
  IPJ *ipj = New();
  std::string warp = "<zov:warp type=\"TRANS1\"><zov:warp_point ix=\"0\" iy=\"0\" ox=\"1\" oy=\"1\"/></zov:warp>";
  // The plan element has no rotation_angle, and the view is refused. The read stops there,
  // returning 1 before the warp that follows is reached.
  EXPECT_EQ(Import(ipj, Projection("", "<zov:orientation type=\"PLAN\"><zov:orientation_parameter><zov:plan/>"
                                       "</zov:orientation_parameter></zov:orientation>" + warp)),
            1);
  EXPECT_NE(LastError(), 0);
  // The record is the view setter's own, not the XML code 14000.
  EXPECT_NE(LastError(), 14000);
  // Nothing after the refused view was applied, so the fresh system still has no warp.
  EXPECT_EQ(fHasWarp_IPJ(ipj), 0);
  // The same warp after a view that is accepted is read.
  EXPECT_EQ(Import(ipj, Projection("", warp)), 0);
  // With no view before it, the same warp is read and the system gains it.
  EXPECT_EQ(fHasWarp_IPJ(ipj), 1);
}

TEST_F(ProjectionXmlTest, AWarpWithoutInverseLeavesTheSystemsWarps) {
  IPJ *ipj = New();
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS1, 1, kPoints), 0);
  uint32_t crc = ulGetCRC_IPJ(ipj);
  // The second row, 2 4, is twice the first, 1 2, so this matrix has no inverse and the reader
  // refuses it.
  std::string singular = "<zov:warp type=\"MATRIX\"><zov:matrix><zov:point4d x=\"1\" y=\"2\" z=\"0\" d=\"0\"/>"
                         "<zov:point4d x=\"2\" y=\"4\" z=\"0\" d=\"0\"/><zov:point4d x=\"0\" y=\"0\" z=\"1\" d=\"0\"/>"
                         "<zov:point4d x=\"0\" y=\"0\" z=\"0\" d=\"1\"/></zov:matrix></zov:warp>";
  // The read fails, and the TRANS1 warps added before stay in both slots with the CRC unchanged.
  EXPECT_EQ(Import(ipj, Projection("", singular)), 1);
  EXPECT_EQ(eType_WARP(ipj->forward), warp_type::TRANS1);
  EXPECT_EQ(eType_WARP(ipj->reverse), warp_type::TRANS1);
  EXPECT_EQ(ulGetCRC_IPJ(ipj), crc);
}

TEST_F(ProjectionXmlTest, ReadFailuresGiveError14000) {
  struct Case {
    const char *label;
    std::string text;
    const char *message;
  } cases[] = {
      {"MAX", Projection("type=\"MAX\""), "Validation error"},
      {"other case", Projection("type=\"mercator\""), "Validation error"},
      {"order", Projection("order=\"ZX\""), "Validation error"},
      {"orientation type", Projection("", "<zov:orientation type=\"SIDEWAYS\"/>"), "Validation error"},
      {"rotation order",
       Projection("", "<zov:orientation type=\"3D\"><zov:orientation_parameter><zov:orient3d type=\"XXX\"/>"
                      "</zov:orientation_parameter></zov:orientation>"),
       "Validation error"},
      {"a radius that is no number", Projection("radius=\"big\""), "Values are not convertable"},
  };
  // Every case fails validation or conversion before the system is set, under the IPJ reader with
  // the "Reading IPJ XML" context. Type names are case sensitive, as the lower-case "mercator"
  // case shows.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    IPJ *ipj = New();
    EXPECT_EQ(Import(ipj, c.text), 1);
    ExpectXmlError("sImportZovXML_IPJ", "Reading IPJ XML", c.message);
  }
  // The warp reader's own failure, and the file form's.
  IPJ *ipj = New();
  // A bad warp type fails inside the warp reader, which records its own function and context
  // rather than the IPJ reader's.
  EXPECT_EQ(Import(ipj, Projection("", "<zov:warp type=\"BAD\"/>")), 1);
  ExpectXmlError("hCreatXML_WARP", "Reading WARP XML", "Validation error");
  // A missing file fails while loading, under the loading context, not the reading one.
  EXPECT_EQ(sImportZovXML_IPJ(ipj, W(Path("missing.xml"))), 1);
  EXPECT_EQ(LastError(), 14000);
  EXPECT_EQ(LastFunction(), "sImportZovXML_IPJ");
  EXPECT_EQ(LastParm("%1"), "Loading Projection XML");
  // An unterminated root tag fails at load the same way.
  std::string file = Path("broken.xml");
  FILE *f = fopen(file.c_str(), "wb");
  fputs("<projection type=\"GEOGRAPHIC\"", f);
  fclose(f);
  EXPECT_EQ(sImportZovXML_IPJ(ipj, W(file)), 1);
  EXPECT_EQ(LastParm("%1"), "Loading Projection XML");
  // The root is read whatever its name.
  f = fopen(file.c_str(), "wb");
  // Any root name is accepted; ROBINSON reads as method 23.
  fputs("<anything type=\"ROBINSON\"/>", f);
  fclose(f);
  EXPECT_EQ(sImportZovXML_IPJ(ipj, W(file)), 0);
  EXPECT_EQ(eProjType_IPJ(ipj), 23);
}

}  // namespace

namespace {

// The element form inside a user-metadata document: "zov:projection" under
// "zov:georeference", its children with the document's prefix.
TEST_F(ProjectionXmlTest, TheElementFormFillsAProjectionInsideADocument) {
  IPJ *source = New();
  IPJDEF def = Full(5);
  SetDef_IPJ(source, &def);
  ASSERT_EQ(sSetSectionView_IPJ(source, 10, 20, 30, 120.5, 12.25), 0);
  zovmeta::CzovmetaDoc doc;
  // The root is georeference in the zov namespace, so the projection inside it and its children
  // carry the zov: prefix, unlike the standalone form.
  doc.SetRootElementName(W("http://www.quarlex.example/schema/zov"), u"georeference");
  zov::CgeoreferenceType georeference;
  zov::CProjection_Type projection = georeference.NewProjection();
  georeference.AddProjection(projection);
  // Export fills the projection after it has been added under georeference. The saved text below
  // must show it as the root's first child with the section view inside.
  ASSERT_EQ(sExportZovXML_IPJ(source, projection), 0);
  std::string text = doc.SaveToString(georeference, false);
  EXPECT_NE(text.find("xmlns:zov=\"http://www.quarlex.example/schema/zov\"><zov:projection type=\"ALBERS_CONIC\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<zov:orientation type=\"SECTION\">"), std::string::npos);
  EXPECT_EQ(LintText(text), "");
  zovmeta::CzovmetaDoc reader;
  xbind::Document document = reader.LoadMemory(text, "georeference.xml");
  // The georeference is bound to the parsed document's root node, and the projection is taken from
  // it for the reader.
  zov::CgeoreferenceType loaded(xmlDocGetRootElement(document->Doc()));
  IPJ *copy = New();
  ASSERT_EQ(sImportZovXML_IPJ(copy, loaded.GetProjection()), 0);
  EXPECT_EQ(fCompare_IPJ(copy, source, 0), 1);
}

// The catch set: each kind of failure reported once, with its message or
// "Unknown", under the user-metadata spellings as well.
TEST_F(ProjectionXmlTest, TheCatchSetReportsEveryKindOfFailure) {
  struct Case {
    const char *label;
    // Each work function throws one kind of failure, or in the last call returns 0.
    int16_t (*work)();
    const char *message;
  } cases[] = {
      {"binding", []() -> int16_t { throw xbind::XmlException(u"Not found"); }, "Not found"},
      {"binding without message", []() -> int16_t { throw xbind::XmlException(u""); }, "Unknown"},
      {"standard", []() -> int16_t { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"standard without message", []() -> int16_t { throw std::runtime_error(""); }, "Unknown"},
      {"document layer", []() -> int16_t { throw xbind::DomError{xbind::kPointerError}; }, "Unknown"},
      {"anything", []() -> int16_t { throw 7; }, "Unknown"},
  };
  // Every kind must add exactly one record, with code 14000, the caller and context as given, and
  // either the exception's text or "Unknown". Empty messages of both exception types also give
  // "Unknown".
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    int16_t errors = sNumErrors_AP(ap_);
    EXPECT_EQ(CatchXml(ap_, "Caller", "Doing things", c.work), 1);
    EXPECT_EQ(sNumErrors_AP(ap_), errors + 1);
    ExpectXmlError("Caller", "Doing things", c.message);
  }
  // Work that returns normally passes its status through and records nothing.
  EXPECT_EQ(CatchXml(ap_, "Caller", "Doing things", []() -> int16_t { return 0; }), 0);
  ClearErr_AP(ap_);
  // The three report functions are called directly with the user-metadata spellings.
  // ReportStdException takes the exception before the function name, unlike the other two.
  ReportXMLException(ap_, "UserMeta::LoadZov", xbind::XmlException(u"Validation error"), "Loading");
  ExpectXmlError("UserMeta::LoadZov", "Loading", "Validation error");
  ReportStdException(ap_, std::runtime_error("bad"), "UserMeta::SaveZov", "Saving");
  ExpectXmlError("UserMeta::SaveZov", "Saving", "bad");
  ReportOtherException(ap_, "UserMeta::RemoveZov", "Removing");
  ExpectXmlError("UserMeta::RemoveZov", "Removing", "Unknown");
  // The formatted message includes the context after "XML Parsing Error during: ".
  EXPECT_NE(LastMessage().find("XML Parsing Error during: Removing"), std::string::npos) << LastMessage();
}

}  // namespace

namespace {

// Names outside ASCII reach the file as UTF-8 and the encoded string as the
// same characters, and come back unchanged.
TEST_F(ProjectionXmlTest, NamesOutsideAsciiKeepTheirCharacters) {
  IPJ *ipj = New();
  IPJDEF def = Def(ipj);
  def.ProjType = 1;
  // The name is given as raw UTF-8 bytes. The next check finds the same characters in the UTF-16
  // string, with the quotes around the attribute as entities.
  std::strcpy(def.Name, "R\xC3\xA9seau g\xC3\xA9od\xC3\xA9sique \xE5\x8C\x97\xE4\xBA\xAC");
  SetDef_IPJ(ipj, &def);
  std::u16string encoded;
  ASSERT_EQ(sExportZovXMLEncStr_IPJ(ipj, encoded), 0);
  EXPECT_NE(encoded.find(u"name=&quot;R\u00E9seau g\u00E9od\u00E9sique \u5317\u4EAC&quot;"), std::u16string::npos);
  std::string file = Path("names.xml");
  ASSERT_EQ(sExportZovXML_IPJ(ipj, W(file)), 0);
  // The file holds the name's bytes unchanged, so the file's text is UTF-8.
  EXPECT_NE(ReadFile(file).find(def.Name), std::string::npos);
  IPJ *copy = New();
  ASSERT_EQ(sImportZovXML_IPJ(copy, W(file)), 0);
  EXPECT_STREQ(Def(copy).Name, def.Name);
}

// A name that is not UTF-8 (text of a code page that was never converted)
// cannot be written as the name it is, and a datum so written would not
// read back as the same datum: the write fails with its record and writes
// nothing.  A character XML cannot carry at all fails the same way.
TEST_F(ProjectionXmlTest, NamesThatCannotBeWrittenFailTheWrite) {
  struct Case {
    const char *label;
    const char *name;
    const char *datum;
    const char *message;
  } cases[] = {
      {"ANSI name", "Half \xBD", "WGS 84", "Text is not UTF-8"},
      {"cut character", "Name", "R\xC3\xA9seau \xC3", "Text is not UTF-8"},
      {"control character", "Bell \x07", "WGS 84", "Invalid XML character"},
  };
  // The first two cases are not valid UTF-8: a lone continuation byte in the name, and a lead byte
  // with nothing after it at the end of the datum. The third is valid UTF-8 but holds a control
  // character XML does not allow.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Errors are cleared per case so the check reads this case's record.
    ClearErr_AP(ap_);
    IPJ *ipj = New();
    IPJDEF def = Def(ipj);
    def.ProjType = 1;
    std::strcpy(def.Name, c.name);
    std::strcpy(def.Datum, c.datum);
    SetDef_IPJ(ipj, &def);
    std::string file = Path("refused.xml");
    EXPECT_EQ(sExportZovXML_IPJ(ipj, W(file)), 1);
    ExpectXmlError("sExportZovXML_IPJ", "Saving IPJ XML", c.message);
    // Every case shares one path, and the failed write must leave no file there.
    EXPECT_FALSE(sFileExist_SYS(file.c_str()));
  }
}

// Every double is written in the text that reads back as the same double,
// so the system read back equals the one written to the last bit: values
// that need 17 digits, the smallest and largest doubles, and a warp whose
// control points hold the dummy (written as the number, not as "*").  An
// infinity or NaN has no such text: the write fails with its record.
TEST_F(ProjectionXmlTest, DoublesReadBackExactly) {
  IPJ *ipj = New();
  IPJDEF def = Full(11);
  // Each value needs all 17 significant digits, or sits at the edge of the double range, to read
  // back bit for bit.
  def.Radius = 6378137.000000001;
  // 0.1 + 0.2 is 0.30000000000000004, the text checked below.
  def.Eccentricity = 0.1 + 0.2;
  def.PrimeMeridian = 2.0 / 3.0;
  // Dx is the smallest subnormal double and Dy the most negative finite double. Dz as the dummy
  // keeps z out of the shift.
  def.Dx = 4.9406564584124654e-324, def.Dy = -1.7976931348623157e308, def.Dz = kDummy;
  def.Units.Scale = 0.30480060960121924;
  // The scale goes into whichever slot method 11's row assigns to the SCALE index.
  def.Parameters[MethodRow_IPJ(11).slot[ipj_parm::SCALE]] = 0.99960000000000004;
  SetDef_IPJ(ipj, &def);
  // The dummy sits in an output X and an input Y, and 1e-300 in an input X. The first must appear
  // in the text as -1e+32.
  const WARP_POINT points[2] = {{0, 0, kDummy, 1}, {1e-300, kDummy, 3, 4}};
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS2, 2, points), 0) << Message();
  std::string text = ExportText(ipj);
  EXPECT_EQ(LintText(text), "");
  // No value may be written as an asterisk, so the dummy stays an ordinary number in the text.
  EXPECT_EQ(text.find("\"*\""), std::string::npos) << text;
  EXPECT_NE(text.find("ox=\"-1e+32\""), std::string::npos) << text;
  EXPECT_NE(text.find("eccentricity=\"0.30000000000000004\""), std::string::npos) << text;
  IPJ *copy = New();
  ASSERT_EQ(Import(copy, text), 0) << Message() << text;
  EXPECT_EQ(fCompare_IPJ(copy, ipj, 0), 1) << text;
  EXPECT_EQ(ulGetCRC_IPJ(copy), ulGetCRC_IPJ(ipj)) << text;
  // The copy's export must equal the original text byte for byte.
  EXPECT_EQ(ExportText(copy), text);

  struct Case {
    const char *label;
    double value;
  } cases[] = {{"NaN", std::nan("")}, {"infinity", HUGE_VAL}, {"-infinity", -HUGE_VAL}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ClearErr_AP(ap_);
    IPJ *bad = New();
    IPJDEF odd = Full(11);
    // Only the radius is non-finite. All three values fail with the same message, in element and
    // file form.
    odd.Radius = c.value;
    SetDef_IPJ(bad, &odd);
    ExportText(bad, 1);
    ExpectXmlError("sExportZovXML_IPJ", "Saving IPJ XML", "Not a finite number");
    std::string file = Path("infinite.xml");
    EXPECT_EQ(sExportZovXML_IPJ(bad, W(file)), 1);
    EXPECT_FALSE(sFileExist_SYS(file.c_str()));
  }
}

}  // namespace

namespace {

// python3-lxml reads a written file: the root without namespace, the zov
// children in the writer's fixed order and namespace, the attributes in
// theirs.
TEST_F(ProjectionXmlTest, LxmlReadsTheItemsInTheirOrder) {
  IPJ *ipj = New();
  IPJDEF def = Full(18);
  SetDef_IPJ(ipj, &def);
  ASSERT_EQ(sSetPlanView_IPJ(ipj, 1, 2, 3, 10), 0);
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS2, 2, kPoints), 0);
  std::string file = Path("order.xml");
  ASSERT_EQ(sExportZovXML_IPJ(ipj, W(file)), 0);
  // The script reads the file's path from the file named by its first argument. It prints five
  // lines: root tag and zov URI, attribute names in order, child names with prefix (or ? outside
  // zov), the orientation's children, and the warp point count.
  std::vector<std::string> out = Python(
      "import sys\n"
      "from lxml import etree\n"
      "root = etree.parse(open(sys.argv[1]).read().strip()).getroot()\n"
      "print(root.tag, root.nsmap.get('zov'))\n"
      "print(' '.join(root.attrib.keys()))\n"
      "print(' '.join(etree.QName(c).namespace == root.nsmap['zov'] and c.prefix + ':' + etree.QName(c).localname\n"
      "               or '?' for c in root))\n"
      "print(' '.join(etree.QName(c).localname for c in root.iterfind('.//{*}orientation/*')))\n"
      "print(len(root.xpath('//zov:warp/zov:warp_point', namespaces=root.nsmap)))\n",
      {file});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "projection http://www.quarlex.example/schema/zov");
  // Full(18) sets every root attribute, order YX among them, so all twelve appear in the writer's
  // fixed order.
  EXPECT_EQ(out[1], "type name projection ellipsoid datum datumtrf datumtrf_description order radius prime_meridian "
                    "eccentricity scale_adjust");
  // Children come in a fixed order too: shift, rotation, parameters, units, orientation, warp.
  EXPECT_EQ(out[2], "zov:shift zov:rotation zov:parameters zov:units zov:orientation zov:warp");
  EXPECT_EQ(out[3], "origin orientation_parameter");
  // TRANS2 takes the first two kPoints entries.
  EXPECT_EQ(out[4], "2");
}

}  // namespace

namespace {

using ProjectionXmlDeathTest = ProjectionXmlTest;

TEST_F(ProjectionXmlDeathTest, NullOrMistaggedHandlesAreFatal) {
  IPJ *ipj = New();
  // A valid empty warp and an element give the warp writer real arguments, so only the one bad
  // handle in each call trips the check.
  WARP *warp = hCreat_WARP(ap_, warp_type::NONE, 0, nullptr);
  zov::CWarp_Type element;
  // Each call must end the process with exit code 1 and print "Assertion Failed".
  EXPECT_EXIT(sExportZovXML_IPJ(nullptr, W(Path("x.xml"))), testing::ExitedWithCode(1), "Assertion Failed");
  std::u16string text;
  EXPECT_EXIT(sExportZovXMLEncStr_IPJ(nullptr, text), testing::ExitedWithCode(1), "Assertion Failed");
  // A null reverse warp must trip the check.
  EXPECT_EXIT(sExportZovXML_WARP(warp, nullptr, element), testing::ExitedWithCode(1), "Assertion Failed");
  // An IPJ handle passed as a WARP must trip the handle check.
  EXPECT_EXIT(sExportZovXML_WARP(reinterpret_cast<WARP *>(ipj), warp, element), testing::ExitedWithCode(1),
              "Assertion Failed");
  Destr_WARP(warp);
}

}  // namespace
