// The runner's record, shared by the runner's and the binder's sources.
#pragma once
#include <cstdint>

#include <string>
#include <unordered_map>

#include "gxp/gxp.h"
#include "handle_tag.h"

struct LTB;
struct WA;

constexpr uint32_t kTag_GXP = 0x58564F22;
#define AssertGXP(gxp) AssertTag_SYS(gxp, kTag_GXP)

struct GXPHOSTOBJ {
  char *name;  // a copy from the pool; null for a free slot
  void *value;
};

// A free entry has no resource, parent -1 and handle -1.
struct GXPRESOURCE {
  GXX *owner;  // null: the runner itself
  void *resource;
  void *data;
  GXPCLEANUPFUNC cleanup;
  int32_t parent;
  int32_t handle;
  int32_t extra;
};

struct GXPMODULE {
  int32_t id;
  int32_t count;
  int32_t refs;
  const StaticLinkEntry *rows;
};

// The rows of one module entry by their name folded to lower case, each
// name to its first row: the same answer as a scan of the rows in order.
using GXPINDEX = std::unordered_map<std::string, GXFUNC_GXP>;
std::string FoldName_GXP(const char *name);
struct GXPMODULES {
  int32_t count;
  GXPMODULE entries[kModules_GXP];
};

struct GXP {
  AP *ap;
  MP *mp;
  INI *parameters;
  GXPHOSTOBJ objects[kHostObjects_GXP];
  char text[1040];
  LTB *redirect;
  int32_t fields[4];  // "Function", "NewModule", "NewFunction", "DecoratedFunction"
  int16_t logging;
  WA *logs[2];
  int16_t logOwned[2];
  void *selections[5];
  int16_t selectionCount;
  int16_t reserved1;
  int16_t cancelIsFailure;
  int16_t reserved2;
  uint16_t lastStatus;
  int32_t reserved3[2];
  GXPRESOURCE *resources;  // kResources_GXP entries
  int16_t reserved4;
  GXFUNC_GXP *shared;      // kSharedFuncs_GXP entries
  GXPMODULES *modules;
  uint8_t *work[4];        // 5120 bytes each
  uint8_t *work8000;
  int32_t depth;
  GXPINDEX *indexes[kModules_GXP];    // one a module entry, or null: its rows are scanned
  uint32_t random;                     // the handle generator's state
  uint16_t lastBits[kResources_GXP];   // the random part each slot last had
  uint32_t tag;
};
