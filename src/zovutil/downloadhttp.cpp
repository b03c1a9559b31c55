// Downloads one URL into one new file with the HTTP client; what the user
// sees meanwhile comes from the progress thread and the credentials prompt.
#include "downloadhttp.h"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "http/http.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

// The platform's client puts the path after the one "/" of its request
// target itself, so the object's own leading "/" is not handed on (else the
// server would be asked for "//path").
int16_t PlatformDownload(HTTP *http, const char *path, IBF *target, int16_t noCache, const char *progress) {
  if (path != nullptr && *path == '/') ++path;
  return sDownload_HTTP(http, path, target, noCache, progress);
}

// The platform's own client, unless a host or a test puts another in.
const HTTPCLIENT_GUI kPlatformClient = {hCreat_HTTP, PlatformDownload, Destr_HTTP};
std::atomic<const HTTPCLIENT_GUI *> g_client{&kPlatformClient};

constexpr int16_t kErrBadURL = 28700;

bool StartsWithNoCase(const std::string &text, const char *prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::string MaskURLCredentials_GUI(const std::string &url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + "***" + url.substr(at);
}

void SetHTTPClient_GUI(const HTTPCLIENT_GUI *client) { g_client.store(client ? client : &kPlatformClient); }

bool bParseHttpURL_GUI(const std::string &url, ParsedURL_GUI *parsed) {
  if (!StartsWithNoCase(url, "http://")) return false;
  std::string rest = url.substr(7);
  size_t end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  std::string object = end == std::string::npos ? "" : rest.substr(end);
  // A user name and password written into the URL are not used: the HTTP
  // client asks for credentials when the server wants them.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty()) return false;
  std::string host, port;
  if (authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos || close == 1) return false;
    host = authority.substr(0, close + 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
    }
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7F || c == '\\') return false;
  int32_t number = 80;
  if (!port.empty()) {
    if (port.size() > 5) return false;
    number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return false;
  }
  size_t hash = object.find('#');
  if (hash != std::string::npos) object.resize(hash);
  if (object.empty() || object[0] != '/') object = "/" + object;
  for (unsigned char c : object)
    if (c <= ' ' || c == 0x7F) return false;  // nothing that would split the request line
  parsed->server = host;
  parsed->port = number;
  parsed->object = object;
  return true;
}

int16_t sDownloadHTTP_GUI(AP *ap, const char *url, const char *file, int32_t, int16_t noCache) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  Assert_SYS(url != nullptr);
  Assert_SYS(file != nullptr);
  ParsedURL_GUI parsed;
  if (!bParseHttpURL_GUI(url, &parsed)) {
    RegistErr_AP(ap, kErrBadURL, "sDownloadHTTP_GUI");
    SetParmS_AP(ap, "%1", MaskURLCredentials_GUI(url).c_str());
    return 1;
  }
  const HTTPCLIENT_GUI *client = g_client.load();
  char server[1100];
  if (parsed.port != 0)
    snprintf_GS(server, sizeof server, "http://%s:%d", parsed.server.c_str(), parsed.port);
  else
    snprintf_GS(server, sizeof server, "http://%s", parsed.server.c_str());
  std::string description = std::string("Download ") + pcFileName_GS(file);

  HTTP *http = client->hCreat(ap, server, nullptr, nullptr, description.c_str(), 0);
  if (!http) return 1;
  int16_t status = 0;
  IBF *target = IBF::ipCreate(file, kWriteNew_BF);
  if (!target) {
    status = 1;
  } else if (client->sDownload(http, parsed.object.c_str(), target, noCache, nullptr) != 0) {
    status = 1;
    target->SetCloseMode(1);  // a partly written file goes with the byte file
    target->Destroy();
  } else {
    target->Destroy();
  }
  client->Destr(http);
  return status;
}
