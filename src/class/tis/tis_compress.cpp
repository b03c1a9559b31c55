// Compression of interchange payloads through the byte files' own
// compression layer, over memory-pool blocks that callers reuse.
#include "ap/ap.h"
#include "bf/bf.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "tis/tis_local.h"

namespace tis_detail {

MP *MemoryPool() {
  IBF *probe = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  if (!probe) return nullptr;
  probe->SetCloseMode(1);
  MP *pool = hGethMP_AP(probe->hGethAP());
  probe->Destroy();
  return pool;
}

int32_t Compress(void **block, const void *bytes, int32_t count, int32_t level) {
  IBF *file = IBF::ipCreateMP(*block, *block ? kWriteOld_BF : kWriteNew_BF);
  if (!file) return -1;
  const bool ok = file->sInheritComp() == 0 && file->sSetLevelComp(level) == 0 && file->sStartWriteComp() == 0 &&
                  file->sWrite(bytes, count) == 0 && file->sEndComp() == 0 && file->sFlush() == 0;
  const int64_t size = file->xTell();
  // The block may have moved while it grew: it is taken back either way.
  *block = file->pGetMPBlock();
  file->Destroy();
  if (!ok || size < 1 || size > INT32_MAX) return -1;
  return static_cast<int32_t>(size);
}

bool Decompress(void *compressed, int32_t compressedSize, void *raw, int32_t rawSize) {
  IBF *file = IBF::ipCreateMP(compressed, kReadOnly_BF);
  if (!file) return false;
  const bool ok = file->sInheritComp() == 0 && file->sStartReadDecomp(compressedSize, rawSize) == 0 &&
                  file->sRead(raw, rawSize) == 0 && file->sEndComp() == 0;
  file->Destroy();
  return ok;
}

}  // namespace tis_detail
