// Data selections: creation, the "DSEL" stream, reading, copying and the
// functions of the class "DSEL" kept in metadata values.
#include "dsel/dsel.h"

#include "ap/ap.h"
#include "bf/bf.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "xdr/xdr.h"

namespace {

// First word of every header written here; reading also demands the class tag in the second word
// and zero in the third.
constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);

// A handle with its tag, application object and pool; no stream, no store.
DSEL *hCreatDSEL(AP *ap) {
  MP *pool = hGethMP_AP(ap);
  auto *dsel = static_cast<DSEL *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(DSEL)), "hCreatDSEL", __FILE__,
                                             __LINE__, 0));
  if (!dsel) return nullptr;
  dsel->ap = ap;
  dsel->pool = pool;
  dsel->stream = nullptr;
  dsel->meta = nullptr;
  InitTokens_META(dsel->schema.tokens, static_cast<int32_t>(sizeof dsel->schema));
  dsel->tag = kTag_DSEL;
  return dsel;
}

// Adapters with untyped handles for the slot table of pObjectFunction_DSEL. Create builds a full
// selection with metadata and schema, not the bare handle that hCreatDSEL makes.
void *CreateFromStream(IBF *file) { return hCreatS_DSEL(file); }
int16_t Write(void *dsel, IBF *file) { return sSerial_DSEL(static_cast<DSEL *>(dsel), file); }
void Destroy(void *dsel) { Destr_DSEL(static_cast<DSEL *>(dsel)); }
int16_t Copy(void *destination, void *source) {
  return sCopy_DSEL(static_cast<DSEL *>(destination), static_cast<DSEL *>(source));
}
void *Create(AP *ap) { return hCreat_DSEL(ap); }
int16_t Test(const void *handle) { return fTestHandle_DSEL(handle); }

}  // namespace

DSEL *hCreat_DSEL(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  DSEL *dsel = hCreatDSEL(ap);
  if (!dsel) return nullptr;
  dsel->meta = hCreat_META(ap);
  // A partly built handle goes through Destr_DSEL, which skips the null metadata and stream.
  if (!dsel->meta || sDAP_Selection_SCHEMA(dsel->meta, &dsel->schema) != 0) {
    Destr_DSEL(dsel);
    return nullptr;
  }
  return dsel;
}

void Destr_DSEL(DSEL *dsel) {
  TRACE_FRAME();
  AssertTag_SYS(dsel, kTag_DSEL);
  if (dsel->meta) Destr_META(dsel->meta);
  if (dsel->stream) Destr_SR(dsel->stream);
  dsel->tag = 0;
  Free_MP(dsel->pool, dsel);
}

int16_t fTestHandle_DSEL(const void *handle) {
  if (!handle) return 0;
  int32_t word = 0;
  // The tag is the first member of DSEL, so the handle's first word is compared with it.
  if (sSafeRead_SYS(handle, &word) != 0) return 0;
  return static_cast<uint32_t>(word) == kTag_DSEL ? 1 : 0;
}

int16_t sSerial_DSEL(DSEL *dsel, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(dsel, kTag_DSEL);
  Assert_SYS(file != nullptr);
  const int64_t start = file->xTell();
  // The stream is made on the first write and kept for later ones.
  if (!dsel->stream) {
    dsel->stream = hCreat_SR(dsel->ap, "DSEL");
    if (!dsel->stream) return 1;
  }
  GS_HEADER4 header = {{kMarker, static_cast<int32_t>(kTag_DSEL), 0, 0}};
  XDR x;
  xdrBF_create(&x, file, XDR_ENCODE_GS, 0);
  // The chain stops at the first failing step; the header and then the metadata go inside one
  // block.
  const bool ok = sStartWrite_SR(dsel->stream, file) == 0 && sStartWriteBlock_SR(dsel->stream) == 0 &&
                  xdr_GS_HEADER4(&x, &header) == 1 && sSerial_META(dsel->meta, file) == 0 &&
                  sEndWriteBlock_SR(dsel->stream) == 0 && sEndWrite_SR(dsel->stream) == 0;
  xdrBF_destroy(&x);
  if (ok) return 0;
  // On failure the file is put back at its starting position and the stream is cleared.
  file->xSeek(start, 0);
  Clean_SR(dsel->stream);
  return 1;
}

DSEL *hCreatS_DSEL(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  Assert_SYS(ap != nullptr);
  const int64_t start = file->xTell();
  SR *stream = hCreatBF_SR(file, "DSEL");
  DSEL *dsel = nullptr;
  // A null stream skips the framing calls, and the header is then read straight from the file.
  bool ok = !stream || (sStartRead_SR(stream, file) == 0 && sStartReadBlock_SR(stream) == 0);
  if (ok) {
    XDR x;
    xdrBF_create(&x, file, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
    GS_HEADER4 header = {};
    ok = xdr_GS_HEADER4(&x, &header) == 1 && header.v[0] == kMarker &&
         static_cast<uint32_t>(header.v[1]) == kTag_DSEL && header.v[2] == 0;
    xdrBF_destroy(&x);
    if (!ok) {
      RegistErr_AP(ap, 26000, "hCreatS_DSEL");
      SetParmS_AP(ap, "%1", "DSEL Object");
    }
  }
  // Runs only after a valid header; the schema's tokens come from the metadata just read.
  ok = ok && (dsel = hCreatDSEL(ap)) != nullptr && (dsel->meta = hCreatS_META(file)) != nullptr &&
       sDAP_Selection_SCHEMA(dsel->meta, &dsel->schema) == 0;
  if (ok && stream) {
    ok = sEndReadBlock_SR(stream) == 0 && sEndRead_SR(stream) == 0;
    if (ok) {
      // Ownership moves to the handle only after the frame closes; clearing the local keeps the
      // cleanup below from destroying the stream.
      dsel->stream = stream;
      stream = nullptr;
    }
  }
  if (stream) Destr_SR(stream);
  if (ok) return dsel;
  // Destr_DSEL also frees any metadata already read.
  if (dsel) Destr_DSEL(dsel);
  file->xSeek(start, 0);
  return nullptr;
}

int16_t sCopy_DSEL(DSEL *destination, DSEL *source) {
  TRACE_FRAME();
  AssertTag_SYS(destination, kTag_DSEL);
  AssertTag_SYS(source, kTag_DSEL);
  if (destination == source) return 0;
  if (sCopy_META(destination->meta, source->meta) != 0) return 1;
  if (sExtCopy_SR(&destination->stream, &source->stream) != 0) return 1;
  // The schema is rebuilt from the destination's copied metadata rather than copied from the
  // source.
  return sDAP_Selection_SCHEMA(destination->meta, &destination->schema) != 0 ? 1 : 0;
}

void (*pObjectFunction_DSEL(int32_t slot))() {
  // Each slot's function comes from this list, in this order: stream read, write, destroy, copy,
  // create, handle test.
  return SlotOf_META({&CreateFromStream, &Write, &Destroy, &Copy, &Create, &Test}, slot);
}
