// Proxy decision for a request: the application's own proxy settings with
// their exclusion list, or the system's configuration, which on Linux is
// the http_proxy and no_proxy environment variables.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "http/http.h"
#include "sys/sys.h"

namespace {

std::string Trimmed(const char *text) {
  std::string s(text);
  TrimSpaceEx_GS(s.data(), 3);
  return s.c_str();
}

// On: "Yes" (any case) or a non-zero decimal number.
bool SwitchOn(AP *ap, const char *key) {
  char value[1040];
  sGetParm_HTTP(ap, key, value, sizeof value);
  std::string s = Trimmed(value);
  if (stricmp_SYS(s.c_str(), "Yes") == 0) return true;
  return std::strtol(s.c_str(), nullptr, 10) != 0;
}

// At most 32 entries, split at any of the separators; empty entries between
// adjacent separators are dropped.
std::vector<std::string> Split(const std::string &text, const char *separators) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size() && out.size() < 32) {
    size_t a = text.find_first_not_of(separators, i);
    if (a == std::string::npos) break;
    size_t b = text.find_first_of(separators, a);
    if (b == std::string::npos) b = text.size();
    out.push_back(text.substr(a, b - a));
    i = b;
  }
  return out;
}

std::string Environment(const char *lower, const char *upper) {
  const char *value = std::getenv(lower);
  if (!value || !*value) value = std::getenv(upper);
  return value ? value : "";
}

void Copy(char *out, int32_t size, const std::string &text) {
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

void ParseProxyInfo(const char *list, char *address, int32_t size, int32_t *port) {
  Assert_SYS(list != nullptr && address != nullptr && size > 0 && port != nullptr);
  *port = 80;
  address[0] = 0;
  std::string chosen;
  bool found = false;
  for (const std::string &entry : Split(std::string(list).substr(0, 4097), " ;")) {
    if (strnicmp_SYS(entry.c_str(), "http=", 5) == 0) {
      chosen = entry.substr(5);
      found = true;
    } else if (entry.find('=') == std::string::npos) {
      chosen = entry;
      found = true;
    }
    if (found) break;
  }
  if (!found) return;
  // An environment-style proxy URL names its scheme and may end in "/".
  if (strnicmp_SYS(chosen.c_str(), "http://", 7) == 0) chosen = chosen.substr(7);
  size_t slash = chosen.find('/');
  if (slash != std::string::npos) chosen.resize(slash);
  size_t at = chosen.rfind('@');  // credentials in a proxy URL are not used
  if (at != std::string::npos) chosen = chosen.substr(at + 1);
  size_t colon = chosen.find(':');
  if (colon != std::string::npos) {
    *port = static_cast<int32_t>(std::strtol(chosen.c_str() + colon + 1, nullptr, 10));
    chosen.resize(colon);
  }
  Copy(address, size, chosen);
}

void DetectProxy_HTTP(AP *ap, const char *host, int16_t *useProxy, char *address, int32_t size, int32_t *port) {
  (void)ap;
  Assert_SYS(host != nullptr && useProxy != nullptr && address != nullptr && size > 0 && port != nullptr);
  *useProxy = 0;
  *port = 80;
  address[0] = 0;
  std::string list = Environment("http_proxy", "HTTP_PROXY");
  if (list.empty()) return;
  ParseProxyInfo(list.c_str(), address, size, port);
  if (!address[0]) return;
  *useProxy = 1;
  // no_proxy: host names or domain suffixes separated by "," or blanks;
  // "*" sends every host direct; an entry's port is ignored.
  for (std::string entry : Split(Environment("no_proxy", "NO_PROXY"), ", ;")) {
    size_t colon = entry.find(':');
    if (colon != std::string::npos) entry.resize(colon);
    if (entry == "*") {
      *useProxy = 0;
      return;
    }
    if (!entry.empty() && entry[0] == '.') entry = entry.substr(1);
    if (entry.empty()) continue;
    std::string h(host);
    bool direct = stricmp_SYS(h.c_str(), entry.c_str()) == 0;
    if (!direct && h.size() > entry.size()) {
      size_t at = h.size() - entry.size();
      direct = h[at - 1] == '.' && stricmp_SYS(h.c_str() + at, entry.c_str()) == 0;
    }
    if (direct) {
      *useProxy = 0;
      return;
    }
  }
}

void DecideProxy_HTTP(AP *ap, HTTPHEADERS *headers) {
  headers->useProxy = 0;
  headers->proxyAddress[0] = 0;
  headers->proxyPort = 0;
  if (!SwitchOn(ap, "DRAVIK.USE_PROXY")) return;
  if (SwitchOn(ap, "DRAVIK.USE_WINDOWS_PROXY_SETTINGS")) {
    DetectProxy_HTTP(ap, headers->host, &headers->useProxy, headers->proxyAddress, kProxyAddressSize_HTTP,
                     &headers->proxyPort);
    return;
  }
  char value[2048];
  sGetParm_HTTP(ap, "DRAVIK.PROXY_EXCLUSION_LIST", value, sizeof value);
  std::string list = Trimmed(value);
  // Entries keep their blanks: "a; b" excludes "a" and " b".
  size_t start = 0;
  for (int entries = 0; entries < 32; ++entries) {
    size_t end = list.find(';', start);
    std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (stricmp_SYS(entry.c_str(), headers->host) == 0) return;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  char address[1040];
  sGetParm_HTTP(ap, "DRAVIK.PROXY_ADDRESS", address, sizeof address);
  std::string proxy = Trimmed(address);
  if (proxy.empty()) return;
  char port[1040];
  sGetParm_HTTP(ap, "DRAVIK.PROXY_PORT", port, sizeof port);
  headers->useProxy = 1;
  Copy(headers->proxyAddress, kProxyAddressSize_HTTP, proxy);
  headers->proxyPort = static_cast<int32_t>(std::strtol(port, nullptr, 10));
}
