// Layer classes of the byte files, shared by the module's sources only.
#pragma once
#include "bf/bf.h"
#include "zovbase/zovbase.h"

// Keyed queries of the layers.
namespace bf_keys {
constexpr const char *kExistBase = "EXIST_BASE";
constexpr const char *kExistBuff = "EXIST_BUFF";
constexpr const char *kExistComp = "EXIST_COMP";
constexpr const char *kExistTran = "EXIST_TRAN";
constexpr const char *kTranModified = "TRAN_MODIFIED";
constexpr const char *kTranChangesLost = "TRAN_CHANGES_LOST";
constexpr const char *kSupportReconnect = "SUPPORT_RECONNECT";
constexpr const char *kInvalidFile = "INVALID_FILE";
constexpr const char *kMPHandle = "MP_HANDLE";
constexpr const char *kMemoryHandle = "MEMORY_HANDLE";
constexpr const char *kEnlarge = "BF_ENLARGE";
// The number of times a memory-pool leaf has moved its data into a larger
// block (an int64_t), for checking that growth stays geometric.
constexpr const char *kGrowths = "MP_GROWTHS";
}  // namespace bf_keys

// A new layer wrapped for use; none (the layer destroyed) when it failed to
// open.
template <class Layer>
IBFInterfacePtr MadeLayer_BF(Layer *layer) {
  if (layer->iStatus() != 0) {
    layer->Destroy();
    return IBFInterfacePtr();
  }
  return IBFInterface::ipWrap(layer);
}

// A byte file over the top layer, with a buffering layer of that size when
// buffer > 0; none when there is no top layer or the file failed to open.
IBF *WrappedFile_BF(const IBFInterfacePtr &top, int32_t buffer);

// Registers error 20601 (seek out of range) as function.
void SeekOutOfRange_BF(AP *ap, const char *function, const char *name, int64_t offset, int32_t origin);
// Registers error 20654 (a layer below gave fewer bytes than it holds).
void ShortRead_BF(AP *ap, const char *function, const char *name, int32_t asked, int32_t got);

// The layer operations, declared in a layer class that implements all of
// them.
#define ZOV_BF_LAYER_OPERATIONS \
  void Destroy() override; \
  void SetCloseMode(int32_t mode) override; \
  int16_t sChSize(int64_t size) override; \
  const char *pcCoreName() override; \
  IBFInterfacePtr ipGetChild() override; \
  int32_t lRead(void *buffer, int32_t count) override; \
  int16_t sCommit() override; \
  int16_t sDiscard() override; \
  int64_t xSeek(int64_t offset, int32_t origin) override; \
  int16_t sFlush() override; \
  int16_t bQueryWrite() override; \
  int16_t bQueryRead() override; \
  int16_t sQuery(const char *key, void *argument) override; \
  const char *pcName() override; \
  int64_t xTell() override; \
  int32_t lWrite(const void *buffer, int32_t count) override;
