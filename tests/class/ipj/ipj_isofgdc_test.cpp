// The coordinate system in ISO 19139 and FGDC metadata: both exports in
// their element and file forms, checked by structure and values, by
// xmllint, lxml and owslib, with the ESRI code read back by PROJ and GDAL.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <schemas/fgdc/fgdc.h>
#include <schemas/iso/gmd.h>

#include "ap/ap.h"
#include "esri_oracle.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "ipj/ipj_class.h"
#include "ipj/ipj_esri.h"
#include "ipj/ipj_isofgdc.h"
#include "ipj/ipj_xml.h"
#include "isolated_fixture.h"

namespace {

namespace fgdc = fgdc_std_001_1998_ann;
namespace gmd = metadataEntity::gmd;

constexpr double kDummy = -1.0e32;
constexpr double kWgs84E = 0.0818191908426215;

std::string Utf8(const std::u16string &text) { return sFromWide_GS(text); }

// An element tree in short: name{children} for an element with child
// elements, name="text" for one without.  Names carry their prefix.
std::string Outline(xmlNodePtr node) {
  std::string name;
  if (node->ns != nullptr && node->ns->prefix != nullptr) name = reinterpret_cast<const char *>(node->ns->prefix) + std::string(":");
  name += reinterpret_cast<const char *>(node->name);
  std::string inner;
  for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    inner += (inner.empty() ? "" : " ") + Outline(c);
  }
  if (!inner.empty()) return name + "{" + inner + "}";
  xmlChar *text = xmlNodeGetContent(node);
  std::string out = name + "=\"" + (text != nullptr ? reinterpret_cast<const char *>(text) : "") + "\"";
  xmlFree(text);
  return out;
}

// The outline of a file's root element; "" when the file does not parse.
std::string FileOutline(const std::string &path) {
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  if (doc == nullptr) return "";
  std::string out = Outline(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return out;
}

// The process's shared application object is the test's: the
// coordinate-system object's class face and the byte files opened by name
// work on it.
class MetadataXmlTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Metadata XML Test", "1");
    ASSERT_NE(ap_, nullptr);
    ipj_ = hCreat_IPJ(ap_);
  }
  void TearDown() override {
    Destr_IPJ(ipj_);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  const APERRREC *Newest() {
    APTLS *block = pGetTLS_AP(ap_);
    return block && block->errorCount ? &block->errors[block->errorCount - 1] : nullptr;
  }
  int16_t LastError() { return Newest() ? Newest()->number : 0; }
  std::string LastFunction() { return Newest() ? Newest()->function : ""; }
  std::string LastParm(const std::string &name) {
    const APERRREC *record = Newest();
    for (int i = 0; record && i < record->parmCount; ++i)
      if (name == record->parmNames[i]) return record->parmValues[i];
    return {};
  }
  std::string Message() {
    char text[2048] = {};
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || !block->errorCount) return {};
    sGetErrorMessage_AP(ap_, static_cast<int16_t>(block->errorCount - 1), text, sizeof text);
    return text;
  }
  // A system on WGS 84 (in metres when projected) of the method, with the
  // canonical parameters given.
  void Make(int32_t type, const std::vector<std::pair<int32_t, double>> &parameters = {}, double e = kWgs84E,
            double radius = 6378137.0) {
    IPJDEF d{};
    std::strcpy(d.Name, "Test grid");
    std::strcpy(d.Datum, "WGS 84");
    std::strcpy(d.Ellipsoid, "WGS 84");
    d.Radius = radius;
    d.Eccentricity = e;
    d.Dx = d.Dy = d.Dz = kDummy;
    d.ScaleAdjust = 1.0;
    std::strcpy(d.Units.Name, type == 1 ? "dega" : "metre");
    d.Units.Scale = 1.0;
    d.ProjType = type;
    for (double &p : d.Parameters) p = kDummy;
    SetDef_IPJ(ipj_, &d);
    for (const auto &[index, value] : parameters) SetParm_IPJ(ipj_, index, value);
  }
  // The system read from the installation's tables by code.
  void Installed(const char *code) {
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadPCSIPJ(ipj_, code, ""), 0) << Message();
  }
  IPJDEF Def() {
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    return def;
  }
  std::string Esri() {
    char text[1040] = {};
    EXPECT_EQ(sGetESRI_IPJ(ipj_, text, sizeof text), 0) << Message();
    return text;
  }
  std::u16string Encoded() {
    std::u16string text;
    EXPECT_EQ(sExportZovXMLEncStr_IPJ(ipj_, text), 0) << Message();
    return text;
  }

  // The element forms on a document of their own, in outline.
  std::string Fgdc(int16_t expected = 0) {
    fgdc::Cfgdc_std_001_1998_annDoc doc;
    xbind::Document document = doc.LoadMemory("<spref/>", "spref.xml");
    fgdc::CsprefType spref(xmlDocGetRootElement(document->Doc()));
    EXPECT_EQ(sExportFGDCXML_IPJ(ipj_, spref), expected) << Message();
    return Outline(spref.GetNode());
  }
  std::string Iso(const std::string &inner = "", int runs = 1) {
    metadataEntity::CmetadataEntityDoc doc;
    xbind::Document document =
        doc.LoadMemory("<gmd:referenceSystemInfo xmlns:gmd='" + std::string(gmd::kNamespace) +
                           "' xmlns:gco='http://www.isotc211.org/2005/gco'>" + inner + "</gmd:referenceSystemInfo>",
                       "iso.xml");
    gmd::CMD_ReferenceSystem_PropertyType info(xmlDocGetRootElement(document->Doc()));
    for (int i = 0; i < runs; ++i) EXPECT_EQ(sExportISOXML_IPJ(ipj_, info), 0) << Message();
    return Outline(info.GetNode());
  }
  // The error record of a failed export.
  void ExpectXmlError(const char *function, const char *context, const char *message) {
    EXPECT_EQ(LastError(), 14000);
    EXPECT_EQ(LastFunction(), function);
    EXPECT_EQ(LastParm("%1"), context);
    EXPECT_EQ(LastParm("%2"), message);
  }
  static bool Lint(const std::string &path) {
    std::string command = "/usr/bin/xmllint --noout '" + path + "' 2>&1";
    return std::system(command.c_str()) == 0;
  }

  AP *ap_ = nullptr;
  IPJ *ipj_ = nullptr;
};

// ---------------------------------------------------------------- FGDC
using FgdcTest = MetadataXmlTest;

const char kGeodetic[] =
    "geodetic{horizdn=\"WGS 84\" ellips=\"WGS 84\" semiaxis=\"6378137\" denflat=\"298.257223563002\"}";

TEST_F(FgdcTest, LocalAndGeographicSystems) {
  Make(0);
  EXPECT_EQ(Fgdc(), "spref{horizsys{local{localdes=\"\" localgeo=\"\"}}}");
  Make(1);
  EXPECT_EQ(Fgdc(), std::string("spref{horizsys{") + kGeodetic + " geograph{geogunit=\"Decimal degrees\"}}}");
}

// The denominator of flattening comes from the eccentricity; a sphere has
// none and its element stays empty.
TEST_F(FgdcTest, FlatteningFromTheEccentricity) {
  struct Case {
    double e;
    double denominator;  // 0: none written
    double tolerance;
  } cases[] = {{kWgs84E, 298.257223563, 1e-6}, {0.0818191908426, 298.2572, 1e-3}, {0.0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.e);
    Make(1, {}, c.e);
    std::string outline = Fgdc();
    size_t at = outline.find("denflat=\"");
    ASSERT_NE(at, std::string::npos) << outline;
    std::string text = outline.substr(at + 9, outline.find('"', at + 9) - at - 9);
    if (c.denominator == 0) {
      EXPECT_EQ(text, "") << outline;
    } else {
      EXPECT_NEAR(std::stod(text), c.denominator, c.tolerance) << outline;
    }
  }
}

// Each projection method with every canonical parameter set that it has:
// the element of its row of the projection-element table, children in the
// table's order, parameters the method lacks left out.
TEST_F(FgdcTest, ProjectionElementPerMethod) {
  const std::vector<std::pair<int32_t, double>> every = {
      {0, 0.9996}, {1, 500000}, {2, 1000}, {3, 13}, {4, 14}, {5, 15}, {6, 16},
      {7, 17},     {8, 18},     {9, 19},   {10, 20}, {11, 21}, {12, 22}};
  const std::string offsets = "feast=\"500000\" fnorth=\"1000\"";
  const std::string conic = offsets + " latprjo=\"13\" longcm=\"14\" stdparll=\"15\" stdparll=\"16\"";
  const std::string transmer = "transmer{" + offsets + " latprjo=\"13\" longcm=\"14\" sfctrmer=\"0.9996\"}";
  struct Case {
    int32_t type;
    const char *name;
    std::string element;  // "" for none
  } cases[] = {
      {2, "Lambert Conic Conformal (1SP)", "lambertc{" + offsets + " latprjo=\"13\" longcm=\"14\"}"},
      {3, "Lambert Conic Conformal (2SP)", "lambertc{" + conic + "}"},
      {4, "Lambert Conic Conformal (2SP Belgium)", "lambertc{" + conic + "}"},
      {5, "Albers Equal-Area Conic", "albers{" + conic + "}"},
      {6, "Equidistant Conic", "equicon{" + conic + "}"},
      {7, "Polyconic", "polycon{" + offsets + " latprjo=\"13\" longcm=\"14\"}"},
      {8, "Mercator (1SP)", "mercator{" + offsets + " longcm=\"14\" sfequat=\"0.9996\"}"},
      {9, "Mercator (2SP)", "mercator=\"\""},
      {10, "Cassini-Soldner", ""},
      {11, "Transverse Mercator", transmer},
      {12, "Transverse Mercator (South Oriented)", transmer},
      {13, "Transverse Mercator (Spherical)", transmer},
      {14, "Polar Stereographic", "polarst{" + offsets + " sfprjorg=\"0.9996\"}"},
      {15, "Oblique Stereographic", "stereo{" + offsets + "}"},
      {16, "New Zealand Map Grid", ""},
      {17, "Hotine Oblique Mercator", ""},
      {18, "Hotine Oblique Mercator (2PT)", ""},
      {19, "Laborde Oblique Mercator", ""},
      {20, "Swiss Oblique Cylindrical", ""},
      {21, "Oblique Mercator",
       "obqmerc{" + offsets + " latprjo=\"13\" sfctrlin=\"0.9996\" obqlpt=\"\" obqlazim{azimangl=\"17\"}}"},
      {22, "Lambert Azimuthal Equal-Area", "lamberta{" + offsets + "}"},
      {23, "Robinson", "robinson{" + offsets + "}"},
      {24, "Oblique Stereographic (EPSG)", "stereo{" + offsets + "}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Make(c.type, every);
    std::string mapproj = std::string("mapproj{mapprojn=\"") + c.name + "\"" +
                          (c.element.empty() ? "" : " " + c.element) + "}";
    EXPECT_EQ(Fgdc(), std::string("spref{horizsys{") + kGeodetic +
                          " planar{planci{plance=\"coordinate pair\" plandu=\"metre\"} " + mapproj + "}}}");
  }
}

// The Transverse Mercator example, with its latitude of origin once set;
// an oblique Mercator without azimuth keeps its two elements, empty.
TEST_F(FgdcTest, TransverseMercatorAndObliqueMercatorExamples) {
  Make(11, {{0, 0.9996}, {4, -117}, {1, 500000}, {2, 0}});
  std::string planar = "planar{planci{plance=\"coordinate pair\" plandu=\"metre\"} mapproj{mapprojn=\"Transverse Mercator\" ";
  EXPECT_EQ(Fgdc(), std::string("spref{horizsys{") + kGeodetic + " " + planar +
                        "transmer{feast=\"500000\" fnorth=\"0\" longcm=\"-117\" sfctrmer=\"0.9996\"}}}}}");
  SetParm_IPJ(ipj_, 3, 0);
  EXPECT_EQ(Fgdc(), std::string("spref{horizsys{") + kGeodetic + " " + planar +
                        "transmer{feast=\"500000\" fnorth=\"0\" latprjo=\"0\" longcm=\"-117\" sfctrmer=\"0.9996\"}}}}}");
  // Without an azimuth the oblique Mercator's elements stand empty.
  Make(21, {{0, 1}, {1, 2600000}, {2, 1200000}, {3, 46.95}, {4, 7.44}});
  std::string outline = Fgdc();
  EXPECT_NE(outline.find("obqmerc{feast=\"2600000\" fnorth=\"1200000\" latprjo=\"46.95\" sfctrlin=\"1\" obqlpt=\"\" "
                         "obqlazim=\"\"}"),
            std::string::npos)
      << outline;
}

// A value outside the standard's range ends the export with error 14000;
// what was appended before it stays.
TEST_F(FgdcTest, ValuesOutsideTheirRangesFail) {
  struct Case {
    int32_t type;
    std::vector<std::pair<int32_t, double>> parameters;
    std::string kept;  // the projection element as it stays
  } cases[] = {
      {11, {{1, 500000}, {2, 0}, {3, 95}, {4, 15}, {0, 0.9996}}, "transmer{feast=\"500000\" fnorth=\"0\"}"},
      {11, {{1, 500000}, {2, 0}, {3, 0}, {4, 180}, {0, 0.9996}}, "transmer{feast=\"500000\" fnorth=\"0\" latprjo=\"0\"}"},
      {11, {{1, 1}, {2, 2}, {3, 0}, {4, 15}, {0, 0}}, "transmer{feast=\"1\" fnorth=\"2\" latprjo=\"0\" longcm=\"15\"}"},
      {3, {{1, 1}, {2, 2}, {3, 0}, {4, 15}, {5, -90.5}, {6, 60}}, "lambertc{feast=\"1\" fnorth=\"2\" latprjo=\"0\" longcm=\"15\"}"},
      {21, {{1, 1}, {2, 2}, {3, 46}, {0, 1}, {7, 360}}, "obqmerc{feast=\"1\" fnorth=\"2\" latprjo=\"46\" sfctrlin=\"1\" obqlpt=\"\" obqlazim=\"\"}"},
      {14, {{1, 1}, {2, 2}, {0, -1}}, "polarst{feast=\"1\" fnorth=\"2\"}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kept);
    Make(c.type, c.parameters);
    int16_t before = sNumErrors_AP(ap_);
    std::string outline = Fgdc(1);
    EXPECT_EQ(sNumErrors_AP(ap_), before + 1);
    ExpectXmlError("sExportFGDCXML_IPJ", "Saving FGDC IPJ XML", "Validation error");
    EXPECT_NE(outline.find(c.kept + "}}}}"), std::string::npos) << outline;
    ClearErr_AP(ap_);
  }
}

// A semi-axis the system does not know is written as the dummy's text,
// which the semi-axis type refuses.
TEST_F(FgdcTest, UnknownSemiAxisIsRefused) {
  Make(1, {}, kWgs84E, kDummy);
  std::string outline = Fgdc(1);
  EXPECT_EQ(LastError(), 14000);
  EXPECT_EQ(LastParm("%1"), "Saving FGDC IPJ XML");
  EXPECT_EQ(outline, "spref{horizsys{geodetic{horizdn=\"WGS 84\" ellips=\"WGS 84\"}}}");
}

// The file form: root "spref" without namespace, children in the written
// order for lxml, well-formed for xmllint; nothing written when filling
// fails, a failed save reported as "writing XML".
TEST_F(FgdcTest, FileForm) {
  struct Case {
    int32_t type;
    std::vector<std::pair<int32_t, double>> parameters;
    const char *tags;  // lxml's iteration of the elements
  } cases[] = {
      {0, {}, "spref horizsys local localdes localgeo"},
      {1, {}, "spref horizsys geodetic horizdn ellips semiaxis denflat geograph geogunit"},
      {11, {{0, 0.9996}, {1, 500000}, {2, 0}, {4, -117}},
       "spref horizsys geodetic horizdn ellips semiaxis denflat planar planci plance plandu mapproj mapprojn "
       "transmer feast fnorth longcm sfctrmer"},
      {21, {{0, 1}, {1, 1}, {2, 2}, {3, 46}, {7, 30}},
       "spref horizsys geodetic horizdn ellips semiaxis denflat planar planci plance plandu mapproj mapprojn "
       "obqmerc feast fnorth latprjo sfctrlin obqlpt obqlazim azimangl"},
  };
  std::vector<std::string> files;
  std::vector<std::string> outlines;
  for (const Case &c : cases) {
    Make(c.type, c.parameters);
    std::string path = Path("spref" + std::to_string(files.size()) + ".xml");
    ASSERT_EQ(sExportFGDCXML_IPJ(ipj_, wsFromUTF8_GS(path.c_str())), 0) << Message();
    EXPECT_TRUE(Lint(path)) << path;
    EXPECT_EQ(FileOutline(path), Fgdc());
    files.push_back(path);
  }
  std::vector<std::string> tags = Python(
      "import sys\n"
      "from lxml import etree\n"
      "for path in open(sys.argv[1]).read().split():\n"
      "    root = etree.parse(path).getroot()\n"
      "    names = [etree.QName(e).localname for e in root.iter(etree.Element)]\n"
      "    spaces = {etree.QName(e).namespace for e in root.iter(etree.Element)}\n"
      "    print(' '.join(names) if spaces == {None} else 'namespaced')\n",
      files);
  ASSERT_EQ(tags.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(tags[i], cases[i].tags);

  // Refused values: no file.
  Make(11, {{3, 95}});
  std::string refused = Path("refused.xml");
  EXPECT_EQ(sExportFGDCXML_IPJ(ipj_, wsFromUTF8_GS(refused.c_str())), 1);
  ExpectXmlError("sExportFGDCXML_IPJ", "Saving FGDC IPJ XML", "Validation error");
  EXPECT_FALSE(Exists(refused));
  // A folder that does not exist: the save fails.
  ClearErr_AP(ap_);
  Make(1);
  EXPECT_EQ(sExportFGDCXML_IPJ(ipj_, wsFromUTF8_GS(Path("none/spref.xml").c_str())), 1);
  EXPECT_EQ(LastError(), 14000);
  EXPECT_EQ(LastParm("%1"), "writing XML");
  EXPECT_EQ(LastFunction(), "sExportFGDCXML_IPJ");
}

// ---------------------------------------------------------------- ISO 19139
using IsoTest = MetadataXmlTest;

std::string Identifier(const std::string &space, const std::string &code) {
  return "gmd:RS_Identifier{gmd:codeSpace{gco:CharacterString=\"" + space + "\"} gmd:code{gco:CharacterString=\"" +
         code + "\"} gmd:version{gco:CharacterString=\"1\"}}";
}

TEST_F(IsoTest, EsriCodeOfAnExpressibleSystem) {
  Installed("32633");
  std::string esri = Esri();
  ASSERT_NE(esri, "");
  int16_t before = sNumErrors_AP(ap_);
  EXPECT_EQ(Iso(), "gmd:referenceSystemInfo{gmd:MD_ReferenceSystem{gmd:referenceSystemIdentifier{" +
                       Identifier("ESRI", esri) + "}}}");
  EXPECT_EQ(sNumErrors_AP(ap_), before);
}

// The own-schema text when the ESRI writer has no string (no method), or
// fails (no datum table): the failure leaves no error behind.
TEST_F(IsoTest, QuarlexCodeWhenTheWriterHasNoString) {
  Make(0);
  std::string encoded = Utf8(Encoded());
  ASSERT_NE(encoded.find("&lt;projection"), std::string::npos) << encoded;
  EXPECT_EQ(Iso(), "gmd:referenceSystemInfo{gmd:MD_ReferenceSystem{gmd:referenceSystemIdentifier{" +
                       Identifier("Quarlex", encoded) + "}}}");

  Make(11, {{0, 0.9996}, {1, 500000}, {2, 0}, {3, 0}, {4, 15}});  // no tables in reach
  char text[1040];
  int16_t before = sNumErrors_AP(ap_);
  ASSERT_EQ(sGetESRI_IPJ(ipj_, text, sizeof text), 1);
  sClearErrTo_AP(ap_, before);
  encoded = Utf8(Encoded());
  EXPECT_EQ(Iso(), "gmd:referenceSystemInfo{gmd:MD_ReferenceSystem{gmd:referenceSystemIdentifier{" +
                       Identifier("Quarlex", encoded) + "}}}");
  EXPECT_EQ(sNumErrors_AP(ap_), before);
}

// A ready-made string of the "esri_cs" table that reads back as the system
// but does not fit the writer's buffer: the own-schema text stands in.
TEST_F(IsoTest, QuarlexCodeWhenTheEsriStringDoesNotFit) {
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  Make(11, {{0, 0.9996}, {1, 500000}, {2, 0}, {3, 0}, {4, 15}});
  char built[1040] = {};
  ASSERT_EQ(sGetESRIIPJ(ipj_, built, sizeof built, 0), 0) << Message();
  std::string full = built;
  ASSERT_EQ(full.rfind("PROJCS[\"", 0), 0u) << full;
  full.insert(8, std::string(1100, 'x'));
  std::string quoted;
  for (char ch : full) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  WriteFile(Path("esri_cs.csv"), "ESRI_name,FULLSTRING\nTest_grid,\"" + quoted + "\"\n");
  ClearHandles_AP(ap_);
  std::u16string whole;
  ASSERT_EQ(sGetESRI_IPJ(ipj_, &whole), 0) << Message();
  ASSERT_EQ(Utf8(whole), full);  // the table's string is the writer's choice
  int16_t before = sNumErrors_AP(ap_);
  std::string encoded = Utf8(Encoded());
  EXPECT_EQ(Iso(), "gmd:referenceSystemInfo{gmd:MD_ReferenceSystem{gmd:referenceSystemIdentifier{" +
                       Identifier("Quarlex", encoded) + "}}}");
  EXPECT_EQ(sNumErrors_AP(ap_), before);
}

// When the own-schema text cannot be made either (a units name that XML
// cannot carry), the export fails and the new identifier stays empty.
TEST_F(IsoTest, FailedOwnSchemaTextLeavesAnEmptyIdentifier) {
  Make(0);
  IPJDEF d = Def();
  std::strcpy(d.Units.Name, "m\x01");
  SetDef_IPJ(ipj_, &d);
  std::u16string text;
  int16_t before = sNumErrors_AP(ap_);
  ASSERT_EQ(sExportZovXMLEncStr_IPJ(ipj_, text), 1);
  int16_t records = static_cast<int16_t>(sNumErrors_AP(ap_) - before);
  metadataEntity::CmetadataEntityDoc doc;
  xbind::Document document = doc.LoadMemory("<gmd:referenceSystemInfo xmlns:gmd='" + std::string(gmd::kNamespace) +
                                                "'/>", "iso.xml");
  gmd::CMD_ReferenceSystem_PropertyType info(xmlDocGetRootElement(document->Doc()));
  EXPECT_EQ(sExportISOXML_IPJ(ipj_, info), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), before + 2 * records);  // the text writer's own errors, nothing more
  EXPECT_EQ(Outline(info.GetNode()),
            "gmd:referenceSystemInfo{gmd:MD_ReferenceSystem{gmd:referenceSystemIdentifier{gmd:RS_Identifier=\"\"}}}");
}

// Run twice on an element with other children: one identifier, the last
// one, and the other children where they were.
TEST_F(IsoTest, RepeatedRunsKeepOneIdentifier) {
  Installed("32633");
  std::string esri = Esri();
  std::string outline = Iso(
      "<gmd:MD_ReferenceSystem><gmd:referenceSystemIdentifier><gmd:RS_Identifier><gmd:code/></gmd:RS_Identifier>"
      "<gmd:other>a</gmd:other></gmd:referenceSystemIdentifier><gmd:extra>b</gmd:extra></gmd:MD_ReferenceSystem>",
      2);
  EXPECT_EQ(outline, "gmd:referenceSystemInfo{gmd:MD_ReferenceSystem{gmd:referenceSystemIdentifier{gmd:other=\"a\" " +
                         Identifier("ESRI", esri) + "} gmd:extra=\"b\"}}");
}

// PROJ reads the ESRI code of the file as the system written.
TEST_F(IsoTest, EsriCodeReadByProj) {
  struct Case {
    const char *code;
    int methodCode;
  } cases[] = {{"32633", 9807}, {"31287", 9802}, {"2056", 9815}, {"27200", 9811}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    Installed(c.code);
    IPJDEF d = Def();
    std::string path = Path(std::string("iso") + c.code + ".xml");
    ASSERT_EQ(sExportISOXML_IPJ(ipj_, wsFromUTF8_GS(path.c_str())), 0) << Message();
    std::string outline = FileOutline(path);
    size_t at = outline.find("gmd:code{gco:CharacterString=\"");
    ASSERT_NE(at, std::string::npos) << outline;
    at += 30;
    std::string code = outline.substr(at, outline.find("\"}", at) - at);
    EXPECT_EQ(code, Esri());
    esri_oracle::System theirs;
    ASSERT_TRUE(esri_oracle::FromText(code, &theirs)) << code;
    EXPECT_EQ(theirs.methodCode, c.methodCode) << code;
    EXPECT_NEAR(theirs.a, d.Radius, 1e-6);
    EXPECT_NEAR(theirs.e, d.Eccentricity, 1e-12);
    EXPECT_NEAR(theirs.unitFactor, d.Units.Scale, 1e-12);
    // False easting and northing, whatever the method calls them.
    double fe = dGetParm_IPJ(ipj_, 1), fn = dGetParm_IPJ(ipj_, 2);
    bool eastFound = false, northFound = false;
    for (const auto &[parameter, value] : theirs.parameters) {
      bool east = parameter == 8806 || parameter == 8816 || parameter == 8826;
      bool north = parameter == 8807 || parameter == 8817 || parameter == 8827;
      eastFound = eastFound || (east && std::fabs(value - fe) < 1e-6);
      northFound = northFound || (north && std::fabs(value - fn) < 1e-6);
    }
    EXPECT_TRUE(eastFound && northFound) << code;
  }
}

// The file form: root "referenceSystemInfo" in the gmd namespace, the
// identifier's children in the written order for lxml, codeSpace, code and
// version for owslib's ISO reader, the ESRI code for GDAL.
TEST_F(IsoTest, FileFormReadByLxmlOwslibAndGdal) {
  Installed("32633");
  IPJDEF d = Def();
  const double want[7] = {0, dGetParm_IPJ(ipj_, 4), dGetParm_IPJ(ipj_, 0), dGetParm_IPJ(ipj_, 1),
                          dGetParm_IPJ(ipj_, 2), d.Radius, d.Units.Scale};
  std::string esri = Esri();
  std::string path = Path("iso.xml");
  ASSERT_EQ(sExportISOXML_IPJ(ipj_, wsFromUTF8_GS(path.c_str())), 0) << Message();
  EXPECT_TRUE(Lint(path));
  Make(0);
  std::string quarlex = Path("quarlex.xml");
  ASSERT_EQ(sExportISOXML_IPJ(ipj_, wsFromUTF8_GS(quarlex.c_str())), 0) << Message();
  EXPECT_TRUE(Lint(quarlex));

  std::vector<std::string> lines = Python(
      "import sys\n"
      "from lxml import etree\n"
      "from owslib.iso import MD_ReferenceSystem, namespaces\n"
      "import subprocess\n"
      "from osgeo import osr\n"
      "for path in open(sys.argv[1]).read().split():\n"
      "    root = etree.parse(path).getroot()\n"
      "    print(root.tag)\n"
      "    print(' '.join(etree.QName(e).localname for e in root.iter(etree.Element)))\n"
      "    print(' '.join(sorted({etree.QName(e).namespace for e in root.iter(etree.Element)})))\n"
      "    system = MD_ReferenceSystem(root.find('{http://www.isotc211.org/2005/gmd}MD_ReferenceSystem'))\n"
      "    print(system.codeSpace, system.version, len(system.code))\n"
      "    print(system.code.encode('unicode_escape').decode('ascii'))\n"
      "    if system.codeSpace == 'ESRI':\n"
      "        srs = osr.SpatialReference()\n"
      "        print(srs.ImportFromESRI([system.code]), srs.GetProjParm('central_meridian'),\n"
      "              srs.GetProjParm('scale_factor'), srs.GetProjParm('false_easting'),\n"
      "              srs.GetProjParm('false_northing'), repr(srs.GetSemiMajor()), srs.GetLinearUnits())\n"
      "        proj = lambda text: subprocess.run(['projinfo', '-q', '-o', 'PROJ', text], capture_output=True,\n"
      "                                           text=True).stdout.strip()\n"
      "        print(proj(system.code) + '|' + proj('EPSG:32633'))\n",
      {path, quarlex});
  ASSERT_EQ(lines.size(), 12u);
  const std::string tags =
      "referenceSystemInfo MD_ReferenceSystem referenceSystemIdentifier RS_Identifier codeSpace CharacterString "
      "code CharacterString version CharacterString";
  const std::string spaces = "http://www.isotc211.org/2005/gco http://www.isotc211.org/2005/gmd";
  for (int first : {0, 7}) {
    EXPECT_EQ(lines[first + 0], "{http://www.isotc211.org/2005/gmd}referenceSystemInfo");
    EXPECT_EQ(lines[first + 1], tags);
    EXPECT_EQ(lines[first + 2], spaces);
  }
  EXPECT_EQ(lines[3], "ESRI 1 " + std::to_string(esri.size()));
  EXPECT_EQ(lines[4], esri);
  // projinfo makes of the code what it makes of the system's EPSG code.
  size_t bar = lines[6].find('|');
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(lines[6].substr(0, bar), lines[6].substr(bar + 1));
  EXPECT_NE(lines[6].find("+proj=utm +zone=33"), std::string::npos) << lines[6];
  EXPECT_EQ(lines[10].substr(0, 10), "Quarlex 1 ");
  // The text with its entities and its carriage returns, as written.
  EXPECT_NE(lines[11].find("&lt;projection"), std::string::npos) << lines[11];
  EXPECT_NE(lines[11].find("\\r\\n"), std::string::npos) << lines[11];
  // GDAL's reading of the ESRI code: status, central meridian, scale,
  // false easting and northing, semi-major axis, metres per unit.
  std::vector<double> got;
  std::string number;
  for (char ch : lines[5] + " ") {
    if (ch != ' ') {
      number += ch;
    } else if (!number.empty()) {
      got.push_back(std::stod(number));
      number.clear();
    }
  }
  ASSERT_EQ(got.size(), 7u) << lines[5];
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * std::fmax(1, std::fabs(want[i]))) << lines[5];
}

TEST_F(IsoTest, FailedSaveWritesNothing) {
  Installed("32633");
  int16_t before = sNumErrors_AP(ap_);
  EXPECT_EQ(sExportISOXML_IPJ(ipj_, wsFromUTF8_GS(Path("none/iso.xml").c_str())), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), before + 1);
  EXPECT_EQ(LastError(), 14000);
  EXPECT_EQ(LastFunction(), "sExportISOXML_IPJ");
  EXPECT_EQ(LastParm("%1"), "writing XML");
}

}  // namespace

// ---------------------------------------------------------------- golden files
using GoldenTest = MetadataXmlTest;

// The files' bytes against files written by hand.
TEST_F(GoldenTest, FilesMatchTheHandWrittenOnes) {
  struct Case {
    const char *golden;
    int16_t (*write)(IPJ *, const std::u16string &);
    int32_t type;  // -1: UTM zone 33N of the installation's tables
    std::vector<std::pair<int32_t, double>> parameters;
  } cases[] = {
      {"fgdc_local.xml", sExportFGDCXML_IPJ, 0, {}},
      {"fgdc_tm.xml", sExportFGDCXML_IPJ, 11, {{0, 0.9996}, {1, 500000}, {2, 0}, {3, 0}, {4, -117}}},
      {"iso_esri.xml", sExportISOXML_IPJ, -1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.golden);
    if (c.type < 0)
      Installed("32633");
    else
      Make(c.type, c.parameters);
    std::string path = Path(c.golden);
    ASSERT_EQ(c.write(ipj_, wsFromUTF8_GS(path.c_str())), 0) << Message();
    EXPECT_EQ(ReadFile(path), ReadFile(std::string(ZOV_FIXTURE_DIR) + "/ipj/" + c.golden));
  }
}

// ---------------------------------------------------------------- handles
using MetadataXmlDeathTest = MetadataXmlTest;

// A null handle or one of another type ends the process in every form.
TEST_F(MetadataXmlDeathTest, NullOrMistaggedHandlesAreFatal) {
  uint32_t other[64] = {0x504A2020};  // a transform's tag
  IPJ *wrong = reinterpret_cast<IPJ *>(other);
  const std::u16string file = wsFromUTF8_GS(Path("x.xml").c_str());
  for (IPJ *handle : {static_cast<IPJ *>(nullptr), wrong}) {
    EXPECT_EXIT(sExportISOXML_IPJ(handle, file), testing::ExitedWithCode(1), "Assertion Failed");
    EXPECT_EXIT(sExportFGDCXML_IPJ(handle, file), testing::ExitedWithCode(1), "Assertion Failed");
    EXPECT_EXIT(
        {
          fgdc::CsprefType spref;
          sExportFGDCXML_IPJ(handle, spref);
        },
        testing::ExitedWithCode(1), "Assertion Failed");
    EXPECT_EXIT(
        {
          gmd::CMD_ReferenceSystem_PropertyType info;
          sExportISOXML_IPJ(handle, info);
        },
        testing::ExitedWithCode(1), "Assertion Failed");
  }
  EXPECT_FALSE(Exists(Path("x.xml")));
}

// ---------------------------------------------------------------- class face
// The XML slots of the coordinate-system object take UTF-8 file names and
// write what the handle functions write; failures are theirs.
using ClassXmlTest = MetadataXmlTest;

TEST_F(ClassXmlTest, SlotsWriteWhatTheHandleFunctionsWrite) {
  Installed("32633");
  IIPJ *object = IIPJ::ipCreate(ipj_, 0);
  ASSERT_NE(object, nullptr);
  struct Slot {
    const char *name;
    int16_t (IIPJ::*slot)(const char *);
    int16_t (*function)(IPJ *, const std::u16string &);
  } slots[] = {
      {"zov", &IIPJ::sExportZovXML, sExportZovXML_IPJ},
      {"fgdc", &IIPJ::sExportFGDCXML, sExportFGDCXML_IPJ},
      {"iso", &IIPJ::sExportISOXML, sExportISOXML_IPJ},
  };
  for (const Slot &s : slots) {
    SCOPED_TRACE(s.name);
    // A name beyond ASCII reaches the file system as it was given.
    std::string ours = Path(std::string(s.name) + "_\xC3\xA9t\xC3\xA9.xml");
    std::string direct = Path(std::string(s.name) + "_direct.xml");
    ASSERT_EQ((object->*s.slot)(ours.c_str()), 0) << Message();
    ASSERT_EQ(s.function(ipj_, wsFromUTF8_GS(direct.c_str())), 0) << Message();
    EXPECT_EQ(ReadFile(ours), ReadFile(direct));
    EXPECT_FALSE(ReadFile(ours).empty());
  }
  // The own-schema file read back through the slot gives the same system.
  IPJ *back = hCreat_IPJ(ap_);
  IIPJ *reader = IIPJ::ipCreate(back, 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->sImportZovXML(Path("zov_\xC3\xA9t\xC3\xA9.xml").c_str()), 0) << Message();
  EXPECT_TRUE(fCompare_IPJ(back, ipj_, 0));
  reader->Destroy();
  Destr_IPJ(back);
  object->Destroy();
}

TEST_F(ClassXmlTest, FailuresAreTheHandleFunctions) {
  Make(11, {{3, 95}});
  IIPJ *object = IIPJ::ipCreate(ipj_, 0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->sExportFGDCXML(Path("refused.xml").c_str()), 1);
  ExpectXmlError("sExportFGDCXML_IPJ", "Saving FGDC IPJ XML", "Validation error");
  EXPECT_FALSE(Exists(Path("refused.xml")));
  EXPECT_EQ(object->sExportISOXML(Path("none/iso.xml").c_str()), 1);
  EXPECT_EQ(LastFunction(), "sExportISOXML_IPJ");
  EXPECT_EQ(LastParm("%1"), "writing XML");
  EXPECT_EQ(object->sExportZovXML(Path("none/zov.xml").c_str()), 1);
  EXPECT_EQ(LastFunction(), "sExportZovXML_IPJ");
  EXPECT_EQ(object->sImportZovXML(Path("missing.xml").c_str()), 1);
  EXPECT_EQ(LastFunction(), "sImportZovXML_IPJ");
  EXPECT_EQ(LastParm("%1"), "Loading Projection XML");
  object->Destroy();
}
