// Message texts of the calling thread's error records: one text for a
// message box (consuming the records), one message by record index, the
// message of a number on a text writer, and a report of the whole stack.
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "ap/ap_gerfiles.h"
#include "gs/gs.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "wa/wa.h"

namespace {

// Message lines in sGetErrString_AP are read into 512-byte buffers and parameter values are cut to
// fit them; the other message functions read 8192-byte lines and fill parameters without cutting.
constexpr int32_t kShortLine = 512;
constexpr int32_t kLongLine = 8192;
constexpr int32_t kRulerLength = 79;
constexpr char kMissingFiles[] = "Please make sure the appropriate GER files are present.";

// Every function here needs the calling thread's block, because the error records it reads live
// there.
APTLS *CallingBlock(AP *ap) {
  APTLS *block = pGetTLS_AP(ap);
  Assert_SYS(block != nullptr);
  return block;
}

// The key of a number: "#" and its decimal digits.
void MakeKey(int16_t number, char *key, int32_t size) { snprintf_GS(key, size, "#%d", static_cast<int>(number)); }

// The largest level shown by sGetErrString_AP.
int16_t MaxErrorLevel(AP *ap) {
  // Legacy test mode shows every level, whatever the setting says.
  if (bLegacyTestMode_SYS()) return 255;
  // "DRAVIK.ERROR_LEVEL": unset or not a number means 0.
  char level[64];
  // Without a settings store the value reads as empty, and strtol then gives 0, as it does for any
  // text that is not a number.
  if (sGetParm_AP(ap, "DRAVIK.ERROR_LEVEL", level, sizeof level) != 0) return 0;
  const long value = std::strtol(level, nullptr, 10);
  // Clamped to 0..255: "300" gives 255 and "-4" gives 0.
  return static_cast<int16_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Puts the parameter values of a record into a line of a message.
void FillParameters(const APERRREC &record, char *line, int32_t size) {
  // Each parameter name is handed to strrpl_GS in the record's order, so a value that contains a
  // later name can itself be rewritten.
  for (int32_t p = 0; p < record.parmCount; ++p)
    strrpl_GS(line, size, record.parmNames[p], record.parmValues[p]);
}

// A line of 79 copies of c, written with a line feed.
void Ruler(WA *writer, char c) {
  char line[kRulerLength + 1];
  std::memset(line, c, kRulerLength);
  line[kRulerLength] = 0;
  Putslf_WA(writer, line);
}

}  // namespace

// Consumes records from errors[0]. A record whose level is above the allowed maximum gives no
// text, so it is dropped and the next one is tried. The result is 1 only when the stack runs empty
// first, and function and number then keep the last dropped record's values.
int16_t sGetErrString_AP(AP *ap, char *function, int32_t functionSize, int16_t *number, char *text,
                         int32_t textSize, uint8_t *warning) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(function != nullptr && text != nullptr);
  Assert_SYS(functionSize > 0 && textSize > 0);
  Assert_SYS(ap->stderrWriter != nullptr);
  // Read once, before the loop, so the settings lookup is not repeated for each record that is
  // skipped.
  const int16_t maxLevel = MaxErrorLevel(ap);
  APTLS *block = CallingBlock(ap);
  text[0] = 0;
  function[0] = 0;
  if (number) *number = 0;
  if (warning) *warning = 0;

  do {
    const int16_t count = sNumErrors_AP(ap);
    Assert_SYS(count >= 0);
    // count is taken before the lookup, so records that Find registers are not counted and are
    // cleared below.
    if (count == 0) return 1;
    const APERRREC &record = block->errors[0];
    if (number) *number = record.number;
    strcpy_GS(function, record.function ? record.function : "", functionSize);

    char key[17];
    MakeKey(record.number, key, sizeof key);
    int16_t level = 0;
    MessageLines_AP entry;
    const bool found = entry.Find(ap, key, record.fileIndex, &level);
    // A negative entry level marks the message as a warning.
    if (warning) *warning = (found && level < 0) ? 1 : 0;
    if (!found) {
      char missing[160];
      snprintf_GS(missing, sizeof missing, "Unable to locate error message %d.\n%s", static_cast<int>(record.number),
                  kMissingFiles);
      strcat_GS(text, missing, textSize);
    } else if (level <= maxLevel) {
      char line[kShortLine];
      // Only lines that start with '!' belong to the message, and that '!' is dropped when the
      // line is appended. The first other line, the end of the file or a read failure ends the
      // message.
      while (entry.Next(line, sizeof line) == 0 && line[0] == '!') {
        for (int32_t p = 0; p < record.parmCount; ++p) {
          // A value that would overflow the line is cut so that the line
          // still holds it.
          char value[kShortLine];
          strcpy_GS(value, record.parmValues[p], sizeof value);
          const int32_t lineLength = static_cast<int32_t>(std::strlen(line));
          const int32_t nameLength = static_cast<int32_t>(std::strlen(record.parmNames[p]));
          const int32_t valueLength = static_cast<int32_t>(std::strlen(value));
          // For example, a 500-byte line, a 2-byte name and a 20-byte value: 500 - 2 + 20 = 518 is
          // at least 511. So cut = 2 - 500 + 511 = 13, and one replacement leaves a line of 511
          // bytes.
          if (lineLength - nameLength + valueLength >= kShortLine - 1) {
            int32_t cut = nameLength - lineLength + kShortLine - 1;
            if (cut < 0) cut = 0;
            if (cut > kShortLine - 1) cut = kShortLine - 1;
            value[cut] = 0;
          }
          strrpl_GS(line, sizeof line, record.parmNames[p], value);
        }
        strcat_GS(text, line + 1, textSize);
      }
    }
    // Records that the lookup itself registered go; then the one shown.
    sClearErrTo_AP(ap, count);
    ClearBotErr_AP(ap);
  } while (text[0] == 0);

  // A value ending in "." before the message's own final "." gives one dot.
  size_t length = std::strlen(text);
  // For example, "Cannot open x.." becomes "Cannot open x.", while "..." stays as it is. length >
  // 2 keeps text[length - 3] inside the string.
  if (length > 2 && text[length - 1] == '.' && text[length - 2] == '.' && text[length - 3] != '.')
    text[length - 1] = 0;
  return 0;
}

// Reads the record at index without consuming it, holding errorLock. On failure the text stays
// empty, a note goes to the standard-error writer, and the result is 1.
int16_t sGetErrorMessage_AP(AP *ap, int16_t index, char *text, int32_t size) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(index >= 0 && text != nullptr && size > 0);
  Assert_SYS(ap->stderrWriter != nullptr);
  WA *out = ap->stderrWriter;
  text[0] = 0;
  int16_t status = 0;
  Lock_SYNC(ap->errorLock);
  APTLS *block = CallingBlock(ap);
  if (index >= sNumErrors_AP(ap)) {
    char note[96];
    snprintf_GS(note, sizeof note, "Index of requested error message %d exceeds number of registered errors.",
                static_cast<int>(index));
    Putlf_WA(out);
    Putslf_WA(out, note);
    status = 1;
  } else {
    const APERRREC &record = block->errors[index];
    char key[17];
    MakeKey(record.number, key, sizeof key);
    int16_t level = 0;
    MessageLines_AP entry;
    if (entry.Find(ap, key, record.fileIndex, &level)) {
      char line[kLongLine];
      while (entry.Next(line, sizeof line) == 0 && line[0] == '!') {
        FillParameters(record, line, sizeof line);
        strcat_GS(text, line + 1, size);
      }
    } else {
      char note[96];
      snprintf_GS(note, sizeof note, "Unable to locate requested error message %s.", key);
      Putlf_WA(out);
      Putslf_WA(out, note);
      Putslf_WA(out, kMissingFiles);
      status = 1;
    }
  }
  // The writer is flushed only when a note was written.
  if (status != 0) sFlush_WA(out);
  Unlock_SYNC(ap->errorLock);
  return status;
}

// The message text comes from number and fileIndex, while parameter values come from
// errors[index]. So a caller can show one record's parameters in any message.
int16_t MessageWA_AP(AP *ap, WA *writer, int16_t index, int16_t number, int16_t fileIndex, char ruler) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(writer != nullptr);
  Assert_SYS(index >= 0 && index < kMaxErrors_AP);
  // Records beyond the newest are cleared: they bring no parameters.
  const APERRREC &record = CallingBlock(ap)->errors[index];
  // The same ruler opens and closes the message. A ruler of 0 writes none.
  if (ruler) Ruler(writer, ruler);
  char key[17];
  MakeKey(number, key, sizeof key);
  int16_t level = 0;
  MessageLines_AP entry;
  int16_t status = 0;
  if (entry.Find(ap, key, fileIndex, &level)) {
    char line[kLongLine];
    while (entry.Next(line, sizeof line) == 0 && line[0] == '!') {
      FillParameters(record, line, sizeof line);
      Putslf_WA(writer, line + 1);
    }
  } else {
    char note[64];
    snprintf_GS(note, sizeof note, "Unable to locate error message %d.", static_cast<int>(number));
    Putlf_WA(writer);
    Putslf_WA(writer, note);
    Putslf_WA(writer, kMissingFiles);
    status = 1;
  }
  if (ruler) Ruler(writer, ruler);
  return status;
}

// Writes the records newest first, each under a "function [number]" heading, and leaves them on
// the stack. The result is always 0.
int16_t ShowErrWAEx_AP(AP *ap, WA *writer, int16_t withVersion) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(writer != nullptr);
  APTLS *block = CallingBlock(ap);
  // Records that the lookups register while the report is written are not
  // part of it.
  const int16_t count = sNumErrors_AP(ap);
  // An empty stack writes nothing at all, not even the rulers.
  if (count == 0) return 0;
  Putlf_WA(writer);
  Ruler(writer, '=');
  Puts_WA(writer, "Error in: ");
  Puts_WA(writer, ap->name ? ap->name : "");
  Puts_WA(writer, " ");
  if (withVersion) Puts_WA(writer, ap->version ? ap->version : "");
  Putlf_WA(writer);
  for (int16_t i = static_cast<int16_t>(count - 1); i >= 0; --i) {
    const int16_t number = block->errors[i].number;
    const int16_t fileIndex = block->errors[i].fileIndex;
    Ruler(writer, '-');
    // Ten bytes hold the longest int16_t, "-32768", and its terminator.
    char heading[10];
    snprintf_GS(heading, sizeof heading, "%d", static_cast<int>(number));
    Puts_WA(writer, block->errors[i].function ? block->errors[i].function : "");
    Puts_WA(writer, " [");
    Puts_WA(writer, heading);
    Putslf_WA(writer, "]");
    // No ruler is passed here, because the dashed ruler above already separates the records.
    MessageWA_AP(ap, writer, i, number, fileIndex, 0);
  }
  Ruler(writer, '=');
  return 0;
}

// Shows the report with the version on the standard-error writer, flushes it, and then clears
// every record of the calling thread.
int16_t ShowErr_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(ap->stderrWriter != nullptr);
  int16_t status = ShowErrWAEx_AP(ap, ap->stderrWriter, 1);
  sFlush_WA(ap->stderrWriter);
  ClearErr_AP(ap);
  return status;
}
