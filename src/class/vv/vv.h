// vv: the typed vector in which modules pass bulk data.  Elements of one
// type (a numeric type code 0..9, or -n for n-byte strings and records) lie
// in blocks of at most 4096 bytes, one block per element of a managed array,
// so that only the blocks in use are locked in memory.  A vector can be made
// memory based once: one contiguous area for plain pointer access.  A
// vector and its cursors belong to one thread at a time.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack; broken preconditions are fatal assertions.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"
#include "handle_tag.h"

struct AP;
struct VV;

constexpr uint32_t kTag_VV = MakeTag_SYS("VV  ");
constexpr int32_t kBlockBytes_VV = 4096;

// A vector of length elements (not initialised), or null.  Type codes above
// 9 fail with 20313, elements above 4096 bytes with 20349.
VV *hCreat_VV(AP *ap, GS_TYPE type, int32_t length);
// A vector of length records of an XDR record type (1000..1017).  size is
// minus the record's size in bytes: its memory size when sizeKind is
// non-zero, its disk size when sizeKind is 0.  A wrong size fails with 27000
// (memory) or 27002 (disk), an unknown record type with 27001; null then.
VV *hCreatEx2_VV(AP *ap, int32_t recordType, int16_t size, int16_t sizeKind, int32_t length);
void Destr_VV(VV *vv);
AP *hGethAP_VV(VV *vv);
int16_t sESize_VV(VV *vv);
GS_TYPE sEType_VV(VV *vv);
int16_t sDiskSize_VV(VV *vv);
int32_t Len_VV(VV *vv);
// Stored form of the elements: the type code for numeric vectors, 999 for
// strings, minus the disk size for record vectors.
int16_t sDiskType_VV(VV *vv);
// Record type and filter of a record vector; -1 and null for other vectors.
int32_t lRecordType_VV(VV *vv);
XDRPROC_GS pRecordFilter_VV(VV *vv);
// Allocated room in elements (always whole blocks).
int32_t lCapacity_VV(VV *vv);
int32_t lBlocks_VV(VV *vv);
int32_t lElementsPerBlock_VV(VV *vv);
// Grows the allocation to the blocks the length needs; never shrinks it.
int16_t SetLn_VV(VV *vv, int32_t length);
int16_t GetE_VV(VV *vv, int32_t index, void *buffer);
// Grows the vector one block at a time until index fits.
int16_t SetE_VV(VV *vv, int32_t index, const void *buffer);
// Range reads and writes convert between the vector's type and the
// buffer's.  Writes never grow the allocation (error 20312).
int16_t Getr_VV(VV *vv, int32_t start, int32_t count, void *buffer, GS_TYPE type);
int16_t Setr_VV(VV *vv, int32_t start, int32_t count, const void *buffer, GS_TYPE type);
int16_t SetrVV(VV *vv, int32_t start, int32_t count, const void *buffer, GS_TYPE type, int16_t ansi);
// Keeps block n locked (releasing the one kept before) and returns it, or
// null.
void *GetB_VV(VV *vv, int32_t n);
int32_t BuffSz_VV();
void FreeLock_VV(VV *vv);
// Fails with 20370 while element cursors exist.
int16_t sMakeMemBased_VV(VV *vv);
void *pGetMemory_VV(VV *vv);

// ---------------------------------------------------------------- block walkers
// A caller function sees every contiguous run of elements in place: (user,
// run(s), run length, absolute index of the run's first element, element
// type or 0 when the vectors' types differ); non-zero stops the walk.
using FASTVV_FUNC = int16_t (*)(void *user, void *run, int32_t n, int32_t first, int32_t type);
using FASTVV_FUNC2 = int16_t (*)(void *user, void *run1, void *run2, int32_t n, int32_t first, int32_t type);
using FASTVV_FUNC3 = int16_t (*)(void *user, void *run1, void *run2, void *run3, int32_t n, int32_t first,
                                 int32_t type);
using FASTVV_FUNC4 = int16_t (*)(void *user, void *run1, void *run2, void *run3, void *run4, int32_t n,
                                 int32_t first, int32_t type);

// count -1 means to the end; modified flags mark the blocks written.
// 0 done, 1 stopped by the function.
int16_t sFastProcess_VV(VV *vv, void *user, FASTVV_FUNC func, int32_t start, int32_t count, int32_t modified);
int16_t sFastProcessEx2_VV(VV *vv1, VV *vv2, void *user, FASTVV_FUNC2 func, int32_t start, int32_t count,
                           int32_t modified1, int32_t modified2);
int16_t sFastProcessEx3_VV(VV *vv1, VV *vv2, VV *vv3, void *user, FASTVV_FUNC3 func, int32_t start, int32_t count,
                           int32_t modified1, int32_t modified2, int32_t modified3);
int16_t sFastProcessEx4_VV(VV *vv1, VV *vv2, VV *vv3, VV *vv4, void *user, FASTVV_FUNC4 func, int32_t start,
                           int32_t count, int32_t modified1, int32_t modified2, int32_t modified3,
                           int32_t modified4);

// ---------------------------------------------------------------- copy, compare, CRC
// Context of iCompare_VV: descending 1 reverses; caseSensitive 1 compares
// strings exactly (else ASCII case is ignored).
struct VV_COMPARE_OPTIONS {
  int32_t descending;
  int32_t caseSensitive;
};
using VV_COMPARE = int16_t (*)(const void *a, const void *b, GS_TYPE type, const VV_COMPARE_OPTIONS *options);

int16_t Copy_VV(VV *destination, VV *source);
// Both ranges must lie within the current lengths (20342, 20343).
int16_t Copy2_VV(VV *destination, int32_t destinationIndex, VV *source, int32_t sourceIndex, int32_t n);
// Moves n elements inside one vector as a memory move does.
int16_t sCopySame_VV(VV *vv, int32_t destinationIndex, int32_t sourceIndex, int32_t n);
int16_t sAppend_VV(VV *destination, VV *source);
// The default element order: -1, 0 or 1 for numbers (Float and Double
// equal within 1e-7 and 1e-14 of the larger magnitude, a NaN ordered as its
// type's dummy), the trimmed string comparison for strings; reversed when
// descending.
int16_t iCompare_VV(const void *a, const void *b, GS_TYPE type, const VV_COMPARE_OPTIONS *options);
// CRC-32 (reflected, no inversions) of the elements continued from crc;
// floatBits / doubleBits low mantissa bits are dropped first, and with clean
// set the bytes after each string's terminator count as zero.
uint32_t ulCRC_VV(VV *vv, uint32_t crc, int16_t clean, int32_t floatBits, int32_t doubleBits);

// ---------------------------------------------------------------- fills, dummies, validation
// count -1 means to the end.  Fills lengthen the vector when the range
// reaches past its end; elements between the old end and start then read as
// zero bytes.  value is one element of the vector's own type.
int16_t sFillN_VV(VV *vv, int32_t start, int32_t count, const void *value);
// n < 0 keeps the current length.
int16_t Fill_VV(VV *vv, int32_t n, const void *value);
int16_t sDummyN_VV(VV *vv, int32_t start, int32_t count);
// n -1 keeps the current length.
int16_t sDummy_VV(VV *vv, int32_t n);
// Float and Double: infinities, NaNs, denormals and values outside
// -9.0e31..1.0e32 (the dummy excepted) become the dummy.
int16_t sValidate_VV(VV *vv, int32_t start, int32_t count);
// Every value v that is not a dummy becomes (v + base) * multiplier.
int16_t sTrans_VV(VV *vv, double base, double multiplier);

// ---------------------------------------------------------------- ranges
// Smallest and largest values that are not dummies, in the vector's own type
// (dummies when there are none).  count < 0 means to the end.
int16_t sRange_VV(VV *vv, int32_t start, int32_t count, void *minimum, void *maximum);
int16_t sRangeDouble_VV(VV *vv, int32_t start, int32_t count, double *minimum, double *maximum);

// ---------------------------------------------------------------- 2-D pairs and binary search
struct VVV;
// X and Y Double vectors to XY pairs (type -16: two doubles; type -8: two
// floats) and back; the shorter of X and Y sets the pair count.
int16_t sConvertToD2_VV(VV *x, VV *y, VV *xy);
int16_t sConvertToF2_VV(VV *x, VV *y, VV *xy);
int16_t sConvertFromD2_VV(VV *xy, VV *x, VV *y);
// Brackets key among elements 0..n-1 of the cursor's vector, ascending in
// the order of compare(key, element, type, options): -1 before the first
// (low 0, high 1), 1 after the last (low n-2, high n-1), else 0 with
// element low <= key <= element high.
int16_t sBinaryVVV_VV(VVV *cursor, int32_t n, GS_TYPE type, const void *key, const VV_COMPARE_OPTIONS *options,
                      int32_t *low, int32_t *high, VV_COMPARE compare);

// ---------------------------------------------------------------- finding dummies
// First element of start..end (end -1: the last) that is a dummy (valid 0)
// or is not (valid 1), searched upwards or (backward 1) downwards; -1 when
// none.
int32_t lFindDum_VV(VV *vv, int32_t start, int32_t end, int16_t valid, int16_t backward);

// ---------------------------------------------------------------- sorting and index order
// The sorts hand their context pointers to the comparison unchanged; a null
// comparison is iCompare_VV, whose context is its options (or null).
int16_t sSort_VV(VV *vv, const VV_COMPARE_OPTIONS *context, VV_COMPARE compare);
// The ascending scan (and pivot choice and insertion) get low; the
// descending scan gets high.
int16_t sSort2_VV(VV *vv, const VV_COMPARE_OPTIONS *low, const VV_COMPARE_OPTIONS *high, VV_COMPARE compare);
// Length n (-1: keep it), element i = i in the vector's own type.
int16_t sInitIndex_VV(VV *vv, int32_t n);
// index (Long) = 0..length-1 ordered by the data's values; data unchanged.
int16_t sSortIndex_VV(VV *data, VV *index, const VV_COMPARE_OPTIONS *context, VV_COMPARE compare);
// order 1 descending, anything else ascending, by iCompare_VV.
int16_t sSortIndex1_VV(VV *data, VV *index, int16_t order);
// data[i] = old data[index[i]] (groups of n elements for sIndexOrderN_VV).
int16_t sIndexOrder_VV(VV *index, VV *data);
int16_t sIndexOrderN_VV(VV *index, VV *data, int16_t n);
