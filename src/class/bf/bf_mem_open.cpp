// Factories of the memory leaves and of the compression layer, and the
// byte files made on memory blocks.
#include "ap/ap.h"
#include "bf/bfobj.h"
#include "bf/compbf.h"
#include "bf/membf.h"
#include "sys/sys.h"
#include "trace.h"

// Wraps a layer stack in a byte file. A null stack, a nonzero status or a failed buffer layer each
// gives null, and the half-made file is destroyed. A buffer of zero or less adds no buffer layer.
IBF *WrappedFile_BF(const IBFInterfacePtr &top, int32_t buffer) {
  if (!top) return nullptr;
  BF *file = new BF(top);
  if (file->iStatus() != 0 || (buffer > 0 && file->sInheritBuff(buffer) != 0)) {
    file->Destroy();
    return nullptr;
  }
  return file;
}

IBFInterfacePtr IBFInterface::ipCreateMem(void *handle, int32_t mode) { return MadeLayer_BF(new MemBF(handle, mode)); }
IBFInterfacePtr IBFInterface::ipCreateMP(void *block, int32_t mode) { return MadeLayer_BF(new MPBF(block, mode)); }

IBFInterfacePtr IBFInterface::ipCreateComp(const IBFInterfacePtr &child) {
  Assert_SYS(child.get() != nullptr);
  return MadeLayer_BF(new CompBF(child));
}

IBF *IBF::ipCreateMem(void *handle, int32_t mode) {
  TRACE_FRAME();
  return WrappedFile_BF(IBFInterface::ipCreateMem(handle, mode), 0);
}

IBF *IBF::ipCreateMP(void *block, int32_t mode) {
  TRACE_FRAME();
  // Memory-pool files get a 4096-byte buffer layer on top; plain memory files get none.
  return WrappedFile_BF(IBFInterface::ipCreateMP(block, mode), 4096);
}

int16_t BF::sInheritComp() {
  TRACE_FRAME();
  Guard();
  // The compression layer is added only once: if the stack already has one, this answers 0 and
  // changes nothing.
  if (top_->sQuery(bf_keys::kExistComp, nullptr) != 0) return 0;
  IBFInterfacePtr layer = IBFInterface::ipCreateComp(top_);
  if (!layer) return 1;
  AddInterface(layer);
  return 0;
}
