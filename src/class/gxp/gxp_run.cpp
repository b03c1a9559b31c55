// Running a script by name on a runner: GX or GX.NET by the name's
// extension, the search for the file, the legacy names that run GX.NET
// methods now, the nesting limit, the extension objects of the run and
// the command log.
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "ext/ext.h"
#include "gs/gs.h"
#include "gx/gx.h"
#include "gxp/gxp_local.h"
#include "sys/sys.h"
#include "trace.h"
#include "wa/wa.h"

namespace {

// Nesting limit checked by sRunGXX_GXP before it counts a level. Mapped legacy names re-enter
// through sRunGXX_GXP, so each of them uses a level too.
constexpr int32_t kMaxDepth = 10;
constexpr int32_t kPath = 1040;

struct Replacement {
  const char *gx;
  const char *entry;
};
// Legacy GX names that run as the given GX.NET entry, but only when no file for them is found.
// pcMapGXNET_GXP compares these names, with their .gx extension and case ignored, against the name
// being run.
constexpr Replacement kReplacements[] = {
    {"create.gx", "zovgxnet.dll(Quarlex.GX.NewGDB.NewGDB;Run)"},
    {"gridvox.gx", "zovgxnet.dll(Quarlex.GX.VoxUtils.VoxelGrid;Run)"},
    {"v3dvox.gx", "zovgxnet.dll(Quarlex.GX.VoxUtils.DispVoxGrid;Run)"},
};

// A name with a dll, zovscript or cs extension runs as GX.NET; any other name runs as GX.
bool IsGXNET(const char *name) {
  return fCheckExt_GS(name, "dll") || fCheckExt_GS(name, "zovscript") || fCheckExt_GS(name, "cs");
}

void NotFound(AP *ap, const char *name, const char *kind) {
  RegistErr_AP(ap, 22600, "sRunGXX_GXP");
  SetParmS_AP(ap, "%1", name);
  SetParmS_AP(ap, "%2", kind);
}

// Returns 1 when the extern object can't be made, the file isn't found, or the name carries no
// qualifiers. Otherwise the status of the GX.NET run on "found(qualifiers)". The qualifiers come
// from a copy, and the second pcQualifiers_GS call is made only for its effect on found. The
// extern object is destroyed on every path once made.
int16_t RunGXNET(GXP *gxp, const char *name, int32_t *result) {
  GXX *gxx = hCreatExtern_GXX(gxp);
  if (!gxx) return 1;
  int16_t status = 1;
  char found[kPath];
  char copy[kPath];
  strcpy_GS(copy, name, sizeof copy);
  const char *qualifiers = pcQualifiers_GS(copy);
  if (sFindG_GS(name, "", kFindGivenFirst_GS, 2, 0, found, sizeof found) != 0) {
    NotFound(gxp->ap, name, "GX.NET");
  } else if (!qualifiers || !qualifiers[0]) {
    NotFound(gxp->ap, found, "GX.NET");
  } else {
    pcQualifiers_GS(found);
    const std::string entry = std::string(found) + "(" + qualifiers + ")";
    status = sExecuteGXNET_GXX(gxx, entry.c_str(), result);
  }
  Destr_GXX(gxx);
  return status;
}

int16_t RunGX(GXP *gxp, const char *name, const char *folder, int32_t *result) {
  char withExt[kPath];
  char found[kPath];
  sFileExt_GS(name, "gx", withExt, sizeof withExt, 1);
  bool located = sFindG_GS(withExt, folder, kFindGivenFirst_GS, 7, 0, found, sizeof found) == 0;
  // Second try: the same file name with its drive and folder cleared, searched without a folder.
  // For example, "a\b\c.gx" is searched as "c.gx".
  if (!located) {
    char parts[kPath];
    char bare[kPath];
    strcpy_GS(parts, withExt, sizeof parts);
    FILEPARTS_GS split{};
    FileParts_GS(parts, &split);
    char empty[1] = "";
    split.drive = empty;
    split.folder = empty;
    FileCombineParts_GS(&split, bare, sizeof bare);
    located = sFindG_GS(bare, "", kFindGivenFirst_GS, 7, 0, found, sizeof found) == 0;
  }
  // pcMapGXNET_GXP hands back its own argument when no row matches, so a pointer comparison tells
  // whether the name was mapped.
  if (!located) {
    const char *mapped = pcMapGXNET_GXP(withExt);
    if (mapped != withExt) return sRunGXX_GXP(gxp, mapped, folder, result);
    NotFound(gxp->ap, name, "GX");
    return 1;
  }
  GX *gx = hCreat_GX(gxp, found);
  if (!gx) return 1;
  EXT *ext = hGethEXT_AP(gxp->ap);
  // The extension's update and end calls are made only when an extension exists and its run call
  // returned nonzero. The end call is passed the run's status.
  const bool followed = ext && bGXP_RunGX_EXT(ext, gxp, gx, name, folder) != 0;
  const int16_t status = sExecute_GX(gx, result);
  if (followed) {
    bGXP_UpdateGX_EXT(ext, gxp);
    bGXP_EndGX_EXT(ext, gxp, status);
  }
  Destr_GX(gx);
  return status;
}

// Whether text begins with the folder (ASCII case ignored).
bool StartsWith(const char *text, const char *folder) {
  const size_t n = std::strlen(folder);
  // An empty folder never matches.
  return n > 0 && strnicmp_SYS(text, folder, static_cast<int32_t>(n)) == 0;
}

// The rest of a path after the installation folder and one of the
// subfolders, or null when it does not lie there.
const char *BelowInstall(const char *path, std::initializer_list<const char *> subfolders) {
  char install[kPath];
  // The subfolder must follow the install path directly and be followed by a separator. For
  // example, install "C:\App\" and path "C:\App\gx\a.gx" give "a.gx".
  if (sGetPath_GS(kPathInstall_GS, install, sizeof install) != 0 || !StartsWith(path, install)) return nullptr;
  const char *rest = path + std::strlen(install);
  for (const char *sub : subfolders) {
    const size_t n = std::strlen(sub);
    if (strnicmp_SYS(rest, sub, static_cast<int32_t>(n)) == 0 && (rest[n] == '\\' || rest[n] == '/'))
      return rest + n + 1;
  }
  return nullptr;
}

// The text the log records for a run, or empty when the run is not logged.
std::string LogText(const char *name) {
  char temp[kPath];
  // Runs from the temp folder are not logged.
  if (sGetPath_GS(kPathTemp_GS, temp, sizeof temp) == 0 && StartsWith(name, temp)) return {};
  char found[kPath];
  if (fCheckExt_GS(name, "gx")) {
    // A GX name that can't be found is logged as given.
    if (sFindG_GS(name, "", kFindGivenFirst_GS, 7, 0, found, sizeof found) != 0) return name;
    const char *rest = BelowInstall(found, {"gx"});
    return rest ? rest : found;
  }
  if (!IsGXNET(name)) return {};
  char copy[kPath];
  strcpy_GS(copy, name, sizeof copy);
  const char *qualifiers = pcQualifiers_GS(copy);
  if (sFindG_GS(copy, "", kFindGivenFirst_GS, 2, 0, found, sizeof found) != 0) return name;
  pcQualifiers_GS(found);
  std::string text = found;
  // The logged GX.NET text keeps its qualifiers. It is shortened only when it lies under the
  // install folder's bin or gx.net.
  text += std::string("(") + (qualifiers ? qualifiers : "") + ")";
  const char *rest = BelowInstall(text.c_str(), {"bin", "gx.net"});
  return rest ? std::string(rest) : text;
}

}  // namespace

// Returns the entry of the first matching row, or the name pointer itself when none matches.
const char *pcMapGXNET_GXP(const char *name) {
  Assert_SYS(name != nullptr);
  for (const Replacement &row : kReplacements)
    if (stricmp_SYS(name, row.gx) == 0) return row.entry;
  return name;
}

int16_t sRunGXX_GXP(GXP *gxp, const char *name, const char *folder, int32_t *result) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(name != nullptr && folder != nullptr && result != nullptr);
  // Error 22632 reports the kind, the name and the depth reached. Nothing runs.
  if (gxp->depth >= kMaxDepth) {
    RegistErr_AP(gxp->ap, 22632, "sRunGXX_GXP");
    SetParmS_AP(gxp->ap, "%1", "GX");
    SetParmS_AP(gxp->ap, "%2", name);
    SetParmL_AP(gxp->ap, "%3", gxp->depth);
    return 1;
  }
  // The depth is restored after either kind of run, whatever its status.
  ++gxp->depth;
  const int16_t status = IsGXNET(name) ? RunGXNET(gxp, name, result) : RunGX(gxp, name, folder, result);
  --gxp->depth;
  return status;
}

int16_t sRunGX_GXP(GXP *gxp, const char *name, const char *folder, int32_t *result) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(name != nullptr && folder != nullptr && result != nullptr);
  // lastStatus holds 0xFFFF while the run is in progress and the run's own status afterwards.
  gxp->lastStatus = 0xFFFF;
  const int16_t status = sRunGXX_GXP(gxp, name, folder, result);
  // A cancelled run (status 2) is not logged.
  if (status != 2) {
    const std::string text = LogText(name);
    if (!text.empty()) LogCmd_GXP(gxp, "GX", text.c_str(), status);
  }
  gxp->lastStatus = static_cast<uint16_t>(status);
  // Status 1 gives 1, and status 2 gives 1 only when cancelIsFailure is set. Every other status
  // gives 0.
  return status == 1 || (status == 2 && gxp->cancelIsFailure) ? 1 : 0;
}

void LogCmd_GXP(GXP *gxp, const char *kind, const char *text, int16_t failed) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(kind != nullptr && text != nullptr);
  // Nothing is written while logging is off or while both logs are closed.
  if (!gxp->logging || (!gxp->logs[0] && !gxp->logs[1])) return;
  std::string line = kind;
  // The kind is padded to 14 columns, then a space. For example, "GX" becomes "GX" plus 13 spaces
  // before the text, written to each open log.
  if (line.size() < 14) line.resize(14, ' ');
  line += ' ';
  line += text;
  if (failed) line += " // Failed";
  for (WA *writer : gxp->logs)
    if (writer) Putslf_WA(writer, line.c_str());
}

void WriteHeadGXP(WA *writer, const char *title, int16_t blankLines) {
  TRACE_FRAME();
  Assert_SYS(writer != nullptr && title != nullptr && (blankLines == 0 || blankLines == 1));
  // The rule is "/" followed by 73 dashes. It is written above and below the title line, which
  // carries the current time.
  const std::string rule = "/" + std::string(73, '-');
  char now[128];
  NowString_SYS(now, sizeof now);
  Putslf_WA(writer, rule.c_str());
  Putslf_WA(writer, (std::string("/ ") + title + " : " + now).c_str());
  Putslf_WA(writer, rule.c_str());
  if (blankLines == 1) {
    Putslf_WA(writer, "");
    Putslf_WA(writer, "");
  }
}

void CloseLog_GXP(GXP *gxp, int16_t which) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(which == 0 || which == 1);
  // The closing header is written first. The writer is destroyed only when it is owned, and its
  // slot is cleared either way. Closing a log that is already closed does nothing.
  WA *&writer = gxp->logs[which];
  if (!writer) return;
  WriteHeadGXP(writer, "LOG CLOSED", 1);
  if (gxp->logOwned[which]) Destr_WA(writer);
  writer = nullptr;
}
