// The download helper's URL reader on any bytes: it must not crash, and
// what it accepts must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "downloadhttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string url(reinterpret_cast<const char *>(data), size);
  ParsedURL_GUI parsed;
  if (bParseHttpURL_GUI(url, &parsed)) {
    if (parsed.server.empty() || parsed.port < 1 || parsed.port > 65535 || parsed.object.empty() ||
        parsed.object[0] != '/')
      std::abort();
    ParsedURL_GUI again;
    std::string rebuilt = "http://" + parsed.server + ":" + std::to_string(parsed.port) + parsed.object;
    if (!bParseHttpURL_GUI(rebuilt, &again) || again.server != parsed.server || again.port != parsed.port ||
        again.object != parsed.object)
      std::abort();
  }
  MaskURLCredentials_GUI(url);
  return 0;
}
