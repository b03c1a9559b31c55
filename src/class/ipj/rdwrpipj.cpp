// Warp projection files (".wrp"): the five GXF lines of a base system, a
// line with the warp type and the number of control points, then one
// control point a line.  The system is the base system with a warp fitted
// to the points.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "ipj/ipj_files.h"
#include "ipj/ipj_local.h"
#include "ra/ra.h"
#include "sys/sys.h"
#include "trace.h"
#include "warp/warp.h"

namespace {

constexpr int32_t kLineBytes = 1040;
constexpr const char *kFunction = "sReadWRPIPJ";

struct Reader {
  RA *ra = nullptr;
  ~Reader() {
    if (ra) Destr_RA(ra);
  }
};

int16_t Fail(AP *ap, int16_t number, const char *file, int32_t line) {
  RegistErr_AP(ap, number, kFunction);
  SetParmS_AP(ap, "%1", file);
  SetParmL_AP(ap, "%2", line);
  return 1;
}

// Splits a line at blanks, tabs and commas; numbers beyond the ones used
// are passed over.
int32_t Tokens(char *text, char *tokens[8]) {
  return sTokenize_GS(text, tokens, 8, " \t", ",", "", "");
}

}  // namespace

int16_t sReadWRPIPJ(IPJ *ipj, const char *name) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(name != nullptr);
  AP *ap = hGethAP_IPJ(ipj);
  char file[1024];
  sFileExt_GS(name, "wrp", file, sizeof file, 0);
  Reader reader;
  reader.ra = hCreat_RA(ap, file);
  if (!reader.ra) return 1;
  if (Len_RA(reader.ra) < 6) {
    RegistErr_AP(ap, 21744, kFunction);
    SetParmS_AP(ap, "%1", file);
    return 1;
  }
  Lnset_RA(reader.ra, 0);
  char lines[5][kLineBytes];
  for (auto &line : lines)
    if (sGets_RA(reader.ra, line, kLineBytes) != 0) line[0] = '\0';
  if (lines[0][0] == '<') lines[0][0] = '\0';
  if (sSetGXF_IPJ(ipj, lines[0], lines[1], lines[2], lines[3], lines[4]) != 0) return 1;
  std::string named = std::string("<") + file + ">";
  SetText_IPJ(ipj->def.Name, sizeof ipj->def.Name, named.c_str());
  RefreshIPJ(ipj);

  char text[kLineBytes] = "";
  if (sGets_RA(reader.ra, text, sizeof text) != 0) return Fail(ap, 21745, file, 6);
  char *tokens[8] = {};
  if (Tokens(text, tokens) < 2) return Fail(ap, 21746, file, 6);
  int32_t type = 0, count = 0;
  if (sAtol_GS(tokens[0], &type) != 0 || sAtol_GS(tokens[1], &count) != 0 || !tokens[0][0] || !tokens[1][0] ||
      count < 0)
    return Fail(ap, 21745, file, 6);
  if (type != 5 && type != 7 && type > count) type = count;
  if (type < 0 || type > 7 || type == 6) {
    RegistErr_AP(ap, 21747, kFunction);
    SetParmS_AP(ap, "%1", file);
    SetParmL_AP(ap, "%2", type);
    SetParmL_AP(ap, "%3", 5);
    return 1;
  }
  if (type == 0) return 0;
  // Points are kept as their lines are read: a count larger than the file
  // fails at the first missing line, not at an allocation.
  std::vector<WARP_POINT> points;
  for (int32_t i = 0; i < count; ++i) {
    if (sGets_RA(reader.ra, text, sizeof text) != 0) return Fail(ap, 21745, file, 6 + i);
    char *fields[8] = {};
    if (Tokens(text, fields) < 4) return Fail(ap, 21746, file, 7 + i);
    double v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = kDummy_IPJ;
      if (!fields[k][0] || sAtod_GS(fields[k], &v[k]) != 0) return Fail(ap, 21745, file, 7 + i);
    }
    points.push_back(WARP_POINT{v[0], v[1], v[2], v[3]});
  }
  return sAddWarp_IPJ(ipj, type, count, points.data()) != 0 ? 1 : 0;
}
