// Object interchange streams: a TASK submitted to an information server in
// one HTTP stream exchange and the reply task that comes back.  Both
// directions start with a 16-byte signature; a task travels as a "TIS_OBJ"
// record (its stream form, CRC-guarded before and after compression, the
// compressed bytes sealed in the encryption envelope when the task holds a
// secure key) and a streaming task's data follows as "TIS_CHUNK" records
// ended by an empty chunk.
//
// Every reader of these records checks the header, the sizes and both CRCs
// before it uses what it read, and refuses damage with an error record.
// Envelope keys are never built in: the caller hands them over
// (SetEnvelopeKeys_TIS) before a secured task is written or read.
#pragma once
#include <cstdint>

struct AP;
struct MP;
struct HTTP;
struct TASK;
class IBF;

constexpr uint32_t kTag_TIS = 0x3345ABDA;
constexpr int32_t kSignatureBytes_TIS = 16;
extern const uint8_t kSignature_TIS[kSignatureBytes_TIS];

// Sizes a reader accepts: the raw stream form of one task, and the raw
// bytes of one chunk (senders of this system write at most 16384).
constexpr int32_t kMostObjectBytes_TIS = 64 << 20;
constexpr int32_t kMostChunkBytes_TIS = 16 << 20;
constexpr int32_t kChunkBytes_TIS = 16384;
constexpr int32_t kReadBufferBytes_TIS = 4096;

struct TIS {
  uint32_t tag;
  AP *ap;
  MP *pool;
  HTTP *http;  // not owned
};

// The keys of the envelope, process-wide: the recipient's RSA public key
// (DER or PEM) used to seal secured tasks, and this side's private key used
// to open secured replies.  Copies are kept; null or 0 clears a key.
void SetEnvelopeKeys_TIS(const void *recipientPublicKey, int32_t publicLength, const void *ownPrivateKey,
                         int32_t privateLength);

TIS *hCreatHTTP_TIS(HTTP *http);
void Destr_TIS(TIS *tis);
// One submission; on success the caller owns the reply task and the reply
// stream (either may be none) and reads the stream to its end.
int16_t sSubmitTask_TIS(TIS *tis, TASK *task, TASK **reply, IBF **replyStream);

int16_t sSerial_TASK_TIS(TASK *task, IBF *file);
// Errors 26000 ("TIS_OBJ", "TIS_OBJ:CompCRC", "TIS_OBJ:RawCRC") and then
// 29011 with the stage code; null on failure.
TASK *hCreatS_TASK_TIS(IBF *file);

// The send and receive functions of a submission.
struct TISSUBMISSION {
  AP *ap;
  TASK *reply;
  IBF *replyStream;
};
int16_t sSendStreamTIS(TASK *task, IBF *request);
int16_t sGetStreamTIS(TISSUBMISSION *context, IBF **response);

// Chunk streams.  The write stream's level (0..4, 2 at first) is set with
// the "BFCOMP_SET_LEVEL" query.
IBF *ipCreatWriteStreamBF_TASK_TIS(IBF *target);
IBF *ipCreatReadStreamBF_TASK_TIS(IBF *source, IBF *owned);

struct TISWRITESTREAM {
  AP *ap;
  MP *pool;
  IBF *target;
  uint8_t *compressed;
  uint8_t *record;
  int32_t level;
};

struct TISREADSTREAM {
  AP *ap;
  MP *pool;
  IBF *source;
  IBF *owned;
  uint16_t ended;
  uint8_t *raw;
  uint8_t *compressed;
  uint8_t *cursor;
  int32_t capacity;
  int32_t left;
};

int16_t sWriteStreamTIS(TISWRITESTREAM *state, int32_t count, const void *bytes);
void DestrWriteStreamTIS(TISWRITESTREAM *state);
int16_t sQueryWriteStreamTIS(TISWRITESTREAM *state, const char *query, void *argument);
int16_t sReadStreamTIS(TISREADSTREAM *state, int32_t *count, void *buffer);
void DestrReadStreamTIS(TISREADSTREAM *state);
int16_t sReadBufferTIS(TISREADSTREAM *state);

// The standard CRC-32 (the one zlib computes).
uint32_t ulCRC32_TIS(const void *bytes, int32_t count);
