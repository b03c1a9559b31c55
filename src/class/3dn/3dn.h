// 3dn: the 3-D navigation settings of a map view: view values, per-axis
// exaggeration, axis labels, two colours with a text and a shading switch.
// The object stores, copies and streams its values; nothing here reads
// meaning into them.  Its stream "3DN" holds five blocks (view, control,
// colour, exaggeration and shading records, each in the platform's XDR
// form, texts as raw bytes with their zero after their record); an older
// form is the view record alone, without the serial-stream wrapper.
//
// Statuses are 0 for success and 1 for failure; a null handle or a wrong
// tag is a fatal assertion.
#pragma once
#include <cstdint>

#include "handle_tag.h"

class IBF;
struct AP;
struct MP;
struct SR;

constexpr uint32_t kTag_3DN = 0xBFAC433E;
// Every text field holds at most this many bytes, its zero included.
constexpr int32_t kTextSize_3DN = 1040;

struct NAV_3DN {
  AP *ap;
  MP *mp;
  SR *stream;  // the stream last read, reused by the next write
  double view2to4[3];
  double exaggeration[3];  // x, y, z
  double view1;
  double point[3];  // view values 5-7
  double view8;
  int16_t control1;
  int16_t control2;
  char xLabel[kTextSize_3DN];
  char yLabel[kTextSize_3DN];
  char zLabel[kTextSize_3DN];
  uint32_t color1;  // packed colour, model in the top byte
  uint32_t color2;
  char colorText[kTextSize_3DN];
  int32_t colorValue;
  int16_t shading;
  int32_t view9;
  int16_t view10to12[3];
  int32_t view13to14[2];
  uint32_t tag;
};

// A new object with the defaults; null when the pool is exhausted.
NAV_3DN *hCreat_3DN(AP *ap);
void Destr_3DN(NAV_3DN *nav);
// An object read from the "3DN" stream (or its older bare form) at the
// byte file's position; null with the byte file back where it was (26000
// naming the record that is not a navigation record's).  text is unused
// but must be given.
NAV_3DN *hCreatS_3DN(IBF *bf, const char *text);
// Writes the five-block stream at the byte file's position; on failure the
// byte file goes back to where it was.
int16_t sSerial_3DN(NAV_3DN *nav, IBF *bf, const char *text);
// Makes the destination's kept stream a copy of the source's and copies
// every stored value; a copy onto itself does nothing.
int16_t sCopy_3DN(NAV_3DN *dst, NAV_3DN *src);
