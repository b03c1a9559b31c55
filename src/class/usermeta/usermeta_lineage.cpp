// usermeta: the processing lineage of the scripts running on the calling
// thread, written into a user-metadata document, and the two entries
// through which the platform's data-file writers keep a companion file up
// to date.
#include <cmath>

#include "gs/gs_date.h"
#include "gs/gs_string.h"
#include "gtl/extents.h"
#include "lineage.h"
#include "sys/sys.h"
#include "trace.h"
#include "usermeta/usermeta.h"
#include "usermeta/usermeta_local.h"

namespace {

struct DocumentKind {
  const char16_t *name;
  bool copiesLineage;
};
// Maps and databases carry no lineage of their own worth copying.
constexpr DocumentKind kDocumentKinds[] = {
    {u"MAP", false}, {u"MXD", true}, {u"DB", false}, {u"MAPTEMPLATE", true}, {u"GRID", true}, {u"VOXEL", true},
};
constexpr int32_t kDocumentKindCount = sizeof kDocumentKinds / sizeof kDocumentKinds[0];

constexpr const char16_t *kParameterTypes[] = {u"string", u"double", u"integer"};

}  // namespace

void BreakWholeSeconds(double hours, int32_t *wholeHours, int16_t *minutes, int16_t *seconds) {
  double magnitude = std::fabs(hours);
  if (magnitude < 2147483647.0) {
    auto total = static_cast<int64_t>(std::floor(magnitude * 3600.0 + 1e-6));
    *wholeHours = static_cast<int32_t>(total / 3600);
    *minutes = static_cast<int16_t>(total / 60 % 60);
    *seconds = static_cast<int16_t>(total % 60);
  } else {
    double fraction = 0.0;
    sBreakTime_GS(hours, wholeHours, minutes, seconds, &fraction);
  }
}

std::u16string LineageDocumentKindName(int32_t kind) {
  if (kind >= 0 && kind < kDocumentKindCount) return kDocumentKinds[kind].name;
  return wsFromLong_GS(kind);
}

bool LineageCopiesSourceLineage(int32_t kind) {
  return kind >= 0 && kind < kDocumentKindCount && kDocumentKinds[kind].copiesLineage;
}

std::u16string LineageParameterTypeName(int32_t kind) {
  if (kind >= 0 && kind < 3) return kParameterTypes[kind];
  return wsFromLong_GS(kind);
}

void UserMeta::InitLineage(const std::u16string &file) {
  TRACE_FRAME();
  IStack *stack = pPeekIStackTLS_SYS();
  if (stack == nullptr) return;
  // Outermost script first: the stack holds the first pushed entry first.
  // The writers do not touch the stack, so walking it directly is safe.
  for (auto at = stack->Begin(); at != stack->End(); ++at) {
    StackLineage *const *held = boost::any_cast<StackLineage *>(&*at);
    if (held == nullptr || *held == nullptr) continue;
    StackLineage &record = **held;
    if (record.mapWritten.count(file) != 0) continue;
    SaveZovLineage(record);
    if (eFormat_ == USERMETA_ISO)
      SaveISOLineage(record);
    else
      SaveFGDCLineage(record);
    // Marked even when a writer failed: the other forms get no second copy.
    record.mapWritten[file] = true;
  }
}

int16_t IUserMeta::SaveFile(const std::u16string &file, IIPJPtr ipj, const boost::any &extents, bool lineage,
                            bool newData, bool reinitialise) {
  BasicTraceFrame<false> traceFrame_("IUserMeta::SaveFile", __FILE__, __LINE__);
  std::string name = sFromWide_GS(file);
  if (!bSaveTargetUsable_UserMeta(nullptr, "IUserMeta::SaveFile", name)) return 1;
  IUserMetaPtr meta;
  if (sFileExist_SYS(name.c_str()) == 1) {
    meta = Create(0, file);
    if (!meta) return 1;
    if (reinitialise) meta->Initialize(file, newData, true);
  } else {
    meta = Create();
    if (!meta) return 1;
    meta->Initialize(file, newData, false);
  }
  if (lineage) meta->InitLineage(file);
  if (ipj) meta->ipIPJ = ipj;
  if (const auto *box = boost::any_cast<gtl::extents2d>(&extents)) {
    meta->oExtents2D = *box;
  } else if (const auto *box3 = boost::any_cast<gtl::extents3d>(&extents)) {
    meta->oExtents3D = *box3;
  } else {
    Assert_SYS(extents.empty());
  }
  return meta->SaveFile(file, true) != 0 ? 1 : 0;
}

int16_t IUserMeta::SaveFileLineage(const std::u16string &file, bool newData) {
  BasicTraceFrame<false> traceFrame_("IUserMeta::SaveFileLineage", __FILE__, __LINE__);
  if (!bSaveTargetUsable_UserMeta(nullptr, "IUserMeta::SaveFileLineage", sFromWide_GS(file))) return 1;
  IUserMetaPtr meta;
  if (sFileExist_SYS(sFromWide_GS(file).c_str()) == 1) {
    meta = Create(0, file);
  } else {
    meta = Create();
    if (meta) meta->Initialize(file, newData, false);
  }
  if (!meta) return 1;
  meta->InitLineage(file);
  return meta->SaveFile(file, true) != 0 ? 1 : 0;
}
