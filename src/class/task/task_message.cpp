// The message task: a title, a text and a severity that a server sends to
// be shown to the user, with its record, its creator and its runner.
#include <cstring>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "bf/bf.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "task/task.h"
#include "task/task_local.h"
#include "xdr/xdr.h"

// The kind name is also the name of the message record's stream, both on writing and on reading.
// The creator and runner references are stored as given, in the "library:function" form.
const char *const kMessageTypeName_TASK = "TaskMessage";
const char *const kMessageCreator_TASK = "zovtask.dll:@hCreateS_Message_TASK@4";
const char *const kMessageRunner_TASK = "zovutil.dll:?sRun_Message_TASK@@YAFPAUh_task_message@@PAPAUh_task@@@Z";

namespace {

constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);
// These are the display styles passed to the GUI's message function: the first for severities 1
// and 2, the second for every other severity.
constexpr int32_t kWarningStyle = 0x30;
constexpr int32_t kInformationStyle = 0x40;

// These adapters let the generic TASK destroy and write the message through void pointers. No
// stream adapter exists, so a message task never carries streamed data.
void DestroyData(void *data) { Destr_MESSAGETASK(static_cast<MESSAGETASK *>(data)); }
int16_t SerialData(void *data, IBF *file) { return sSerial_MESSAGETASK(static_cast<MESSAGETASK *>(data), file); }

// Wrap takes ownership of the message: when the TASK can't be made, the message is destroyed, so
// callers must not touch it after a null result.
TASK *Wrap(MESSAGETASK *message) {
  TASK *task = hCreat_TASK(message->ap, kMessageTypeName_TASK, kMessageCreator_TASK, kMessageRunner_TASK, message,
                           DestroyData, SerialData, nullptr);
  if (!task) Destr_MESSAGETASK(message);
  return task;
}

}  // namespace

MESSAGETASK *hCreat_MESSAGETASK(AP *ap, int32_t severity, const char *title, const char *text) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && title != nullptr && text != nullptr);
  // The title and text are copied into the object's own pool block, right after it, so the single
  // Free_MP in Destr_MESSAGETASK releases all three. For title "Hi" and text "ok" the block is
  // sizeof(MESSAGETASK) + 3 + 3 bytes.
  const size_t titleBytes = std::strlen(title) + 1, textBytes = std::strlen(text) + 1;
  const size_t size = sizeof(MESSAGETASK) + titleBytes + textBytes;
  if (size > INT32_MAX) return nullptr;
  MP *pool = hGethMP_AP(ap);
  auto *message = static_cast<MESSAGETASK *>(
      IAlloc_MP(pool, static_cast<int32_t>(size), "hCreat_MESSAGETASK", __FILE__, __LINE__, 0));
  if (!message) return nullptr;
  message->ap = ap;
  message->pool = pool;
  message->stream = nullptr;
  message->severity = severity;
  message->title = reinterpret_cast<char *>(message + 1);
  std::memcpy(message->title, title, titleBytes);
  message->text = message->title + titleBytes;
  std::memcpy(message->text, text, textBytes);
  message->tag = kTag_MESSAGETASK;
  return message;
}

void Destr_MESSAGETASK(MESSAGETASK *message) {
  TRACE_FRAME();
  AssertTag_SYS(message, kTag_MESSAGETASK);
  if (message->stream) Destr_SR(message->stream);
  message->tag = 0;
  Free_MP(message->pool, message);
}

int16_t sSerial_MESSAGETASK(MESSAGETASK *message, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(message, kTag_MESSAGETASK);
  Assert_SYS(file != nullptr);
  const int32_t titleBytes = static_cast<int32_t>(std::strlen(message->title)) + 1;
  const int32_t textBytes = static_cast<int32_t>(std::strlen(message->text)) + 1;
  // The reader expects this layout: marker, kind tag, a zero it insists on, severity, then the two
  // text lengths, each counting its terminating zero.
  GS_HEADER6 header = {{kMarker, static_cast<int32_t>(kTag_MESSAGETASK), 0, message->severity, titleBytes, textBytes}};
  const int64_t start = file->xTell();
  // The record stream is made on the first write and kept on the object for later writes;
  // Destr_MESSAGETASK destroys it.
  if (!message->stream) {
    message->stream = hCreat_SR(message->ap, kMessageTypeName_TASK);
    if (!message->stream) return 1;
  }
  XDR x;
  xdrBF_create(&x, file, XDR_ENCODE_GS, 0);
  const bool ok = sStartWrite_SR(message->stream, file) == 0 && sStartWriteBlock_SR(message->stream) == 0 &&
                  xdr_GS_HEADER6(&x, &header) == 1 && file->sWrite(message->title, titleBytes) == 0 &&
                  file->sWrite(message->text, textBytes) == 0 && sEndWriteBlock_SR(message->stream) == 0 &&
                  sEndWrite_SR(message->stream) == 0;
  xdrBF_destroy(&x);
  if (ok) return 0;
  // On any failed step the file position goes back to where the record began and the stream is
  // cleaned before 1 is returned.
  file->xSeek(start, 0);
  Clean_SR(message->stream);
  return 1;
}

MESSAGETASK *hCreatS_MESSAGETASK(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  const int64_t start = file->xTell();
  SR *stream = hCreatBF_SR(file, kMessageTypeName_TASK);
  MESSAGETASK *message = nullptr;
  char *buffer = nullptr;
  // A record without a stream frame yields no stream, and it is then read bare.
  bool ok = !stream || (sStartRead_SR(stream, file) == 0 && sStartReadBlock_SR(stream) == 0);
  if (ok) {
    XDR x;
    xdrBF_create(&x, file, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
    GS_HEADER6 header = {};
    ok = xdr_GS_HEADER6(&x, &header) == 1 && header.v[0] == kMarker &&
         static_cast<uint32_t>(header.v[1]) == kTag_MESSAGETASK && header.v[2] == 0;
    xdrBF_destroy(&x);
    // Both lengths count their zero: each is checked before the buffer is
    // had, and a text that does not end with its zero is refused.
    const int32_t titleBytes = header.v[4], textBytes = header.v[5];
    ok = ok && task_detail::TextLengthFits(file, titleBytes, kMostTaskText) &&
         task_detail::TextLengthFits(file, textBytes, kMostTaskText);
    // One buffer holds both texts back to back. With a title length of 6 and a text length of 3
    // the buffer is 9 bytes and the text starts at buffer + 6.
    if (ok) buffer = static_cast<char *>(IAlloc_MP(pool, titleBytes + textBytes, "hCreatS_MESSAGETASK", __FILE__,
                                                   __LINE__, 0));
    ok = ok && buffer && task_detail::ReadStoredText(file, buffer, titleBytes) &&
         task_detail::ReadStoredText(file, buffer + titleBytes, textBytes);
    if (!ok) task_detail::RefuseHeader(ap, "hCreatS_MESSAGETASK", kMessageTypeName_TASK);
    if (ok) {
      // hCreat_MESSAGETASK copies both texts, so the read buffer is freed below whether or not
      // this succeeds.
      message = hCreat_MESSAGETASK(ap, header.v[3], buffer, buffer + titleBytes);
      ok = message != nullptr;
    }
  }
  if (buffer) Free_MP(pool, buffer);
  if (ok && stream) {
    // The message takes the stream only when the block and the stream end cleanly. Otherwise both
    // are destroyed and the file goes back to its start.
    ok = sEndReadBlock_SR(stream) == 0 && sEndRead_SR(stream) == 0;
    if (ok) {
      message->stream = stream;
      stream = nullptr;
    }
  }
  if (stream) Destr_SR(stream);
  if (ok) return message;
  if (message) Destr_MESSAGETASK(message);
  file->xSeek(start, 0);
  return nullptr;
}

TASK *hCreateS_Message_TASK(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr && file->hGethAP() != nullptr);
  MESSAGETASK *message = hCreatS_MESSAGETASK(file);
  return message ? Wrap(message) : nullptr;
}

TASK *hMessage_TASK(AP *ap, int32_t severity, const char *title, const char *text) {
  TRACE_FRAME();
  MESSAGETASK *message = hCreat_MESSAGETASK(ap, severity, title, text);
  return message ? Wrap(message) : nullptr;
}

int16_t sRun_Message_TASK(MESSAGETASK *message, TASK **reply) {
  TRACE_FRAME();
  AssertTag_SYS(message, kTag_MESSAGETASK);
  Assert_SYS(reply != nullptr);
  *reply = nullptr;
  const int32_t style = message->severity == 1 || message->severity == 2 ? kWarningStyle : kInformationStyle;
  // With server messages off nothing is shown. Record 28902 is registered with the title and text
  // as its parameters, and the run still returns 0.
  if (!bGetServerMessages_AP(message->ap)) {
    RegistErr_AP(message->ap, 28902, "sRun_Message_TASK");
    SetParmS_AP(message->ap, "%1", message->title);
    SetParmS_AP(message->ap, "%2", message->text);
    return 0;
  }
  GUIFUNCTIONS_SYS gui{};
  if (sGetGUIFunctions_SYS(message->ap, &gui) != 0) return 1;
  // A GUI without a message function shows nothing and still returns 0; only a failure to get the
  // GUI functions returns 1.
  if (gui.displayMessageChoice) {
    auto show = reinterpret_cast<int32_t (*)(AP *, const char *, const char *, int32_t)>(gui.displayMessageChoice);
    show(message->ap, message->text, message->title, style);
  }
  return 0;
}
