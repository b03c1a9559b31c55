// Coordinate systems to the own "zov" XML schema: into an element, into a
// file of its own and into the file's text with its XML characters escaped.
#include <cstring>
#include <stdexcept>
#include <string>

// The name tables are generated into the build tree.
#include <ipj/ipj_3d_rotate_enum.h>
#include <ipj/ipj_cs_enum.h>
#include <ipj/ipj_order_enum.h>
#include <ipj/ipj_orient_type_enum.h>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_convert.h"
#include "ipj/ipj_local.h"
#include "ipj/ipj_xml.h"
#include "ipj/xmlipj_local.h"
#include "ltb/ltb.h"
#include "mp/mp.h"
#include "port/port_utf16.h"
#include "schemas/xbind_report.h"
#include "sys/sys.h"
#include "trace.h"
#include "wa/wa.h"
#include "warp/warp.h"
#include "warp/xmlwarp.h"

namespace zov = zovmeta::zov;

namespace {

constexpr double kDummy = kDummy_IPJ;
constexpr int32_t kNameSize = 1040;

// A name of the system as UTF-16.  Names are UTF-8; one that is not (text
// of a code page that was never converted) cannot be written as the name
// it is, and its datum or system would not read back as the same: the
// write fails.
std::u16string Wide(const char *text) {
  std::u16string out;
  if (!port::Utf8ToUtf16(text, &out)) throw std::invalid_argument("Text is not UTF-8");
  return out;
}

// The description of a datum transform: the "Area_of_use" of its row in
// the "datumtrf" table, else its name.  The lookup never fails the write:
// the records of a failed lookup are taken off the error stack again.
std::string DatumTransformDescription(IPJ *ipj) {
  const char *name = ipj->def.DatumTrf;
  int16_t errors = sNumErrors_AP(ipj->ap);
  std::string description;
  if (LTB *table = hCreatShared_LTB(ipj->ap, "datumtrf", 0, 1, 0, name)) {
    int32_t field = lFindField_LTB(table, "Area_of_use");
    if (field >= 0) {
      char text[kNameSize] = "";
      sGetString_LTB(table, 0, field, text, sizeof text);
      description = text;
    }
    Destr_LTB(table);
  } else {
    sClearErrTo_AP(ipj->ap, errors);
  }
  return description.empty() ? std::string(name) : description;
}

// Values are written in the text that reads back as the same double, so
// that the system read back is the system written; an infinity or NaN has
// none and makes the write fail ("Not a finite number").
xbind::SchemaDouble Exact(double value) { return xbind::SchemaDouble::Exact(value); }

int32_t OrientationWord(double value) { return value == kDummy ? 0 : lDoubletoLong_GS(value); }

void WriteOrientation(IPJ *ipj, zov::CProjection_Type &element) {
  const IPJ_ORIENTATION &o = ipj->orientation;
  Assert_SYS(o.type >= IPJ_ORIENT_DEFAULT && o.type <= IPJ_ORIENT_SECTION_NORMAL);
  zov::COrientation_Type orientation = element.NewOrientation();
  element.AddOrientation(orientation);
  zov::CPoint3d_Type origin = MakePoint3dXML(o.xo, o.yo, o.zo);
  orientation.AddOrigin(origin);
  zov::COrientationParameters_Type parameters = orientation.NewOrientation_parameter();
  orientation.AddOrientation_parameter(parameters);
  orientation.AddType(zov::COrientation_Enumeration(strIpjOrientTypeName(o.type)));
  const double *p = o.parameters;
  switch (o.type) {
    case IPJ_ORIENT_PLAN: {
      zov::COrientationPlan_Type plan = parameters.NewPlan();
      parameters.AddPlan(plan);
      plan.AddRotation_angle(Exact(p[0]));
      break;
    }
    case IPJ_ORIENT_SECTION:
    case IPJ_ORIENT_SECTION_NORMAL: {
      zov::COrientationSection_Type section = parameters.NewSection();
      parameters.AddSection(section);
      section.AddAzimuth(Exact(p[0]));
      section.AddSwing(Exact(p[1]));
      break;
    }
    case IPJ_ORIENT_3D: {
      const int32_t flags = OrientationWord(p[6]);
      const int32_t order = OrientationWord(p[7]);
      zov::COrientation3d_Type view = parameters.NewOrient3d();
      parameters.AddOrient3d(view);
      view.AddType(zov::CRotation_Enumeration(strIpj3dRotateName(order)));
      view.AddInvert_angles(xbind::SchemaBoolean((flags & kOrient3DInvertAngles_IPJ) != 0));
      view.AddOrder_rotations(xbind::SchemaBoolean((flags & kOrient3DOrderRotations_IPJ) != 0));
      view.AddInvert_z(xbind::SchemaBoolean((flags & kOrient3DInvertZ_IPJ) != 0));
      zov::CPoint3d_Type rotation = MakePoint3dXML(p[0], p[1], p[2]);
      view.AddRotation(rotation);
      zov::CPoint3d_Type scale = MakePoint3dXML(p[3], p[4], p[5]);
      view.AddScale(scale);
      break;
    }
    default: break;  // DEPTH_SECTION: the origin alone
  }
}

int16_t WriteProjection(IPJ *ipj, zov::CProjection_Type &element) {
  const IPJDEF &def = ipj->def;
  element.AddType(zov::CProjection_Enumeration(strIpjCsName(def.ProjType)));
  if (def.Name[0]) element.AddName(Wide(def.Name));
  if (def.Proj[0]) element.AddProjection(Wide(def.Proj));
  if (def.Ellipsoid[0]) element.AddEllipsoid(Wide(def.Ellipsoid));
  if (def.Datum[0]) element.AddDatum(Wide(def.Datum));
  if (def.DatumTrf[0]) {
    element.AddDatumtrf(Wide(def.DatumTrf));
    element.AddDatumtrf_description(Wide(DatumTransformDescription(ipj).c_str()));
  }
  if (def.Order != IPJ_ORDER_XY) element.AddOrder(zov::COrder_Enumeration(strIpjOrderName(def.Order)));
  if (def.Radius != kDummy) element.AddRadius(Exact(def.Radius));
  if (def.PrimeMeridian != 0.0) element.AddPrime_meridian(Exact(def.PrimeMeridian));
  if (def.Eccentricity != kDummy) element.AddEccentricity(Exact(def.Eccentricity));
  if (def.ScaleAdjust != 1.0 && def.ScaleAdjust != 0.0) element.AddScale_adjust(Exact(def.ScaleAdjust));
  if (def.Dx != kDummy && (def.Dx != 0.0 || def.Dy != 0.0 || def.Dz != 0.0)) {
    zov::CPoint3d_Type shift = MakePoint3dXML(def.Dx, def.Dy, def.Dz);
    element.AddShift(shift);
  }
  if (def.Rx != 0.0 || def.Ry != 0.0 || def.Rz != 0.0) {
    zov::CPoint3d_Type rotation = MakePoint3dXML(def.Rx, def.Ry, def.Rz);
    element.AddRotation(rotation);
  }
  zov::CProjectionParameters_Type parameters = element.NewParameters();
  element.AddParameters(parameters);
  bool any = false;
  for (int32_t index = 0; index < kCanonicalParms_IPJ; ++index) {
    double value = dGetParm_IPJ(ipj, index);
    if (value == kDummy) continue;
    (parameters.*xmlipj::kParameterAttributes[index].add)(Exact(value));
    any = true;
  }
  if (!any) element.RemoveParameters();
  if (def.Units.Name[0] && def.Units.Scale != kDummy) {
    zov::CUnits_Type units = element.NewUnits();
    element.AddUnits(units);
    units.AddName(Wide(def.Units.Name));
    units.AddUnit_scale(Exact(def.Units.Scale));
  }
  if (ipj->orientation.type != IPJ_ORIENT_DEFAULT) WriteOrientation(ipj, element);
  if (ipj->forward) {
    zov::CWarp_Type warp = element.NewWarp();
    element.AddWarp(warp);
    if (sExportZovXML_WARP(ipj->forward, ipj->reverse, warp) != 0) return 1;
  }
  return 0;
}

std::string Narrow(const std::u16string &file) {
  std::string path;
  port::Utf16ToUtf8(file, &path);
  return path;
}

// The bytes of a file, or false.
bool ReadBytes(AP *ap, const char *name, std::string &bytes) {
  const int64_t size = xFileSize_SYS(name);
  if (size < 0 || size > INT32_MAX) return false;
  bytes.assign(static_cast<size_t>(size), '\0');
  IBF *file = IBF::ipCreateFile(ap, name, kReadOnly_BF);
  if (!file) return false;
  bool ok = size == 0 || file->lRead(bytes.data(), static_cast<int32_t>(size)) == static_cast<int32_t>(size);
  file->Destroy();
  return ok;
}

// Copies the XML file line by line into a UTF-16 file, escaping the XML
// characters and ending every line with CR LF; 1 on failure.  The file is
// UTF-8 without signature, so it is split into lines here: the text
// reader would take such a file for the ANSI code page and garble every
// character outside ASCII.
int16_t EscapeLines(AP *ap, const char *from, const char *to) {
  std::string text;
  if (!ReadBytes(ap, from, text)) return 1;
  WA *writer = hCreat_WA(ap, to, 0, 4);
  if (!writer) return 1;
  int16_t status = 0;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    size_t last = end;
    while (last > begin && text[last - 1] == '\r') --last;
    std::string line = text.substr(begin, last - begin);
    // The text writer takes terminated texts: a line ends at a zero byte.
    PutXMLSafeString_WA(writer, line.c_str());
    if (Putlf_WA(writer) != 0) {
      status = 1;
      break;
    }
    begin = end + 1;
  }
  if (sFlush_WA(writer) != 0) status = 1;
  Destr_WA(writer);
  return status;
}

// The whole file as a UTF-16 string (an odd last byte is dropped).
int16_t ReadUtf16(AP *ap, const char *name, std::u16string &text) {
  const int64_t size = xFileSize_SYS(name);
  if (size <= 0) return size < 0 ? 1 : 0;
  if (size > INT32_MAX - 2) return 1;
  MP *pool = hGethMP_AP(ap);
  auto *buffer = static_cast<char *>(
      IAlloc_MP(pool, static_cast<int32_t>(size) + 2, "sExportZovXMLEncStr_IPJ", __FILE__, __LINE__, 0));
  if (!buffer) return 1;
  std::memset(buffer, 0, static_cast<size_t>(size) + 2);
  int16_t status = 1;
  if (IBF *file = IBF::ipCreateFile(ap, name, kReadOnly_BF)) {
    if (file->lRead(buffer, static_cast<int32_t>(size)) == static_cast<int32_t>(size)) {
      const size_t units = static_cast<size_t>(size) / 2;
      text.resize(units);
      for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(buffer[2 * i]) |
                                        static_cast<uint8_t>(buffer[2 * i + 1]) << 8);
      // The text ends at its first terminator, as a null-terminated string.
      text.resize(std::char_traits<char16_t>::length(text.c_str()));
      status = 0;
    }
    file->Destroy();
  }
  Free_MP(pool, buffer);
  return status;
}

}  // namespace

int16_t sExportZovXML_IPJ(IPJ *ipj, zov::CProjection_Type &element) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  return CatchXml(ipj->ap, "sExportZovXML_IPJ", "Saving IPJ XML", [&] { return WriteProjection(ipj, element); });
}

int16_t sExportZovXML_IPJ(IPJ *ipj, const std::u16string &file) {
  TRACE_FRAME();
  Assert_SYS(ipj != nullptr);
  AssertIPJ(ipj);
  zovmeta::CzovmetaDoc document;
  zov::CProjection_Type root;
  int16_t status = CatchXml(ipj->ap, "sExportZovXML_IPJ", "writing XML", [&] {
    document.SetRootElementName(u"", u"projection");
    return sExportZovXML_IPJ(ipj, root);
  });
  if (status != 0) return status;
  return CatchXml(ipj->ap, "sExportZovXML_IPJ", "writing XML", [&]() -> int16_t {
    document.Save(Narrow(file), root, true);
    return 0;
  });
}

int16_t sExportZovXMLEncStr_IPJ(IPJ *ipj, std::u16string &text) {
  TRACE_FRAME();
  Assert_SYS(ipj != nullptr);
  text.clear();
  char first[kNameSize], second[kNameSize];
  if (sMakeTempName_SYS(first, sizeof first, "xml1") != 0) return 1;
  if (sMakeTempName_SYS(second, sizeof second, "xml2") != 0) {
    RemoveFile_SYS(first);
    return 1;
  }
  int16_t status = sExportZovXML_IPJ(ipj, Wide(first));
  if (status == 0) status = EscapeLines(ipj->ap, first, second);
  if (status == 0) status = ReadUtf16(ipj->ap, second, text);
  if (status != 0) text.clear();
  RemoveFile_SYS(first);
  RemoveFile_SYS(second);
  return status;
}
