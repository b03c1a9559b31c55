// What the fill-pattern module's files share beyond its public header.
#pragma once
#include "gs/gs_types.h"
#include "pat/pat.h"

struct AP;
struct PAT;

// An empty table: the ten vectors of length 0 with their cursors; null
// when one cannot be made.
PAT *hCreatPAT(AP *ap);
// A table without vectors or cursors yet (every one null, which Destr_PAT
// allows), for a reader that sets them; null when it cannot be made.
PAT *hCreatBarePAT(AP *ap);
// Makes vector v of a bare table, empty, with its cursor: 0, else 1 (what
// was made stays for Destr_PAT).
int16_t sMakeVectorPAT(PAT *pat, int32_t v);

// Element types of the ten vectors, in their order: Long, 64-byte text,
// Long, Long, 16-byte point, Long, Long, 64-byte text, Short, Double.
inline constexpr GS_TYPE kTypes_PAT[kVectors_PAT] = {kLong_GS, -64,      kLong_GS, kLong_GS,  -16,
                                                     kLong_GS, kLong_GS, -64,      kShort_GS, kDouble_GS};
