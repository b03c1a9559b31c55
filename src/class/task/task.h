// Tasks: units of work handed between a client and an information server.
// A TASK wraps an object of a task kind (message, group, metadata request)
// with the names of its kind, of the function that rebuilds it from its
// stream form and of the function that runs it on the receiving side, the
// kind's destroy, write and (optional) stream functions, and an optional
// secure key for the interchange stream's envelope.
//
// Creator references name a function "library:function"; the reader binds
// the function part through the static module registry only and accepts
// nothing but the task creators of the task link table: nothing is ever
// loaded because a stream names it.
#pragma once
#include <cstdint>

struct AP;
struct MP;
struct SR;
struct StaticLinkEntry;
class IBF;

constexpr uint32_t kTag_TASK = 0x3941ABDE;

using TaskDestroyFn = void (*)(void *data);
using TaskSerialFn = int16_t (*)(void *data, IBF *file);
using TaskStreamFn = int16_t (*)(void *data, IBF *file);

struct TASK {
  uint32_t tag;
  AP *ap;
  MP *pool;
  SR *stream;            // the "TASK" stream read or first written, owned
  int32_t library;       // binder index of the creator, -1 for none
  char *typeName;        // texts in the task's own block
  char *creator;
  char *runner;
  void *data;            // the kind's object, owned
  TaskDestroyFn destroy;
  TaskStreamFn streamFn; // none for a task without streamed data
  TaskSerialFn serial;
  uint8_t *key;          // pool copy of the secure key, or none
  int32_t keyLength;
};

// Largest text of a task record and of a kind record that a reader takes.
constexpr int32_t kMostTaskText = 64 * 1024;

TASK *hCreat_TASK(AP *ap, const char *typeName, const char *creator, const char *runner, void *data,
                  TaskDestroyFn destroy, TaskSerialFn serial, TaskStreamFn stream);
void Destr_TASK(TASK *task);
int16_t fIsStreaming_TASK(TASK *task);
int16_t sStream_TASK(TASK *task, IBF *file);
int16_t sSerial_TASK(TASK *task, IBF *file);
// Reads a task at the file's position, framed as a "TASK" stream or not.
// Errors 26000 (header or texts), 28901 (no ":"), 28900 (no task creator
// of that name); on failure the file is back at its start.
TASK *hCreatS_TASK(IBF *file);

int16_t sSecure_TASK(TASK *task, const void *key, int32_t length);
int16_t fIsSecure_TASK(TASK *task);
const uint8_t *pGetSecureKey_TASK(TASK *task, int32_t *length);

// Filter tables: rows {runner reference, handler}, ended by a null text.
using TaskHandlerFn = int16_t (*)(void *data, void *context, void *argument, int32_t *handled);
struct TASKFILTER {
  const char *runner;
  TaskHandlerFn handler;
};
int16_t sFilterExec_TASK(const TASKFILTER *table, void *context, TASK *task, void *argument, int32_t *handled);

// ---------------------------------------------------------------- message kind
constexpr uint32_t kTag_MESSAGETASK = 0x544D5347;

struct MESSAGETASK {
  uint32_t tag;
  AP *ap;
  MP *pool;
  SR *stream;
  int32_t severity;  // 1 and 2 warnings, others information
  char *title;
  char *text;
};

MESSAGETASK *hCreat_MESSAGETASK(AP *ap, int32_t severity, const char *title, const char *text);
void Destr_MESSAGETASK(MESSAGETASK *message);
int16_t sSerial_MESSAGETASK(MESSAGETASK *message, IBF *file);
MESSAGETASK *hCreatS_MESSAGETASK(IBF *file);
TASK *hCreateS_Message_TASK(IBF *file);
// Shows the message (style 0x30 for severity 1 and 2, else 0x40), or when
// the thread takes no server messages leaves record 28902 "title:text".
int16_t sRun_Message_TASK(MESSAGETASK *message, TASK **reply);
// A message task wrapped in a TASK.
TASK *hMessage_TASK(AP *ap, int32_t severity, const char *title, const char *text);

extern const char *const kMessageTypeName_TASK;
extern const char *const kMessageCreator_TASK;
extern const char *const kMessageRunner_TASK;

// ---------------------------------------------------------------- group kind
constexpr uint32_t kTag_GROUPTASK = 0x0CEFAE03;
// Most member tasks a group record may announce.
constexpr int32_t kMostGroupTasks = 4096;

struct GROUPTASK {
  uint32_t tag;
  AP *ap;
  MP *pool;
  SR *stream;
  int32_t count;
  TASK **tasks;
};

GROUPTASK *hCreat_GROUPTASK(AP *ap, int32_t count, TASK **tasks);
void Destr_GROUPTASK(GROUPTASK *group);
GROUPTASK *hCreatS_GROUPTASK(IBF *file);

// ---------------------------------------------------------------- link table
// The task link table {decorated name, creator}, registered with the static
// module registry from process attach to process detach.
const StaticLinkEntry *pTaskLinkTable_TASK();
