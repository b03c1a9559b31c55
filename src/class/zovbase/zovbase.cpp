#include "zovbase/zovbase.h"

#include "ap/ap.h"
#include "sys/sys.h"

namespace {

// The source path and line the reference is recorded under: the frame just
// below the innermost one (the caller of the function that constructs the
// object), or the only frame, or this file.
void CreatorOf(const char **path, int32_t *line, int32_t fallbackLine) {
  TraceStack *stack = pEnsureStackTLS_SYS();
  if (stack->depth >= 2) {
    *path = stack->entries[stack->depth - 2].path;
    *line = stack->entries[stack->depth - 2].line;
  } else if (stack->depth == 1) {
    *path = stack->entries[0].path;
    *line = stack->entries[0].line;
  } else {
    *path = __FILE__;
    *line = fallbackLine;
  }
}

}  // namespace

ZovBase::ZovBase(const char *name) : ap_(nullptr), ownReference_(1), mp_(nullptr), word_(0) {
  const char *path;
  int32_t line;
  CreatorOf(&path, &line, __LINE__);
  ap_ = hCreatRef_AP(this, name, path, line);
  Assert_SYS(ap_ != nullptr);
  mp_ = hGethMP_AP(ap_);
  Assert_SYS(mp_ != nullptr);
}

ZovBase::ZovBase(AP *ap, const char *name) : ap_(ap), ownReference_(0), mp_(nullptr), word_(0) {
  Assert_SYS(ap != nullptr);
  const char *path;
  int32_t line;
  CreatorOf(&path, &line, __LINE__);
  AddRef_AP(this, name, path, line);
  mp_ = hGethMP_AP(ap);
  Assert_SYS(mp_ != nullptr);
}

ZovBase::~ZovBase() {
  TRACE_FRAME();
  if (ownReference_)
    DestroyRef_AP(ap_, this);
  else
    DelRef_AP(this);
}
