// Documents: creation, the "DOCU" stream, copies, resolving to a local
// file, opening with the desktop's opener, copying out, and the metadata
// flush.
#include "docu/docu.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "ap/approtocol.h"
#include "bf/bf.h"
#include "cache/cache.h"
#include "gs/gs.h"
#include "gs/gs_filename.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "port/port_shell.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "xdr/xdr.h"

namespace {

// Written as the first header word of every document stream; the reader refuses a stream whose
// first word differs.
constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);
// Size of every name buffer in this file. A stored file name of this length or longer (counting
// its zero) is refused on read, and a sidecar name that reaches it is not written.
constexpr int32_t kNameSize = 1040;
// Appended to the document's file name to name the file that metadata mode 1 writes.
constexpr const char *kSidecar = ".QuarlexMeta";
// The longest extension a temporary copy keeps.
constexpr size_t kMostExtension = 16;

// Stored by SetManageMetaHook_DOCU and read by sDOCUManageMeta. It is atomic so that a store and a
// load from different threads don't race.
std::atomic<ManageMetaFn_DOCU> g_manageMeta{nullptr};

// Copies a text with its zero into the pool. The result is null for a null text, for a length
// beyond the pool's 32-bit size, or when allocation fails; callers tell these cases apart by
// checking the input.
char *CopyText(MP *pool, const char *text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  if (n > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto *copy = static_cast<char *>(IAlloc_MP(pool, static_cast<int32_t>(n), "CopyText", __FILE__, __LINE__, 0));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Nulls the pointer after freeing, so freeing the same field again, or freeing a field that was
// never set, does nothing.
void FreeText(MP *pool, char **text) {
  if (*text) Free_MP(pool, *text);
  *text = nullptr;
}

// Stored length of a text, counting its zero; 0 means the text is absent. For example, "pdf" gives
// 4.
int32_t TextBytes(const char *text) { return text ? static_cast<int32_t>(std::strlen(text)) + 1 : 0; }

// Records the generic error, with the function as %1 and the reason as %2.
void Failed(AP *ap, const char *function, const char *reason) {
  RegistErr_AP(ap, 10000, function);
  SetParmS_AP(ap, "%1", function);
  SetParmS_AP(ap, "%2", reason);
}

// Used by the reader for a wrong header, a length out of range, an unterminated text or a bad
// metadata store.
void BadHeader(AP *ap) {
  RegistErr_AP(ap, 25321, "hCreatS_DOCU");
  SetParmS_AP(ap, "%1", "Document");
}

void Missing(AP *ap, const char *function, const char *file) {
  RegistErr_AP(ap, 28951, function);
  SetParmS_AP(ap, "%1", file);
}

// The extension of a name, kept only as far as it is plain letters,
// digits, "_" and "-": a stored name can't steer the temporary file
// elsewhere or give it a strange name.
std::string CleanExtension(const char *file) {
  char copy[kNameSize];
  strcpy_GS(copy, file, sizeof copy);
  FILEPARTS_GS parts;
  FileParts_GS(copy, &parts);
  std::string extension;
  // At most 16 characters are kept, so a longer plain extension is cut to its first 16. Any other
  // character drops the whole extension: "pdf" stays "pdf", while "p$f" gives an empty string and
  // the temporary file gets no extension.
  for (const char *p = parts.extension; *p && extension.size() < kMostExtension; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c) && c != '_' && c != '-') return {};
    extension += static_cast<char>(c);
  }
  return extension;
}

// Copies count bytes (or everything with count -1) of a file into a new
// file made with mode 3; false with the layers' records.
bool CopyFileBytes(const char *from, const char *to, int64_t count) {
  // If the target can't be made, the source is still destroyed before the false return.
  IBF *source = IBF::ipCreate(from, kReadOnly_BF);
  if (!source) return false;
  IBF *target = IBF::ipCreate(to, kWriteOnly_BF);
  bool ok = target != nullptr;
  // A count of -1 copies everything. The flush result counts too, so a write that fails only on
  // flushing still returns false.
  if (ok) ok = (count < 0 ? source->sCopyAll(target) : source->sCopy(target, count)) == 0 && target->sFlush() == 0;
  if (target) target->Destroy();
  source->Destroy();
  return ok;
}

// A new private temporary copy of a file with the extension; the name or
// empty on failure (nothing left behind).
std::string TemporaryCopy(AP *ap, const char *from, const std::string &extension) {
  char name[kNameSize];
  // A failure to make a name returns empty without recording an error here.
  if (sMakeTempName_SYS(name, sizeof name, extension.c_str()) != 0) return {};
  if (CopyFileBytes(from, name, -1)) return name;
  // Removes a partly written copy, so a failed copy leaves no file behind.
  RemoveFile_SYS(name);
  Failed(ap, "sCopy_DOCU", "the temporary copy could not be written");
  return {};
}

// These adapters map the generic object slots, which pass void pointers, to the typed document
// functions; pObjectFunction_DOCU hands them out by slot.
void *CreateFromStream(IBF *file) { return hCreatS_DOCU(file); }
int16_t Write(void *docu, IBF *file) { return sSerial_DOCU(static_cast<DOCU *>(docu), file); }
void Destroy(void *docu) { Destr_DOCU(static_cast<DOCU *>(docu)); }
int16_t Copy(void *destination, void *source) {
  return sCopy_DOCU(static_cast<DOCU *>(destination), static_cast<DOCU *>(source));
}
void *Create(AP *ap) { return hCreat_DOCU(ap); }
int16_t Test(const void *handle) { return fTestHandle_DOCU(handle); }
int16_t Text(void *docu, char *buffer, int32_t size) {
  return sGenDisplayText_DOCU(static_cast<DOCU *>(docu), buffer, size);
}

// Extensions of programs, scripts and launchers: never handed to the
// opener, which would run them.
constexpr const char *kLauncherExtensions[] = {
    "desktop", "sh",  "bash", "csh", "ksh", "zsh", "fish", "exe", "com", "bat", "cmd", "msi", "scr",
    "pif",     "jar", "py",   "pyw", "pl",  "rb",  "php",  "run", "bin", "appimage", "ps1", "vbs", "vbe",
    "js",      "jse", "wsf",  "wsh", "hta", "lnk", "url",  "deb", "rpm", "apk", "elf", "so",  "out", "command",
};

}  // namespace

DOCU *hCreat_DOCU(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  // The document is allocated in the application object's pool, and every text it later owns comes
  // from the same pool.
  auto *docu = static_cast<DOCU *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(DOCU)), "hCreat_DOCU", __FILE__,
                                             __LINE__, 0));
  if (!docu) return nullptr;
  *docu = DOCU{};
  docu->ap = ap;
  docu->pool = pool;
  // The tag is what fTestHandle_DOCU and AssertTag_SYS check; Destr_DOCU zeroes it.
  docu->tag = kTag_DOCU;
  return docu;
}

int16_t fTestHandle_DOCU(const void *handle) {
  if (!handle) return 0;
  int32_t word = 0;
  // The first 32-bit word is read through sSafeRead_SYS; a nonzero result counts as not a
  // document. The tag is the struct's first field.
  if (sSafeRead_SYS(handle, &word) != 0) return 0;
  return static_cast<uint32_t>(word) == kTag_DOCU ? 1 : 0;
}

const char *pcDocType_DOCU(DOCU *docu) {
  AssertTag_SYS(docu, kTag_DOCU);
  return docu->type ? docu->type : "";
}

const char *pcDocName_DOCU(DOCU *docu) {
  AssertTag_SYS(docu, kTag_DOCU);
  // The display name falls back to the file name, then to an empty text.
  if (docu->name) return docu->name;
  return docu->file ? docu->file : "";
}

int16_t sGenDisplayText_DOCU(DOCU *docu, char *buffer, int32_t size) {
  AssertTag_SYS(docu, kTag_DOCU);
  Assert_SYS(buffer != nullptr && size >= 1);
  strcpy_GS(buffer, pcDocName_DOCU(docu), size);
  return 0;
}

int16_t sSetFile_DOCU(DOCU *docu, const char *file) {
  AssertTag_SYS(docu, kTag_DOCU);
  // The copy is made before the old text is freed, so a failed allocation returns 1 and leaves the
  // document unchanged. A null file clears the name.
  char *copy = CopyText(docu->pool, file);
  if (file && !copy) return 1;
  FreeText(docu->pool, &docu->file);
  docu->file = copy;
  // A file name set here is never treated as a private copy.
  docu->temporary = 0;
  // The resource flag is recomputed from the name's form on every set.
  docu->resource = file && bIsResource_AP(docu->ap, file) ? 1 : 0;
  return 0;
}

int16_t sSetType_DOCU(DOCU *docu, const char *type) {
  AssertTag_SYS(docu, kTag_DOCU);
  char *copy = CopyText(docu->pool, type);
  if (type && !copy) return 1;
  FreeText(docu->pool, &docu->type);
  docu->type = copy;
  return 0;
}

int16_t sSetName_DOCU(DOCU *docu, const char *name) {
  AssertTag_SYS(docu, kTag_DOCU);
  char *copy = CopyText(docu->pool, name);
  if (name && !copy) return 1;
  FreeText(docu->pool, &docu->name);
  docu->name = copy;
  return 0;
}

void SetMeta_DOCU(DOCU *docu, META *meta, int32_t mode) {
  AssertTag_SYS(docu, kTag_DOCU);
  // The old store is destroyed only when a different one replaces it, so passing the same store
  // again keeps it alive.
  if (docu->meta && docu->meta != meta) Destr_META(docu->meta);
  docu->meta = meta;
  docu->metaMode = mode;
  // Marking the store changed is what makes the next flush in mode 1 write the sidecar file.
  docu->metaChanged = meta ? 1 : 0;
}

int16_t sSerial_DOCU(DOCU *docu, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(docu, kTag_DOCU);
  Assert_SYS(file != nullptr);
  if (!docu->file) {
    RegistErr_AP(docu->ap, 28950, "sSerial_DOCU");
    return 1;
  }
  int64_t content = 0;
  // A resource is carried by name only: content stays 0, so no file bytes follow its texts.
  if (!docu->resource) {
    if (!sFileExist_SYS(docu->file)) {
      Missing(docu->ap, "sSerial_DOCU", docu->file);
      return 1;
    }
    // The stream's length word has 32 bits: a larger file is refused, never
    // stored cut.
    content = xFileSize_SYS(docu->file);
    if (content < 0 || content > kMostContent_DOCU) {
      RegistErr_AP(docu->ap, 28953, "sSerial_DOCU");
      SetParmS_AP(docu->ap, "%1", docu->file);
      SetParmX_AP(docu->ap, "%2", content);
      return 1;
    }
  }
  // The eight header words are the marker, the tag, version 1, whether a metadata store follows,
  // the three text lengths (0 for absent) and the content length. The reader checks them in this
  // order.
  GS_HEADER8 header = {{kMarker, static_cast<int32_t>(kTag_DOCU), 1, docu->meta ? 1 : 0, TextBytes(docu->type),
                        TextBytes(docu->name), TextBytes(docu->file), static_cast<int32_t>(content)}};
  // The position is remembered so that a failure can put the file back where the record began.
  const int64_t start = file->xTell();
  // The stream record is made on the first write and kept for later ones.
  if (!docu->stream) {
    docu->stream = hCreat_SR(docu->ap, "DOCU");
    if (!docu->stream) return 1;
  }
  XDR x;
  xdrBF_create(&x, file, XDR_ENCODE_GS, 0);
  // The metadata store, when present, follows the header directly; the texts and then the content
  // come after it.
  bool ok = sStartWrite_SR(docu->stream, file) == 0 && sStartWriteBlock_SR(docu->stream) == 0 &&
            xdr_GS_HEADER8(&x, &header) == 1 && (!docu->meta || sSerial_META(docu->meta, file) == 0);
  xdrBF_destroy(&x);
  // Texts are written in the order of their lengths in the header: type, name, file. An absent
  // text writes nothing.
  for (const char *text : {docu->type, docu->name, docu->file})
    ok = ok && (!text || file->sWrite(text, TextBytes(text)) == 0);
  if (ok && content > 0) {
    IBF *source = IBF::ipCreate(docu->file, kReadOnly_BF);
    // Exactly content bytes are copied from the local file, matching the length already written in
    // the header.
    ok = source && source->sCopy(file, content) == 0;
    if (source) source->Destroy();
  }
  ok = ok && sEndWriteBlock_SR(docu->stream) == 0 && sEndWrite_SR(docu->stream) == 0;
  if (ok) return 0;
  // On any failure the file goes back to the record's start and the stream record is cleaned.
  file->xSeek(start, 0);
  Clean_SR(docu->stream);
  return 1;
}

DOCU *hCreatS_DOCU(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  Assert_SYS(ap != nullptr);
  DOCU *docu = hCreat_DOCU(ap);
  if (!docu) return nullptr;
  const int64_t start = file->xTell();
  // The stream record may be null; reading then goes on without the record's start and end checks.
  SR *stream = hCreatBF_SR(file, "DOCU");
  std::string temporary;
  bool ok = !stream || (sStartRead_SR(stream, file) == 0 && sStartReadBlock_SR(stream) == 0);
  GS_HEADER8 header = {};
  if (ok) {
    XDR x;
    // The decoder's flag depends on the stream's flags: 0 when they are 1, otherwise 1.
    xdrBF_create(&x, file, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
    ok = xdr_GS_HEADER8(&x, &header) == 1;
    xdrBF_destroy(&x);
    // Every length is checked before it is used; the content must lie in
    // the bytes left when the file can tell.
    IBFInterfacePtr top = file->ipGetInterface();
    // When the file layer answers EXIST_STREAM, the bytes left count as unknown (-1) and only the
    // caps apply.
    const int64_t left = top && top->sQuery("EXIST_STREAM", nullptr) != 0 ? -1 : file->xLeft();
    // A length fits when it is not negative, is at most its cap and, when known, at most the bytes
    // left. With 100 bytes left, a file name length of 200 fails even though it is below its cap
    // of 1039.
    auto fits = [&](int32_t n, int32_t cap) { return n >= 0 && n <= cap && (left < 0 || n <= left); };
    // The version word is at most 1, and the metadata word must be exactly 0 or 1.
    ok = ok && header.v[0] == kMarker && static_cast<uint32_t>(header.v[1]) == kTag_DOCU && header.v[2] <= 1 &&
         (header.v[3] == 0 || header.v[3] == 1) && fits(header.v[4], kMostText_DOCU) &&
         fits(header.v[5], kMostText_DOCU) && fits(header.v[6], kNameSize - 1) && fits(header.v[7], INT32_MAX);
    if (!ok) BadHeader(ap);
  }
  // The metadata store is read before the texts, in the order the writer put them.
  if (ok && header.v[3] == 1) ok = (docu->meta = hCreatS_META(file)) != nullptr;
  char **texts[3] = {&docu->type, &docu->name, &docu->file};
  for (int i = 0; ok && i < 3; ++i) {
    const int32_t n = header.v[4 + i];
    // A zero length means the text is absent, and its field stays null.
    if (n <= 0) continue;
    *texts[i] = static_cast<char *>(IAlloc_MP(docu->pool, n, "hCreatS_DOCU", __FILE__, __LINE__, 0));
    ok = *texts[i] && file->sRead(*texts[i], n) == 0;
    // A text must end with its zero: one that does not is damage.
    if (ok && (*texts[i])[n - 1] != 0) {
      BadHeader(ap);
      ok = false;
    }
  }
  // The resource flag is recomputed from the stored name on this machine rather than read from the
  // stream.
  if (ok && docu->file) docu->resource = bIsResource_AP(ap, docu->file) ? 1 : 0;
  // When content follows, it is unpacked into a new temporary file that takes the stored name's
  // cleaned extension. That temporary name then replaces the document's file, which is no longer a
  // resource.
  if (ok && header.v[7] > 0) {
    char name[kNameSize];
    const std::string extension = docu->file ? CleanExtension(docu->file) : std::string();
    ok = sMakeTempName_SYS(name, sizeof name, extension.c_str()) == 0;
    if (ok) {
      temporary = name;
      IBF *target = IBF::ipCreate(name, kWriteOnly_BF);
      ok = target && file->sCopy(target, header.v[7]) == 0 && target->sFlush() == 0;
      if (target) target->Destroy();
    }
    if (ok) {
      FreeText(docu->pool, &docu->file);
      ok = (docu->file = CopyText(docu->pool, name)) != nullptr;
      docu->temporary = ok ? 1 : 0;
      docu->resource = 0;
      // Clearing the name hands the file to the document: the failure path below no longer removes
      // it, and Destr_DOCU does instead.
      if (ok) temporary.clear();
    }
  }
  if (ok && stream) {
    ok = sEndReadBlock_SR(stream) == 0 && sEndRead_SR(stream) == 0;
    if (ok) {
      // The stream record passes to the document only after a full success; otherwise it is
      // destroyed just below.
      docu->stream = stream;
      stream = nullptr;
    }
  }
  if (stream) Destr_SR(stream);
  if (ok) return docu;
  // On failure, the unpacked file is removed, the half-built document is destroyed and the file is
  // put back at its start.
  if (!temporary.empty()) RemoveFile_SYS(temporary.c_str());
  Destr_DOCU(docu);
  file->xSeek(start, 0);
  return nullptr;
}

void Destr_DOCU(DOCU *docu) {
  TRACE_FRAME();
  AssertTag_SYS(docu, kTag_DOCU);
  // Metadata is flushed first, while the file name still exists. A failure is recorded, but
  // destruction goes on.
  if (sFlushMetaDataDOCU(docu) != 0) Failed(docu->ap, "Destr_DOCU", "the document's metadata could not be written");
  // Only a private copy is removed, after it is made writable.
  if (docu->temporary && docu->file && sFileExist_SYS(docu->file)) {
    sMakeFileWritable_SYS(docu->file);
    RemoveFile_SYS(docu->file);
  }
  // A resource's cached local copy, which sOpen_DOCU made read-only, is made writable again.
  if (docu->resource && docu->cache && docu->file) {
    char local[kNameSize];
    if (sCacheName_CACHE(docu->cache, docu->file, local, sizeof local) == 0) sMakeFileWritable_SYS(local);
  }
  if (docu->meta) Destr_META(docu->meta);
  FreeText(docu->pool, &docu->type);
  FreeText(docu->pool, &docu->name);
  FreeText(docu->pool, &docu->file);
  if (docu->stream) Destr_SR(docu->stream);
  // The release call runs only when both the user pointer and the release function are set.
  if (docu->release && docu->user) docu->release(docu->user);
  // The tag is cleared so that a later tag check on this memory fails.
  docu->tag = 0;
  Free_MP(docu->pool, docu);
}

int16_t sCopy_DOCU(DOCU *destination, DOCU *source) {
  TRACE_FRAME();
  AssertTag_SYS(destination, kTag_DOCU);
  AssertTag_SYS(source, kTag_DOCU);
  // Copying a document onto itself does nothing.
  if (destination == source) return 0;
  MP *pool = destination->pool;
  META *meta = nullptr;
  char *type = nullptr, *name = nullptr, *fileName = nullptr;
  std::string temporary;
  // Everything is built into locals first; the destination is touched only after every step has
  // succeeded.
  bool ok = true;
  if (source->meta) ok = (meta = hCreat_META(destination->ap)) != nullptr && sCopy_META(meta, source->meta) == 0;
  ok = ok && (!source->type || (type = CopyText(pool, source->type)) != nullptr) &&
       (!source->name || (name = CopyText(pool, source->name)) != nullptr);
  if (ok && source->file) {
    // A missing local file fails the copy; a resource's presence is not checked.
    if (!source->resource && !sFileExist_SYS(source->file)) {
      Missing(destination->ap, "sCopy_DOCU", source->file);
      ok = false;
    } else if (!source->temporary) {
      ok = (fileName = CopyText(pool, source->file)) != nullptr;
    } else {
      // A temporary copy is the source's own: the destination gets its own.
      temporary = TemporaryCopy(destination->ap, source->file, CleanExtension(source->file));
      ok = !temporary.empty() && (fileName = CopyText(pool, temporary.c_str())) != nullptr;
    }
  }
  // On failure, all the locals are freed, any new temporary copy is removed, and the destination
  // stays as it was.
  if (!ok) {
    if (meta) Destr_META(meta);
    FreeText(pool, &type);
    FreeText(pool, &name);
    FreeText(pool, &fileName);
    if (!temporary.empty()) RemoveFile_SYS(temporary.c_str());
    return 1;
  }
  // The destination's own temporary file goes with the name it replaces.
  if (destination->temporary && destination->file && sFileExist_SYS(destination->file)) {
    sMakeFileWritable_SYS(destination->file);
    RemoveFile_SYS(destination->file);
  }
  if (destination->meta) Destr_META(destination->meta);
  FreeText(pool, &destination->type);
  FreeText(pool, &destination->name);
  FreeText(pool, &destination->file);
  destination->meta = meta;
  destination->type = type;
  destination->name = name;
  destination->file = fileName;
  // A source without a file leaves the destination not temporary.
  destination->temporary = source->file ? source->temporary : 0;
  destination->metaMode = source->metaMode;
  destination->resource = source->resource;
  return 0;
}

int16_t sResolveDOCU(DOCU *docu, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertTag_SYS(docu, kTag_DOCU);
  Assert_SYS(buffer != nullptr && size >= 1);
  if (!docu->file) {
    Failed(docu->ap, "sResolveDOCU", "the document has no file");
    return 1;
  }
  // A local file resolves to its own name.
  if (!docu->resource) {
    strcpy_GS(buffer, docu->file, size);
    return 0;
  }
  // The application object's cache is taken on first need and kept in the document.
  if (!docu->cache) docu->cache = hGethCACHE_AP(docu->ap);
  if (!docu->cache) return 1;
  // A resource that opens directly is passed on as its own name.
  if (bIsDirectOpenResource_AP(docu->ap, docu->file)) {
    strcpy_GS(buffer, docu->file, size);
    return 0;
  }
  char local[kNameSize];
  if (bIsCacheActive_AP(docu->ap)) {
    // A cache hit returns at once; otherwise the resource is fetched into a new cache entry.
    if (sCacheName_CACHE(docu->cache, docu->file, buffer, size) == 0) return 0;
    if (sResolveResourceName_AP(docu->ap, docu->file, local, sizeof local) != 0) return 1;
    const std::string extension = CleanExtension(local);
    // The entry takes the cleaned extension of the resolved local name, or none when that
    // extension is empty.
    IBF *entry = hMake_CACHE(docu->cache, docu->file, extension.empty() ? nullptr : extension.c_str(), nullptr, 0);
    if (!entry) return 1;
    if (sRequestResourceBF_AP(docu->ap, docu->file, entry) != 0) {
      entry->SetCloseMode(1);
      entry->Destroy();
      return 1;
    }
    entry->sFlush();
    // After the flush, the position equals the bytes written. The cache is told the size in KiB
    // rounded up, so 1025 bytes give 2.
    const int64_t bytes = entry->xTell();
    entry->Destroy();
    if (sUpdateSize_CACHE(docu->cache, docu->file, (bytes + 1023) / 1024) != 0) return 1;
    // The lookup must succeed now that the entry exists; a failure is reported as a programming
    // error.
    if (sCacheName_CACHE(docu->cache, docu->file, buffer, size) != 0) {
      ProgrammingError_SYS(__FILE__, __LINE__);
      return 1;
    }
    return 0;
  }
  // Without an active cache, each resolve fetches the resource into a new temporary file that the
  // document does not record.
  if (sResolveResourceName_AP(docu->ap, docu->file, local, sizeof local) != 0) return 1;
  char name[kNameSize];
  if (sMakeTempName_SYS(name, sizeof name, CleanExtension(local).c_str()) != 0) return 1;
  IBF *target = IBF::ipCreate(name, kWriteNew_BF);
  if (!target) return 1;
  if (sRequestResourceBF_AP(docu->ap, docu->file, target) != 0) {
    target->SetCloseMode(1);
    target->Destroy();
    return 1;
  }
  target->Destroy();
  strcpy_GS(buffer, name, size);
  return 0;
}

int16_t sFlushMetaDataDOCU(DOCU *docu) {
  TRACE_FRAME();
  AssertTag_SYS(docu, kTag_DOCU);
  // Mode 1 writes the sidecar file only when the store is marked changed.
  if (docu->metaMode == 1) {
    if (!docu->metaChanged) return 0;
    Assert_SYS(docu->file != nullptr && docu->meta != nullptr);
    const std::string sidecar = std::string(docu->file) + kSidecar;
    // A sidecar name that doesn't fit the name size fails instead of being written under a cut
    // name.
    if (sidecar.size() >= static_cast<size_t>(kNameSize)) return 1;
    IBF *target = IBF::ipCreate(sidecar.c_str(), kWriteNew_BF);
    if (!target) return 1;
    const bool ok = sSerial_META(docu->meta, target) == 0 && target->sFlush() == 0;
    target->Destroy();
    return ok ? 0 : 1;
  }
  if (docu->metaMode == 2) {
    Assert_SYS(docu->file != nullptr && docu->meta != nullptr);
    // Mode 2 always hands the store to the hook, with set 1, whether or not it changed.
    return sDOCUManageMeta(docu->ap, docu->file, 1, docu->meta) != 0 ? 1 : 0;
  }
  // Mode 0, or any other mode, has nothing to flush.
  return 0;
}

int16_t bIsLauncher_DOCU(const char *file) {
  Assert_SYS(file != nullptr);
  const std::string extension = CleanExtension(file);
  char copy[kNameSize];
  strcpy_GS(copy, file, sizeof copy);
  FILEPARTS_GS parts;
  FileParts_GS(copy, &parts);
  // An extension that is not plain is suspect too.
  if (parts.extension[0] && extension.empty()) return 1;
  // The extension is compared against the list without regard to case.
  for (const char *e : kLauncherExtensions)
    if (stricmp_SYS(e, extension.c_str()) == 0) return 1;
  if (port::HasExecuteBit(file)) return 1;
  IBF *source = IBF::ipCreate(file, kReadOnly_BF);
  if (!source) return 0;
  // The buffer is zero-filled and read one byte short, so the text compares below stop at a zero
  // within it.
  char head[512] = {};
  const int32_t n = source->lRead(head, sizeof head - 1);
  source->Destroy();
  // The ELF magic marks a program.
  if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return 1;
  // A "#!" script or content starting with "MZ" counts as a launcher.
  if (n >= 2 && ((head[0] == '#' && head[1] == '!') || (head[0] == 'M' && head[1] == 'Z'))) return 1;
  // A desktop entry, wherever its group starts.
  for (int32_t i = 0; n > 0 && i < n; ++i)
    if ((i == 0 || head[i - 1] == '\n') && std::strncmp(head + i, "[Desktop Entry]", 15) == 0) return 1;
  return 0;
}

int16_t sOpen_DOCU(DOCU *docu, int32_t waitMode) {
  TRACE_FRAME();
  AssertTag_SYS(docu, kTag_DOCU);
  Assert_SYS(docu->file != nullptr);
  char local[kNameSize];
  // Metadata is flushed before resolving, so the sidecar file is written before the opener runs.
  if (sFlushMetaDataDOCU(docu) != 0 || sResolveDOCU(docu, local, sizeof local) != 0) return 1;
  // A resource's local copy is made read-only before it is opened.
  if (docu->resource) sMakeFileReadonly_SYS(local);
  // Other wait modes still flush and resolve, which may fetch the resource, but open nothing and
  // return 0.
  if (waitMode != 0 && waitMode != 1) return 0;
  // The check runs on the resolved local file, so a resource's fetched content is checked too.
  if (bIsLauncher_DOCU(local)) {
    RegistErr_AP(docu->ap, 28952, "sOpen_DOCU");
    SetParmS_AP(docu->ap, "%1", pcDocName_DOCU(docu));
    return 1;
  }
  return sShellExecute_AP(docu->ap, "open", local, "", "", waitMode, 1) != 0 ? 1 : 0;
}

int16_t sGetFile_DOCU(DOCU *docu, const char *destination) {
  TRACE_FRAME();
  AssertTag_SYS(docu, kTag_DOCU);
  Assert_SYS(destination != nullptr);
  char local[kNameSize];
  // The order here is resolve, then flush: the reverse of sOpen_DOCU.
  if (sResolveDOCU(docu, local, sizeof local) != 0 || sFlushMetaDataDOCU(docu) != 0) return 1;
  char a[kNameSize], b[kNameSize];
  GetAbsoluteName_GS(local, a, sizeof a);
  GetAbsoluteName_GS(destination, b, sizeof b);
  // Both names are made absolute and compared without regard to case, so a file is never copied
  // onto itself.
  if (stricmp_SYS(a, b) == 0) return 0;
  return CopyFileBytes(local, destination, -1) ? 0 : 1;
}

void SetManageMetaHook_DOCU(ManageMetaFn_DOCU hook) { g_manageMeta.store(hook); }

int16_t sDOCUManageMeta(AP *ap, const char *file, int16_t set, META *meta) {
  TRACE_FRAME();
  ManageMetaFn_DOCU hook = g_manageMeta.load();
  // Without a hook, mode 2 fails with the generic error.
  if (!hook) {
    Failed(ap, "sDOCUManageMeta", "map documents are not part of this program");
    return 1;
  }
  return hook(ap, file, set, meta);
}

void (*pObjectFunction_DOCU(int32_t slot))() {
  // Slots follow the list's order; the seventh slot is empty.
  return SlotOf_META({&CreateFromStream, &Write, &Destroy, &Copy, &Create, &Test, nullptr, &Text}, slot);
}
