// Polygon sets: the list, its order of inclusive before exclusive polygons,
// coordinate systems, extent, description and copy.
#include "pply/pply.h"

#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "ply/ply.h"
#include "pply_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

// Converts the polygon's vertices from one system into another.
int16_t Reproject(AP *ap, PLY *ply, IPJ *from, IPJ *to) {
  VV *x = hCreat_VV(ap, kDouble_GS, 0);
  VV *y = hCreat_VV(ap, kDouble_GS, 0);
  // The converter is created only when both coordinate vectors exist, so a failed allocation
  // leaves it null and the status falls to 1.
  PJ *pj = x && y ? hCreatFromIPJ_PJ(ap, from, to) : nullptr;
  // The vertices go out to x and y, are converted in place and are loaded back. The first step
  // that fails stops the chain, and the polygon keeps whatever the last successful load gave it.
  int16_t status = pj && sUnLoadVV_PLY(ply, x, y) == 0 && sConvertVV_PJ(pj, x, y) == 0 && sLoadVV_PLY(ply, x, y) == 0
                       ? 0
                       : 1;
  // Everything is released in reverse order of creation, whether the conversion succeeded or not.
  if (pj) Destr_PJ(pj);
  if (y) Destr_VV(y);
  if (x) Destr_VV(x);
  return status;
}

}  // namespace

// The check can be made because the tag is the structure's first field.
void AssertPPLY(const PPLY *set) { AssertTag_SYS(set, kTag_PPLY); }

PPLY *hCreatPPLY(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  auto *set = static_cast<PPLY *>(
      IAlloc_MP(hGethMP_AP(ap), static_cast<int32_t>(sizeof(PPLY)), "hCreatPPLY", __FILE__, __LINE__, 0));
  if (!set) return nullptr;
  std::memset(set, 0, sizeof *set);
  set->tag = kTag_PPLY;
  set->ap = ap;
  // -1 says that no polygon is exclusive. Unlike hCreat_PPLY, this does not create a coordinate
  // system.
  set->inclusive = -1;
  return set;
}

PPLY *hCreat_PPLY(AP *ap) {
  TRACE_FRAME();
  PPLY *set = hCreatPPLY(ap);
  if (!set) return nullptr;
  set->ipj = hCreat_IPJ(ap);
  if (!set->ipj) {
    Destr_PPLY(set);
    return nullptr;
  }
  return set;
}

void Clear_PPLY(PPLY *set) {
  TRACE_FRAME();
  AssertPPLY(set);
  if (set->polygons) {
    for (int32_t i = 0; i < set->count; ++i)
      if (set->polygons[i]) Destr_PLY(set->polygons[i]);
    Free_MP(hGethMP_AP(set->ap), set->polygons);
    set->polygons = nullptr;
    set->count = 0;
    // The inclusive count is reset only when a list existed. The coordinate system and the
    // description survive a clear.
    set->inclusive = -1;
  }
  if (set->stream) Destr_SR(set->stream);
  set->stream = nullptr;
}

void Destr_PPLY(PPLY *set) {
  TRACE_FRAME();
  AssertPPLY(set);
  Clear_PPLY(set);
  if (set->ipj) Destr_IPJ(set->ipj);
  MP *pool = hGethMP_AP(set->ap);
  if (set->description) Free_MP(pool, set->description);
  // The tag is cleared before the block goes back to the pool.
  set->tag = 0;
  Free_MP(pool, set);
}

int16_t fTestHandle_PPLY(const void *pointer) {
  int32_t word = 0;
  // Reads the first 32-bit word through the guarded read, so that a pointer that cannot be read
  // gives 0 rather than a fault.
  return sSafeRead_SYS(pointer, &word) == 0 && static_cast<uint32_t>(word) == kTag_PPLY ? 1 : 0;
}

AP *hGethAP_PPLY(PPLY *set) {
  AssertPPLY(set);
  return set->ap;
}

int32_t lGetNumPLY_PPLY(PPLY *set) {
  AssertPPLY(set);
  return set->count;
}

int32_t lGetNumIncPLY_PPLY(PPLY *set) {
  AssertPPLY(set);
  // For example, with count 5 and inclusive 3, polygons 0 to 2 are inclusive and the result is 3.
  // With inclusive -1 the result is all 5.
  return set->inclusive == -1 ? set->count : set->inclusive;
}

PLY *hGetPLYEx_PPLY(PPLY *set, int32_t index, int16_t *exclusive) {
  TRACE_FRAME();
  AssertPPLY(set);
  if (index < 0 || index >= set->count) {
    RegistErr_AP(set->ap, 22551, "hGetPLYEx_PPLY");
    SetParmL_AP(set->ap, "%1", index);
    return nullptr;
  }
  // Indexes at or after the inclusive count are the exclusive ones.
  if (exclusive) *exclusive = set->inclusive == -1 || index < set->inclusive ? 0 : 1;
  return set->polygons[index];
}

PLY *hGetPLY_PPLY(PPLY *set, int32_t index) { return hGetPLYEx_PPLY(set, index, nullptr); }

int16_t sAddPPLY(PPLY *set, PLY *ply, int16_t exclusive) {
  TRACE_FRAME();
  AssertPPLY(set);
  Assert_SYS(ply != nullptr && set->ipj != nullptr);
  Assert_SYS(set->count >= 0 && set->count < INT32_MAX / static_cast<int32_t>(sizeof(PLY *)) - 1);
  MP *pool = hGethMP_AP(set->ap);
  // The slot array grows by one before the coordinate work. If a later step fails, the array stays
  // grown but the count is unchanged.
  auto bytes = static_cast<int32_t>(sizeof(PLY *)) * (set->count + 1);
  if (!set->polygons) {
    set->polygons = static_cast<PLY **>(IAlloc_MP(pool, bytes, "sAddPPLY", __FILE__, __LINE__, 0));
    if (!set->polygons) return 1;
  } else {
    void *grown = set->polygons;
    if (IRealloc_MP(pool, &grown, bytes, 0) != 0) return 1;
    set->polygons = static_cast<PLY **>(grown);
  }
  // A new set without a system of its own takes the first polygon's.
  if (set->count == 0 && eProjType_IPJ(set->ipj) == 0 && sGetIPJ_PLY(ply, set->ipj) != 0) return 1;
  IPJ *own = hCreat_IPJ(set->ap);
  if (!own) return 1;
  // A polygon whose own system has projection type 0 is not converted. It is only relabelled with
  // the set's system.
  int16_t status = sGetIPJ_PLY(ply, own);
  if (status == 0 && eProjType_IPJ(own) != 0 && !fCompare_IPJ(own, set->ipj, 0))
    status = Reproject(set->ap, ply, own, set->ipj);
  Destr_IPJ(own);
  if (status == 0) status = sSetIPJ_PLY(ply, set->ipj);
  if (status != 0) return 1;
  PLY **slots = set->polygons;
  if (exclusive) {
    // Exclusive polygons are appended. The first one records the current count as the inclusive
    // count; for example, after 2 inclusive polygons, inclusive becomes 2.
    slots[set->count] = ply;
    if (set->inclusive == -1) set->inclusive = set->count;
  } else if (set->inclusive == -1) {
    slots[set->count] = ply;
  } else {
    // While exclusive polygons exist, a new inclusive polygon goes to the front so that all
    // inclusive ones stay before them. For example, with count 3 and inclusive 2, slots 0 to 2
    // move to 1 to 3, the new polygon takes slot 0, and inclusive becomes 3.
    std::memmove(slots + 1, slots, sizeof(PLY *) * static_cast<size_t>(set->count));
    slots[0] = ply;
    ++set->inclusive;
  }
  ++set->count;
  return 0;
}

int16_t sLoadPLY_PPLY(PPLY *set, PLY *ply, int16_t exclusive) {
  TRACE_FRAME();
  AssertPPLY(set);
  PLY *copy = hCreat_PLY(set->ap);
  if (!copy) return 1;
  // sAddPPLY leaves the polygon with the caller on failure, so the copy is destroyed here.
  if (sCopy_PLY(copy, ply) != 0 || sAddPPLY(set, copy, exclusive) != 0) {
    Destr_PLY(copy);
    return 1;
  }
  return 0;
}

int16_t sSetIPJ_PPLY(PPLY *set, IPJ *ipj) {
  TRACE_FRAME();
  AssertPPLY(set);
  if (!set->ipj) {
    set->ipj = hCreat_IPJ(set->ap);
    if (!set->ipj) return 1;
  }
  if (!ipj) Clear_IPJ(set->ipj);
  else if (sCopy_IPJ(set->ipj, ipj) != 0) return 1;
  // Stops at the first polygon that fails; the polygons before it already carry the new system.
  for (int32_t i = 0; i < set->count; ++i)
    if (sSetIPJ_PLY(set->polygons[i], set->ipj) != 0) return 1;
  return 0;
}

int16_t sChangeIPJ_PPLY(PPLY *set, IPJ *ipj) {
  TRACE_FRAME();
  AssertPPLY(set);
  Assert_SYS(ipj != nullptr && set->ipj != nullptr);
  IPJ_ORIENTATION orientation;
  if (sGetOrientation_IPJ(ipj, &orientation) != 0) return 1;
  // Plain relabelling happens only when neither system has a warp, the orientation type is 0, and
  // either system is empty or both compare equal. Every other case converts each polygon's
  // coordinates.
  if (!fHasWarp_IPJ(ipj) && !fHasWarp_IPJ(set->ipj) && orientation.type == 0) {
    bool different =
        eProjType_IPJ(ipj) != 0 && eProjType_IPJ(set->ipj) != 0 && !fCompare_IPJ(ipj, set->ipj, 0);
    if (!different) return sSetIPJ_PPLY(set, ipj);
  }
  for (int32_t i = 0; i < set->count; ++i) {
    PLY *ply = set->polygons[i];
    // Converts from the set's current system. If a polygon fails midway, the earlier polygons are
    // already converted and the set's system is unchanged.
    if (Reproject(set->ap, ply, set->ipj, ipj) != 0 || sSetIPJ_PLY(ply, ipj) != 0) return 1;
  }
  return sSetIPJ_PPLY(set, ipj);
}

int16_t sExtent_PPLY(PPLY *set, double *rectangle) {
  TRACE_FRAME();
  AssertPPLY(set);
  Assert_SYS(rectangle != nullptr);
  if (set->count == 0) {
    RegistErr_AP(set->ap, 22552, "sExtent_PPLY");
    return 1;
  }
  // The rectangle starts inverted, so the first non-empty polygon sets all four sides. If every
  // polygon is empty, these starting values are returned with status 0.
  rectangle[0] = rectangle[1] = 1.0e32;
  rectangle[2] = rectangle[3] = -9.0e31;
  for (int32_t i = 0; i < set->count; ++i) {
    PLY *ply = set->polygons[i];
    if (bEmpty_PLY(ply)) continue;
    double r[4];
    if (sExtent_PLY(ply, r) != 0) return 1;
    if (r[0] < rectangle[0]) rectangle[0] = r[0];
    if (r[1] < rectangle[1]) rectangle[1] = r[1];
    if (r[2] > rectangle[2]) rectangle[2] = r[2];
    if (r[3] > rectangle[3]) rectangle[3] = r[3];
  }
  return 0;
}

int16_t sSetDescription_PPLY(PPLY *set, const char *text) {
  TRACE_FRAME();
  AssertPPLY(set);
  MP *pool = hGethMP_AP(set->ap);
  if (!text) {
    if (set->description) Free_MP(pool, set->description);
    set->description = nullptr;
    return 0;
  }
  size_t length = std::strlen(text);
  // A stored buffer that is at least as long as the new text is reused in place rather than
  // reallocated.
  if (set->description && std::strlen(set->description) >= length) {
    std::memmove(set->description, text, length + 1);
    return 0;
  }
  if (length >= static_cast<size_t>(INT32_MAX)) return 1;
  auto *copy = static_cast<char *>(
      IAlloc_MP(pool, static_cast<int32_t>(length + 1), "sSetDescription_PPLY", __FILE__, __LINE__, 0));
  if (!copy) return 1;
  std::memcpy(copy, text, length + 1);
  if (set->description) Free_MP(pool, set->description);
  set->description = copy;
  return 0;
}

int16_t sGenDisplayText_PPLY(PPLY *set, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertPPLY(set);
  Assert_SYS(buffer != nullptr);
  if (set->description && set->description[0]) {
    strcpy_GS(buffer, set->description, size);
    return 0;
  }
  char number[16];
  // For example, a count of 3 gives "3 polygons", 1 gives "1 polygon" and 0 gives "0 polygons".
  sFormatStr_GS(number, sizeof number, &set->count, kLong_GS, kFormatPlain_GS, 0);
  strcpy_GS(buffer, number, size);
  strcat_GS(buffer, " polygon", size);
  if (set->count != 1) strcat_GS(buffer, "s", size);
  return 0;
}

int16_t sCopy_PPLY(PPLY *destination, PPLY *source) {
  TRACE_FRAME();
  AssertPPLY(destination);
  AssertPPLY(source);
  if (destination == source) return 0;
  // The system is set before the clear because Clear_PPLY keeps it. Each copy added afterwards is
  // then compared against this system.
  if (sSetIPJ_PPLY(destination, source->ipj) != 0) return 1;
  Clear_PPLY(destination);
  for (int32_t i = 0; i < source->count; ++i) {
    int16_t exclusive = 0;
    // The source keeps inclusive polygons first, so they are appended in order while inclusive is
    // still -1, and the exclusive ones follow. The order is therefore kept.
    PLY *original = hGetPLYEx_PPLY(source, i, &exclusive);
    PLY *copy = hCreat_PLY(destination->ap);
    if (!copy) return 1;
    if (sCopy_PLY(copy, original) != 0 || sAddPPLY(destination, copy, exclusive) != 0) {
      Destr_PLY(copy);
      return 1;
    }
  }
  if (sSetDescription_PPLY(destination, source->description) != 0) return 1;
  return sExtCopy_SR(&destination->stream, &source->stream);
}
