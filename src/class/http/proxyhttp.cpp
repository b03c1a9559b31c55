// Proxy decision for a request: the application's own proxy settings with
// their exclusion list, or the system's configuration.  On Linux libproxy
// reads and evaluates the system's configuration (the desktop's settings
// through its plug-ins, else the environment: a proxy in http_proxy, an
// automatic-configuration script named there as "pac+<URL>", or "wpad://"
// for automatic detection), and the environment's no_proxy is the bypass
// list.  Proxy auto-config scripts run only inside libproxy's own
// JavaScript engine.

#include <proxy.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "http/http.h"
#include "port/port_dnsdomain.h"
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

void Copy(char *out, int32_t size, const std::string &text) {
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// A variable of the environment as libproxy reads it: the lower-case name,
// else the upper-case one.
std::string ProxyEnvironment(const char *lower, const char *upper) {
  const char *value = std::getenv(lower);
  if (!value) value = std::getenv(upper);
  return value ? value : "";
}

// The automatic-configuration script the environment's configuration names
// ("pac+<URL>" in http_proxy), or "".
std::string ConfiguredScript() {
  std::string config = ProxyEnvironment("http_proxy", "HTTP_PROXY");
  return strnicmp_SYS(config.c_str(), "pac+", 4) == 0 ? config.substr(4) : std::string();
}

// The process-wide lookup handle: libproxy's factory, made at the first
// automatic lookup and kept until the process ends, since it keeps the
// script it fetched.  Lookups on it may run on any thread: libproxy holds
// its own lock around each.  Null when it cannot be made.
pxProxyFactory *LookupHandle() {
  static pxProxyFactory *const factory = []() -> pxProxyFactory * {
    try {
      return px_proxy_factory_new();
    } catch (...) {
      return nullptr;
    }
  }();
  return factory;
}

// libproxy's answer for url as a proxy list: its proxy URLs in its order,
// separated by ";", up to the first "direct://" (a direct connection comes
// before them).  "" for a direct connection or when the lookup fails.
std::string Lookup(pxProxyFactory *factory, const char *url) {
  std::string list;
  char **proxies = nullptr;
  try {
    proxies = px_proxy_factory_get_proxies(factory, url);
  } catch (...) {
    return list;
  }
  for (char **proxy = proxies; proxy && *proxy; ++proxy) {
    if (strnicmp_SYS(*proxy, "direct://", 9) == 0) break;
    if (!list.empty()) list += ';';
    list += *proxy;
  }
  px_proxy_factory_free_proxies(proxies);
  return list;
}

}  // namespace

int16_t sFindAutoProxyURL(const char *url, const char *scriptUrl, char *list, int32_t listSize, char *bypass,
                          int32_t bypassSize) {
  Assert_SYS(url != nullptr && scriptUrl != nullptr && list != nullptr && listSize > 0 && bypass != nullptr &&
             bypassSize > 0);
  // libproxy runs the script its configuration names and no other; a
  // script is never fetched or run outside it.
  if (ConfiguredScript() != scriptUrl) {
    list[0] = 0;
    bypass[0] = 0;
    return 1;
  }
  return sFindAutoProxy(url, list, listSize, bypass, bypassSize);
}

int16_t sFindAutoProxy(const char *url, char *list, int32_t listSize, char *bypass, int32_t bypassSize) {
  Assert_SYS(url != nullptr && list != nullptr && listSize > 0 && bypass != nullptr && bypassSize > 0);
  list[0] = 0;
  bypass[0] = 0;
  pxProxyFactory *factory = LookupHandle();
  if (!factory) return 1;
  Copy(list, listSize, Lookup(factory, url));
  return list[0] ? 0 : 1;
}

void DetectProxyInfo(const char *url, char *list, int32_t listSize, char *bypass, int32_t bypassSize) {
  Assert_SYS(url != nullptr && list != nullptr && listSize > 0 && bypass != nullptr && bypassSize > 0);
  list[0] = 0;
  bypass[0] = 0;
  std::string script = ConfiguredScript();
  int16_t status = script.empty() ? sFindAutoProxy(url, list, listSize, bypass, bypassSize)
                                  : sFindAutoProxyURL(url, script.c_str(), list, listSize, bypass, bypassSize);
  if (status != 0) return;
  // The environment's bypass list, in the form of a bypass list ("," between
  // entries becomes ";").  libproxy has applied it as well; the decision
  // adds the "<local>" rule for the computer's own domain.
  std::string ignore = ProxyEnvironment("no_proxy", "NO_PROXY");
  std::replace(ignore.begin(), ignore.end(), ',', ';');
  Copy(bypass, bypassSize, ignore);
}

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
    } else if (entry.find("://") != std::string::npos) {
      // A proxy URL: only an HTTP proxy serves here.
      found = strnicmp_SYS(entry.c_str(), "http://", 7) == 0;
      if (found) chosen = entry;
    } else if (entry.find('=') == std::string::npos) {
      chosen = entry;
      found = true;
    }
    if (found) break;
  }
  if (!found) return;
  if (strnicmp_SYS(chosen.c_str(), "http://", 7) == 0) chosen = chosen.substr(7);
  size_t slash = chosen.find('/');
  if (slash != std::string::npos) chosen.resize(slash);
  size_t at = chosen.rfind('@');  // credentials in a proxy URL are not used
  if (at != std::string::npos) chosen = chosen.substr(at + 1);
  size_t colon = chosen.find(':');
  if (colon != std::string::npos) {
    *port = ReadPort_HTTP(chosen.c_str() + colon + 1);
    chosen.resize(colon);
  }
  Copy(address, size, chosen);
}

bool ProxyBypassed_HTTP(const char *host, const char *bypass, DnsDomainFn_HTTP dnsDomain) {
  Assert_SYS(host != nullptr && bypass != nullptr);
  std::string domain;
  bool domainAsked = false;
  for (std::string entry : Split(Trimmed(bypass), " ;")) {
    size_t colon = entry.find(':');
    if (colon != std::string::npos) entry.resize(colon);
    if (stricmp_SYS(entry.c_str(), "<local>") == 0) {
      const char *dot = std::strchr(host, '.');
      if (!dot) return true;
      // The domain is asked for once, and only when a dotted host needs it.
      if (!domainAsked) {
        domainAsked = true;
        if (!dnsDomain || !dnsDomain(&domain)) domain.clear();
      }
      if (!domain.empty() && stricmp_SYS(dot + 1, domain.c_str()) == 0) return true;
    } else if (stricmp_SYS(entry.c_str(), host) == 0) {
      return true;
    }
  }
  return false;
}

void DetectProxy_HTTP(AP *ap, const char *host, int16_t *useProxy, char *address, int32_t size, int32_t *port) {
  (void)ap;
  Assert_SYS(host != nullptr && useProxy != nullptr && address != nullptr && size > 0 && port != nullptr);
  *useProxy = 0;
  *port = 80;
  address[0] = 0;
  std::string url = ("http://" + std::string(host)).substr(0, 1023);
  std::vector<char> list(4096), bypass(4096);
  DetectProxyInfo(url.c_str(), list.data(), 4096, bypass.data(), 4096);
  if (!list[0]) return;
  ParseProxyInfo(list.data(), address, size, port);
  if (!address[0]) return;
  *useProxy = 1;
  if (ProxyBypassed_HTTP(host, bypass.data(), ::port::ComputerDnsDomain)) *useProxy = 0;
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
  headers->proxyPort = ReadPort_HTTP(port);
}
