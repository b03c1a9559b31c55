// Warps in the own "zov" XML schema, and the point elements that the
// coordinate-system XML shares.
#include "warp/xmlwarp.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// The binding classes and the name tables are generated into the build
// tree.
#include <ipj/warp_type_enum.h>
#include <schemas/zov/zovmeta.h>

#include "ap/ap.h"
#include "mp/mp.h"
#include "schemas/xbind_report.h"
#include "trace.h"
#include "warp/warp_local.h"

namespace zov = zovmeta::zov;
using warp_local::IsMultipoint;
using warp_local::kDummy;

namespace {

// Values are written in the text that reads back as the same double: a
// warp read back from its element is the warp that was written.
xbind::SchemaDouble Exact(double value) { return xbind::SchemaDouble::Exact(value); }

struct WarpDeleter {
  void operator()(WARP *warp) const { Destr_WARP(warp); }
};
using WarpPtr = std::unique_ptr<WARP, WarpDeleter>;

// A control-point array of the application object's pool, freed on every
// path out.
class PointArray {
 public:
  PointArray(AP *ap, int32_t count) : pool_(hGethMP_AP(ap)) {
    if (count > 0)
      points_ = static_cast<WARP_POINT *>(IAlloc_MP(pool_, count * static_cast<int32_t>(sizeof(WARP_POINT)),
                                                    "hCreatXML_WARP", __FILE__, __LINE__, 0));
  }
  PointArray(const PointArray &) = delete;
  PointArray &operator=(const PointArray &) = delete;
  ~PointArray() {
    if (points_) Free_MP(pool_, points_);
  }
  WARP_POINT *get() const { return points_; }

 private:
  MP *pool_;
  WARP_POINT *points_ = nullptr;
};

// The fewest control points each fitted type needs; a type given fewer
// reads as NONE.
int32_t PointsNeeded(int32_t type) {
  switch (type) {
    case warp_type::TRANS1: return 1;
    case warp_type::TRANS2: return 2;
    case warp_type::TRANS3: return 3;
    case warp_type::QUAD: return 4;
    case warp_type::MULTIPOINT:
    case warp_type::MULTIPOINT_Y: return 3;
    default: return 0;
  }
}

// A "zov:warp_point" child, found as the accessors find it: by namespace
// and local name.
bool IsWarpPoint(xmlNodePtr node) {
  return node->type == XML_ELEMENT_NODE && node->ns != nullptr && node->ns->href != nullptr &&
         std::strcmp(reinterpret_cast<const char *>(node->ns->href), zov::kNamespace) == 0 &&
         std::strcmp(reinterpret_cast<const char *>(node->name), "warp_point") == 0;
}

// The coefficient child at index into the three doubles.
void ReadCoefficient(const zov::CWarp_Type &element, int index, double *coef) {
  ReadPoint3dXML(element.GetCoefficientAt(index), &coef[0], &coef[1], &coef[2]);
}

// The control points of a multipoint warp's reverse: input and output
// traded, for MULTIPOINT_Y the Y values only, as a system's reverse warp
// is fitted.
std::vector<WARP_POINT> Swapped(int32_t type, const std::vector<WARP_POINT> &points) {
  std::vector<WARP_POINT> swapped;
  swapped.reserve(points.size());
  for (const WARP_POINT &p : points)
    swapped.push_back(type == warp_type::MULTIPOINT_Y ? WARP_POINT{p.xi, p.yo, p.xo, p.yi}
                                                      : WARP_POINT{p.xo, p.yo, p.xi, p.yi});
  return swapped;
}

int16_t ReadWarp(AP *ap, const zov::CWarp_Type &element, bool reverse, WARP **out) {
  int32_t type = warp_type::NONE;
  if (element.HasType()) {
    // The enumeration value rejects a name outside the schema's list.
    zov::CWarp_Enumeration name = element.GetType();
    if (bWarpTypeNameIsValid(name.Text())) type = lWarpTypeFromName(name.Text());
  }
  WarpPtr forward;
  bool pointBased = false;
  std::vector<WARP_POINT> read;
  if (type == warp_type::LOG) {
    bool logx = element.HasLogx() && element.GetLogx().ToBool();
    bool logy = element.HasLogy() && element.GetLogy().ToBool();
    forward.reset(hCreatLog_WARP(ap, logx ? 1 : 0, logy ? 1 : 0));
  } else if (type == warp_type::MATRIX) {
    MATRIX matrix;
    SetEmpty_MATRIX(&matrix);
    if (element.HasMatrix()) {
      zov::CMatrix_Type rows = element.GetMatrix();
      for (int r = 0; r < 4; ++r)
        ReadPoint4dXML(rows.GetPoint4dAt(r), &matrix.m[r][0], &matrix.m[r][1], &matrix.m[r][2], &matrix.m[r][3]);
    }
    forward.reset(hCreatMatrix_WARP(ap, &matrix));
  } else {
    pointBased = true;
    const int32_t count = element.HasWarp_point() ? element.GetWarp_pointCount() : 0;
    if (count > INT32_MAX / static_cast<int32_t>(sizeof(WARP_POINT))) return 1;
    PointArray points(ap, count);
    if (count > 0 && !points.get()) return 1;
    // The children in one pass: reading them by index would walk the
    // children again for each, which a warp of 10^5 points cannot afford.
    int32_t i = 0;
    for (xmlNodePtr child = element.GetNode()->children; child != nullptr && i < count; child = child->next) {
      if (!IsWarpPoint(child)) continue;
      WARP_POINT &p = points.get()[i++];
      ReadPointConversion2dXML(zov::CPointConversion2d_Type(element, child), &p.xi, &p.yi, &p.xo, &p.yo);
    }
    if (count < PointsNeeded(type)) type = warp_type::NONE;
    if (reverse && IsMultipoint(type)) read.assign(points.get(), points.get() + count);
    forward.reset(hCreat_WARP(ap, type, count, points.get()));
    if (forward && element.HasCoefficient() && element.GetCoefficientCount() >= 2) {
      ReadCoefficient(element, 0, forward->record.Xcoef);
      ReadCoefficient(element, 1, forward->record.Ycoef);
    }
  }
  if (!forward) return 1;
  if (!reverse) {
    *out = forward.release();
    return 0;
  }
  // A multipoint reverse is fitted to the points as read, whose outputs
  // the forward networks may hold only as the input plus the displacement.
  WarpPtr inverse(IsMultipoint(type) ? hCreat_WARP(ap, type, static_cast<int32_t>(read.size()),
                                                   Swapped(type, read).data())
                                     : hCreatInverse_WARP(forward.get()));
  if (!inverse) return 1;
  if (pointBased && element.HasCoefficient() && element.GetCoefficientCount() >= 4) {
    ReadCoefficient(element, 2, inverse->record.Xcoef);
    ReadCoefficient(element, 3, inverse->record.Ycoef);
  }
  *out = inverse.release();
  return 0;
}

void AddWarpPoint(zov::CWarp_Type &element, const WARP_POINT &p) {
  zov::CPointConversion2d_Type point = MakePointConversion2dXML(p.xi, p.yi, p.xo, p.yo);
  element.AddWarp_point(point);
}

// The stored points of a fitted type, in order.
void AddStoredPoints(zov::CWarp_Type &element, const WARP_RECORD &record, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    AddWarpPoint(element, WARP_POINT{record.Xi[i], record.Yi[i], record.Xo[i], record.Yo[i]});
}

void AddCoefficient(zov::CWarp_Type &element, const double *coef) {
  zov::CPoint3d_Type point = MakePoint3dXML(coef[0], coef[1], coef[2]);
  element.AddCoefficient(point);
}

// The coefficients of two records are the same doubles.
bool SameCoefficients(const WARP_RECORD &a, const WARP_RECORD &b) {
  return std::memcmp(a.Xcoef, b.Xcoef, sizeof a.Xcoef) == 0 && std::memcmp(a.Ycoef, b.Ycoef, sizeof a.Ycoef) == 0;
}

// The control points a multipoint warp holds, in its networks' order.
std::vector<WARP_POINT> NetworkPointsOf(WARP *warp) {
  int32_t count = 0;
  WARP_POINT *points = nullptr;
  if (sLoadMultiPoints_WARP(warp, &count, &points) != 0) throw std::runtime_error("The warp's networks are damaged");
  std::vector<WARP_POINT> out(points, points + count);
  Free_MP(warp->pool, points);
  return out;
}

// The control points of a multipoint warp with the outputs as they were
// given.  The forward networks hold each input and its displacement, and
// the input plus the displacement is not always the output given (an
// output much smaller than its input); the reverse networks hold the
// given outputs as their inputs, each with the opposite displacement.
// An output that finds no such partner stays as the forward gives it.
std::vector<WARP_POINT> GivenPoints(WARP *forward, WARP *reverse) {
  std::vector<WARP_POINT> points = NetworkPointsOf(forward);
  if (!reverse || reverse->Type != forward->Type) return points;
  const bool yOnly = forward->Type == warp_type::MULTIPOINT_Y;
  std::multimap<std::pair<double, double>, WARP_POINT> outputs;
  for (const WARP_POINT &r : NetworkPointsOf(reverse))
    outputs.emplace(std::make_pair(r.xo - r.xi, r.yo - r.yi), r);
  for (WARP_POINT &p : points) {
    const double dx = p.xo - p.xi, dy = p.yo - p.yi;
    auto [first, last] = outputs.equal_range(std::make_pair(-dx, -dy));
    for (auto at = first; at != last; ++at) {
      const WARP_POINT &r = at->second;
      const bool partner = yOnly ? r.xi == p.xi && r.yi - p.yi == dy : r.xi - p.xi == dx && r.yi - p.yi == dy;
      if (!partner) continue;
      if (!yOnly) p.xo = r.xi;
      p.yo = r.yi;
      outputs.erase(at);
      break;
    }
  }
  return points;
}

int16_t WriteWarp(WARP *forward, WARP *reverse, zov::CWarp_Type &element) {
  const WARP_RECORD &record = forward->record;
  const int32_t type = forward->Type;
  element.AddType(zov::CWarp_Enumeration(strWarpTypeName(type)));
  switch (type) {
    case warp_type::LOG:
      element.AddLogx(xbind::SchemaBoolean(record.Xi[0] != 0.0));
      element.AddLogy(xbind::SchemaBoolean(record.Yi[0] != 0.0));
      return 0;
    case warp_type::MATRIX: {
      zov::CMatrix_Type matrix = element.NewMatrix();
      element.AddMatrix(matrix);
      for (const auto &row : record.Matrix.m) {
        zov::CPoint4d_Type point = MakePoint4dXML(row[0], row[1], row[2], row[3]);
        matrix.AddPoint4d(point);
      }
      return 0;
    }
    case warp_type::TRANS1:
    case warp_type::TRANS2:
    case warp_type::TRANS3:
    case warp_type::QUAD: {
      // The stored points, and the coefficients of both warps when they
      // are not those the reader makes from the points alone (a fit over
      // more points, or coefficients read with them): compared to the
      // last bit, since the warps read back must be these.
      const int32_t count = type;
      AddStoredPoints(element, record, count);
      WARP_POINT points[4];
      for (int32_t k = 0; k < count; ++k) points[k] = {record.Xi[k], record.Yi[k], record.Xo[k], record.Yo[k]};
      WarpPtr fitted(hCreat_WARP(forward->ap, type, count, points));
      if (!fitted) return 1;
      WarpPtr inverse(hCreatInverse_WARP(fitted.get()));
      if (!inverse) return 1;
      if (!SameCoefficients(record, fitted->record) || !SameCoefficients(reverse->record, inverse->record)) {
        AddCoefficient(element, record.Xcoef);
        AddCoefficient(element, record.Ycoef);
        AddCoefficient(element, reverse->record.Xcoef);
        AddCoefficient(element, reverse->record.Ycoef);
      }
      return 0;
    }
    case warp_type::MULTIPOINT:
    case warp_type::MULTIPOINT_Y: {
      const std::vector<WARP_POINT> points = GivenPoints(forward, reverse);
      for (const WARP_POINT &p : points) AddWarpPoint(element, p);
      // The reader fits both warps to the points written; where the
      // outputs given are lost to the networks, the warp cannot be
      // written.  Trends set apart from the fit are written as
      // coefficients.
      const auto count = static_cast<int32_t>(points.size());
      WarpPtr fitted(hCreat_WARP(forward->ap, type, count, points.data()));
      if (!fitted) return 1;
      WarpPtr inverse(hCreat_WARP(forward->ap, type, count, Swapped(type, points).data()));
      if (!inverse) return 1;
      if (!warp_local::SameNetworks(fitted.get(), forward) || !warp_local::SameNetworks(inverse.get(), reverse))
        throw std::invalid_argument("The warp's control points do not make the warp");
      if (!SameCoefficients(record, fitted->record) || !SameCoefficients(reverse->record, inverse->record)) {
        AddCoefficient(element, record.Xcoef);
        AddCoefficient(element, record.Ycoef);
        AddCoefficient(element, reverse->record.Xcoef);
        AddCoefficient(element, reverse->record.Ycoef);
      }
      return 0;
    }
    default: return 0;  // NONE: the type alone
  }
}

}  // namespace

WARP *hCreatXML_WARP(AP *ap, const zov::CWarp_Type &element, bool reverse) {
  TRACE_FRAME();
  WARP *warp = nullptr;
  if (CatchXml(ap, "hCreatXML_WARP", "Reading WARP XML", [&] { return ReadWarp(ap, element, reverse, &warp); }) != 0)
    return nullptr;
  return warp;
}

int16_t sExportZovXML_WARP(WARP *forward, WARP *reverse, zov::CWarp_Type &element) {
  TRACE_FRAME();
  warp_local::AssertWarp(forward);
  warp_local::AssertWarp(reverse);
  return CatchXml(forward->ap, "sExportZovXML_WARP", "Loading UserMeta XML",
                  [&] { return WriteWarp(forward, reverse, element); });
}

zov::CPoint3d_Type MakePoint3dXML(double x, double y, double z) {
  zov::CPoint3d_Type point;
  if (x != kDummy) point.AddX(Exact(x));
  if (y != kDummy) point.AddY(Exact(y));
  if (z != kDummy) point.AddZ(Exact(z));
  return point;
}

zov::CPoint4d_Type MakePoint4dXML(double x, double y, double z, double d) {
  zov::CPoint4d_Type point;
  if (x != kDummy) point.AddX(Exact(x));
  if (y != kDummy) point.AddY(Exact(y));
  if (z != kDummy) point.AddZ(Exact(z));
  if (d != kDummy) point.AddD(Exact(d));
  return point;
}

zov::CPointConversion2d_Type MakePointConversion2dXML(double ix, double iy, double ox, double oy) {
  zov::CPointConversion2d_Type point;
  point.AddIx(Exact(ix));
  point.AddIy(Exact(iy));
  point.AddOx(Exact(ox));
  point.AddOy(Exact(oy));
  return point;
}

void ReadPoint3dXML(const zov::CPoint3d_Type &point, double *x, double *y, double *z) {
  *x = point.HasX() ? point.GetX().AsDouble() : kDummy;
  *y = point.HasY() ? point.GetY().AsDouble() : kDummy;
  *z = point.HasZ() ? point.GetZ().AsDouble() : kDummy;
}

void ReadPoint4dXML(const zov::CPoint4d_Type &point, double *x, double *y, double *z, double *d) {
  *x = point.HasX() ? point.GetX().AsDouble() : kDummy;
  *y = point.HasY() ? point.GetY().AsDouble() : kDummy;
  *z = point.HasZ() ? point.GetZ().AsDouble() : kDummy;
  *d = point.HasD() ? point.GetD().AsDouble() : kDummy;
}

void ReadPointConversion2dXML(const zov::CPointConversion2d_Type &point, double *ix, double *iy, double *ox,
                              double *oy) {
  *ix = point.GetIx().AsDouble();
  *iy = point.GetIy().AsDouble();
  *ox = point.GetOx().AsDouble();
  *oy = point.GetOy().AsDouble();
}

int16_t fSameCoefWARP(const double *a, const double *b) { return std::fabs(*a - *b) < 1e-14 ? 1 : 0; }
