// The "VV" stream of a vector: a serial block stream with one block that
// holds the vector header and the elements.  An older bare form (the header
// at the byte file's position, no stream around it) is read too.
#include <cstdint>

#include "ap/ap.h"
#include "bf/bf.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"
#include "vv/vv_local.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kVectorTag = 0x20205656;

void EndCoder(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

int16_t BadHeader(AP *ap) {
  RegistErr_AP(ap, 25301, "hCreatSEx_VV");
  SetParmS_AP(ap, "%1", "VV");
  return 1;
}

}  // namespace

int16_t sSerial_VV(VV *vv, IBF *bf) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(bf != nullptr);
  GS_HEADER5 header{};
  header.v[0] = static_cast<int32_t>(kObjectMarker_XDR);
  header.v[1] = kVectorTag;
  bool record = vv->recordType != -1;
  if (!record) Assert_SYS(vv->type >= 0 || vv->diskType == 999);
  header.v[2] = record ? 1 : 0;
  header.v[3] = record ? vv->diskType : vv->type;
  header.v[4] = vv->length;
  int64_t origin = bf->xTell();
  if (!vv->stream) {
    vv->stream = hCreat_SR(vv->ap, "VV");
    if (!vv->stream) return 1;
    vv->destroyStream = Destr_SR;
  }
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(vv->stream);
    return 1;
  };
  if (sStartWrite_SR(vv->stream, bf) != 0 || sStartWriteBlock_SR(vv->stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  if (!xdr_GS_HEADER5(&xdrs, &header)) return fail();
  if (record && !xdr_GS_INT32(&xdrs, &vv->recordType)) return fail();
  if (vv->length > 0 && sWtBFEx_VV(vv, bf, vv->type, vv->length, 0, 0) != 0) return fail();
  if (sEndWriteBlock_SR(vv->stream) != 0 || sEndWrite_SR(vv->stream) != 0) return fail();
  EndCoder(&xdrs);
  return 0;
}

VV *hCreatSEx_VV(AP *ap, IBF *bf, int16_t ansi) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && bf != nullptr);
  int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "VV");
  VV *vv = nullptr;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> VV * {
    if (coder) EndCoder(&xdrs);
    if (stream) Destr_SR(stream);
    if (vv) Destr_VV(vv);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  GS_HEADER5 header{};
  if (!xdr_GS_HEADER5(&xdrs, &header) || header.v[0] != static_cast<int32_t>(kObjectMarker_XDR) ||
      header.v[1] != kVectorTag) {
    BadHeader(ap);
    return fail();
  }
  int32_t version = header.v[2], type = header.v[3], length = header.v[4];
  int32_t recordType = -1;
  if (version == 1 && !xdr_GS_INT32(&xdrs, &recordType)) {
    BadHeader(ap);
    return fail();
  }
  // The counts are checked before anything is allocated: a length that the
  // bytes left cannot hold is a damaged header, not a huge vector.
  bool typeOk = version == 0 ? type >= -kBlockBytes_VV && type <= 9 : version == 1 && type < 0 && type >= -32768;
  if (!typeOk || length < 0) {
    BadHeader(ap);
    return fail();
  }
  const int64_t left = stream ? xBytesLeft_SR(stream, bf) : bf->xLeft();
  // Records with 16-bit fields take fewer bytes in the stream than the
  // record size the header gives (1007: 144 bytes, 1008: 340).
  int64_t diskSize = version == 0 ? lElementSize_GS(static_cast<GS_TYPE>(type))
                     : recordType == 1007 ? int64_t{kDiskSize1007_XDR}
                     : recordType == 1008 ? int64_t{kDiskSize1008_XDR}
                                          : -int64_t{type};
  // A header that overran its block leaves no room at all.
  if ((stream && left < 0) || (left >= 0 && diskSize * length > left)) {
    BadHeader(ap);
    return fail();
  }
  vv = version == 0 ? hCreat_VV(ap, static_cast<GS_TYPE>(type), 0)
                    : hCreatEx2_VV(ap, recordType, static_cast<int16_t>(type), 0, 0);
  if (!vv) return fail();
  if (SetLn_VV(vv, length) != 0) return fail();
  if (length > 0 && sRdBFExVV(vv, bf, vv->type, length, 0, 0, ansi) != 0) return fail();
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  EndCoder(&xdrs);
  vv->stream = stream;
  vv->destroyStream = stream ? Destr_SR : nullptr;
  return vv;
}

VV *hCreatS_VV(AP *ap, IBF *bf) { return hCreatSEx_VV(ap, bf, 0); }
