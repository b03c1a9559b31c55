// A program linked the plain way: the metadata library's archive is on the
// link line, but nothing in the program asks for the member that holds the
// settings store's registrar, so the linker leaves it out.  It sets a
// setting and flushes the settings, and prints for each the status and the
// error records (number, function, %1 and message text), one per line:
//
//   hooks none
//   set <status>
//   record <number> <function> <%1> | <message>
//   flush <status>
//   record ...
#include <cstdio>
#include <string>

#include "ap/ap.h"
#include "ap/ap_layers.h"
#include "sys/sys.h"

namespace {

void PrintRecords(AP *ap) {
  APTLS *block = pGetTLS_AP(ap);
  for (int i = 0; block && i < block->errorCount; ++i) {
    const APERRREC &record = block->errors[i];
    const char *first = "";
    for (int p = 0; p < record.parmCount; ++p)
      if (std::string(record.parmNames[p]) == "%1") first = record.parmValues[p];
    char text[2048] = {};
    sGetErrorMessage_AP(ap, static_cast<int16_t>(i), text, sizeof text);
    std::printf("record %d %s %s | %s\n", record.number, record.function, first, text);
  }
  ClearErr_AP(ap);
}

}  // namespace

int main() {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  AP *ap = nullptr;
  if (sCreatAP("UNLINKED", "1", &ap) != 0) {
    std::printf("no application object\n");
    return 1;
  }
  std::printf("hooks %s\n", pSettingsHooks_AP() ? "present" : "none");
  std::printf("set %d\n", sSetParm_AP(ap, "DRAVIK.PROXY_PORT", "8080"));
  PrintRecords(ap);
  std::printf("flush %d\n", sFlushSettingsMETA_AP(ap));
  PrintRecords(ap);
  DestrAP(ap);
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  return 0;
}
