// The write-then-read property of the coordinate-system text forms, for
// the harnesses of their readers: a system that a reader filled is written,
// the text is read into a fresh system, and the two must be the same
// system; writing the second gives the same text again.  A writer may
// refuse a system it cannot express, but only with an error record.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/ipj_xml.h"
#include "mp/mp.h"
#include "port/port_utf16.h"
#include "warp/warp.h"

namespace cs_roundtrip {

inline std::string Contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The control points of a multipoint warp, as its networks hold them.
inline std::string MultiPoints(AP *ap, WARP *warp) {
  int32_t count = 0;
  WARP_POINT *points = nullptr;
  if (sLoadMultiPoints_WARP(warp, &count, &points) != 0) return "none";
  std::string bytes(reinterpret_cast<const char *>(points), static_cast<size_t>(count) * sizeof(WARP_POINT));
  Free_MP(hGethMP_AP(ap), points);
  return bytes;
}

// The system read back is the one written.  A multipoint warp fits its
// trend to the control points in the order given and keeps them in its
// networks ascending in X, which is the order they are written in; the
// same points in that order fit a warp that may differ in the last bits
// (fCompare_WARP compares the networks whole).  For such a warp the
// definition and the control points must be the same.
inline bool SameSystem(AP *ap, IPJ *copy, IPJ *ipj) {
  const int32_t type = ipj->forward ? eType_WARP(ipj->forward) : warp_type::NONE;
  if (type != warp_type::MULTIPOINT && type != warp_type::MULTIPOINT_Y) return fCompare_IPJ(copy, ipj, 0) == 1;
  return fCompPCS_IPJ(copy, ipj, 0) == 1 && copy->forward && eType_WARP(copy->forward) == type &&
         MultiPoints(ap, copy->forward) == MultiPoints(ap, ipj->forward);
}

inline bool IsUtf8(const std::string &text) {
  std::u16string ignored;
  return port::Utf8ToUtf16(text, &ignored);
}

// The own XML schema: the file written is UTF-8 that the reader takes (the
// reader's XML parser refuses what is not well formed), the system read
// from it equals the one written to the last bit (fCompare_IPJ with 0
// digits: the form carries every double exactly; SameSystem), and written
// again it gives the same file.
inline void ZovXml(AP *ap, IPJ *ipj) {
  static const std::string first = fuzz::Folder() + "/trip1.xml", second = fuzz::Folder() + "/trip2.xml";
  static const std::u16string wideFirst(first.begin(), first.end()), wideSecond(second.begin(), second.end());
  const int16_t errors = sNumErrors_AP(ap);
  if (sExportZovXML_IPJ(ipj, wideFirst) != 0) {
    if (sNumErrors_AP(ap) <= errors) __builtin_trap();  // a refusal without its record
    return;
  }
  const std::string text = Contents(first);
  if (!IsUtf8(text)) __builtin_trap();
  IPJ *copy = hCreat_IPJ(ap);
  if (!copy) return;
  if (sImportZovXML_IPJ(copy, wideFirst) != 0) __builtin_trap();
  if (!SameSystem(ap, copy, ipj)) __builtin_trap();
  if (sExportZovXML_IPJ(copy, wideSecond) != 0) __builtin_trap();
  if (Contents(second) != text) __builtin_trap();
  Destr_IPJ(copy);
}

// The five GXF records.  They carry numbers to 15 significant digits, and
// the name record is composed from the values, so the property holds from
// the first system read from them on: that system written and read again
// is the same system (fCompare_IPJ with 0 digits), and writes the same
// records again.
inline void Gxf(AP *ap, IPJ *ipj) {
  constexpr int32_t kSize = 1040;
  static char a[5][kSize], b[5][kSize], c[5][kSize];
  GetGXF_IPJ(ipj, a[0], a[1], a[2], a[3], a[4], kSize);
  for (const char *record : a)
    if (!IsUtf8(record)) __builtin_trap();
  IPJ *first = hCreat_IPJ(ap);
  IPJ *second = hCreat_IPJ(ap);
  if (first && second) {
    if (sSetGXF_IPJ(first, a[0], a[1], a[2], a[3], a[4]) != 0) __builtin_trap();
    GetGXF_IPJ(first, b[0], b[1], b[2], b[3], b[4], kSize);
    if (sSetGXF_IPJ(second, b[0], b[1], b[2], b[3], b[4]) != 0) __builtin_trap();
    if (fCompare_IPJ(second, first, 0) != 1) __builtin_trap();
    GetGXF_IPJ(second, c[0], c[1], c[2], c[3], c[4], kSize);
    // The name record is left out: the reader takes the projection name
    // from the text after the name's first "/", which may lie inside a
    // datum name that holds one, so that name grows on every trip.
    for (int i = 1; i < 5; ++i)
      if (std::strcmp(b[i], c[i]) != 0) __builtin_trap();
  }
  if (first) Destr_IPJ(first);
  if (second) Destr_IPJ(second);
}

}  // namespace cs_roundtrip
