// lsrv: the local object server of the application object.  Its objects
// and links are made elsewhere; this module destroys the server and takes
// objects out of its table.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct MP;
struct LOBJ;

constexpr uint32_t kTag_LSRV = MakeTag_SYS("LSRV");

struct LSRVOBJECT {
  int32_t word;
  LOBJ *object;  // null for a free slot
};

struct LSRVLINK {
  int32_t link;
  int32_t object;  // index of the object linked to, -1 when it is gone
  int32_t active;
};

struct LSRV {
  MP *mp;
  int32_t capacity;
  int32_t liveObjects;
  LSRVOBJECT *objects;  // capacity entries
  int32_t linkCount;
  int32_t liveLinks;
  LSRVLINK *links;  // linkCount records
  uint32_t tag;
};

// The server must hold no live objects and no live links.
void Destr_LSRV(LSRV *server);
// Empties the object slot; every active link to it gets -1.
void DelObjLSRV(LSRV *server, int32_t index);
