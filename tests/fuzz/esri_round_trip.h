// The property every coordinate system a reader fills must keep through the
// ESRI string writer: the writer either refuses it (an empty string: the
// system cannot be expressed) or writes a string that reads back as the same
// system and that the system read back writes again, letter for letter.
// Both writer modes (the "esri_cs" table first, and the string built from
// the fields) are held to it.  A breach stops the harness.
#pragma once
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"

namespace fuzz {

inline void EsriRoundTrip(IPJ *ipj) {
  if (eProjType_IPJ(ipj) == 0) return;
  AP *ap = hGethAP_IPJ(ipj);
  static char first[8192], second[8192];
  for (int32_t mode : {1, 0}) {
    // A writer that fails (a table it needs is missing) writes nothing.
    if (sGetESRIIPJ(ipj, first, sizeof first, mode) != 0 || first[0] == '\0') continue;
    IPJ *again = hCreat_IPJ(ap);
    if (!again) return;
    if (sScanESRI_IPJ(again, first) != 0) __builtin_trap();
    if (!fCompare_IPJ(again, ipj, 13)) __builtin_trap();
    if (sGetESRIIPJ(again, second, sizeof second, mode) != 0 || std::strcmp(first, second) != 0) __builtin_trap();
    Destr_IPJ(again);
  }
}

}  // namespace fuzz
