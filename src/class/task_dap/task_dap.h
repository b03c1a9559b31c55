// The metadata-process task of the data-access protocol: a metadata store
// that a client sends to a data-access server for processing, optionally
// followed by streamed data that the caller's stream function writes.
#pragma once
#include <cstdint>

struct AP;
struct MP;
struct SR;
struct META;
struct TASK;
class IBF;

constexpr uint32_t kTag_DAP_MetaProcess_TASK = 0xFA134A45;

using DapStreamFn = int16_t (*)(void *context, IBF *file);
using DapContextDestroyFn = void (*)(void *context);

struct DAP_MetaProcess_TASK {
  uint32_t tag;
  AP *ap;
  MP *pool;
  SR *stream;
  META *meta;
  uint16_t ownsMeta;    // destroying the object destroys the store
  uint16_t streaming;   // read from a record that announced streamed data
  void *context;
  DapStreamFn streamFn;
  DapContextDestroyFn destroyContext;
};

extern const char *const kDapTypeName_TASK;
extern const char *const kDapCreator_TASK;
extern const char *const kDapRunner_TASK;

DAP_MetaProcess_TASK *hCreat_DAP_MetaProcess_TASK(AP *ap, META *meta, void *context, DapStreamFn stream,
                                                  DapContextDestroyFn destroyContext);
void Destr_DAP_MetaProcess_TASK(DAP_MetaProcess_TASK *object);
int16_t sSerial_DAP_MetaProcess_TASK(DAP_MetaProcess_TASK *object, IBF *file);
int16_t sStream_DAP_MetaProcess_TASK(DAP_MetaProcess_TASK *object, IBF *file);
DAP_MetaProcess_TASK *hCreatS_DAP_MetaProcess_TASK(IBF *file);
// The maker: a new object wrapped in a TASK (streaming when a stream
// function is given).  On failure the object, the store when owned and the
// context (through its destroy function) are gone.
TASK *hDAP_MetaProcess_TASK(AP *ap, META *meta, int16_t ownsMeta, void *context, DapStreamFn stream,
                            DapContextDestroyFn destroyContext);
// The creator listed in the task link table.
TASK *hCreateS_DAP_MetaProcess_TASK(IBF *file);
