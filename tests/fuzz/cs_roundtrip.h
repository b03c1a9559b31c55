// The write-then-read property of the coordinate-system text forms, for
// the harnesses of their readers: a system that a reader filled is written,
// the text is read into a fresh system, and the two must be the same
// system; writing the second gives the same text again.  A writer may
// refuse a system it cannot express, but only with an error record.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/ipj_xml.h"
#include "port/port_utf16.h"
#include "warp/warp.h"

namespace cs_roundtrip {

// A breach of the property.  The platform's fault handler takes the traps,
// and its fatal report ends the process before libFuzzer can keep the
// input; an abort is left to libFuzzer, which keeps it as a crash file.
[[noreturn]] inline void Fail(const char *what) {
  std::fprintf(stderr, "round trip: %s\n", what);
  std::abort();
}

// What differs between two systems, for the log of a breach: the
// projected system, each warp, the orientation.
inline const char *SameWarp(WARP *a, WARP *b) {
  if (!a && !b) return "none";
  return a && b && fCompare_WARP(a, b, 0) ? "equal" : "differs";
}

inline void Explain(IPJ *a, IPJ *b) {
  std::fprintf(stderr, "round trip: projected system %s, forward warp %s, reverse warp %s, orientation %d/%d\n",
               fCompPCS_IPJ(a, b, 0) == 1 ? "equal" : "differs", SameWarp(a->forward, b->forward),
               SameWarp(a->reverse, b->reverse), a->orientation.type, b->orientation.type);
  for (const IPJ *ipj : {a, b}) {
    const IPJ_ORIENTATION &o = ipj->orientation;
    std::fprintf(stderr, "  origin %.17g %.17g %.17g parameters", o.xo, o.yo, o.zo);
    for (double p : o.parameters) std::fprintf(stderr, " %.17g", p);
    std::fprintf(stderr, " view warps %s\n", ipj->orientForward ? "yes" : "no");
  }
}

inline std::string Contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool IsUtf8(const std::string &text) {
  std::u16string ignored;
  return port::Utf8ToUtf16(text, &ignored);
}

// The own XML schema: the file written is UTF-8 that the reader takes (the
// reader's XML parser refuses what is not well formed), the system read
// from it equals the one written to the last bit (fCompare_IPJ with 0
// digits: the form carries every double exactly), and written
// again it gives the same file.
inline void ZovXml(AP *ap, IPJ *ipj) {
  static const std::string first = fuzz::Folder() + "/trip1.xml", second = fuzz::Folder() + "/trip2.xml";
  static const std::u16string wideFirst(first.begin(), first.end()), wideSecond(second.begin(), second.end());
  const int16_t errors = sNumErrors_AP(ap);
  if (sExportZovXML_IPJ(ipj, wideFirst) != 0) {
    if (sNumErrors_AP(ap) <= errors) Fail("the XML writer refused without an error record");
    return;
  }
  const std::string text = Contents(first);
  if (!IsUtf8(text)) Fail("the XML written is not UTF-8");
  IPJ *copy = hCreat_IPJ(ap);
  if (!copy) return;
  if (sImportZovXML_IPJ(copy, wideFirst) != 0) Fail("the XML written does not read back");
  if (fCompare_IPJ(copy, ipj, 0) != 1) {
    Explain(ipj, copy);
    Fail("the XML read back is another system");
  }
  if (sExportZovXML_IPJ(copy, wideSecond) != 0) Fail("the system read back from XML is not written");
  if (Contents(second) != text) Fail("the XML written again differs");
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
    if (!IsUtf8(record)) Fail("a GXF record is not UTF-8");
  IPJ *first = hCreat_IPJ(ap);
  IPJ *second = hCreat_IPJ(ap);
  if (first && second) {
    if (sSetGXF_IPJ(first, a[0], a[1], a[2], a[3], a[4]) != 0) Fail("the GXF records written do not read back");
    GetGXF_IPJ(first, b[0], b[1], b[2], b[3], b[4], kSize);
    if (sSetGXF_IPJ(second, b[0], b[1], b[2], b[3], b[4]) != 0) Fail("the GXF records written again do not read back");
    if (fCompare_IPJ(second, first, 0) != 1) {
      for (const auto *records : {a, b}) {
        for (int i = 0; i < 5; ++i) std::fprintf(stderr, "  record %d: [%s]\n", i, records[i]);
      }
      Explain(first, second);
      Fail("the GXF records read back are another system");
    }
    GetGXF_IPJ(second, c[0], c[1], c[2], c[3], c[4], kSize);
    for (int i = 0; i < 5; ++i)
      if (std::strcmp(b[i], c[i]) != 0) Fail("the GXF records written again differ");
  }
  if (first) Destr_IPJ(first);
  if (second) Destr_IPJ(second);
}

}  // namespace cs_roundtrip
