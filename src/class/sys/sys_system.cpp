// The current user's name, the system's texts for error codes and the
// guarded read of one memory word.
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "port/port_error.h"
#include "port/port_probe.h"
#include "port/port_user.h"
#include "sys/sys.h"

namespace {

// The display name is taken in a buffer of this many UTF-16 units.
constexpr size_t kDisplayNameUnits = 1040;

}  // namespace

std::u16string GetUserName_SYS() {
  TRACE_FRAME();
  if (bTestSystemMode_SYS()) return u"TestingSystem\\Tester";
  std::u16string name = wsFromUTF8_GS(port::UserDisplayName().c_str());
  if (!name.empty()) return name.substr(0, kDisplayNameUnits);
  std::string domain, user;
  if (!port::UserLogonName(&domain, &user)) return std::u16string();
  return wsFromUTF8_GS((domain + "\\" + user).c_str());
}

void GetErrorText_SYS(char *output, int32_t size, int32_t code) {
  TRACE_FRAME();
  Assert_SYS(output != nullptr && size >= 1);
  std::string text = port::SystemErrorText(code);
  strcpy_GS(output, text.empty() ? "Unknown" : text.c_str(), size);
}

void GetLastErrorText_SYS(char *output, int32_t size) {
  // Taken before anything else can change it.
  int32_t code = port::LastError();
  TRACE_FRAME();
  GetErrorText_SYS(output, size, code);
}

int16_t sSafeRead_SYS(const void *address, int32_t *output) {
  TRACE_FRAME();
  Assert_SYS(output != nullptr);
  int32_t word = 0;
  if (port::CopyReadable(&word, address, sizeof word) != sizeof word) return 1;
  *output = word;
  return 0;
}
