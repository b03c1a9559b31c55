// pply: a polygon set, an ordered list of polygons in one shared coordinate
// system with an optional description.  Each polygon is inclusive or
// exclusive; the inclusive ones always come first.  Adding a polygon
// converts it into the set's coordinate system; changing the set's system
// converts every polygon.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the error
// stack.  Null handles and wrong tags are fatal assertions.  One thread at
// a time per set.
#pragma once
#include <cstdint>

class IBF;
struct AP;
struct IPJ;
struct PLY;
struct SR;

constexpr uint32_t kTag_PPLY = 0x594C5050;  // "PPLY"

struct PPLY {
  uint32_t tag;
  AP *ap;
  SR *stream;       // owned; the stream last read or written
  PLY **polygons;   // owned with the polygons; null until the first is added
  IPJ *ipj;         // owned
  int32_t count;
  int32_t inclusive;  // -1: every polygon is inclusive
  char *description;  // owned UTF-8, or null
};

// An empty set with an empty coordinate system, or null.
PPLY *hCreat_PPLY(AP *ap);
void Destr_PPLY(PPLY *set);
int16_t fTestHandle_PPLY(const void *pointer);
AP *hGethAP_PPLY(PPLY *set);
int32_t lGetNumPLY_PPLY(PPLY *set);
// The number of inclusive polygons.
int32_t lGetNumIncPLY_PPLY(PPLY *set);
// The polygon at index (the set keeps it); *exclusive says whether it is
// exclusive.  Null with error 22551 for an index out of range.
PLY *hGetPLYEx_PPLY(PPLY *set, int32_t index, int16_t *exclusive);
PLY *hGetPLY_PPLY(PPLY *set, int32_t index);
// Adds a copy of the polygon; the caller keeps its own.
int16_t sLoadPLY_PPLY(PPLY *set, PLY *ply, int16_t exclusive);
// Replaces the set's system (null clears it) and relabels every polygon;
// coordinates do not change.
int16_t sSetIPJ_PPLY(PPLY *set, IPJ *ipj);
// Converts every polygon into the new system and takes it as the set's.
int16_t sChangeIPJ_PPLY(PPLY *set, IPJ *ipj);
// The rectangle around the polygons of 4 vertices or more; 22552 for a set
// without polygons.
int16_t sExtent_PPLY(PPLY *set, double *rectangle);
// Null removes the description.
int16_t sSetDescription_PPLY(PPLY *set, const char *text);
// The description, else "<n> polygons" ("1 polygon").
int16_t sGenDisplayText_PPLY(PPLY *set, char *buffer, int32_t size);
int16_t sCopy_PPLY(PPLY *destination, PPLY *source);
// Writes the "PPLY" stream at the byte file's position; on failure the
// file is back where it was.
int16_t sSerial_PPLY(PPLY *set, IBF *bf);
// Reads a set on the byte file's application object; null with the file
// back where it was on failure.
PPLY *hCreatS_PPLY(IBF *bf);

// Module-internal, visible to the module's tests.
PPLY *hCreatPPLY(AP *ap);
void Clear_PPLY(PPLY *set);
// Takes the polygon over (on failure it stays the caller's).
int16_t sAddPPLY(PPLY *set, PLY *ply, int16_t exclusive);
