// The GX process runner: creation and destruction, host objects and the
// resource table.
#include "gxp/gxp.h"

#include <atomic>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gxp/gxp_local.h"
#include "ltb/ltb.h"
#include "mp/mp.h"
#include "trace.h"
#include "wa/wa.h"

namespace {

// Process slot that holds the current runner's pointer: hGetCurrent_GXP reads it and Destr_GXP
// clears it, each while holding the slot's lock.
constexpr int32_t kCurrentSlot = 201;
// Column names of the redirection table, in the order of gxp->fields; bCheckRedirectedGXP reads
// fields 1 to 3, and hCreat_GXP keeps a table only when all four columns are found.
const char *const kRedirectFields[4] = {"Function", "NewModule", "NewFunction", "DecoratedFunction"};

void *Zeroed(MP *mp, size_t size, int32_t line) {
  void *block = IAlloc_MP(mp, static_cast<int32_t>(size), "hCreat_GXP", __FILE__, line, 0);
  if (block) std::memset(block, 0, size);
  return block;
}

void FreeEntry(GXPRESOURCE &entry) {
  // A null resource is what InUse tests; parent and handle -1 match no slot and no issued handle,
  // since issued handles are always positive.
  entry = GXPRESOURCE{nullptr, nullptr, nullptr, nullptr, -1, -1, 0};
}

// A seed of the runner's own generator: runners of one process draw
// different sequences.
uint32_t Seed() {
  static std::atomic<uint32_t> counter{0};
  // The multiplier is odd, so each counter value gives a different term, and runners seeded one
  // after another differ even when the device returns the same value.
  uint32_t seed = std::random_device{}() ^ (counter.fetch_add(1) * 0x9E3779B9u);
  // A zero state would stay zero under xorshift forever, so zero is replaced by a fixed non-zero
  // seed.
  return seed ? seed : 0x2545F491u;
}

// The next 14-bit value of the runner's generator (xorshift32), bit 0 set.
int32_t Draw(GXP *gxp) {
  uint32_t x = gxp->random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  gxp->random = x;
  // Bits 7 to 20 of the new state with bit 0 forced on: always odd, from 1 to 16383, never 0, so
  // every handle has bit 0 set and 0 can mean "no handle".
  return static_cast<int32_t>((x >> 7) & 0x3FFF) | 1;
}

bool InUse(const GXPRESOURCE &entry) { return entry.resource != nullptr; }

// The slot of a valid handle, or -1.
int32_t SlotOf(GXP *gxp, int32_t handle) {
  // Example: handle 0x00050A3B gives slot 5; an even handle or a slot of 2048 or more is refused
  // before the table is indexed.
  const uint32_t slot = static_cast<uint32_t>(handle) >> 16;
  if ((handle & 1) == 0 || slot >= static_cast<uint32_t>(kResources_GXP)) return -1;
  const GXPRESOURCE &entry = gxp->resources[slot];
  // A freed slot, or one reissued under new bits, refuses the old handle.
  if (!InUse(entry) || entry.handle != handle) return -1;
  return static_cast<int32_t>(slot);
}

// Reports a handle whose slot is in use under another handle.
void ReportStale(GXP *gxp, int32_t handle, const char *function) {
  // No error is raised when the slot is empty or out of range; only a slot now held under another
  // handle counts as stale.
  const uint32_t slot = static_cast<uint32_t>(handle) >> 16;
  if (slot < static_cast<uint32_t>(kResources_GXP) && InUse(gxp->resources[slot]) &&
      gxp->resources[slot].handle != handle)
    RegistErr_AP(gxp->ap, 22622, function);
}

// Removes an entry and, before it, every entry below it, depth first with
// children in slot order; the clean-up functions of the entries below are
// called, the entry's own only when invokeRoot is set.  Scripts can chain
// resources 2048 deep, so the walk keeps its own stack rather than
// recursing.
void RemoveTree(GXP *gxp, int32_t root, bool invokeRoot) {
  struct Frame {
    int32_t slot;
    int32_t next;  // the first slot not yet searched for children
  };
  std::vector<Frame> frames;
  frames.push_back({root, 0});
  while (!frames.empty()) {
    Frame &top = frames.back();
    int32_t child = -1;
    // The scan resumes at next, so each child of a frame is found once and the slots already
    // passed are not searched again.
    for (int32_t i = top.next; i < kResources_GXP && child < 0; ++i)
      if (InUse(gxp->resources[i]) && gxp->resources[i].parent == top.slot) child = i;
    if (child >= 0) {
      // next is stored before push_back, because the push may move the vector and leave top
      // dangling.
      top.next = child + 1;
      frames.push_back({child, 0});
      continue;
    }
    const int32_t slot = top.slot;
    frames.pop_back();
    GXPRESOURCE &entry = gxp->resources[slot];
    const GXPRESOURCE kept = entry;
    // The entry is copied and freed before its clean-up function runs, so a clean-up function that
    // uses the table finds the slot already free.
    FreeEntry(entry);
    if (kept.cleanup && (slot != root || invokeRoot)) InvokeCleanupGXP(gxp, kept.cleanup, kept.resource, kept.data);
  }
}

}  // namespace

// Folds only ASCII A to Z, other bytes unchanged: "Get_Value" becomes "get_value"; the module
// indexes are keyed and searched with this form.
std::string FoldName_GXP(const char *name) {
  std::string folded(name);
  for (char &c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

GXP *hCreat_GXP(AP *ap, INI *parameters) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && parameters != nullptr);
  MP *mp = hGethMP_AP(ap);
  // The runner is zeroed, so every pointer field starts null and the failure path below frees only
  // the blocks that were actually allocated.
  auto *gxp = static_cast<GXP *>(Zeroed(mp, sizeof(GXP), __LINE__));
  if (!gxp) return nullptr;
  gxp->mp = mp;
  gxp->shared = static_cast<GXFUNC_GXP *>(Zeroed(mp, sizeof(GXFUNC_GXP) * kSharedFuncs_GXP, __LINE__));
  gxp->modules = gxp->shared ? static_cast<GXPMODULES *>(Zeroed(mp, sizeof(GXPMODULES), __LINE__)) : nullptr;
  bool ok = gxp->modules != nullptr;
  // Four 5120-byte work blocks; the loop stops at the first failed allocation.
  for (int i = 0; ok && i < 4; ++i) ok = (gxp->work[i] = static_cast<uint8_t *>(Zeroed(mp, 5120, __LINE__)));
  if (ok) ok = (gxp->work8000 = static_cast<uint8_t *>(Zeroed(mp, 8000, __LINE__)));
  if (ok)
    ok = (gxp->resources = static_cast<GXPRESOURCE *>(Zeroed(mp, sizeof(GXPRESOURCE) * kResources_GXP, __LINE__)));
  if (!ok) {
    for (uint8_t *block : gxp->work)
      if (block) Free_MP(mp, block);
    if (gxp->work8000) Free_MP(mp, gxp->work8000);
    if (gxp->modules) Free_MP(mp, gxp->modules);
    if (gxp->shared) Free_MP(mp, gxp->shared);
    Free_MP(mp, gxp);
    return nullptr;
  }
  // Zeroed entries would carry parent slot 0 and handle 0; FreeEntry gives every slot the same
  // free form a removed entry has.
  for (int32_t i = 0; i < kResources_GXP; ++i) FreeEntry(gxp->resources[i]);
  gxp->ap = ap;
  gxp->parameters = parameters;
  gxp->text[0] = 0;
  gxp->logging = 1;
  gxp->reserved1 = 1;
  // Seed never returns 0, which the xorshift in Draw needs.
  gxp->random = Seed();
  gxp->tag = kTag_GXP;

  // The redirection table, when the platform's "csv" folders hold one with
  // all four fields; anything else leaves the runner without one.
  char found[1040];
  if (sFindG_GS("gxredirect.csv", "", kFindSearchOnly_GS, 14, 0, found, sizeof found) == 0) {
    // Errors raised while the table is loaded and probed are dropped again below, so a missing or
    // incomplete table leaves no errors behind.
    const int16_t errors = sNumErrors_AP(ap);
    LTB *table = hCreatFromFile_LTB(ap, found, 0, 2, 1, "", nullptr);
    bool complete = table != nullptr;
    // Column indexes go into gxp->fields; a missing column ends the loop.
    for (int i = 0; complete && i < 4; ++i) complete = (gxp->fields[i] = lFindField_LTB(table, kRedirectFields[i])) >= 0;
    if (complete) {
      gxp->redirect = table;
    } else if (table) {
      // An incomplete table is destroyed and redirect stays null, so sBind_GXP binds directly.
      Destr_LTB(table);
    }
    sClearErrTo_AP(ap, errors);
  }
  return gxp;
}

void Destr_GXP(GXP *gxp) {
  TRACE_FRAME();
  AssertGXP(gxp);
  // Clean-up functions receive ap and mp through InvokeCleanupGXP, so resources are released while
  // the runner is still whole.
  CleanScriptResources_GXP(gxp);
  ClearObj_GXP(gxp);
  for (int i = 0; i < 2; ++i) {
    // Only writers the runner owns are destroyed; the others are only dropped.
    if (gxp->logs[i] && gxp->logOwned[i]) Destr_WA(gxp->logs[i]);
    gxp->logs[i] = nullptr;
  }
  if (gxp->redirect) Destr_LTB(gxp->redirect);
  // A runner that goes while it is the process's current one leaves none.
  auto **current = static_cast<GXP **>(pLockProcessSlot_SYS(kCurrentSlot));
  if (*current == gxp) *current = nullptr;
  UnlockProcessSlot_SYS(kCurrentSlot);
  // The indexes come from new in sAddModule_GXP, so they go with delete; null entries are fine.
  for (GXPINDEX *&index : gxp->indexes) {
    delete index;
    index = nullptr;
  }
  MP *mp = gxp->mp;
  for (uint8_t *block : gxp->work) Free_MP(mp, block);
  Free_MP(mp, gxp->work8000);
  Free_MP(mp, gxp->modules);
  Free_MP(mp, gxp->shared);
  Free_MP(mp, gxp->resources);
  gxp->tag = 0;
  Free_MP(mp, gxp);
}

AP *hGethAP_GXP(GXP *gxp) {
  AssertGXP(gxp);
  return gxp->ap;
}

int16_t bHasRedirection_GXP(GXP *gxp) {
  AssertGXP(gxp);
  return gxp->redirect ? 1 : 0;
}

int16_t sSetObj_GXP(GXP *gxp, const char *name, void *value) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(name != nullptr);
  // First pass: a name already set, in any case, only has its value replaced, so a name never
  // takes two slots.
  for (GXPHOSTOBJ &slot : gxp->objects) {
    if (slot.name && stricmp_SYS(slot.name, name) == 0) {
      slot.value = value;
      return 0;
    }
  }
  // Second pass: the first empty slot gets a pool copy of the name; 1 on allocation failure or
  // when no slot is empty.
  for (GXPHOSTOBJ &slot : gxp->objects) {
    if (slot.name) continue;
    const size_t length = std::strlen(name) + 1;
    slot.name = static_cast<char *>(IAlloc_MP(gxp->mp, static_cast<int32_t>(length), "sSetObj_GXP", __FILE__,
                                              __LINE__, 0));
    if (!slot.name) return 1;
    std::memcpy(slot.name, name, length);
    slot.value = value;
    return 0;
  }
  return 1;
}

void *pGetObj_GXP(GXP *gxp, const char *name) {
  AssertGXP(gxp);
  Assert_SYS(name != nullptr);
  for (const GXPHOSTOBJ &slot : gxp->objects)
    if (slot.name && stricmp_SYS(slot.name, name) == 0) return slot.value;
  return nullptr;
}

void ClearObj_GXP(GXP *gxp) {
  AssertGXP(gxp);
  for (GXPHOSTOBJ &slot : gxp->objects) {
    if (slot.name) Free_MP(gxp->mp, slot.name);
    // Only the names are freed; the values belong to the host.
    slot = GXPHOSTOBJ{nullptr, nullptr};
  }
}

void InvokeCleanupGXP(GXP *gxp, GXPCLEANUPFUNC cleanup, void *resource, void *data) {
  AssertGXP(gxp);
  Assert_SYS(cleanup != nullptr && resource != nullptr);
  // The context lives on the stack and is valid only during the call.
  GXPCLEANUP context = {gxp->ap, gxp->mp};
  cleanup(&context, resource, data);
}

int32_t lAddResource_GXP(GXP *gxp, GXX *owner, void *resource, void *data, GXPCLEANUPFUNC cleanup, int32_t parent,
                         int32_t extra) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(resource != nullptr);
  int32_t parentSlot = -1;
  // A parent with bit 0 clear, 0 included, means no parent, and parentSlot stays -1.
  if (parent & 1) {
    // Scripts hand parents in: a handle that is no longer live is refused.
    parentSlot = SlotOf(gxp, parent);
    if (parentSlot < 0) {
      RegistErr_AP(gxp->ap, 22622, "lAddResource_GXP");
      if (cleanup) InvokeCleanupGXP(gxp, cleanup, resource, data);
      return 0;
    }
  }
  bool duplicate = false;
  for (int32_t i = 0; i < kResources_GXP; ++i) {
    const GXPRESOURCE &entry = gxp->resources[i];
    // Same owner and resource on an entry without a clean-up function; called again without one,
    // the existing handle is returned and nothing is added.
    if (InUse(entry) && entry.owner == owner && entry.resource == resource && !entry.cleanup) {
      if (!cleanup) return entry.handle;
      duplicate = true;
      break;
    }
  }
  if (duplicate) {
    // The duplicate then falls through to the failure path below, which calls the clean-up
    // function and also raises 22621.
    RegistErr_AP(gxp->ap, 22620, "lAddResource_GXP");
  } else {
    for (int32_t i = 0; i < kResources_GXP; ++i) {
      GXPRESOURCE &entry = gxp->resources[i];
      if (InUse(entry)) continue;
      // A reused slot never gets back the handle it had, so a stale handle
      // is always told from the live one.
      int32_t bits = Draw(gxp);
      while (bits == gxp->lastBits[i]) bits = Draw(gxp);
      gxp->lastBits[i] = static_cast<uint16_t>(bits);
      // Example: slot 5 with bits 0x0A3B gives handle 0x00050A3B, and lastBits[5] keeps 0x0A3B so
      // the next use of slot 5 draws other bits.
      const int32_t handle = static_cast<int32_t>(static_cast<uint32_t>(i) << 16) | bits;
      entry = GXPRESOURCE{owner, resource, data, cleanup, parentSlot, handle, extra};
      return handle;
    }
  }
  // Reached when the table is full or after a duplicate.
  if (cleanup) InvokeCleanupGXP(gxp, cleanup, resource, data);
  RegistErr_AP(gxp->ap, 22621, "lAddResource_GXP");
  return 0;
}

int16_t sDelResource_GXP(GXP *gxp, GXX *, int32_t handle, int16_t invoke) {
  TRACE_FRAME();
  AssertGXP(gxp);
  // The owner argument is not used: any live handle is removed, whoever registered it.
  const int32_t slot = SlotOf(gxp, handle);
  if (slot < 0) {
    ReportStale(gxp, handle, "sDelResource_GXP");
    return 1;
  }
  RemoveTree(gxp, slot, invoke != 0);
  return 0;
}

int32_t lFindResource_GXP(GXP *gxp, GXX *owner, void *resource, GXPCLEANUPFUNC cleanup) {
  AssertGXP(gxp);
  for (int32_t i = 0; i < kResources_GXP; ++i) {
    const GXPRESOURCE &entry = gxp->resources[i];
    // The clean-up function must match exactly, null included.
    if (InUse(entry) && entry.owner == owner && entry.resource == resource && entry.cleanup == cleanup)
      return entry.handle;
  }
  // 0 is never an issued handle, since handles are odd.
  return 0;
}

void CleanResources_GXP(GXP *gxp, GXX *owner) {
  TRACE_FRAME();
  AssertGXP(gxp);
  for (int32_t i = 0; i < kResources_GXP; ++i) {
    GXPRESOURCE &entry = gxp->resources[i];
    // A tree removed earlier in the scan frees its slots, so they fail InUse later; entries of
    // other owners below this owner's entries go with them.
    if (InUse(entry) && entry.owner == owner) RemoveTree(gxp, i, true);
  }
}

namespace {
std::atomic<SelectionDestroyer_GXP> g_selectionDestroyer{nullptr};
}  // namespace

void SetSelectionDestroyer_GXP(SelectionDestroyer_GXP destroyer) { g_selectionDestroyer.store(destroyer); }

void CleanScriptResources_GXP(GXP *gxp) {
  AssertGXP(gxp);
  // Resources registered with a null owner belong to the runner itself.
  CleanResources_GXP(gxp, nullptr);
  const SelectionDestroyer_GXP destroy = g_selectionDestroyer.load();
  for (void *&selection : gxp->selections) {
    // Without a destroyer the pointers are cleared but the selections are not released.
    if (selection != nullptr && destroy != nullptr) destroy(selection);
    selection = nullptr;
  }
  gxp->selectionCount = 0;
}

int16_t sGetResource_GXP(GXP *gxp, int32_t handle, void **resource, void **data) {
  AssertGXP(gxp);
  const int32_t slot = SlotOf(gxp, handle);
  // An invalid handle leaves both outputs untouched.
  if (slot < 0) return 1;
  if (resource) *resource = gxp->resources[slot].resource;
  if (data) *data = gxp->resources[slot].data;
  return 0;
}

GXFUNC_GXP *pGetSharedFuncs_GXP(GXP *gxp) {
  AssertGXP(gxp);
  return gxp->shared;
}

GXP *hGetCurrent_GXP() {
  // The slot must hold at least a pointer before it is read as one.
  Assert_SYS(lProcessSlotSize_SYS(kCurrentSlot) >= static_cast<int32_t>(sizeof(GXP *)));
  auto **current = static_cast<GXP **>(pLockProcessSlot_SYS(kCurrentSlot));
  GXP *gxp = *current;
  UnlockProcessSlot_SYS(kCurrentSlot);
  return gxp;
}

int16_t sAddModule_GXP(GXP *gxp, int32_t moduleId, const StaticLinkEntry *table) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(table != nullptr);
  GXPMODULES &modules = *gxp->modules;
  for (int32_t i = 0; i < modules.count; ++i) {
    // The same id with the same table pointer, not equal contents, counts as the same module.
    if (modules.entries[i].id == moduleId && modules.entries[i].rows == table) {
      ++modules.entries[i].refs;
      return 0;
    }
  }
  // With all entries taken nothing changes.
  if (modules.count >= kModules_GXP) return 1;
  int32_t rows = 0;
  while (table[rows].name) ++rows;
  auto *index = new (std::nothrow) GXPINDEX;
  if (index) {
    // If new fails the index stays null, and FindStaticLink_GXP scans this entry's rows instead.
    for (int32_t r = 0; r < rows; ++r) index->emplace(FoldName_GXP(table[r].name), table[r].function);
  }
  // indexes[i] and entries[i] describe the same module because both are stored at the old count
  // before it grows.
  gxp->indexes[modules.count] = index;
  modules.entries[modules.count++] = GXPMODULE{moduleId, rows, 1, table};
  return 0;
}
