// Change sessions of a metadata store: see smeta.h.
#include "meta/smeta.h"

#include "meta/meta_local.h"
#include "mp/mp.h"

namespace {

// Sizes the block as records times the record size, e.g. 10 records of two 32-bit fields make 80
// bytes; the pool's record carries the creator's name whichever caller asks.
SMETA_CHANGE *NewList(MP *pool, int32_t records) {
  return static_cast<SMETA_CHANGE *>(IAlloc_MP(pool, records * static_cast<int32_t>(sizeof(SMETA_CHANGE)),
                                               "hCreat_SMETA", __FILE__, __LINE__, 0));
}

}  // namespace

SMETA *hCreat_SMETA(META *meta) {
  TRACE_FRAME();
  AssertMeta(meta);
  // The first null entry of the store's table becomes the session's slot; a full table returns
  // null before anything is allocated.
  int32_t slot = 0;
  while (slot < kSmetaPerStore && meta->sessions[slot]) ++slot;
  if (slot == kSmetaPerStore) return nullptr;
  auto *session = static_cast<SMETA *>(META_ALLOC(meta, sizeof(SMETA)));
  if (!session) return nullptr;
  *session = SMETA{meta->ap, meta->pool, meta, slot, 0, 0, kSmetaGrowth, nullptr, nullptr, nullptr, kTag_SMETA};
  session->changes = NewList(meta->pool, kSmetaGrowth);
  if (!session->changes) {
    // The tag is cleared before the memory is freed so that a stale pointer fails the tag
    // assertion; the table entry was never claimed.
    session->tag = 0;
    Free_MP(meta->pool, session);
    return nullptr;
  }
  // The slot is claimed only once the list exists, so a failed creation leaves the table as it
  // was.
  meta->sessions[slot] = session;
  return session;
}

void Destr_SMETA(SMETA *session) {
  TRACE_FRAME();
  AssertTag_SYS(session, kTag_SMETA);
  Assert_SYS(!session->open);
  META *meta = session->meta;
  Assert_SYS(session->slot >= 0 && session->slot < kSmetaPerStore && meta->sessions[session->slot] == session);
  // The entry is cleared before the memory goes, so a later close on the store no longer calls
  // this session.
  meta->sessions[session->slot] = nullptr;
  MP *pool = session->pool;
  Free_MP(pool, session->changes);
  session->tag = 0;
  Free_MP(pool, session);
}

META *hGethMETA_SMETA(SMETA *session) {
  AssertTag_SYS(session, kTag_SMETA);
  return session->meta;
}

void SetCallback_SMETA(SMETA *session, SmetaChangeFn callback, void *context) {
  AssertTag_SYS(session, kTag_SMETA);
  session->callback = callback;
  session->context = context;
}

int16_t sOpenChange_SMETA(SMETA *session) {
  TRACE_FRAME();
  AssertTag_SYS(session, kTag_SMETA);
  Assert_SYS(!session->open);
  Assert_SYS(!session->meta->changeOpen);
  session->open = 1;
  // The store's flag is shared by all its sessions; it keeps a second session from opening a
  // change until this one closes.
  session->meta->changeOpen = 1;
  return 0;
}

int16_t sAddChangeSMETA(SMETA *session, int32_t object, int32_t attribute) {
  TRACE_FRAME();
  AssertTag_SYS(session, kTag_SMETA);
  Assert_SYS(session->open);
  // A full list grows by kSmetaGrowth, e.g. from 10 to 20 records. On failure the old block, count
  // and capacity stay as they were.
  if (session->count == session->capacity) {
    void *block = session->changes;
    int32_t bytes = (session->capacity + kSmetaGrowth) * static_cast<int32_t>(sizeof(SMETA_CHANGE));
    if (IRealloc_MP(session->pool, &block, bytes, 0) != 0) return 1;
    session->changes = static_cast<SMETA_CHANGE *>(block);
    session->capacity += kSmetaGrowth;
  }
  session->changes[session->count++] = SMETA_CHANGE{object, attribute};
  return 0;
}

int16_t sSetObject_SMETA(SMETA *session, int32_t owner, int32_t attribute, void *object) {
  TRACE_FRAME();
  AssertTag_SYS(session, kTag_SMETA);
  Assert_SYS(session->open);
  Assert_SYS(object != nullptr);
  // The value is stored before it is recorded, so a record always names a value that was set. When
  // the list cannot grow, the value stays set but goes unrecorded.
  if (sSetObject_META(session->meta, owner, attribute, object) != 0) return 1;
  return sAddChangeSMETA(session, owner, attribute);
}

int16_t sCloseChange_SMETA(SMETA *session) {
  TRACE_FRAME();
  AssertTag_SYS(session, kTag_SMETA);
  Assert_SYS(session->open);
  META *meta = session->meta;
  if (session->count > 0) {
    // All table entries are visited, with null ones and the closing session skipped.
    for (SMETA *other : meta->sessions) {
      if (other && other != session && other->callback)
        other->callback(other, other->context, session->count, session->changes);
    }
  }
  meta->changeOpen = 0;
  session->open = 0;
  // The list keeps its grown capacity for the next change; only the count goes back to zero.
  session->count = 0;
  return 0;
}
