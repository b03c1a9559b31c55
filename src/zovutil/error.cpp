// The error display: the calling thread's error records become message
// boxes, one a record.
#include <climits>
#include <cstdlib>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_text.h"
#include "zovutil.h"

namespace {

constexpr int32_t kLevelBytes = 1024;
constexpr int32_t kFunctionBytes = 50;
constexpr int32_t kTextBytes = 1024;
constexpr int32_t kCaptionBytes = 100;
constexpr int32_t kNumberBytes = 32;
constexpr int32_t kDetailedLevel = 10;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The leading decimal number of a text, as the C library reads it; 0
// without one, held within the range of an int.
int32_t LeadingNumber(const char *text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

// Captions name the reporting function and the error number when the
// setting "DRAVIK.ERROR_LEVEL" is 10 or more, or in the legacy test mode.
bool DetailedDisplay(AP *ap) {
  char level[kLevelBytes] = "0";
  bReadSetting_GUI(ap, "DRAVIK.ERROR_LEVEL", level, sizeof level);
  return LeadingNumber(level) >= kDetailedLevel || bLegacyTestMode_SYS();
}

}  // namespace

void ProcessStringGUI(char *text, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && size > 0);
  text[size - 1] = 0;
  int32_t out = 0;
  bool started = false, pending = false;
  for (int32_t in = 0; text[in]; ++in) {
    char c = text[in];
    if (IsBlank(c)) {
      pending = started;
      continue;
    }
    if (pending) text[out++] = ' ';
    pending = false;
    started = true;
    text[out++] = c;
  }
  if (pending) text[out++] = ' ';
  text[out] = 0;
}

void ErrorTool_GUI(GUIWND parent) {
  TRACE_FRAME();
  AP *ap = hGetGlobAP();
  if (!ap) return;
  if (!parent) parent = pGetThreadMainWindow_GUI();
  const bool detailed = DetailedDisplay(ap);

  char function[kFunctionBytes], text[kTextBytes], caption[kCaptionBytes];
  int16_t number = 0;
  uint8_t warning = 0;
  while (sGetErrString_AP(ap, function, sizeof function, &number, text, sizeof text, &warning) == 0) {
    ProcessStringGUI(text, sizeof text);
    if (detailed) {
      char digits[kNumberBytes];
      int32_t value = number;
      sFormatStr_GS(digits, sizeof digits, &value, kLong_GS, 0, 0);
      strcpy_GS(caption, function, sizeof caption);
      strcat_GS(caption, "(", sizeof caption);
      strcat_GS(caption, digits, sizeof caption);
      strcat_GS(caption, ")", sizeof caption);
    } else {
      GetName_AP(ap, caption, sizeof caption, 0);
    }
    const uint32_t style = warning ? port::ui::kBoxIconWarning : port::ui::kBoxIconError;
    port::ui::MessageBox(parent, port::ui::FromUtf8(text), port::ui::FromUtf8(caption), style | port::ui::kBoxOk);
  }
}
