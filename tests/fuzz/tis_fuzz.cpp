// Interchange bodies as their readers meet them: the first byte chooses
// the reader (0: a "TIS_OBJ" record, 1: chunk records read through a read
// stream, 2: a whole response body as the submission receives it), the
// rest is the input.  A refused input must leave an error record; nothing
// may crash, over-read, loop or allocate what the input merely claims.
#include <cstdlib>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"
#include "task/task.h"
#include "tis/tis.h"

namespace {

// Reads a chunk stream to its end; the bytes delivered never exceed what
// the chunks could hold.
void Drain(IBF *stream, size_t inputSize) {
  char buffer[4096];
  int64_t total = 0;
  for (;;) {
    const int32_t got = stream->lRead(buffer, sizeof buffer);
    if (got <= 0) break;
    total += got;
    if (total > static_cast<int64_t>(inputSize) * 1100 + (64 << 20)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size < 1 || size > (1 << 20)) return 0;
  const uint8_t mode = data[0] % 3;
  IBF *file = fuzz::Memory(data + 1, size - 1);
  if (mode == 0) {
    const int16_t before = sNumErrors_AP(ap);
    TASK *task = hCreatS_TASK_TIS(file);
    if (task) {
      Destr_TASK(task);
    } else if (sNumErrors_AP(ap) == before) {
      std::abort();
    }
    file->Destroy();
  } else if (mode == 1) {
    IBF *stream = ipCreatReadStreamBF_TASK_TIS(file, file);
    if (!stream) std::abort();
    Drain(stream, size);
    stream->Destroy();
  } else {
    TISSUBMISSION context{ap, nullptr, nullptr};
    IBF *response = file;
    const int16_t status = sGetStreamTIS(&context, &response);
    if (context.replyStream) {
      if (response) std::abort();  // the stream owns the body now
      Drain(context.replyStream, size);
      context.replyStream->Destroy();
    }
    if (context.reply) Destr_TASK(context.reply);
    if (status != 0 && !context.reply && !context.replyStream && sNumErrors_AP(ap) == 0) std::abort();
    if (response) response->Destroy();
  }
  ClearErr_AP(ap);
  return 0;
}
