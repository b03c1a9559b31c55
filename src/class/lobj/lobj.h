// lobj: local objects of the local object server (made elsewhere; this
// module destroys them).
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct MP;
struct LSRV;

constexpr uint32_t kTag_LOBJ = MakeTag_SYS("LOBJ");

struct LOBJ {
  MP *mp;
  LSRV *server;
  void *buffers[2];  // owned, null when absent
  int32_t index;     // in the server's object table
  uint32_t tag;
};

// Takes the object out of its server and frees it with its buffers.
void Destr_LOBJ(LOBJ *object);
