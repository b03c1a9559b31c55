// The reader of compiled GX files: opening, the section tables, loading
// one section and the language tables.
#include "gxf/gxf.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "gxf/gxf_local.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

// Words are copied from the file without swapping, so a big-endian build stops here.
static_assert(std::endian::native == std::endian::little, "the file's words are used in host order");
// Decoding writes every field of an element record and a block is not
// cleared first, so the records must have no padding.
static_assert(sizeof(GXFFUNC) == 16 && sizeof(GXFMODULE) == 8 && sizeof(GXFRESOURCE) == 24 &&
              sizeof(GXFSYMBOL) == 16 && sizeof(GXFLOOKUP) == 8 && sizeof(GXFSTATIC) == 8 &&
              sizeof(GXFLANGUAGE) == 16);

// current points to own, the file's section table of count entries, or to language, the copy
// sSetLanguage_GXF builds; fileSize bounds every position check.
struct GXF {
  AP *ap;
  MP *mp;
  IBF *bf;
  int32_t version;
  int32_t count;
  GXFSECTION *current;
  GXFSECTION *own;
  GXFSECTION *language;
  int64_t fileSize;
  uint32_t tag;
};

namespace {

constexpr uint32_t kTag_GXF = 0x20465847;
// A name this long or longer is refused with error 12002 before any lookup.
constexpr int32_t kNameSize = 1040;

// What a kind loads as.
enum class Shape { kRaw, kData, kCode, kElements };

// Where each word of a file element goes in the loaded record; a name word
// becomes a pointer.
struct Field {
  uint8_t at;    // byte offset in the record
  bool name;
};
// The offset is narrowed to one byte; the records are at most 24 bytes, so every offset fits.
constexpr Field W(size_t at) { return {static_cast<uint8_t>(at), false}; }
constexpr Field N(size_t at) { return {static_cast<uint8_t>(at), true}; }

// Relocate walks fileSize / 4 words and gives word w to fields[w]; kinds with fewer words leave
// the trailing fields unused.
struct KindInfo {
  int32_t kind;
  const char *name;     // the text error 21026 gives
  Shape shape;
  int32_t fileSize;     // bytes of one element in the file
  int32_t memorySize;   // bytes of one element in a loaded block
  Field fields[4];      // one a word of the file element
};

// Example: a function element is 12 bytes in the file (name offset, module, descriptor) and
// becomes a 16-byte GXFFUNC whose name is a pointer. Kinds with no name cannot be reported by
// pFindSectionGXF.
const KindInfo kKinds[] = {
    {kName_GXF, "name section", Shape::kRaw, 0, 0, {}},
    {kDescription_GXF, "decription section", Shape::kRaw, 0, 0, {}},
    {kVersion_GXF, "version section", Shape::kRaw, 0, 0, {}},
    {kData_GXF, "data segment", Shape::kData, 0, 0, {}},
    {kCode_GXF, "instruction set", Shape::kCode, 0, 0, {}},
    {kFunctions_GXF, "function list", Shape::kElements, 12, sizeof(GXFFUNC),
     {N(offsetof(GXFFUNC, name)), W(offsetof(GXFFUNC, module)), W(offsetof(GXFFUNC, descriptor))}},
    {kModules_GXF, "module list", Shape::kElements, 4, sizeof(GXFMODULE), {N(offsetof(GXFMODULE, name))}},
    {kLookup_GXF, "lockup table", Shape::kElements, 8, sizeof(GXFLOOKUP),
     {W(offsetof(GXFLOOKUP, offset)), W(offsetof(GXFLOOKUP, word))}},
    {kResources_GXF, "resource list", Shape::kElements, 16, sizeof(GXFRESOURCE),
     {N(offsetof(GXFRESOURCE, name)), N(offsetof(GXFRESOURCE, text)), W(offsetof(GXFRESOURCE, a)),
      W(offsetof(GXFRESOURCE, b))}},
    {kSymbols_GXF, "symbol table", Shape::kElements, 12, sizeof(GXFSYMBOL),
     {W(offsetof(GXFSYMBOL, type)), W(offsetof(GXFSYMBOL, offset)), N(offsetof(GXFSYMBOL, name))}},
    {kStatics_GXF, "static table", Shape::kElements, 8, sizeof(GXFSTATIC),
     {W(offsetof(GXFSTATIC, type)), W(offsetof(GXFSTATIC, offset))}},
    {kLanguages_GXF, nullptr, Shape::kElements, 16, sizeof(GXFLANGUAGE),
     {W(offsetof(GXFLANGUAGE, language)), W(offsetof(GXFLANGUAGE, kind)), W(offsetof(GXFLANGUAGE, size)),
      W(offsetof(GXFLANGUAGE, position))}},
};

// Null for a kind that is not listed, such as kUnused_GXF or kResourceData_GXF.
const KindInfo *InfoOf(int32_t kind) {
  for (const KindInfo &info : kKinds)
    if (info.kind == kind) return &info;
  return nullptr;
}

#define AssertGXF(gxf) AssertTag_SYS(gxf, kTag_GXF)

// The size is narrowed to 32 bits for the pool.
void *Alloc(GXF *gxf, int64_t size, int32_t line) {
  return IAlloc_MP(gxf->mp, static_cast<int32_t>(size), "GXF", __FILE__, line, 0);
}

// Reports error 21002 naming pGetSection_GXF, also when called from hCreat_GXF with kind 0.
void Corrupted(GXF *gxf, int32_t kind, const char *reason) {
  RegistErr_AP(gxf->ap, 21002, "pGetSection_GXF");
  SetParmL_AP(gxf->ap, "%1", kind);
  SetParmS_AP(gxf->ap, "%2", gxf->bf->pcName());
  SetParmS_AP(gxf->ap, "%3", reason);
}

// Seeks to the absolute position and fails when the seek lands elsewhere; a zero-size read stops
// after the seek, and each read uses its own XDR stream over the byte file, destroyed afterwards.
bool ReadAt(GXF *gxf, int64_t position, void *buffer, int64_t size) {
  if (gxf->bf->xSeek(position, 0) != position) return false;
  if (size == 0) return true;
  XDR xdr;
  xdrBF_create(&xdr, gxf->bf, XDR_DECODE_GS, 0);
  int32_t ok = xdrBF_getbytes(&xdr, buffer, static_cast<uint32_t>(size));
  if (xdr.x_ops->x_destroy) xdr.x_ops->x_destroy(&xdr);
  return ok != 0;
}

// memcpy avoids an unaligned load and keeps the word in host order.
int32_t Word(const uint8_t *bytes) {
  int32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// Checks that the name offset lies inside the pool and that a zero byte
// ends its text before the pool does.
const char *PoolText(const char *pool, int64_t poolSize, int32_t offset) {
  // With a 10-byte pool, offset 10 is refused, and offset 4 passes only when one of bytes 4 to 9
  // is zero.
  if (offset < 0 || offset >= poolSize) return nullptr;
  if (!std::memchr(pool + offset, 0, static_cast<size_t>(poolSize - offset))) return nullptr;
  return pool + offset;
}

// Decodes the file's elements into the block's element records and puts
// pointers to the pool in place of name offsets; false when an offset is
// bad.
bool Relocate(const KindInfo &info, const uint8_t *elements, int32_t n, uint8_t *block, const char *pool,
              int64_t poolSize) {
  // For functions, words is 12 / 4 = 3; element 2 is read from byte 24 and written at byte 32 of
  // the block.
  const int32_t words = info.fileSize / 4;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t *in = elements + static_cast<int64_t>(i) * info.fileSize;
    uint8_t *out = block + static_cast<int64_t>(i) * info.memorySize;
    for (int32_t w = 0; w < words; ++w) {
      const Field &field = info.fields[w];
      const int32_t value = Word(in + 4 * w);
      if (field.name) {
        const char *text = PoolText(pool, poolSize, value);
        if (!text) return false;
        // Written with memcpy, so no alignment of the target is assumed.
        std::memcpy(out + field.at, &text, sizeof text);
      } else {
        std::memcpy(out + field.at, &value, 4);
      }
    }
  }
  return true;
}

}  // namespace

int32_t lMinInstrWords_GXF(int32_t opcode) {
  // The table holds 256 entries, one for each opcode.
  if (opcode < 0 || opcode > 255) return 0;
  return gxf_code::kTable[static_cast<size_t>(opcode)].least;
}

GXF *hCreat_GXF(AP *ap, const char *name) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *gxf = static_cast<GXF *>(IAlloc_MP(mp, sizeof(GXF), "hCreat_GXF", __FILE__, __LINE__, 0));
  if (!gxf) return nullptr;
  std::memset(gxf, 0, sizeof *gxf);
  gxf->ap = ap;
  gxf->mp = mp;
  gxf->tag = kTag_GXF;

  char withExt[kNameSize];
  char found[kNameSize];
  bool ok = false;
  // sFileExt_GS then appends ".gx" within the same buffer size.
  if (std::strlen(name) < sizeof withExt) {
    sFileExt_GS(name, "gx", withExt, sizeof withExt, 1);
    if (sFindG_GS(withExt, "", kFindGivenFirst_GS, 7, 0, found, sizeof found) != 0) {
      RegistErr_AP(ap, 12002, "hCreat_GXF");
      SetParmS_AP(ap, "%1", name);
    } else {
      gxf->bf = IBF::ipCreate(found, kReadOnly_BF);
      ok = gxf->bf != nullptr;
    }
  } else {
    RegistErr_AP(ap, 12002, "hCreat_GXF");
    SetParmS_AP(ap, "%1", name);
  }
  if (ok) {
    // Seeking to the end (origin 2) gives the file size.
    gxf->fileSize = gxf->bf->xSeek(int64_t{0}, 2);
    int32_t header[3] = {};
    // The 12-byte header holds the magic word, the version and the section count.
    ok = gxf->fileSize >= 12 && ReadAt(gxf, 0, header, sizeof header);
    if (!ok || header[0] != kMagic_GXF) {
      ok = false;
      RegistErr_AP(ap, 21000, "hCreat_GXF");
      SetParmS_AP(ap, "%1", name);
      SetParmS_AP(ap, "%2", "Not a GX");
    } else if (header[1] > kMaxVersion_GXF) {
      ok = false;
      RegistErr_AP(ap, 21001, "hCreat_GXF");
      SetParmS_AP(ap, "%1", withExt);
      // The versions are shown in thousandths: 1002 shows as 1.002.
      SetParmR_AP(ap, "%2", header[1] * 0.001);
      SetParmR_AP(ap, "%3", kMaxVersion_GXF * 0.001);
    } else if (header[2] < 0 || 12 + int64_t{header[2]} * 12 > gxf->fileSize) {
      ok = false;
      Corrupted(gxf, 0, "Corrupted Section");
    } else {
      gxf->version = header[1];
      gxf->count = header[2];
      // The extra byte keeps the allocation real when the count is 0.
      gxf->own = static_cast<GXFSECTION *>(Alloc(gxf, int64_t{gxf->count} * 12 + 1, __LINE__));
      ok = gxf->own != nullptr && ReadAt(gxf, 12, gxf->own, int64_t{gxf->count} * 12);
    }
  }
  // Destr_GXF frees only the members already set, which relies on the memset above.
  if (!ok) {
    Destr_GXF(gxf);
    return nullptr;
  }
  // No language is chosen yet, so the file's own table is current.
  gxf->current = gxf->own;
  return gxf;
}

void Destr_GXF(GXF *gxf) {
  TRACE_FRAME();
  AssertGXF(gxf);
  if (gxf->language) Free_MP(gxf->mp, gxf->language);
  if (gxf->own) Free_MP(gxf->mp, gxf->own);
  if (gxf->bf) gxf->bf->Destroy();
  gxf->tag = 0;
  Free_MP(gxf->mp, gxf);
}

int16_t sHasSection_GXF(GXF *gxf, int32_t kind) {
  AssertGXF(gxf);
  for (int32_t i = 0; i < gxf->count; ++i)
    if (gxf->current[i].kind == kind) return 1;
  return 0;
}

const char *szName_GXF(GXF *gxf) {
  AssertGXF(gxf);
  return gxf->bf->pcName();
}

// When the kind is absent, the kind must be listed and named, or the assertion fails; so
// kLanguages_GXF is looked for only after sHasSection_GXF finds it.
const GXFSECTION *pFindSectionGXF(GXF *gxf, int32_t kind) {
  AssertGXF(gxf);
  Assert_SYS(kind != kUnused_GXF);
  for (int32_t i = 0; i < gxf->count; ++i)
    if (gxf->current[i].kind == kind) return &gxf->current[i];
  const KindInfo *info = InfoOf(kind);
  Assert_SYS(info != nullptr && info->name != nullptr);
  RegistErr_AP(gxf->ap, 21026, "pFindSectionGXF");
  SetParmS_AP(gxf->ap, "%1", info->name);
  return nullptr;
}

void *pGetSection_GXF(GXF *gxf, int32_t kind, int32_t *count) {
  TRACE_FRAME();
  AssertGXF(gxf);
  Assert_SYS(kind != kResourceData_GXF);
  if (count) *count = 0;
  const KindInfo *info = InfoOf(kind);
  Assert_SYS(info != nullptr);
  const GXFSECTION *entry = pFindSectionGXF(gxf, kind);
  if (!entry) return nullptr;
  const int64_t size = entry->size;
  const int64_t position = entry->position;
  // 64-bit sums avoid overflow: position 100 with size 50 needs a file of at least 150 bytes.
  if (size < 0 || position < 0 || position + size > gxf->fileSize) {
    Corrupted(gxf, kind, "Corrupted Section");
    return nullptr;
  }

  // The section's head: the zero-fill size or the element count.
  int32_t head = 0;
  int64_t headSize = 0;
  if (info->shape == Shape::kData || info->shape == Shape::kElements) {
    headSize = 4;
    if (size < 4 || !ReadAt(gxf, position, &head, 4)) {
      if (size < 4) Corrupted(gxf, kind, "Corrupted Section");
      return nullptr;
    }
  }
  int64_t fileForm = size;     // bytes the block holds in the file's form
  int64_t elements = 0;        // bytes of the elements in the file
  int64_t block = size;        // bytes of the block in memory
  int32_t n = 0;
  switch (info->shape) {
    case Shape::kRaw: break;
    case Shape::kCode:
      if (size % 4 != 0) {
        Corrupted(gxf, kind, "Corrupted Section");
        return nullptr;
      }
      break;
    case Shape::kData:
      if (head < 0) {
        Corrupted(gxf, kind, "Corrupted Section");
        return nullptr;
      }
      // Example: size 20 and head 8 give a block of 24 bytes, 16 read from the file and 8 zeroed.
      fileForm = block = size - 4 + head;
      break;
    case Shape::kElements:
      n = head;
      // Example for functions: n = 3 and size 60 pass (4 + 36 <= 60); the elements take 36 bytes,
      // the pool 20, and the block 3 * 16 + 20 = 68.
      if (n < 0 || 4 + int64_t{n} * info->fileSize > size) {
        Corrupted(gxf, kind, "Corrupted Section");
        return nullptr;
      }
      elements = int64_t{n} * info->fileSize;
      fileForm = size - 4;
      block = int64_t{n} * info->memorySize + (size - 4 - elements);
      break;
  }
  // The limit is taken on the file's form, so an element block may be larger than the limit.
  if (fileForm > kMaxSection_GXF) {
    Corrupted(gxf, kind, "it requires too much memory to load.");
    return nullptr;
  }

  // One spare zero byte ends raw texts and keeps empty blocks real.  Every
  // other byte is read or decoded below, except the data's zero fill.
  auto *out = static_cast<uint8_t *>(Alloc(gxf, block + 1, __LINE__));
  if (!out) return nullptr;
  out[block] = 0;
  if (info->shape == Shape::kData) std::memset(out + (size - 4), 0, static_cast<size_t>(head));
  bool ok = true;
  switch (info->shape) {
    case Shape::kRaw:
    case Shape::kCode: ok = ReadAt(gxf, position, out, size); break;
    case Shape::kData: ok = ReadAt(gxf, position + 4, out, size - 4); break;
    case Shape::kElements: {
      const int64_t poolSize = size - 4 - elements;
      const int64_t poolAt = int64_t{n} * info->memorySize;
      // Elements go through a temporary buffer because their block layout differs, while the pool
      // is read directly after the records; the name pointers Relocate writes point into this same
      // block and stay valid as long as it does.
      std::vector<uint8_t> raw(static_cast<size_t>(elements));
      ok = ReadAt(gxf, position + headSize, raw.data(), elements) &&
           ReadAt(gxf, position + headSize + elements, out + poolAt, poolSize);
      if (ok && !Relocate(*info, raw.data(), n, out, reinterpret_cast<const char *>(out + poolAt), poolSize)) {
        Corrupted(gxf, kind, "Corrupted Section");
        ok = false;
      }
      break;
    }
  }
  if (ok && info->shape == Shape::kCode) {
    // Every instruction must be one the format knows and lie inside the code.
    for (int64_t at = 0; at < size;) {
      // Byte 0 is the opcode and byte 1 the length in words. at stays a multiple of 4 below size,
      // so both bytes lie inside, and words >= least >= 1 makes every step advance: 3 words at
      // offset 8 moves to 20, which must not exceed size.
      const int32_t words = out[at + 1];
      const int32_t least = gxf_code::kTable[out[at]].least;
      if (least == 0 || words < least || at + int64_t{words} * 4 > size) {
        Corrupted(gxf, kind, "Corrupted Section");
        ok = false;
        break;
      }
      at += int64_t{words} * 4;
    }
  }
  if (!ok) {
    Free_MP(gxf->mp, out);
    return nullptr;
  }
  // For the other shapes this is the block size, the zero fill included and the spare byte
  // excluded.
  if (count) *count = info->shape == Shape::kElements ? n : static_cast<int32_t>(block);
  return out;
}

// The own table is restored first, so on any failure it stays current. Each own entry takes the
// size and position of the first language entry with the same language and kind; other kinds keep
// their own.
int16_t sSetLanguage_GXF(GXF *gxf, int32_t language) {
  TRACE_FRAME();
  AssertGXF(gxf);
  if (gxf->language) Free_MP(gxf->mp, gxf->language);
  gxf->language = nullptr;
  gxf->current = gxf->own;
  // -1, or a file with no language table, leaves the own table current with status 0.
  if (language == -1 || !sHasSection_GXF(gxf, kLanguages_GXF)) return 0;
  int32_t n = 0;
  auto *table = static_cast<GXFLANGUAGE *>(pGetSection_GXF(gxf, kLanguages_GXF, &n));
  if (!table) return 1;
  gxf->language = static_cast<GXFSECTION *>(Alloc(gxf, int64_t{gxf->count} * 12 + 1, __LINE__));
  if (!gxf->language) {
    Free_MP(gxf->mp, table);
    return 1;
  }
  for (int32_t i = 0; i < gxf->count; ++i) {
    GXFSECTION entry = gxf->own[i];
    for (int32_t j = 0; j < n; ++j) {
      if (table[j].language == language && table[j].kind == entry.kind) {
        entry.size = table[j].size;
        entry.position = table[j].position;
        break;
      }
    }
    gxf->language[i] = entry;
  }
  Free_MP(gxf->mp, table);
  gxf->current = gxf->language;
  return 0;
}

int32_t lStaticDataSize_GXF(GXF *gxf) {
  AssertGXF(gxf);
  const GXFSECTION *entry = pFindSectionGXF(gxf, kData_GXF);
  if (!entry) return -1;
  // The entry's size includes the 4-byte head that holds the zero-fill size.
  return entry->size - 4;
}

// Nothing is converted; only the arguments are asserted.
int16_t sChangeDataNtoH_GXF(uint8_t *map, uint8_t *data, int32_t dataSize) {
  Assert_SYS(map != nullptr && data != nullptr);
  Assert_SYS(dataSize > 0);
  return 0;
}
