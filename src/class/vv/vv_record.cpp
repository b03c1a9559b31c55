// Vectors of XDR records: their element size and filter come from the
// serial streams' record-type table.
#include "ap/ap.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"
#include "xdr/xdr.h"

VV *hCreatEx2_VV(AP *ap, int32_t recordType, int16_t size, int16_t sizeKind, int32_t length) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && length >= 0 && size < 0);
  const XDRTYPE_GS *record = pGetXDRType_XDR(ap, recordType);
  if (!record) return nullptr;
  // size arrives negated, as the assertion requires: a size of -144 gives 144, which is compared
  // with sSize when sizeKind is nonzero and with sSize2 otherwise.
  int32_t given = -int32_t{size};
  int16_t expected = sizeKind != 0 ? record->sSize : record->sSize2;
  if (given != expected) {
    RegistErr_AP(ap, sizeKind != 0 ? 27000 : 27002, "hCreatEx2_VV");
    SetParmL_AP(ap, "%1", recordType);
    SetParmL_AP(ap, "%2", given);
    SetParmL_AP(ap, "%3", expected);
    return nullptr;
  }
  // Elements are typed by the negated sSize, while the disk size and disk type come from sSize2,
  // so the two sizes may differ.
  VV *vv = hCreat_VV(ap, static_cast<GS_TYPE>(-record->sSize), length);
  if (!vv) return nullptr;
  vv->recordType = recordType;
  vv->recordFilter = record->coder;
  vv->diskSize = record->sSize2;
  vv->diskType = static_cast<int16_t>(-record->sSize2);
  return vv;
}
