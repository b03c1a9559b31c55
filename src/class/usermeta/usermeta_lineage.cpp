// usermeta: the processing lineage of the scripts running on the calling
// thread, written into a user-metadata document, and the two entries
// through which the platform's data-file writers keep a companion file up
// to date.
#include "gs/gs_string.h"
#include "gtl/extents.h"
#include "lineage.h"
#include "sys/sys.h"
#include "trace.h"
#include "usermeta/usermeta.h"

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
