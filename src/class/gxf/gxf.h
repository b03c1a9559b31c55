// gxf: the reader of compiled GX files.
//
// A compiled script is one file: a header {magic "ZOVX", version x 1000,
// section count}, a table of {kind, size, position} entries and the
// sections, every integer 32-bit little-endian.  The reader hands out one
// section at a time as a new memory-pool block, decoded to host order.
// Element sections carry a text pool after their elements; in memory their
// name offsets become pointers into that pool, so element records are
// wider than in the file (the 16 MB limit is taken on the file's form).
//
// A compiled file is outside input: every size, position, count and name
// offset is checked before use, and a damaged file gives error 21002
// ("Corrupted Section") or 21032, never a read outside a block.
#pragma once
#include <cstdint>

struct AP;
struct GXF;

// Section kinds.
constexpr int32_t kName_GXF = 100;
constexpr int32_t kDescription_GXF = 101;
constexpr int32_t kVersion_GXF = 102;
constexpr int32_t kData_GXF = 200;
constexpr int32_t kCode_GXF = 201;
constexpr int32_t kFunctions_GXF = 202;
constexpr int32_t kUnused_GXF = 203;
constexpr int32_t kModules_GXF = 204;
constexpr int32_t kLookup_GXF = 205;
constexpr int32_t kResources_GXF = 210;
constexpr int32_t kResourceData_GXF = 211;
constexpr int32_t kSymbols_GXF = 300;
constexpr int32_t kStatics_GXF = 302;
constexpr int32_t kLanguages_GXF = 500;

// The magic word and the highest version read.
constexpr int32_t kMagic_GXF = 0x58564F5A;
constexpr int32_t kMaxVersion_GXF = 1002;
// Largest block a section may load into, in its file form.
constexpr int64_t kMaxSection_GXF = 0x1000000;

// Element records as they lie in a loaded block.
struct GXFFUNC {  // function list: the function's name, its module, its descriptor
  const char *name;
  int32_t module;
  int32_t descriptor;
};
struct GXFMODULE {  // module list
  const char *name;
};
struct GXFLOOKUP {  // lookup table: data offset, value kind (bits 0-2) and repeat (bits 3-29)
  int32_t offset;
  int32_t word;
};
struct GXFRESOURCE {  // resource list
  const char *name;
  const char *text;
  int32_t a;
  int32_t b;
};
struct GXFSYMBOL {  // symbol table
  int32_t type;
  int32_t offset;
  const char *name;
};
struct GXFSTATIC {  // static table
  int32_t type;
  int32_t offset;
};
struct GXFLANGUAGE {  // language table: a replacement of one section for one language
  int32_t language;
  int32_t kind;
  int32_t size;
  int32_t position;
};

// One entry of a section table.
struct GXFSECTION {
  int32_t kind;
  int32_t size;
  int32_t position;
};

// Opens a compiled file: the name gets the extension ".gx" and is looked up
// as given, then in the platform's "gx" folders.  Null with error 12002
// (not found), 21000 (no GX file), 21001 (a newer version) or 21002 (a
// section table that does not fit the file).  Both arguments are required.
GXF *hCreat_GXF(AP *ap, const char *name);
void Destr_GXF(GXF *gxf);

// 1 when the current table holds the kind; reports nothing.
int16_t sHasSection_GXF(GXF *gxf, int32_t kind);
// The name of the open file as the byte file gives it.
const char *szName_GXF(GXF *gxf);
// The current table's first entry of the kind, or null with error 21026
// naming the section.  Kind 203 is never asked for, and kind 500 only when
// present (fatal assertions).
const GXFSECTION *pFindSectionGXF(GXF *gxf, int32_t kind);
// Loads a section into a new block of the application's pool that the
// caller frees with Free_MP; count (may be null) receives the element count
// of an element section, the block size of the others, 0 on failure.
// Raw text sections end with a zero byte past their size.  Kind 211 is
// never asked for (fatal assertion).  The instruction set is checked
// instruction by instruction: a size of 0, an instruction that runs past
// the end or an opcode the format does not know is a corrupted section.
void *pGetSection_GXF(GXF *gxf, int32_t kind, int32_t *count);
// Presents the sections of a language (-1: the file's own); 0, or 1 when
// the language table cannot be read (the own table is then current).
int16_t sSetLanguage_GXF(GXF *gxf, int32_t language);
// The data segment's initial data in bytes, or -1 with error 21026.
int32_t lStaticDataSize_GXF(GXF *gxf);

// Type maps: one byte per byte of the data area plus 8 spare bytes, which
// the map must hold.  From the static and symbol tables and a walk over the
// byte code; status 0, or 1 with error 21032 (an offset outside the data,
// a code walk that cannot go on, or a width that cannot be decided).
int16_t sFillLUT_GXF(AP *ap, uint8_t *map, int32_t dataSize, const GXFSTATIC *statics, int32_t staticCount,
                     const GXFSYMBOL *symbols, int32_t symbolCount, const uint8_t *code, int32_t codeSize);
// From a lookup table; status 0, or 1 with error 21032 ("LUT table") for an
// offset or a run that does not lie inside the data.
int16_t sFillLUT2_GXF(AP *ap, uint8_t *map, int32_t dataSize, const GXFLOOKUP *lookup, int32_t lookupCount);
// The data are already in host order: checks its arguments and returns 0.
int16_t sChangeDataNtoH_GXF(uint8_t *map, uint8_t *data, int32_t dataSize);

// The size in 32-bit words that an instruction of the opcode needs at
// least (header and the operands the type map reads), or 0 for an opcode
// the format does not know.
int32_t lMinInstrWords_GXF(int32_t opcode);
