// Factories of the memory leaves and of the compression layer, and the
// byte files made on memory blocks.
#include "ap/ap.h"
#include "bf/bfobj.h"
#include "bf/compbf.h"
#include "bf/membf.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

template <class Layer>
IBFInterfacePtr Made(Layer *layer) {
  if (layer->iStatus() != 0) {
    layer->Destroy();
    return IBFInterfacePtr();
  }
  return IBFInterface::ipWrap(layer);
}

IBF *Wrapped(const IBFInterfacePtr &top, int32_t buffer) {
  if (!top) return nullptr;
  BF *file = new BF(top);
  if (file->iStatus() != 0 || (buffer > 0 && file->sInheritBuff(buffer) != 0)) {
    file->Destroy();
    return nullptr;
  }
  return file;
}

}  // namespace

IBFInterfacePtr IBFInterface::ipCreateMem(void *handle, int32_t mode) { return Made(new MemBF(handle, mode)); }
IBFInterfacePtr IBFInterface::ipCreateMP(void *block, int32_t mode) { return Made(new MPBF(block, mode)); }

IBFInterfacePtr IBFInterface::ipCreateComp(const IBFInterfacePtr &child) {
  Assert_SYS(child.get() != nullptr);
  return Made(new CompBF(child));
}

IBF *IBF::ipCreateMem(void *handle, int32_t mode) {
  TRACE_FRAME();
  return Wrapped(IBFInterface::ipCreateMem(handle, mode), 0);
}

IBF *IBF::ipCreateMP(void *block, int32_t mode) {
  TRACE_FRAME();
  return Wrapped(IBFInterface::ipCreateMP(block, mode), 4096);
}

int16_t BF::sInheritComp() {
  TRACE_FRAME();
  Guard();
  if (top_->sQuery(bf_keys::kExistComp, nullptr) != 0) return 0;
  IBFInterfacePtr layer = IBFInterface::ipCreateComp(top_);
  if (!layer) return 1;
  AddInterface(layer);
  return 0;
}
