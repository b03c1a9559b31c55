// ext: the application's registry of extension objects: objects that
// functions of outside libraries make and attach to an owner of the host
// (a map, a map view, a GX run).  Owners ask whether they have extensions,
// write them into their own serial streams ("EXT"), re-create them when
// they are read back and remove them when they go.  The GX runner lets the
// atlas-processing library make an extension object of a run and lets that
// object follow the run.
//
// An extension object's creator is named in streams as "library:function";
// it is found in the static module registry only: nothing is loaded
// because a stream names it.
#pragma once
#include <cstdint>

class IBF;
struct AP;
struct MP;
struct GX;
struct GXP;
struct EXT;

constexpr uint32_t kTag_EXT = 0x4C534D4C;
constexpr int32_t kCallbacks_EXT = 19;
constexpr int32_t kGrow_EXT = 16;
constexpr int32_t kMaxReference_EXT = 1040;

// The callback words an object's creator supplies: the 18th is the GX
// update hook, the 19th the GX end hook; the others belong to the owners.
using EXTCALLBACK = void (*)();
struct EXTCALLBACKS {
  EXTCALLBACK words[kCallbacks_EXT];
};
using EXTUPDATEFUNC = int16_t (*)(void *object);
using EXTENDFUNC = void (*)(void *object, int16_t status);
// Serial callbacks: the creator's reference text, one the registry does
// not use, and the writer of the object's own data.
struct EXTSERIAL {
  const char *(*typeName)(void *object);
  void (*reserved)();
  int16_t (*write)(void *object, IBF *bf);
};
using EXTDESTROYFUNC = void (*)(void *object);
// A creator: reads the object's data at the byte file's position and fills
// the tables; the new object or null.
using EXTCREATEFUNC = void *(*)(IBF *bf, uintptr_t owner, EXTCALLBACKS *callbacks, EXTSERIAL *serial,
                                EXTDESTROYFUNC *destroy);
// The atlas-processing library's entry: 0 when it made an extension object
// of the run and registered it with the runner as owner.
using EXTATLASFUNC = int16_t (*)(AP *ap, GXP *gxp, GX *gx, const char *name, const char *folder);

struct EXTENTRY {
  int16_t inUse;
  uintptr_t owner;
  void *object;
  EXTCALLBACKS callbacks;
  int16_t serialisable;
  int32_t library;  // binding index of the creator's library, -1 when none
  EXTSERIAL serial;
  EXTDESTROYFUNC destroy;
};

struct EXT {
  AP *ap;
  MP *mp;
  EXTENTRY *entries;
  int32_t count;  // capacity of entries
  uint32_t tag;
};

EXT *hCreat_EXT(AP *ap);
// Destroys every object in use, then the registry.
void Destr_EXT(EXT *ext);
int16_t bExist_EXT(EXT *ext, uintptr_t owner);
// Stores an object in the first free entry (the array grows by 16 when
// none is free): the slot, or -1 with error 24520.  Serial callbacks may be
// null: the entry is then not serialisable.
int32_t lAdd_EXT(EXT *ext, uintptr_t owner, void *object, const EXTCALLBACKS *callbacks, const EXTSERIAL *serial,
                 int32_t library, EXTDESTROYFUNC destroy);
// Removes every entry of the owner; an object another entry still holds
// is let go of rather than destroyed.
void RemoveByFilter_EXT(EXT *ext, uintptr_t owner);
// Writes the owner's serialisable objects as an "EXT" stream; status, the
// byte file back where it was on failure.
int16_t sSerial_EXT(EXT *ext, IBF *bf, uintptr_t owner);
// Reads an "EXT" stream and re-creates its objects for the owner; status.
// A damaged stream gives 26000 or 28901 with the byte file back where it
// was.  A creator that cannot be bound ends the reading: the objects that
// follow it cannot be found, so the stream's block is skipped to its end,
// the objects already made stay and the binder's error records are kept.
int16_t sCreatS_EXT(EXT *ext, IBF *bf, uintptr_t owner);
// Asks the atlas-processing library for an extension object of a GX run.
int16_t sCreateGXObject_EXT(EXT *ext, GXP *gxp, GX *gx, const char *name, const char *folder);
// The runner's hooks around a run.
int16_t bGXP_RunGX_EXT(EXT *ext, GXP *gxp, GX *gx, const char *name, const char *folder);
int16_t bGXP_UpdateGX_EXT(EXT *ext, GXP *gxp);
int16_t bGXP_EndGX_EXT(EXT *ext, GXP *gxp, int16_t status);
