// Change sessions of a metadata store: several views of one store edit it
// in turn and learn what the others changed.  A view opens its own session;
// an edit is made inside an open change, which records the object and
// attribute of each value set; closing the change hands that list to the
// change callback of every other session of the store.  At most one change
// is open on a store at a time, and a store holds at most 16 sessions.
// Sessions take no lock: their callers serialise them with the store.
#pragma once
#include <cstdint>

struct AP;
struct MP;
struct META;

constexpr uint32_t kTag_SMETA = 0x534D4554;  // "SMET" as a big-endian word
constexpr int32_t kSmetaPerStore = 16;
constexpr int32_t kSmetaGrowth = 10;

struct SMETA_CHANGE {
  int32_t object;     // the class or item whose value was set
  int32_t attribute;
};

struct SMETA;
// Told when another session of the same store closes a change with at least
// one record: the session owning the callback, its context, and the
// closing session's records (valid only during the call).  The result is
// ignored.
using SmetaChangeFn = int16_t (*)(SMETA *session, void *context, int32_t count, const SMETA_CHANGE *changes);

struct SMETA {
  AP *ap;
  MP *pool;
  META *meta;
  int32_t slot;
  uint16_t open;
  int32_t count;
  int32_t capacity;
  SMETA_CHANGE *changes;
  void *context;
  SmetaChangeFn callback;
  uint32_t tag;
};

// A new session in the first free entry of the store's session table; null
// when all 16 are taken (no record) or memory is short (the pool's record).
SMETA *hCreat_SMETA(META *meta);
// Frees the session and its entry; it must have no change open.
void Destr_SMETA(SMETA *session);
META *hGethMETA_SMETA(SMETA *session);
// The owner of a session sets what its callback is told with; a null
// callback is never called.
void SetCallback_SMETA(SMETA *session, SmetaChangeFn callback, void *context);
// Opens a change; neither this session nor another of the store may have
// one open (fatal assertion).  0.
int16_t sOpenChange_SMETA(SMETA *session);
// Records that object's value of attribute changed; the list grows by 10
// records when full.  0, or 1 when it cannot grow (the pool's record, the
// list as it was).
int16_t sAddChangeSMETA(SMETA *session, int32_t object, int32_t attribute);
// Stores a copy of object as owner's value of attribute and records it;
// 1 when the store refuses it (nothing recorded) or the list cannot grow.
int16_t sSetObject_SMETA(SMETA *session, int32_t owner, int32_t attribute, void *object);
// Tells the other sessions with a callback, in table order, of the records
// (when there are any), then ends the change with an empty list.  0.
int16_t sCloseChange_SMETA(SMETA *session);
