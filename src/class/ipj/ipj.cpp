// The projection object: its definition, derived fields, copies, makers
// and warps.  Its stream is in ipj_serial.cpp.
#include "ipj/ipj.h"

#include "ipj/ipj_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "gs/gs_types.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "warp/warp.h"
#include "xdr/xdr.h"

namespace {

// The dummy marks an unset double: an unknown radius, eccentricity or parameter, or, in Dx, no
// local datum transform.
constexpr double kDummy = kDummy_IPJ;

}  // namespace

// Zeroes the whole field first, so the bytes after the terminator are zero and equal texts hash
// equally in ulCRC_IPJ. At most size - 1 bytes are copied, which leaves room for the terminator.
void SetText_IPJ(char *field, int32_t size, const char *text) {
  std::memset(field, 0, static_cast<size_t>(size));
  if (!text) return;
  size_t length = strnlen(text, static_cast<size_t>(size));
  // strnlen returning size means no terminator was found within the field, so the text must be
  // cut.
  if (length == static_cast<size_t>(size)) {
    // Cut to fit, but not inside a character: a UTF-8 sequence that would
    // lose its last bytes goes whole.
    length = static_cast<size_t>(size - 1);
    // Example: size 4 and text "ab" followed by a two-byte character. Length becomes 3, start
    // steps back over the continuation byte at 3 to the lead byte at 2, and length becomes 2, so
    // only "ab" is copied.
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (start < length && (static_cast<unsigned char>(text[start]) & 0xC0) == 0xC0) length = start;
  }
  std::memcpy(field, text, length);
}

// Frees the prepared method's work block and clears the prepared and requested marks. Every setter
// calls it before it changes the definition, so a block prepared for the old definition is never
// used on the new one.
void DropMethod_IPJ(IPJ *ipj) {
  if (ipj->block) Free_MP(ipj->pool, ipj->block);
  ipj->block = nullptr;
  ipj->prepared = 0;
  ipj->requested = 0;
}

namespace {

// Both pointers end null even when only one warp existed.
void DestroyWarps(WARP **forward, WARP **reverse) {
  if (*forward) Destr_WARP(*forward);
  if (*reverse) Destr_WARP(*reverse);
  *forward = *reverse = nullptr;
}

// Empties the definition, keeping the units; see Clear_IPJ.  The kept
// stream goes too unless keepStream: optimising a system of the unknown
// method read from a stream must not lose what a newer writer appended.
void ClearDefinition(IPJ *ipj, bool keepStream = false) {
  // The units are saved before the memset and restored after it, which is how clearing keeps them.
  IPJ_UNITS units = ipj->def.Units;
  std::memset(&ipj->def, 0, sizeof ipj->def);
  IPJDEF &d = ipj->def;
  // Unknown ellipsoid and no datum transform; a ScaleAdjust of 1 means no scale.
  d.Radius = d.Eccentricity = d.Dx = kDummy;
  for (double &p : d.Parameters) p = kDummy;
  d.ScaleAdjust = 1.0;
  d.Units = units;
  // The derived flags and the CRC are zero until the next RefreshIPJ.
  ipj->shift = ipj->rotation = 0;
  ipj->prepared = ipj->requested = 0;
  ipj->crc = 0;
  std::memset(&ipj->work, 0, sizeof ipj->work);
  if (keepStream) return;
  if (ipj->stream) Destr_SR(ipj->stream);
  ipj->stream = nullptr;
}

// Copies a warp pair into empty warps of the destination's application
// object.
int16_t CopyWarps(AP *ap, WARP **toForward, WARP **toReverse, WARP *fromForward, WARP *fromReverse) {
  // The destination's old warps go first; a source without a forward warp leaves the destination
  // with none and status 0. New warps are made on the destination's application object, and a
  // failure destroys both and returns 1.
  DestroyWarps(toForward, toReverse);
  if (!fromForward) return 0;
  *toForward = hCreat_WARP(ap, 0, 0, nullptr);
  *toReverse = hCreat_WARP(ap, 0, 0, nullptr);
  if (!*toForward || !*toReverse || sCopy_WARP(*toForward, fromForward) != 0 ||
      sCopy_WARP(*toReverse, fromReverse) != 0) {
    DestroyWarps(toForward, toReverse);
    return 1;
  }
  return 0;
}

}  // namespace

void OptmIPJ(IPJ *ipj) {
  // The unknown method keeps no stray fields: the definition is emptied except for its units and
  // the kept stream.
  if (ipj->def.ProjType == 0) ClearDefinition(ipj, true);
  RefreshIPJ(ipj);
}

// Derives the shift and rotation flags from the transform. For example, Dx, Dy and Dz at 0 with
// ScaleAdjust 1 gives shift 0, while ScaleAdjust 1.00001 gives shift 1. The CRC starts at all ones
// and is complemented, in the usual CRC-32 manner.
void RefreshIPJ(IPJ *ipj) {
  IPJDEF &d = ipj->def;
  if (d.Dx == kDummy) {
    ipj->shift = ipj->rotation = 0;
  } else {
    // A ScaleAdjust of 0 means no scale, as the comparison reads it.
    bool noScale = d.ScaleAdjust == 1.0 || d.ScaleAdjust == 0.0;
    ipj->shift = (d.Dx == 0.0 && d.Dy == 0.0 && d.Dz == 0.0 && noScale) ? 0 : 1;
    ipj->rotation = (d.Rx == 0.0 && d.Ry == 0.0 && d.Rz == 0.0) ? 0 : 1;
  }
  ipj->crc = ~ulCRC_IPJ(ipj, 0xFFFFFFFFu);
}

IPJ *hCreat_IPJ(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  Assert_SYS(pool != nullptr);
  auto *ipj = static_cast<IPJ *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(IPJ)), "hCreat_IPJ", __FILE__, __LINE__, 0));
  if (!ipj) return nullptr;
  std::memset(ipj, 0, sizeof *ipj);
  ipj->tag = kTag_IPJ;
  ipj->ap = ap;
  ipj->pool = pool;
  // Set before ClearDefinition, so the units it keeps are unknown ones: an empty name and a dummy
  // scale.
  ipj->def.Units.Scale = kDummy;
  ClearDefinition(ipj);
  OptmIPJ(ipj);
  // Orientation type 0 (none) comes from the memset; its parameters are dummies.
  std::fill(std::begin(ipj->orientation.parameters), std::end(ipj->orientation.parameters), kDummy);
  return ipj;
}

IPJ *hDup_IPJ(IPJ *source) {
  TRACE_FRAME();
  Assert_SYS(source != nullptr);
  IPJ *copy = hCreat_IPJ(source->ap);
  if (!copy) return nullptr;
  // A partly made copy is destroyed, so the caller gets a full copy or null.
  if (sCopy_IPJ(copy, source) != 0) {
    Destr_IPJ(copy);
    return nullptr;
  }
  return copy;
}

void Destr_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  if (ipj->stream) Destr_SR(ipj->stream);
  DestroyWarps(&ipj->forward, &ipj->reverse);
  DestroyWarps(&ipj->orientForward, &ipj->orientReverse);
  DropMethod_IPJ(ipj);
  // The tag is cleared before the memory is freed.
  ipj->tag = 0;
  Free_MP(ipj->pool, ipj);
}

AP *hGethAP_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return ipj->ap;
}

void Clear_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  ClearDefinition(ipj);
}

int16_t sCopy_IPJ(IPJ *destination, IPJ *source) {
  TRACE_FRAME();
  AssertIPJ(destination);
  AssertIPJ(source);
  // Copying onto itself changes nothing.
  if (destination == source) return 0;
  DropMethod_IPJ(destination);
  destination->def = source->def;
  // The steps stop at the first failure with status 1, and the later steps are not run.
  if (sExtCopy_SR(&destination->stream, &source->stream) != 0) return 1;
  if (CopyWarps(destination->ap, &destination->forward, &destination->reverse, source->forward, source->reverse) !=
          0 ||
      CopyWarps(destination->ap, &destination->orientForward, &destination->orientReverse, source->orientForward,
                source->orientReverse) != 0)
    return 1;
  destination->orientation = source->orientation;
  // Recomputes the flags and the CRC over the copied definition and warps.
  OptmIPJ(destination);
  return 0;
}

uint32_t ulGetCRC_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return ipj->crc;
}

uint32_t ulCRC_IPJ(IPJ *ipj, uint32_t crc) {
  AssertIPJ(ipj);
  // The definition is hashed byte by byte; the orientation record itself is not hashed, only its
  // warps.
  crc = ulCRCBuff_GS(crc, &ipj->def, static_cast<int32_t>(sizeof ipj->def));
  // Each pair is hashed forward first, then reverse, and only when a forward warp exists.
  if (ipj->forward) crc = ulCRC_WARP(ipj->reverse, ulCRC_WARP(ipj->forward, crc));
  if (ipj->orientForward) crc = ulCRC_WARP(ipj->orientReverse, ulCRC_WARP(ipj->orientForward, crc));
  return crc;
}

int32_t eProjType_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return ipj->def.ProjType;
}

// A null handle gives 0 here rather than an assertion.
int16_t fHasWarp_IPJ(IPJ *ipj) { return ipj && ipj->forward ? 1 : 0; }

int16_t fHasOrientWarp_IPJ(IPJ *ipj) { return ipj && ipj->orientForward ? 1 : 0; }

int16_t fEmpty_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  const IPJ_ORIENTATION &o = ipj->orientation;
  // The orientation parameters are not consulted, only type and origin.
  return ipj->def.ProjType == 0 && ipj->shift == 0 && ipj->rotation == 0 && !ipj->forward && o.type == 0 &&
                 o.xo == 0.0 && o.yo == 0.0 && o.zo == 0.0
             ? 1
             : 0;
}

// The prepared method is dropped and the derived fields refreshed, so that
// a method prepared for the projected system cannot be used on degrees.
void MakeGeographic_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  // The unknown method and systems that are already geographic (method 1) are left unchanged. The
  // datum and the parameters stay.
  if (ipj->def.ProjType == 0 || ipj->def.ProjType == 1) return;
  DropMethod_IPJ(ipj);
  ipj->def.ProjType = 1;
  SetText_IPJ(ipj->def.Units.Name, 64, "dega");
  ipj->def.Units.Scale = 1.0;
  OptmIPJ(ipj);
}

// ScaleAdjust 0 is kept as the comparison reads it: no scale.  The CRC and
// the flags are refreshed like every other definition setter's.
void MakeWGS84_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  DropMethod_IPJ(ipj);
  ClearDefinition(ipj);
  IPJDEF &d = ipj->def;
  for (char *field : {d.Name, d.Datum, d.Ellipsoid, d.DatumTrf})
    SetText_IPJ(field, field == d.Name ? 128 : 64, "WGS 84");
  d.Radius = 6378137.0;
  d.Eccentricity = 0.08181919084;
  d.PrimeMeridian = 0.0;
  d.ProjType = 1;
  // An all-zero transform leaves both shift and rotation at 0 after the refresh.
  d.Dx = d.Dy = d.Dz = d.Rx = d.Ry = d.Rz = 0.0;
  d.ScaleAdjust = 0.0;
  SetText_IPJ(d.Units.Name, 64, "dega");
  d.Units.Scale = 1.0;
  OptmIPJ(ipj);
}

int16_t fGeocentric_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  const IPJDEF &d = ipj->def;
  // ScaleAdjust is not consulted: a zero shift and rotation with ScaleAdjust 1.00001 still gives
  // 1.
  return d.ProjType == 0 || d.Dx == kDummy ||
                 (d.Dx == 0.0 && d.Dy == 0.0 && d.Dz == 0.0 && d.Rx == 0.0 && d.Ry == 0.0 && d.Rz == 0.0)
             ? 1
             : 0;
}

int16_t fIsWGS84_IPJ(IPJ *ipj) {
  const IPJDEF &d = ipj->def;
  // The radius to 0.1 m and the eccentricity to 8 decimals, cut toward zero;
  // a dummy or an absurd value is no WGS 84 (and no integer).
  return d.ProjType == 1 && std::trunc(d.Radius * 10.0) == 63781370.0 &&
                 std::trunc(d.Eccentricity * 100000000.0) == 8181919.0 && d.PrimeMeridian == 0.0 &&
                 fGeocentric_IPJ(ipj) == 1
             ? 1
             : 0;
}

int16_t sAddWarp_IPJ(IPJ *ipj, int32_t type, int32_t count, const WARP_POINT *points) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  // Old coordinate warps go first, so a count below 1 leaves no warps and status 0.
  DestroyWarps(&ipj->forward, &ipj->reverse);
  int16_t status = 0;
  if (count >= 1) {
    Assert_SYS(points != nullptr);
    ipj->forward = hCreat_WARP(ipj->ap, type, count, points);
    WARP_POINT *swapped = nullptr;
    // Guards the byte count against overflow; when it would overflow, no reverse is built and the
    // call fails.
    if (ipj->forward && count <= INT32_MAX / static_cast<int32_t>(sizeof(WARP_POINT)))
      swapped = static_cast<WARP_POINT *>(IAlloc_MP(ipj->pool, count * static_cast<int32_t>(sizeof(WARP_POINT)),
                                                    "sAddWarp_IPJ", __FILE__, __LINE__, 0));
    if (swapped) {
      for (int32_t i = 0; i < count; ++i) {
        WARP_POINT p = points[i];
        // The reverse warp's points have input and output exchanged; MULTIPOINT_Y takes its own
        // arrangement of the four values.
        if (type == warp_type::MULTIPOINT_Y)
          swapped[i] = WARP_POINT{p.xi, p.yo, p.xo, p.yi};
        else
          swapped[i] = WARP_POINT{p.xo, p.yo, p.xi, p.yi};
      }
      ipj->reverse = hCreat_WARP(ipj->ap, type, count, swapped);
      Free_MP(ipj->pool, swapped);
    }
    // The warps are kept only as a pair; one without the other is destroyed.
    if (!ipj->forward || !ipj->reverse) {
      DestroyWarps(&ipj->forward, &ipj->reverse);
      status = 1;
    }
  }
  // Runs even on failure, so the CRC covers the warps that remain.
  OptmIPJ(ipj);
  return status;
}

void GetDef_IPJ(IPJ *ipj, IPJDEF *def) {
  AssertIPJ(ipj);
  Assert_SYS(def != nullptr);
  *def = ipj->def;
}

void SetDef_IPJ(IPJ *ipj, const IPJDEF *def) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(def != nullptr);
  DropMethod_IPJ(ipj);
  // A definition with method 0 is emptied by OptmIPJ, keeping only its units.
  ipj->def = *def;
  OptmIPJ(ipj);
}

int16_t sGetOrientation_IPJ(IPJ *ipj, IPJ_ORIENTATION *orientation) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(orientation != nullptr);
  *orientation = ipj->orientation;
  return 0;
}

int16_t fTestHandle_IPJ(const void *pointer) {
  int32_t word = 0;
  // Reads the first 32-bit word through sSafeRead_SYS, so an unreadable address gives 0 rather
  // than a fault.
  return sSafeRead_SYS(pointer, &word) == 0 && static_cast<uint32_t>(word) == kTag_IPJ ? 1 : 0;
}
