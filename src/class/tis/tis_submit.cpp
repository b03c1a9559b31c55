// Submitting a task to an information server: one HTTP stream exchange
// whose request carries the signature, the task's record and its streamed
// data, and whose response carries the signature and the reply task.
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "http/http.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "task/task.h"
#include "tis/tis.h"
#include "tis/tis_local.h"

namespace {

// What the receive side needs of the submission.
struct Exchange {
  TISSUBMISSION context;
  int16_t secured;  // the submitted task holds a key: the reply must be sealed
};

int16_t Send(void *context, IBF *scratch) { return sSendStreamTIS(static_cast<TASK *>(context), scratch); }

int16_t Receive(void *context, IBF **body) {
  auto *exchange = static_cast<Exchange *>(context);
  return tis_detail::sGetStream(&exchange->context, body, exchange->secured != 0);
}

}  // namespace

TIS *hCreatHTTP_TIS(HTTP *http) {
  TRACE_FRAME();
  Assert_SYS(http != nullptr);
  AP *ap = hGethAP_HTTP(http);
  MP *pool = hGethMP_AP(ap);
  auto *tis = static_cast<TIS *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(TIS)), "hCreatHTTP_TIS", __FILE__,
                                           __LINE__, 0));
  if (!tis) return nullptr;
  *tis = TIS{kTag_TIS, ap, pool, http};
  return tis;
}

void Destr_TIS(TIS *tis) {
  TRACE_FRAME();
  AssertTag_SYS(tis, kTag_TIS);
  tis->tag = 0;
  Free_MP(tis->pool, tis);
}

int16_t sSendStreamTIS(TASK *task, IBF *request) {
  TRACE_FRAME();
  AssertTag_SYS(task, kTag_TASK);
  Assert_SYS(request != nullptr);
  if (request->sWrite(kSignature_TIS, kSignatureBytes_TIS) != 0 || sSerial_TASK_TIS(task, request) != 0) return 1;
  if (!fIsStreaming_TASK(task)) return 0;
  IBF *stream = ipCreatWriteStreamBF_TASK_TIS(request);
  if (!stream) return 1;
  const int16_t status = sStream_TASK(task, stream);
  if (status != 0) stream->SetCloseMode(1);
  stream->Destroy();
  return status != 0 ? 1 : 0;
}

namespace tis_detail {

int16_t sGetStream(TISSUBMISSION *context, IBF **response, bool requireEnvelope) {
  TRACE_FRAME();
  Assert_SYS(context != nullptr && response != nullptr && *response != nullptr);
  IBF *body = *response;
  uint8_t signature[kSignatureBytes_TIS + 1];
  const int32_t got = body->lRead(signature, kSignatureBytes_TIS + 1);
  if (got < kSignatureBytes_TIS || std::memcmp(signature, kSignature_TIS, kSignatureBytes_TIS) != 0) {
    RegistErr_AP(context->ap, 29007, "sGetStreamTIS");
    return 1;
  }
  if (got == kSignatureBytes_TIS) return 0;
  if (body->xSeek(static_cast<int32_t>(-1), 1) < 0) return 1;
  context->reply = ReadObject(body, requireEnvelope);
  if (!context->reply) return 1;
  if (fIsStreaming_TASK(context->reply)) {
    // The read stream owns the body from here: the HTTP layer must not
    // destroy it.
    IBF *stream = ipCreatReadStreamBF_TASK_TIS(body, body);
    if (!stream) return 1;
    *response = nullptr;
    context->replyStream = stream;
  }
  return 0;
}

}  // namespace tis_detail

int16_t sGetStreamTIS(TISSUBMISSION *context, IBF **response) {
  return tis_detail::sGetStream(context, response, false);
}

int16_t sSubmitTask_TIS(TIS *tis, TASK *task, TASK **reply, IBF **replyStream) {
  TRACE_FRAME();
  AssertTag_SYS(tis, kTag_TIS);
  AssertTag_SYS(task, kTag_TASK);
  Assert_SYS(reply != nullptr && replyStream != nullptr);
  *reply = nullptr;
  *replyStream = nullptr;
  Exchange exchange{{tis->ap, nullptr, nullptr}, fIsSecure_TASK(task)};
  const int16_t status = sStream_HTTP(tis->http, "tis.dll", "Quarlex_Task", task, Send, &exchange, Receive);
  if (status == 0) {
    *reply = exchange.context.reply;
    *replyStream = exchange.context.replyStream;
    return 0;
  }
  if (exchange.context.reply) Destr_TASK(exchange.context.reply);
  if (exchange.context.replyStream) {
    exchange.context.replyStream->SetCloseMode(1);
    exchange.context.replyStream->Destroy();
  }
  return 1;
}
