// The "IPJ" stream of a coordinate system and its XML item dump.  Block 1
// holds the object header, the main record (the first 63 bytes of the name)
// and, when the record's warp flag is set, the two warp streams; block 2
// the orientation record; block 3 the rest of the name.  A stream read
// keeps what a newer writer appended after the blocks it knows and writes
// it back.  The older form is the header and the main record with their
// warps and no stream around them.
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "warp/warp.h"
#include "xdr/xdr.h"
#include "xml/xml.h"

namespace {

constexpr double kDummy = kDummy_IPJ;
constexpr int32_t kVersion = 1;
constexpr size_t kText = 64;
constexpr size_t kNamePart = kText - 1;  // bytes of the name in one record

void EndCoder(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

int32_t Text64(XDR *xdrs, char *field) { return xdr_vector(xdrs, field, kText, 1, xdr_VOL_STR_PRE_6_2); }
int32_t Int(XDR *xdrs, int32_t *v) { return xdr_GS_INT32(xdrs, v); }
int32_t Double(XDR *xdrs, double *v) { return xdr_GS_FLOAT64(xdrs, v); }
int32_t Doubles(XDR *xdrs, double *v, uint32_t n) {
  return xdr_vector(xdrs, v, n, sizeof(double), xdr_GS_FLOAT64);
}

// Copies a stored text into a field of size bytes: at most size - 1 bytes
// and no further than the stored text's own bound, terminated, zero after.
void CopyStored(char *field, size_t size, const char *stored, size_t storedSize) {
  size_t length = strnlen(stored, storedSize);
  if (length > size - 1) length = size - 1;
  std::memset(field, 0, size);
  std::memcpy(field, stored, length);
}

IPJ_MAIN_RECORD MainRecord(IPJ *ipj) {
  const IPJDEF &d = ipj->def;
  IPJ_MAIN_RECORD r;
  std::memset(&r, 0, sizeof r);
  CopyStored(r.Name, kText, d.Name, sizeof d.Name);
  r.ProjType = d.ProjType;
  r.Order = d.Order;
  r.WarpFlag = ipj->forward ? 1 : 0;
  CopyStored(r.Datum, kText, d.Datum, sizeof d.Datum);
  CopyStored(r.Ellipsoid, kText, d.Ellipsoid, sizeof d.Ellipsoid);
  r.Radius = d.Radius;
  r.Eccentricity = d.Eccentricity;
  r.PrimeMeridian = d.PrimeMeridian;
  CopyStored(r.DatumTrf, kText, d.DatumTrf, sizeof d.DatumTrf);
  r.Dx = d.Dx, r.Dy = d.Dy, r.Dz = d.Dz;
  r.Rx = d.Rx, r.Ry = d.Ry, r.Rz = d.Rz;
  r.ScaleAdjust = d.ScaleAdjust;
  CopyStored(r.Units.Name, kText, d.Units.Name, sizeof d.Units.Name);
  r.Units.Scale = d.Units.Scale;
  CopyStored(r.Proj, kText, d.Proj, sizeof d.Proj);
  std::memcpy(r.Parameters, d.Parameters, sizeof r.Parameters);
  return r;
}

// The definition from a record read, with the rules of a stored record:
// a datum transform is its name and its translation together, and units
// are a name with a scale above 0.
void TakeRecord(IPJ *ipj, const IPJ_MAIN_RECORD &r) {
  IPJDEF &d = ipj->def;
  CopyStored(d.Name, sizeof d.Name, r.Name, kNamePart);
  d.ProjType = r.ProjType;
  d.Order = r.Order;
  CopyStored(d.Datum, sizeof d.Datum, r.Datum, kText);
  CopyStored(d.Ellipsoid, sizeof d.Ellipsoid, r.Ellipsoid, kText);
  d.Radius = r.Radius;
  d.Eccentricity = r.Eccentricity;
  d.PrimeMeridian = r.PrimeMeridian;
  CopyStored(d.DatumTrf, sizeof d.DatumTrf, r.DatumTrf, kText);
  d.Dx = r.Dx, d.Dy = r.Dy, d.Dz = r.Dz;
  d.Rx = r.Rx, d.Ry = r.Ry, d.Rz = r.Rz;
  d.ScaleAdjust = r.ScaleAdjust;
  if (d.DatumTrf[0] == '\0')
    d.Dx = kDummy;
  else if (d.Dx == kDummy)
    std::memset(d.DatumTrf, 0, sizeof d.DatumTrf);
  CopyStored(d.Units.Name, sizeof d.Units.Name, r.Units.Name, kText);
  d.Units.Scale = r.Units.Scale;
  if (!(d.Units.Scale > 0.0) || d.Units.Name[0] == '\0') {
    std::memset(d.Units.Name, 0, sizeof d.Units.Name);
    d.Units.Scale = kDummy;
  }
  CopyStored(d.Proj, sizeof d.Proj, r.Proj, kText);
  std::memcpy(d.Parameters, r.Parameters, sizeof d.Parameters);
}

// Appends a name tail read to the name, within the name's field.  Like
// every stored text the tail holds at most 63 bytes, terminated or not.
void AppendTail(IPJ *ipj, const char *tail) {
  char *name = ipj->def.Name;
  size_t have = strnlen(name, sizeof ipj->def.Name - 1);
  size_t more = strnlen(tail, kNamePart);
  if (more > sizeof ipj->def.Name - 1 - have) more = sizeof ipj->def.Name - 1 - have;
  std::memcpy(name + have, tail, more);
  std::memset(name + have + more, 0, sizeof ipj->def.Name - have - more);
}

int16_t Refuse(AP *ap) {
  RegistErr_AP(ap, 25301, "hCreatS_IPJ");
  SetParmS_AP(ap, "%1", "IPJ");
  return 1;
}

// Block 1 from the header on (and the whole of the older form).
int16_t ReadDefinition(IPJ *ipj, XDR *xdrs, IBF *bf) {
  GS_HEADER3 header{};
  if (!xdr_GS_HEADER3(xdrs, &header) || header.v[0] != static_cast<int32_t>(kObjectMarker_XDR) ||
      header.v[1] != static_cast<int32_t>(kTag_IPJ) || header.v[2] != kVersion)
    return Refuse(ipj->ap);
  IPJ_MAIN_RECORD r;
  if (!xdr_IPJ_MAIN_RECORD(xdrs, &r)) return Refuse(ipj->ap);
  // The method table has rows 0 to 24 and the axis order is XY or YX;
  // another code is a damaged record.
  if (r.ProjType < 0 || r.ProjType >= kMethods_IPJ) return Refuse(ipj->ap);
  if (r.Order != IPJ_ORDER_XY && r.Order != IPJ_ORDER_YX) return Refuse(ipj->ap);
  TakeRecord(ipj, r);
  if (r.WarpFlag != 0) {
    ipj->forward = hCreatS_WARP(bf);
    if (!ipj->forward) return 1;
    ipj->reverse = hCreatS_WARP(bf);
    if (!ipj->reverse) return 1;
  }
  return 0;
}

int16_t ReadBlocks(IPJ *ipj, SR *stream, XDR *xdrs) {
  if (sEndReadBlock_SR(stream) != 0) return 1;
  if (bQueryMoreBlocks_SR(stream)) {
    if (sStartReadBlock_SR(stream) != 0) return 1;
    IPJ_ORIENTATION o{};
    if (!xdr_IPJ_ORIENT_RECORD(xdrs, &o)) return Refuse(ipj->ap);
    if (sSetOrientationIPJ(ipj, &o) != 0 || sEndReadBlock_SR(stream) != 0) return 1;
  }
  if (bQueryMoreBlocks_SR(stream)) {
    if (sStartReadBlock_SR(stream) != 0) return 1;
    char tail[kText];
    if (!xdr_IPJ_NAME_TAIL(xdrs, tail)) return Refuse(ipj->ap);
    if (tail[0] != '\0') AppendTail(ipj, tail);
    if (sEndReadBlock_SR(stream) != 0) return 1;
  }
  return sEndRead_SR(stream);
}

}  // namespace

// ---------------------------------------------------------------- record coders

int32_t xdr_IPJ_UNITS(XDR *xdrs, void *record) {
  Assert_SYS(xdrs != nullptr && record != nullptr);
  auto *u = static_cast<IPJ_UNITS *>(record);
  return Text64(xdrs, u->Name) && Double(xdrs, &u->Scale);
}

int32_t xdr_IPJ_MAIN_RECORD(XDR *xdrs, void *record) {
  Assert_SYS(xdrs != nullptr && record != nullptr);
  auto *r = static_cast<IPJ_MAIN_RECORD *>(record);
  return Text64(xdrs, r->Name) && Int(xdrs, &r->ProjType) && Int(xdrs, &r->Order) && Int(xdrs, &r->WarpFlag) &&
         Text64(xdrs, r->Datum) && Text64(xdrs, r->Ellipsoid) && Double(xdrs, &r->Radius) &&
         Double(xdrs, &r->Eccentricity) && Double(xdrs, &r->PrimeMeridian) && Text64(xdrs, r->DatumTrf) &&
         Double(xdrs, &r->Dx) && Double(xdrs, &r->Dy) && Double(xdrs, &r->Dz) && Double(xdrs, &r->Rx) &&
         Double(xdrs, &r->Ry) && Double(xdrs, &r->Rz) && Double(xdrs, &r->ScaleAdjust) &&
         xdr_IPJ_UNITS(xdrs, &r->Units) && Text64(xdrs, r->Proj) && Doubles(xdrs, r->Parameters, 8);
}

int32_t xdr_IPJ_ORIENT_RECORD(XDR *xdrs, void *record) {
  Assert_SYS(xdrs != nullptr && record != nullptr);
  auto *o = static_cast<IPJ_ORIENTATION *>(record);
  return Int(xdrs, &o->type) && Double(xdrs, &o->xo) && Double(xdrs, &o->yo) && Double(xdrs, &o->zo) &&
         Doubles(xdrs, o->parameters, 8);
}

int32_t xdr_IPJ_NAME_TAIL(XDR *xdrs, void *record) {
  Assert_SYS(xdrs != nullptr && record != nullptr);
  return Text64(xdrs, static_cast<char *>(record));
}

// ---------------------------------------------------------------- stream

int16_t sSerial_IPJ(IPJ *ipj, IBF *bf) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(bf != nullptr);
  const int64_t origin = bf->xTell();
  if (!ipj->stream) {
    ipj->stream = hCreat_SR(ipj->ap, "IPJ");
    if (!ipj->stream) return 1;
  }
  SR *stream = ipj->stream;
  XDR xdrs{};
  bool coder = false;
  const auto fail = [&]() -> int16_t {
    if (coder) EndCoder(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(stream);
    return 1;
  };
  if (sStartWrite_SR(stream, bf) != 0 || sStartWriteBlock_SR(stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;

  GS_HEADER3 header{{static_cast<int32_t>(kObjectMarker_XDR), static_cast<int32_t>(kTag_IPJ), kVersion}};
  IPJ_MAIN_RECORD record = MainRecord(ipj);
  if (!xdr_GS_HEADER3(&xdrs, &header) || !xdr_IPJ_MAIN_RECORD(&xdrs, &record)) return fail();
  if (record.WarpFlag && (sSerial_WARP(ipj->forward, bf) != 0 || sSerial_WARP(ipj->reverse, bf) != 0))
    return fail();
  if (sEndWriteBlock_SR(stream) != 0 || sStartWriteBlock_SR(stream) != 0) return fail();

  IPJ_ORIENTATION orientation = ipj->orientation;
  if (!xdr_IPJ_ORIENT_RECORD(&xdrs, &orientation)) return fail();
  if (sEndWriteBlock_SR(stream) != 0 || sStartWriteBlock_SR(stream) != 0) return fail();

  char tail[kText] = {};
  const char *name = ipj->def.Name;
  if (strnlen(name, sizeof ipj->def.Name) > kNamePart) CopyStored(tail, kText, name + kNamePart, sizeof ipj->def.Name - kNamePart);
  if (!xdr_IPJ_NAME_TAIL(&xdrs, tail)) return fail();
  if (sEndWriteBlock_SR(stream) != 0 || sEndWrite_SR(stream) != 0) return fail();
  EndCoder(&xdrs);
  return 0;
}

IPJ *hCreatS_IPJ(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "IPJ");
  IPJ *ipj = nullptr;
  XDR xdrs{};
  bool coder = false;
  const auto fail = [&]() -> IPJ * {
    if (coder) EndCoder(&xdrs);
    if (stream) Destr_SR(stream);
    if (ipj) Destr_IPJ(ipj);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  // Texts are converted from the ANSI code page unless the stream says
  // they are UTF-8; the older form never does.
  const int32_t flags = stream && lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS;
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, flags);
  coder = true;
  ipj = hCreat_IPJ(ap);
  if (!ipj) return fail();
  if (ReadDefinition(ipj, &xdrs, bf) != 0) return fail();
  if (stream && ReadBlocks(ipj, stream, &xdrs) != 0) return fail();
  ipj->stream = stream;
  stream = nullptr;
  OptmIPJ(ipj);
  EndCoder(&xdrs);
  return ipj;
}

// ---------------------------------------------------------------- XML

int16_t sWriteXML_IPJ(IPJ *ipj, XML *xml) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(xml != nullptr);
  const IPJDEF &d = ipj->def;
  WriteFullStartTag_XML(xml, "IPJ");
  const struct {
    const char *name;
    const char *value;
  } texts[] = {{"Name", d.Name}, {"Proj", d.Proj}, {"Datum", d.Datum}, {"Ellipsoid", d.Ellipsoid},
               {"DatumTrf", d.DatumTrf}};
  for (const auto &t : texts) WriteItem_XML(xml, t.name, t.value);
  WriteItemLong_XML(xml, "ProjType", d.ProjType);
  WriteItemLong_XML(xml, "Order", d.Order);
  const struct {
    const char *name;
    double value;
  } doubles[] = {{"Radius", d.Radius}, {"Eccentricity", d.Eccentricity}, {"PrimeMeridian", d.PrimeMeridian},
                 {"ScaleAdjust", d.ScaleAdjust}, {"Dx", d.Dx}, {"Dy", d.Dy}, {"Dz", d.Dz},
                 {"Rx", d.Rx}, {"Ry", d.Ry}, {"Rz", d.Rz}};
  for (const auto &v : doubles) WriteItemDouble_XML(xml, v.name, v.value);
  double parameters[8];
  std::memcpy(parameters, d.Parameters, sizeof parameters);
  WriteItemDoubleArray_XML(xml, "Parameters", parameters, 8);
  if (ipj->forward && sWriteItemWARP_XML(xml, "ForwardWarp", ipj->forward) != 0) return 1;
  if (ipj->reverse && sWriteItemWARP_XML(xml, "ReverseWarp", ipj->reverse) != 0) return 1;
  WriteFullStartTag_XML(xml, "Units");
  WriteItem_XML(xml, "Name", d.Units.Name);
  WriteItemDouble_XML(xml, "Scale", d.Units.Scale);
  WriteEndTag_XML(xml, "Units");
  const IPJ_ORIENTATION &o = ipj->orientation;
  WriteFullStartTag_XML(xml, "Orientation");
  WriteItemLong_XML(xml, "Type", o.type);
  WriteItemDouble_XML(xml, "Xo", o.xo);
  WriteItemDouble_XML(xml, "Yo", o.yo);
  WriteItemDouble_XML(xml, "Zo", o.zo);
  WriteItemDoubleArray_XML(xml, "Parameters", o.parameters, 8);
  WriteEndTag_XML(xml, "Orientation");
  WriteEndTag_XML(xml, "IPJ");
  return 0;
}
