// The coordinate system as the horizontal coordinate system of an FGDC
// spatial reference: local, geographic, or planar with its map projection.
#include <cmath>
#include <string>
#include <vector>

#include <schemas/fgdc/fgdc.h>
#include <schemas/zov/zovmeta.h>

#include "ap/ap.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "ipj/ipj_isofgdc.h"
#include "ipj/ipj_local.h"
#include "schemas/xbind_report.h"
#include "trace.h"

namespace fgdc = fgdc_std_001_1998_ann;

namespace {

constexpr const char *kFunction = "sExportFGDCXML_IPJ";
constexpr int32_t kNameBytes = 1040;

// Codes of the projection methods that have an FGDC projection element.
enum Method : int32_t {
  kLambert1SP = 2, kLambert2SP = 3, kLambertBelgium = 4, kAlbers = 5, kEquidistantConic = 6,
  kPolyconic = 7, kMercator = 8, kMercator2SP = 9, kTransverseMercator = 11,
  kTransverseMercatorSouth = 12, kTransverseMercatorSpherical = 13, kPolarStereographic = 14,
  kObliqueStereographic = 15, kObliqueMercator = 21, kLambertAzimuthal = 22, kRobinson = 23,
  kObliqueStereographicEpsg = 24
};

// A name of the system as a reader of the document should see it: names
// that the tables do not hold carry a leading "*" in the system, which no
// writer passes on.
std::u16string Name(IPJ *ipj, int32_t kind, bool keepMark = false) {
  std::vector<char> text(kNameBytes, '\0');
  GetName_IPJ(ipj, kind, text.data(), kNameBytes);
  const char *name = text.data();
  if (*name == '*' && !keepMark) ++name;
  return wsFromUTF8_GS(name);
}

// The parts of a text between the delimiter, an empty part for each
// repeated delimiter.
std::vector<std::u16string> Split(const std::u16string &text, char16_t delimiter) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(delimiter, start);
    parts.push_back(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Appends the value of a canonical parameter through the element's adder
// when the system has it.
template <class Element, class Value>
void Parameter(IPJ *ipj, Element &element, void (Element::*add)(Value), int32_t index) {
  double value = dGetParm_IPJ(ipj, index);
  if (value != kDummy_IPJ) (element.*add)(Value(value));
}

// The six children of the conic projection elements.
template <class Element>
void Conic(IPJ *ipj, Element &e) {
  Parameter(ipj, e, &Element::AddFeast, ipj_parm::FALSE_EAST);
  Parameter(ipj, e, &Element::AddFnorth, ipj_parm::FALSE_NORTH);
  Parameter(ipj, e, &Element::AddLatprjo, ipj_parm::LAT_ORIGIN);
  Parameter(ipj, e, &Element::AddLongcm, ipj_parm::LON_ORIGIN);
  Parameter(ipj, e, &Element::AddStdparll, ipj_parm::PARALLEL1);
  Parameter(ipj, e, &Element::AddStdparll, ipj_parm::PARALLEL2);
}

template <class Element>
void Offsets(IPJ *ipj, Element &e) {
  Parameter(ipj, e, &Element::AddFeast, ipj_parm::FALSE_EAST);
  Parameter(ipj, e, &Element::AddFnorth, ipj_parm::FALSE_NORTH);
}

// Adds the projection element of the method, appended before it is filled
// so that what was written stays when a value is refused.
template <class Element>
Element Appended(fgdc::CmapprojType &mapproj, Element (fgdc::CmapprojType::*make)() const,
                 void (fgdc::CmapprojType::*add)(Element &)) {
  Element element = (mapproj.*make)();
  (mapproj.*add)(element);
  return element;
}

void Projection(IPJ *ipj, int32_t method, fgdc::CmapprojType &m) {
  using M = fgdc::CmapprojType;
  switch (method) {
  case kLambert1SP:
  case kLambert2SP:
  case kLambertBelgium: {
    auto e = Appended(m, &M::NewLambertc, &M::AddLambertc);
    Conic(ipj, e);
    break;
  }
  case kAlbers: {
    auto e = Appended(m, &M::NewAlbers, &M::AddAlbers);
    Conic(ipj, e);
    break;
  }
  case kEquidistantConic: {
    auto e = Appended(m, &M::NewEquicon, &M::AddEquicon);
    Conic(ipj, e);
    break;
  }
  case kPolyconic: {
    auto e = Appended(m, &M::NewPolycon, &M::AddPolycon);
    Offsets(ipj, e);
    Parameter(ipj, e, &fgdc::CpolyconType::AddLatprjo, ipj_parm::LAT_ORIGIN);
    Parameter(ipj, e, &fgdc::CpolyconType::AddLongcm, ipj_parm::LON_ORIGIN);
    break;
  }
  case kMercator:
  case kMercator2SP: {
    auto e = Appended(m, &M::NewMercator, &M::AddMercator);
    using E = fgdc::CmercatorType;
    Offsets(ipj, e);
    Parameter(ipj, e, &E::AddLongcm, ipj_parm::LON_ORIGIN);
    Parameter(ipj, e, &E::AddSfequat, ipj_parm::SCALE);
    Parameter(ipj, e, &E::AddStdparll, ipj_parm::PARALLEL1);
    Parameter(ipj, e, &E::AddStdparll, ipj_parm::PARALLEL2);
    break;
  }
  case kTransverseMercator:
  case kTransverseMercatorSouth:
  case kTransverseMercatorSpherical: {
    auto e = Appended(m, &M::NewTransmer, &M::AddTransmer);
    using E = fgdc::CtransmerType;
    Offsets(ipj, e);
    Parameter(ipj, e, &E::AddLatprjo, ipj_parm::LAT_ORIGIN);
    Parameter(ipj, e, &E::AddLongcm, ipj_parm::LON_ORIGIN);
    Parameter(ipj, e, &E::AddSfctrmer, ipj_parm::SCALE);
    break;
  }
  case kPolarStereographic: {
    auto e = Appended(m, &M::NewPolarst, &M::AddPolarst);
    using E = fgdc::CpolarstType;
    Offsets(ipj, e);
    Parameter(ipj, e, &E::AddSfprjorg, ipj_parm::SCALE);
    Parameter(ipj, e, &E::AddStdparll, ipj_parm::PARALLEL1);
    Parameter(ipj, e, &E::AddStdparll, ipj_parm::PARALLEL2);
    break;
  }
  case kObliqueStereographic:
  case kObliqueStereographicEpsg: {
    auto e = Appended(m, &M::NewStereo, &M::AddStereo);
    Offsets(ipj, e);
    break;
  }
  case kObliqueMercator: {
    auto e = Appended(m, &M::NewObqmerc, &M::AddObqmerc);
    using E = fgdc::CobqmercType;
    Offsets(ipj, e);
    Parameter(ipj, e, &E::AddLatprjo, ipj_parm::LAT_ORIGIN);
    Parameter(ipj, e, &E::AddSfctrlin, ipj_parm::SCALE);
    // The two points and the azimuth elements stand even when empty.
    fgdc::CobqlptType points = e.NewObqlpt();
    e.AddObqlpt(points);
    Parameter(ipj, points, &fgdc::CobqlptType::AddObqllat, ipj_parm::POINT1_LAT);
    Parameter(ipj, points, &fgdc::CobqlptType::AddObqllong, ipj_parm::POINT1_LON);
    Parameter(ipj, points, &fgdc::CobqlptType::AddObqllat, ipj_parm::POINT2_LAT);
    Parameter(ipj, points, &fgdc::CobqlptType::AddObqllong, ipj_parm::POINT2_LON);
    fgdc::CobqlazimType azimuth = e.NewObqlazim();
    e.AddObqlazim(azimuth);
    Parameter(ipj, azimuth, &fgdc::CobqlazimType::AddAzimangl, ipj_parm::AZIMUTH);
    break;
  }
  case kLambertAzimuthal: {
    auto e = Appended(m, &M::NewLamberta, &M::AddLamberta);
    Offsets(ipj, e);
    break;
  }
  case kRobinson: {
    auto e = Appended(m, &M::NewRobinson, &M::AddRobinson);
    Offsets(ipj, e);
    break;
  }
  default:
    // Cassini-Soldner, the New Zealand grid, the Hotine, Laborde and Swiss
    // methods: the standard has no element for them; the name stands alone.
    break;
  }
}

// The semi-axis text as the name operation printed it and the denominator
// of flattening from the eccentricity; both empty unless the ellipsoid
// numbers give at least two parts.
void Ellipsoid(IPJ *ipj, std::u16string *semiaxis, std::u16string *denflat) {
  std::vector<std::u16string> parts = Split(Name(ipj, 12, true), u',');
  if (parts.size() < 2) return;
  *semiaxis = parts[0];
  double e = dWideToDouble_GS(parts[1]);
  double rest = 1.0 - e * e;
  if (!(rest > 0.0)) return;
  double f = 1.0 - std::sqrt(rest);
  if (f != 0.0) *denflat = wsFromDouble_GS(1.0 / f);
}

int16_t Fill(IPJ *ipj, fgdc::CsprefType &spref) {
  int32_t kind = eSourceType_IPJ(ipj);
  int32_t method = eProjType_IPJ(ipj);
  fgdc::ChorizsysType horizsys = spref.NewHorizsys();
  spref.AddHorizsys(horizsys);
  if (kind != 1 && kind != 2) {
    fgdc::ClocalType local = horizsys.NewLocal();
    horizsys.AddLocal(local);
    local.AddLocaldes(fgdc::ClocaldesType(u""));
    local.AddLocalgeo(fgdc::ClocalgeoType(xbind::SchemaString(u"")));
    return 0;
  }
  std::u16string datum = Name(ipj, 3), ellipsoid = Name(ipj, 4);
  std::u16string semiaxis, denflat;
  Ellipsoid(ipj, &semiaxis, &denflat);
  fgdc::CgeodeticType geodetic = horizsys.NewGeodetic();
  horizsys.AddGeodetic(geodetic);
  geodetic.AddHorizdn(fgdc::ChorizdnType(datum));
  geodetic.AddEllips(fgdc::CellipsType(ellipsoid));
  geodetic.AddSemiaxis(fgdc::CsemiaxisType(semiaxis));
  geodetic.AddDenflat(fgdc::CdenflatType(denflat));
  if (kind == 2) {
    fgdc::CgeographType geograph = horizsys.NewGeograph();
    horizsys.AddGeograph(geograph);
    geograph.AddGeogunit(fgdc::CgeogunitType(u"Decimal degrees"));
    return 0;
  }
  std::u16string units = Name(ipj, 7), methodName = Name(ipj, 2);
  fgdc::CplanarType planar = horizsys.NewPlanar();
  horizsys.AddPlanar(planar);
  fgdc::CplanciType planci = planar.NewPlanci();
  planar.AddPlanci(planci);
  planci.AddPlance(fgdc::CplanceType(u"coordinate pair"));
  planci.AddPlandu(fgdc::CplanduType(units));
  if (methodName.empty()) return 0;
  fgdc::CmapprojType mapproj = planar.NewMapproj();
  planar.AddMapproj(mapproj);
  mapproj.AddMapprojn(fgdc::CmapprojnType(methodName));
  Projection(ipj, method, mapproj);
  return 0;
}

}  // namespace

int16_t sExportFGDCXML_IPJ(IPJ *ipj, fgdc::CsprefType &element) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  return CatchXml(hGethAP_IPJ(ipj), kFunction, "Saving FGDC IPJ XML", [&]() { return Fill(ipj, element); });
}

int16_t sExportFGDCXML_IPJ(IPJ *ipj, const std::u16string &file) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  AP *ap = hGethAP_IPJ(ipj);
  zovmeta::CzovmetaDoc doc;
  fgdc::CsprefType root;
  int16_t status = CatchXml(ap, kFunction, "writing XML", [&]() -> int16_t {
    doc.SetRootElementName(u"", u"spref");
    return sExportFGDCXML_IPJ(ipj, root);
  });
  if (status != 0) return status;
  return CatchXml(ap, kFunction, "writing XML", [&]() -> int16_t {
    doc.Save(sFromWide_GS(file), root, true);
    return 0;
  });
}
