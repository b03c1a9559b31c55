// The registry of extension objects, their "EXT" stream and the GX run
// hooks.
#include "ext/ext.h"

#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "port/port_dynlib.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

#define AssertEXT(ext) AssertTag_SYS(ext, kTag_EXT)

// Header words are this marker, kTag, a zero word and the object count; sCreatS_EXT refuses any
// stream whose first three words differ.
constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);
constexpr int32_t kTag = static_cast<int32_t>(kTag_EXT);
// Word indices: 17 is the 18th word, the GX update hook; 18 is the 19th, the GX end hook.
constexpr int32_t kUpdateWord = 17;
constexpr int32_t kEndWord = 18;

// Zeroed so each new entry has inUse 0 and counts as free in lAdd_EXT.
EXTENTRY *Allocate(MP *mp, int32_t count) {
  const size_t bytes = sizeof(EXTENTRY) * static_cast<size_t>(count);
  auto *entries = static_cast<EXTENTRY *>(IAlloc_MP(mp, static_cast<int32_t>(bytes), "EXT", __FILE__, __LINE__, 0));
  if (entries) std::memset(entries, 0, bytes);
  return entries;
}

// Low byte first whatever the host order: 0x01020304 goes out as 04 03 02 01.
bool PutInt(IBF *bf, int32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  return bf->lWrite(bytes, 4) == 4;
}
// Rebuilds the value low byte first; on a short read it answers false and leaves value untouched.
bool GetInt(IBF *bf, int32_t *value) {
  uint8_t bytes[4];
  if (bf->lRead(bytes, 4) != 4) return false;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  *value = static_cast<int32_t>(v);
  return true;
}

void InvalidStream(AP *ap) {
  RegistErr_AP(ap, 26000, "sCreatS_EXT");
  SetParmS_AP(ap, "%1", "EXT Object");
}
void BadReference(AP *ap, const char *text) {
  RegistErr_AP(ap, 28901, "sCreatS_EXT");
  SetParmS_AP(ap, "%1", text);
  SetParmS_AP(ap, "%2", text);
}

// A library part that could name a path is refused: creators are only
// looked up by name.
bool PlainLibrary(const char *library) {
  return !std::strchr(library, '/') && !std::strchr(library, '\\') && !std::strstr(library, "..");
}

// The middle callback is required too before lAdd_EXT marks an entry serialisable, although the
// registry never calls it.
bool Serialisable(const EXTSERIAL &serial) { return serial.typeName && serial.reserved && serial.write; }

}  // namespace

// The handle is freed again when its first array fails, so the fields are set only once both
// allocations exist.
EXT *hCreat_EXT(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *ext = static_cast<EXT *>(IAlloc_MP(mp, sizeof(EXT), "hCreat_EXT", __FILE__, __LINE__, 0));
  if (!ext) return nullptr;
  ext->entries = Allocate(mp, kGrow_EXT);
  if (!ext->entries) {
    Free_MP(mp, ext);
    return nullptr;
  }
  ext->ap = ap;
  ext->mp = mp;
  ext->count = kGrow_EXT;
  ext->tag = kTag_EXT;
  return ext;
}

void Destr_EXT(EXT *ext) {
  TRACE_FRAME();
  if (!ext) return;
  AssertEXT(ext);
  // With entries 2 and 5 holding one object, i = 2 nulls both and destroys it once; i = 5 then
  // skips because its object is null.
  for (int32_t i = 0; i < ext->count; ++i) {
    EXTENTRY &entry = ext->entries[i];
    if (!entry.inUse || !entry.object || !entry.destroy) continue;
    // An object held by several entries is destroyed once.
    void *object = entry.object;
    for (int32_t j = i; j < ext->count; ++j)
      if (ext->entries[j].inUse && ext->entries[j].object == object) ext->entries[j].object = nullptr;
    entry.destroy(object);
  }
  Free_MP(ext->mp, ext->entries);
  ext->tag = 0;
  Free_MP(ext->mp, ext);
}

int16_t bExist_EXT(EXT *ext, uintptr_t owner) {
  AssertEXT(ext);
  for (int32_t i = 0; i < ext->count; ++i)
    if (ext->entries[i].inUse && ext->entries[i].owner == owner) return 1;
  return 0;
}

int32_t lAdd_EXT(EXT *ext, uintptr_t owner, void *object, const EXTCALLBACKS *callbacks, const EXTSERIAL *serial,
                 int32_t library, EXTDESTROYFUNC destroy) {
  TRACE_FRAME();
  AssertEXT(ext);
  Assert_SYS(callbacks != nullptr);
  int32_t slot = -1;
  for (int32_t i = 0; i < ext->count && slot < 0; ++i)
    if (!ext->entries[i].inUse) slot = i;
  // None free: the array becomes count + 16 zeroed entries with the old ones copied, and slot is
  // the first new index, 16 when 16 were full; on failure the old array stays.
  if (slot < 0) {
    EXTENTRY *grown = Allocate(ext->mp, ext->count + kGrow_EXT);
    if (!grown) {
      RegistErr_AP(ext->ap, 24520, "lAdd_EXT");
      return -1;
    }
    std::memcpy(grown, ext->entries, sizeof(EXTENTRY) * static_cast<size_t>(ext->count));
    Free_MP(ext->mp, ext->entries);
    ext->entries = grown;
    slot = ext->count;
    ext->count += kGrow_EXT;
  }
  EXTENTRY &entry = ext->entries[slot];
  entry.inUse = 1;
  entry.owner = owner;
  entry.object = object;
  // Both tables are copied, so the caller's tables need not outlive the call.
  entry.callbacks = *callbacks;
  entry.serial = serial ? *serial : EXTSERIAL{};
  entry.serialisable = serial && Serialisable(*serial) ? 1 : 0;
  entry.library = library;
  entry.destroy = destroy;
  return slot;
}

void RemoveByFilter_EXT(EXT *ext, uintptr_t owner) {
  TRACE_FRAME();
  AssertEXT(ext);
  for (int32_t i = 0; i < ext->count; ++i) {
    EXTENTRY &entry = ext->entries[i];
    if (!entry.inUse || entry.owner != owner) continue;
    // Take entries 3 and 7 of one owner sharing an object: at i = 3 entry 7 still holds it, so it
    // is kept; at i = 7 entry 3 is already reset, so it is destroyed.
    bool shared = false;
    for (int32_t j = 0; j < ext->count && !shared; ++j)
      shared = j != i && ext->entries[j].inUse && entry.object && ext->entries[j].object == entry.object;
    if (!shared && entry.object && entry.destroy) entry.destroy(entry.object);
    // Each removed entry releases its binding, shared or not; the reset frees the slot for reuse.
    if (entry.library >= 0) UnBindDynamic_SYS(ext->ap, entry.library);
    entry = EXTENTRY{};
  }
}

int16_t sSerial_EXT(EXT *ext, IBF *bf, uintptr_t owner) {
  TRACE_FRAME();
  AssertEXT(ext);
  Assert_SYS(bf != nullptr);
  // The count precedes the objects in the header, so a first pass counts them with the writing
  // loop's filter.
  int32_t count = 0;
  for (int32_t i = 0; i < ext->count; ++i)
    if (ext->entries[i].inUse && ext->entries[i].owner == owner && ext->entries[i].serialisable) ++count;
  // fail() discards the stream and seeks bf back here, so the caller's next write starts where
  // this one began.
  const int64_t origin = bf->xTell();
  SR *stream = hCreat_SR(ext->ap, "EXT");
  auto fail = [&]() -> int16_t {
    if (stream) {
      Clean_SR(stream);
      Destr_SR(stream);
    }
    bf->xSeek(origin, 0);
    return 1;
  };
  if (!stream || sStartWrite_SR(stream, bf) != 0 || sStartWriteBlock_SR(stream) != 0) return fail();
  if (!PutInt(bf, kMarker) || !PutInt(bf, kTag) || !PutInt(bf, 0) || !PutInt(bf, count)) return fail();
  for (int32_t i = 0; i < ext->count; ++i) {
    EXTENTRY &entry = ext->entries[i];
    if (!entry.inUse || entry.owner != owner || !entry.serialisable) continue;
    const char *reference = entry.serial.typeName(entry.object);
    if (!reference) return fail();
    // The length counts the terminator: "lib:make" is written as 9 followed by 9 bytes; above
    // kMaxReference_EXT it would not fit the reader's buffer.
    const size_t length = std::strlen(reference) + 1;
    if (length > static_cast<size_t>(kMaxReference_EXT)) return fail();
    if (!PutInt(bf, static_cast<int32_t>(length)) || bf->lWrite(reference, static_cast<int32_t>(length)) != static_cast<int32_t>(length))
      return fail();
    // No length word precedes the object's data: the reader relies on the creator consuming
    // exactly these bytes.
    if (entry.serial.write(entry.object, bf) != 0) return fail();
  }
  if (sEndWriteBlock_SR(stream) != 0 || sEndWrite_SR(stream) != 0) return fail();
  Destr_SR(stream);
  return 0;
}

int16_t sCreatS_EXT(EXT *ext, IBF *bf, uintptr_t owner) {
  TRACE_FRAME();
  AssertEXT(ext);
  Assert_SYS(bf != nullptr);
  AP *ap = ext->ap;
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "EXT");
  auto fail = [&]() -> int16_t {
    if (stream) {
      Clean_SR(stream);
      Destr_SR(stream);
    }
    bf->xSeek(origin, 0);
    return 1;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  int32_t header[4];
  for (int32_t &word : header) {
    if (!GetInt(bf, &word)) {
      InvalidStream(ap);
      return fail();
    }
  }
  // A count of 0 is a valid empty stream.
  if (header[0] != kMarker || header[1] != kTag || header[2] != 0 || header[3] < 0) {
    InvalidStream(ap);
    return fail();
  }
  char reference[kMaxReference_EXT];
  for (int32_t n = 0; n < header[3]; ++n) {
    int32_t length = 0;
    // A length of 1 is an empty reference; kMaxReference_EXT exactly fills the buffer.
    if (!GetInt(bf, &length) || length < 1 || length > kMaxReference_EXT) {
      InvalidStream(ap);
      return fail();
    }
    // A terminator in the last byte keeps strchr and the error text inside the buffer.
    if (bf->lRead(reference, length) != length || reference[length - 1] != 0) {
      InvalidStream(ap);
      return fail();
    }
    // "lib:make" gives library "lib" and function "make"; any later colons stay in the function.
    char *colon = std::strchr(reference, ':');
    if (!colon) {
      BadReference(ap, reference);
      return fail();
    }
    *colon = 0;
    const char *library = reference;
    const char *function = colon + 1;
    if (!PlainLibrary(library)) {
      *colon = ':';
      BadReference(ap, reference);
      return fail();
    }
    int32_t index = -1;
    void (*found)() = nullptr;
    if (sBindFuncDynamic_SYS(ap, library, function, &index, &found, 1) != 0 || !found) {
      // The object's data has no stored length: nothing after it can be
      // found, so the reading ends here with what was made.
      break;
    }
    EXTCALLBACKS callbacks{};
    EXTSERIAL serial{};
    EXTDESTROYFUNC destroy = nullptr;
    // The creator reads its data from bf's position, which must leave bf at the next length word,
    // and fills the three tables.
    void *object = reinterpret_cast<EXTCREATEFUNC>(found)(bf, owner, &callbacks, &serial, &destroy);
    // Objects re-created earlier stay registered; only bf is rewound.
    if (!object) {
      if (index >= 0) UnBindDynamic_SYS(ap, index);
      return fail();
    }
    if (lAdd_EXT(ext, owner, object, &callbacks, &serial, index, destroy) < 0) {
      if (destroy) destroy(object);
      if (index >= 0) UnBindDynamic_SYS(ap, index);
      return fail();
    }
  }
  // A break lands here too: the block is closed and 0 is answered with the objects made so far.
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0) return fail();
    Destr_SR(stream);
  }
  return 0;
}

int16_t sCreateGXObject_EXT(EXT *ext, GXP *gxp, GX *gx, const char *name, const char *folder) {
  TRACE_FRAME();
  AssertEXT(ext);
  char path[1040];
  // No library file gives 0 with nothing loaded, as does having no free entry or a failed load.
  if (sFindG_GS("zov_atlasproc.dll", "", kFindSearchOnly_GS, 2, 0, path, sizeof path) != 0) return 0;
  bool free = false;
  for (int32_t i = 0; i < ext->count && !free; ++i) free = !ext->entries[i].inUse;
  if (!free) return 0;
  void *library = port::LoadAllowedLibrary(path);
  if (!library) return 0;
  int16_t made = 1;
  // When the entry is found, its answer 0 gives 1 and any other answer gives 0.
  if (auto entry = reinterpret_cast<EXTATLASFUNC>(fGetProcAddress_SYS(library, "@sCreate_ATLASEXT@20")))
    made = entry(ext->ap, gxp, gx, name, folder) == 0 ? 1 : 0;
  // The library stays loaded: the object it made for the run lives in it
  // until the run ends and it is released with the process.
  return made;
}

int16_t bGXP_RunGX_EXT(EXT *ext, GXP *gxp, GX *gx, const char *name, const char *folder) {
  TRACE_FRAME();
  AssertEXT(ext);
  Assert_SYS(gxp && gx && name && folder && ext->ap);
  return sCreateGXObject_EXT(ext, gxp, gx, name, folder);
}

int16_t bGXP_UpdateGX_EXT(EXT *ext, GXP *gxp) {
  TRACE_FRAME();
  AssertEXT(ext);
  // The runner's address is the owner key, as in bGXP_EndGX_EXT's removal.
  const auto owner = reinterpret_cast<uintptr_t>(gxp);
  // Only the first entry of the owner is asked: the answer is its hook's result, or 0 when there
  // is no hook or no entry.
  for (int32_t i = 0; i < ext->count; ++i) {
    EXTENTRY &entry = ext->entries[i];
    if (!entry.inUse || entry.owner != owner) continue;
    auto update = reinterpret_cast<EXTUPDATEFUNC>(entry.callbacks.words[kUpdateWord]);
    return update ? update(entry.object) : 0;
  }
  return 0;
}

int16_t bGXP_EndGX_EXT(EXT *ext, GXP *gxp, int16_t status) {
  TRACE_FRAME();
  AssertEXT(ext);
  const auto owner = reinterpret_cast<uintptr_t>(gxp);
  for (int32_t i = 0; i < ext->count; ++i) {
    EXTENTRY &entry = ext->entries[i];
    if (!entry.inUse || entry.owner != owner) continue;
    // The end hook runs first because the removal below destroys the object it receives.
    if (auto end = reinterpret_cast<EXTENDFUNC>(entry.callbacks.words[kEndWord])) end(entry.object, status);
    break;
  }
  RemoveByFilter_EXT(ext, owner);
  return 0;
}
