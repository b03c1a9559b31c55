// Coordinate systems from the own "zov" XML schema.
#include <cstring>
#include <memory>
#include <string>

// The name tables are generated into the build tree.
#include <ipj/ipj_3d_rotate_enum.h>
#include <ipj/ipj_cs_enum.h>
#include <ipj/ipj_order_enum.h>
#include <ipj/ipj_orient_type_enum.h>

#include "ipj/ipj_local.h"
#include "ipj/ipj_xml.h"
#include "ipj/xmlipj_local.h"
#include "port/port_utf16.h"
#include "schemas/xbind_report.h"
#include "trace.h"
#include "warp/warp.h"
#include "warp/xmlwarp.h"

namespace zov = zovmeta::zov;

namespace xmlipj {

// Each row holds the presence test, getter and adder of one schema attribute. ReadProjection uses
// the row index as the canonical parameter index and looks up its slot in MethodRow_IPJ, so the
// rows must stay in canonical order.
const ParameterAttribute kParameterAttributes[13] = {
    {&zov::CProjectionParameters_Type::HasScale, &zov::CProjectionParameters_Type::GetScale,
     &zov::CProjectionParameters_Type::AddScale},
    {&zov::CProjectionParameters_Type::HasFalse_east, &zov::CProjectionParameters_Type::GetFalse_east,
     &zov::CProjectionParameters_Type::AddFalse_east},
    {&zov::CProjectionParameters_Type::HasFalse_north, &zov::CProjectionParameters_Type::GetFalse_north,
     &zov::CProjectionParameters_Type::AddFalse_north},
    {&zov::CProjectionParameters_Type::HasLat_origin, &zov::CProjectionParameters_Type::GetLat_origin,
     &zov::CProjectionParameters_Type::AddLat_origin},
    {&zov::CProjectionParameters_Type::HasLon_origin, &zov::CProjectionParameters_Type::GetLon_origin,
     &zov::CProjectionParameters_Type::AddLon_origin},
    {&zov::CProjectionParameters_Type::HasParallel1, &zov::CProjectionParameters_Type::GetParallel1,
     &zov::CProjectionParameters_Type::AddParallel1},
    {&zov::CProjectionParameters_Type::HasParallel2, &zov::CProjectionParameters_Type::GetParallel2,
     &zov::CProjectionParameters_Type::AddParallel2},
    {&zov::CProjectionParameters_Type::HasAzimuth, &zov::CProjectionParameters_Type::GetAzimuth,
     &zov::CProjectionParameters_Type::AddAzimuth},
    {&zov::CProjectionParameters_Type::HasAngle, &zov::CProjectionParameters_Type::GetAngle,
     &zov::CProjectionParameters_Type::AddAngle},
    {&zov::CProjectionParameters_Type::HasPoint1_lat, &zov::CProjectionParameters_Type::GetPoint1_lat,
     &zov::CProjectionParameters_Type::AddPoint1_lat},
    {&zov::CProjectionParameters_Type::HasPoint1_lon, &zov::CProjectionParameters_Type::GetPoint1_lon,
     &zov::CProjectionParameters_Type::AddPoint1_lon},
    {&zov::CProjectionParameters_Type::HasPoint2_lat, &zov::CProjectionParameters_Type::GetPoint2_lat,
     &zov::CProjectionParameters_Type::AddPoint2_lat},
    {&zov::CProjectionParameters_Type::HasPoint2_lon, &zov::CProjectionParameters_Type::GetPoint2_lon,
     &zov::CProjectionParameters_Type::AddPoint2_lon},
};

}  // namespace xmlipj

namespace {

constexpr double kDummy = kDummy_IPJ;

// A text attribute into a fixed field: UTF-8, cut to fit, terminated.
void CopyText(char *field, int32_t size, const xbind::SchemaString &value) {
  std::string utf8;
  port::Utf16ToUtf8(value.Text(), &utf8);
  SetText_IPJ(field, size, utf8.c_str());
}

// This deleter lets unique_ptr destroy a warp through Destr_WARP when reading stops before the
// system takes the warp.
struct WarpDeleter {
  void operator()(WARP *warp) const { Destr_WARP(warp); }
};

// The view of an "orientation" element; 1 when its view operation refuses
// it.  An orientation whose type is missing, not a name of the table, or
// DEFAULT describes no view and leaves the system's as it was.
int16_t ReadOrientation(IPJ *ipj, const zov::COrientation_Type &orientation) {
  // Origin coordinates the element lacks stay dummy and are passed to the view operations as
  // dummy.
  double xo = kDummy, yo = kDummy, zo = kDummy;
  if (orientation.HasOrigin()) ReadPoint3dXML(orientation.GetOrigin(), &xo, &yo, &zo);
  int32_t type = IPJ_ORIENT_DEFAULT;
  if (orientation.HasType()) {
    zov::COrientation_Enumeration name = orientation.GetType();
    if (bIpjOrientTypeNameIsValid(name.Text())) type = lIpjOrientTypeFromName(name.Text());
  }
  // Without a parameter element no view is set. This holds even for a depth section, which uses
  // only the origin's z.
  if (!orientation.HasOrientation_parameter()) return 0;
  zov::COrientationParameters_Type parameters = orientation.GetOrientation_parameter();
  switch (type) {
    case IPJ_ORIENT_PLAN: {
      if (!parameters.HasPlan()) return 0;
      zov::COrientationPlan_Type plan = parameters.GetPlan();
      // A missing rotation angle is passed as dummy.
      double rotation = plan.HasRotation_angle() ? plan.GetRotation_angle().AsDouble() : kDummy;
      return sSetPlanView_IPJ(ipj, xo, yo, zo, rotation) != 0 ? 1 : 0;
    }
    case IPJ_ORIENT_SECTION:
    case IPJ_ORIENT_SECTION_NORMAL: {
      if (!parameters.HasSection()) return 0;
      zov::COrientationSection_Type section = parameters.GetSection();
      double azimuth = section.HasAzimuth() ? section.GetAzimuth().AsDouble() : kDummy;
      double swing = section.HasSwing() ? section.GetSwing().AsDouble() : kDummy;
      // A section and a normal section read the same elements and differ only in the operation
      // called.
      int16_t status = type == IPJ_ORIENT_SECTION ? sSetSectionView_IPJ(ipj, xo, yo, zo, azimuth, swing)
                                                  : sSetNormalSectionView_IPJ(ipj, xo, yo, zo, azimuth, swing);
      return status != 0 ? 1 : 0;
    }
    case IPJ_ORIENT_DEPTH_SECTION: return sSetDepthSectionView_IPJ(ipj, zo) != 0 ? 1 : 0;
    case IPJ_ORIENT_3D: {
      if (!parameters.HasOrient3d()) return 0;
      zov::COrientation3d_Type view = parameters.GetOrient3d();
      // Rotations default to zero and scales to one on each axis when those elements are absent.
      double rx = 0.0, ry = 0.0, rz = 0.0, sx = 1.0, sy = 1.0, sz = 1.0;
      int32_t order = IPJ_ORIENT_ORDER_DEFAULT, flags = 0;
      if (view.HasType()) {
        zov::CRotation_Enumeration name = view.GetType();
        if (bIpj3dRotateNameIsValid(name.Text())) order = lIpj3dRotateFromName(name.Text());
      }
      // Each boolean element that is present and true sets its flag; one that is absent or false
      // leaves the flag clear.
      if (view.HasInvert_angles() && view.GetInvert_angles().ToBool()) flags |= kOrient3DInvertAngles_IPJ;
      if (view.HasInvert_z() && view.GetInvert_z().ToBool()) flags |= kOrient3DInvertZ_IPJ;
      if (view.HasOrder_rotations() && view.GetOrder_rotations().ToBool()) flags |= kOrient3DOrderRotations_IPJ;
      if (view.HasRotation()) ReadPoint3dXML(view.GetRotation(), &rx, &ry, &rz);
      if (view.HasScale()) ReadPoint3dXML(view.GetScale(), &sx, &sy, &sz);
      return sSet3DView_IPJ(ipj, xo, yo, zo, rx, ry, rz, sx, sy, sz, order, flags) != 0 ? 1 : 0;
    }
    // DEFAULT, along with any type not handled above, sets no view and succeeds.
    default: return 0;
  }
}

// The forward warp and its inverse.  The system takes the pair only when
// both were read: a forward warp without its reverse is not a state the
// system can hold.
int16_t ReadWarps(IPJ *ipj, const zov::CWarp_Type &element) {
  // Both warps are read before the system is touched. If either read fails, the unique pointers
  // destroy what was made and the system keeps its old pair.
  std::unique_ptr<WARP, WarpDeleter> forward(hCreatXML_WARP(ipj->ap, element, false));
  if (!forward) return 1;
  std::unique_ptr<WARP, WarpDeleter> reverse(hCreatXML_WARP(ipj->ap, element, true));
  if (!reverse) return 1;
  // The old warps are destroyed only after both new ones exist, and the system then takes
  // ownership of the new ones.
  if (ipj->forward) Destr_WARP(ipj->forward);
  if (ipj->reverse) Destr_WARP(ipj->reverse);
  ipj->forward = forward.release();
  ipj->reverse = reverse.release();
  return 0;
}

int16_t ReadProjection(IPJ *ipj, const zov::CProjection_Type &element) {
  IPJDEF &def = ipj->def;
  // A type name missing from the generated table leaves the current projection type.
  if (element.HasType()) {
    zov::CProjection_Enumeration name = element.GetType();
    if (bIpjCsNameIsValid(name.Text())) def.ProjType = lIpjCsFromName(name.Text());
  }
  // Only elements that are present overwrite fields; fields for absent elements keep what the
  // definition held.
  if (element.HasName()) CopyText(def.Name, sizeof def.Name, element.GetName());
  if (element.HasProjection()) CopyText(def.Proj, sizeof def.Proj, element.GetProjection());
  if (element.HasEllipsoid()) CopyText(def.Ellipsoid, sizeof def.Ellipsoid, element.GetEllipsoid());
  if (element.HasDatum()) CopyText(def.Datum, sizeof def.Datum, element.GetDatum());
  if (element.HasDatumtrf()) CopyText(def.DatumTrf, sizeof def.DatumTrf, element.GetDatumtrf());
  if (element.HasOrder()) {
    zov::COrder_Enumeration name = element.GetOrder();
    if (bIpjOrderNameIsValid(name.Text())) def.Order = lIpjOrderFromName(name.Text());
  }
  if (element.HasRadius()) def.Radius = element.GetRadius().AsDouble();
  if (element.HasPrime_meridian()) def.PrimeMeridian = element.GetPrime_meridian().AsDouble();
  if (element.HasEccentricity()) def.Eccentricity = element.GetEccentricity().AsDouble();
  if (element.HasScale_adjust()) def.ScaleAdjust = element.GetScale_adjust().AsDouble();
  // The definition is packed: its doubles are read through locals.
  double x, y, z;
  if (element.HasShift()) {
    ReadPoint3dXML(element.GetShift(), &x, &y, &z);
    def.Dx = x, def.Dy = y, def.Dz = z;
  }
  if (element.HasRotation()) {
    ReadPoint3dXML(element.GetRotation(), &x, &y, &z);
    def.Rx = x, def.Ry = y, def.Rz = z;
  }
  if (element.HasParameters()) {
    zov::CProjectionParameters_Type parameters = element.GetParameters();
    for (int32_t index = 0; index < kCanonicalParms_IPJ; ++index) {
      const xmlipj::ParameterAttribute &attribute = xmlipj::kParameterAttributes[index];
      // Mapped by the method in force now; a method without the parameter
      // ignores it.  As SetParm_IPJ sets it, without working out the CRC
      // for each: the system is refreshed once the definition is read.
      if ((parameters.*attribute.has)()) {
        // The type set above decides the slot, so it must be read first. A slot outside 0..7 means
        // the method lacks the parameter, and the value is skipped.
        const int32_t slot = MethodRow_IPJ(def.ProjType).slot[index];
        if (slot >= 0 && slot < 8) def.Parameters[slot] = (parameters.*attribute.get)().AsDouble();
      }
    }
  }
  if (element.HasUnits()) {
    zov::CUnits_Type units = element.GetUnits();
    if (units.HasName()) CopyText(def.Units.Name, sizeof def.Units.Name, units.GetName());
    if (units.HasUnit_scale()) def.Units.Scale = units.GetUnit_scale().AsDouble();
  }
  // The view and warp operations read the definition as it stands.
  RefreshIPJ(ipj);
  // Orientation is applied before the warps. A failure in either returns 1 and leaves whatever was
  // already read in the definition.
  if (element.HasOrientation() && ReadOrientation(ipj, element.GetOrientation()) != 0) return 1;
  if (element.HasWarp() && ReadWarps(ipj, element.GetWarp()) != 0) return 1;
  return 0;
}

}  // namespace

// The method is dropped before reading. The refresh afterwards runs whatever status CatchXml
// returns.
int16_t sImportZovXML_IPJ(IPJ *ipj, const zov::CProjection_Type &element) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  DropMethod_IPJ(ipj);
  int16_t status = CatchXml(ipj->ap, "sImportZovXML_IPJ", "Reading IPJ XML", [&] { return ReadProjection(ipj, element); });
  RefreshIPJ(ipj);
  return status;
}

// The path is converted to UTF-8 for the loader. The root element then goes through the overload
// above, which drops the method and refreshes inside this CatchXml call.
int16_t sImportZovXML_IPJ(IPJ *ipj, const std::u16string &file) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  return CatchXml(ipj->ap, "sImportZovXML_IPJ", "Loading Projection XML", [&]() -> int16_t {
    std::string path;
    port::Utf16ToUtf8(file, &path);
    zovmeta::CzovmetaDoc document;
    // The loaded document is what the root element is built from.
    xbind::Document loaded = document.Load(path);
    zov::CProjection_Type root(loaded);
    return sImportZovXML_IPJ(ipj, root);
  });
}
