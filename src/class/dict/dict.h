// dict: a reference-counted set of words with stable word numbers.  Words
// compare exactly (case counts).  Deleted words leave their storage behind
// until a compaction rebuilds the dictionary and tells the owner, through a
// call-back, how the numbers changed.  A dictionary has no lock: it belongs
// to one owner at a time.
//
// A word number is an index into the dictionary's table of words (never an
// address), stable until the next compaction; -1 means none.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct AP;
struct DICT;
struct VV;
struct VVV;

constexpr uint32_t kTag_DICT = MakeTag_SYS("DICT");
// Waste below which a compaction does nothing.
constexpr int32_t kCompactWaste_DICT = 32000;

// Called once by a compaction with the old and the new numbers of every
// word (32-bit vectors of equal length, sorted by the old numbers) and a
// cursor on each; its result is not used.
using DICT_REMAP = int16_t (*)(void *context, VV *oldNumbers, VVV *oldCursor, VV *newNumbers, VVV *newCursor);

DICT *hCreat_DICT(AP *ap);
void Destr_DICT(DICT *dict);
int16_t sClear_DICT(DICT *dict);
// The word's number (a new word counts 1, a known one one more), or -1.
int32_t lAddWord_DICT(DICT *dict, const char *word);
int32_t lFindWord_DICT(DICT *dict, const char *word);
const char *szGetWord_DICT(DICT *dict, int32_t number);
// Drops one reference; the last one removes the word.
int16_t sDelWord_DICT(DICT *dict, int32_t number);
// Rebuilds the dictionary once deleted words waste 32000 bytes or more.
int16_t sCompact_DICT(DICT *dict, void *context, DICT_REMAP remap);
// Bytes of deleted words not yet reclaimed.
int32_t lWaste_DICT(DICT *dict);
int32_t lReferences_DICT(DICT *dict, int32_t number);
