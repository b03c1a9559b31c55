// The HTTP connection object: one web server (host, port, base path) and
// the credentials last accepted for it and for the proxy in front of it.
#include "crypt/crypt.h"
#include "gs/gs.h"
#include "http/http.h"


#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "sys/sys.h"

namespace {

// The maker's update host; its downloads need no authorization step.
constexpr const char *kDefaultServerHost = "update.tuvon-dravik.net";
constexpr int32_t kDefaultServerPort = 80;

// The last credentials saved in this process, one set for servers and one
// for proxies, each with the origin it was given for: they are sent only to
// that same host and port.
struct Saved {
  std::string host;
  int32_t port = 0;
  std::string realm;
  // The whole header value; empty means nothing is saved for this kind of origin.
  std::string value;
};
// Guards both Saved records and the swap of an object's credential pointers.
std::mutex savedLock;
Saved savedServer, savedProxy;

// A malloc copy, freed with free (through FreeSecret for credentials); null when memory is short.
char *Duplicate(const std::string &text) {
  auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void Copy(char *out, int32_t size, const char *text) {
  // strnlen stops at size - 1, so a longer text is cut there and out is always terminated.
  size_t n = strnlen(text, static_cast<size_t>(size - 1));
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Every public entry point checks the tag that hCreat_HTTP sets; Destr_HTTP clears it.
void CheckObject(HTTP *http) { AssertTag_SYS(http, kTag_HTTP); }

void InvalidUrl(AP *ap, const char *url) {
  RegistErr_AP(ap, 28742, "hCreat_HTTP");
  SetParmS_AP(ap, "%1", url);
}

// Host names carry no blanks, controls or user information.
bool SafeHost(const std::string &host) {
  // '@' would bring in user information, and '?', '#' and '\' would end or bend the host part;
  // blanks and controls could split a header line.
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7f || c == '@' || c == '\\' || c == '?' || c == '#') return false;
  return true;
}

// Frees a credential copy, wiped first.
void FreeSecret(char *text) {
  if (text) Wipe_CRYPT(text, std::strlen(text));
  std::free(text);
}

void WipeSaved(Saved &saved) {
  Wipe_CRYPT(saved.value);
  saved = Saved();
}

}  // namespace

// Examples: "8080" gives 8080, "" gives 0, "0" gives -1, "65536" gives -1, "8a" gives -1.
int32_t ReadPort_HTTP(const char *text) {
  Assert_SYS(text != nullptr);
  size_t n = std::strlen(text);
  if (n == 0) return 0;
  int32_t port = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    port = port * 10 + (text[i] - '0');
    // Because port is at most 65535 before each step, port * 10 + 9 stays far within int32_t.
    if (port > 65535) return -1;  // also ends before any overflow
  }
  return port == 0 ? -1 : port;
}

int16_t sSaveCredentialsFor_HTTP(HTTP *http, int16_t proxy, const char *credentials, const char *host, int32_t port,
                                 const char *realm) {
  CheckObject(http);
  // The copy is made before taking the lock, so a memory failure leaves every credential
  // unchanged.
  char *copy = Duplicate(credentials);
  if (!copy) {
    RegistErr_AP(http->ap, 12005, "sSaveCredentials_HTTP");
    return 1;
  }
  std::lock_guard<std::mutex> hold(savedLock);
  Saved &saved = proxy ? savedProxy : savedServer;
  if (proxy) {
    FreeSecret(http->proxyCredentials);
    http->proxyCredentials = copy;
    // Remembering the proxy lets InitHeadersHTTP send these credentials only to that same proxy.
    Copy(http->proxyHost, kProxyAddressSize_HTTP, host);
    http->proxyPort = port;
  } else {
    FreeSecret(http->serverCredentials);
    http->serverCredentials = copy;
  }
  // The previous value is wiped before the new origin and value are written.
  WipeSaved(saved);
  saved.host = host;
  saved.port = port;
  saved.realm = realm ? realm : "";
  // Capped at kCredentialsSize_HTTP - 1 so that it fits the request record's field.
  saved.value.assign(credentials, strnlen(credentials, kCredentialsSize_HTTP - 1));
  return 0;
}

int16_t sSaveCredentials_HTTP(HTTP *http, int16_t proxy, const char *credentials) {
  CheckObject(http);
  // Before any proxy save, proxyHost is "" and proxyPort is 0, because the object is calloc'd.
  return sSaveCredentialsFor_HTTP(http, proxy, credentials, proxy ? http->proxyHost : http->host,
                                  proxy ? http->proxyPort : http->port, "");
}

void ForgetCredentials_HTTP() {
  std::lock_guard<std::mutex> hold(savedLock);
  WipeSaved(savedServer);
  WipeSaved(savedProxy);
}

HTTP *hCreat_HTTP(AP *ap, const char *url, const char *, const char *, const char *purpose, int32_t flags) {
  AssertAP_AP(ap);
  Assert_SYS(url != nullptr);
  char text[1040];
  // The URL is cut to 1039 bytes.
  Copy(text, sizeof text, url);
  // A redirect registered for this URL replaces it.
  std::string key = std::string(pcGetEnvString_SYS(1)) + "\\URL Redirect";
  char redirect[1040];
  // The registry lookup is keyed by the caller's url as given, not by the cut copy.
  if (sRegistryGetVal_SYS(kRegLocalMachine_SYS, key.c_str(), url, kRegString_SYS, redirect, sizeof redirect) == 0)
    Copy(text, sizeof text, redirect);
  if (strnicmp_SYS(text, "HTTP://", 7) != 0) {
    InvalidUrl(ap, text);
    return nullptr;
  }
  std::string rest(text + 7);
  size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  std::string base = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  int32_t port = 80;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    // Read strictly: a port that would wrap to another one is refused.
    port = ReadPort_HTTP(host.c_str() + colon + 1);
    host.resize(colon);
  }
  if (port < 0 || !SafeHost(host)) {
    InvalidUrl(ap, text);
    return nullptr;
  }
  // A server the user's identity denies is refused with its own error,
  // whatever the caller asks and before anything is sent.
  if (sQueryAuthorization_AP(ap, text) == 0) {
    RegistErr_AP(ap, 28706, "hCreat_HTTP");
    SetParmS_AP(ap, "%1", text);
    return nullptr;
  }
  // Downloads from the maker's own update host skip the authorization
  // question; the host and port are compared exactly, never as a text
  // prefix.
  bool trusted = (flags & 1) != 0 || (stricmp_SYS(host.c_str(), kDefaultServerHost) == 0 && port == kDefaultServerPort);
  if (!trusted) {
    if (iGetAuthorizationMode_AP() != 0) {
      GUIFUNCTIONS_SYS table{};
      // A failure to read the GUI table refuses the object, keeping whatever record that call
      // pushed.
      if (sGetGUIFunctions_SYS(ap, &table) != 0) return nullptr;
      if (table.authorizeCom) {
        using AuthorizeFn = int16_t (*)(AP *, const char *, const char *);
        if (reinterpret_cast<AuthorizeFn>(table.authorizeCom)(ap, text, purpose ? purpose : "") == 0) return nullptr;
      }
    }
  }
  // calloc zeroes the object, so the credential pointers start null and proxyHost starts empty.
  auto *http = static_cast<HTTP *>(std::calloc(1, sizeof(HTTP)));
  if (!http) {
    RegistErr_AP(ap, 12005, "hCreat_HTTP");
    return nullptr;
  }
  http->ap = ap;
  http->mp = hGethMP_AP(ap);
  http->host = Duplicate(host);
  http->basePath = Duplicate(base);
  http->port = port;
  http->tag = kTag_HTTP;
  if (!http->host || !http->basePath) {
    RegistErr_AP(ap, 12005, "hCreat_HTTP");
    // Destr_HTTP copes with the host or base path still null, because FreeSecret and free accept
    // null.
    Destr_HTTP(http);
    return nullptr;
  }
  return http;
}

void Destr_HTTP(HTTP *http) {
  CheckObject(http);
  FreeSecret(http->serverCredentials);
  FreeSecret(http->proxyCredentials);
  std::free(http->host);
  std::free(http->basePath);
  http->tag = 0;
  std::free(http);
}

AP *hGethAP_HTTP(HTTP *http) {
  CheckObject(http);
  return http->ap;
}

void InitHeadersHTTP(HTTP *http, HTTPHEADERS *headers) {
  CheckObject(http);
  Assert_SYS(headers != nullptr);
  char value[1040];
  headers->http11 = 1;
  // A set, non-empty value picks the version: "0" or a non-number such as "abc" gives HTTP/1.0,
  // any other number HTTP/1.1.
  if (sGetParm_HTTP(http->ap, "DRAVIK.USE_HTTP_1_1", value, sizeof value) == 0 && value[0])
    headers->http11 = std::strtol(value, nullptr, 10) != 0 ? 1 : 0;
  headers->method = 0;
  headers->host = http->host;
  headers->port = http->port;
  headers->basePath = http->basePath;
  headers->resource = "";
  headers->contentType = "application/octet-stream";
  headers->contentLength = 0;
  headers->noCache = 0;
  // Both credential fields are cleared first, so only the lookups below can fill them.
  headers->serverCredentials[0] = headers->proxyCredentials[0] = 0;
  DecideProxy_HTTP(http->ap, headers);
  // The lock covers reads of the process-wide copies, which another thread may replace at any
  // time.
  std::lock_guard<std::mutex> hold(savedLock);
  if (http->serverCredentials) Copy(headers->serverCredentials, kCredentialsSize_HTTP, http->serverCredentials);
  // Proxy credentials go only to the proxy they were given for.
  bool sameProxy = headers->useProxy && stricmp_SYS(http->proxyHost, headers->proxyAddress) == 0 &&
                   http->proxyPort == headers->proxyPort;
  if (http->proxyCredentials && sameProxy)
    Copy(headers->proxyCredentials, kCredentialsSize_HTTP, http->proxyCredentials);
  // The process copy is a fallback only when the object has none and it was saved for this exact
  // host and port.
  if (!headers->serverCredentials[0] && !savedServer.value.empty() &&
      stricmp_SYS(savedServer.host.c_str(), http->host) == 0 && savedServer.port == http->port)
    Copy(headers->serverCredentials, kCredentialsSize_HTTP, savedServer.value.c_str());
  if (!headers->proxyCredentials[0] && headers->useProxy && !savedProxy.value.empty() &&
      stricmp_SYS(savedProxy.host.c_str(), headers->proxyAddress) == 0 && savedProxy.port == headers->proxyPort)
    Copy(headers->proxyCredentials, kCredentialsSize_HTTP, savedProxy.value.c_str());
}

// ================================================================ download
namespace {

struct DownloadSink {
  AP *ap;
  IBF *target;
  const char *progress;
};

// A negative length reads until the peer's end with lRead; a known length reads exactly that many
// bytes with sRead, which fails when the data ends early. Progress is updated only for a positive
// length, and a stop is checked after every chunk.
int16_t CopyBody(AP *ap, IBF *from, IBF *to, int64_t length) {
  char buffer[65536];
  int64_t done = 0;
  while (length < 0 || done < length) {
    int32_t want = static_cast<int32_t>(length < 0 ? sizeof buffer : std::min<int64_t>(sizeof buffer, length - done));
    int32_t got;
    if (length < 0) {
      got = from->lRead(buffer, want);
      if (got < 0) return 1;
      if (got == 0) break;
    } else {
      if (from->sRead(buffer, want) != 0) return 1;
      got = want;
    }
    if (to->sWrite(buffer, got) != 0) return 1;
    done += got;
    if (length > 0) ProgUpdateXL_AP(ap, 0, done, length);
    if (bCheckStop_AP(ap, 0)) {
      RegistErr_AP(ap, 11000, "sDownloadHTTP");
      return 1;
    }
  }
  return 0;
}

}  // namespace

int16_t sDownloadHTTP(void *context, int32_t *length, IBF **body) {
  auto *sink = static_cast<DownloadSink *>(context);
  // kLongDummy_HTTP means no Content-Length; the progress host then gets mode 2 and CopyBody gets
  // -1.
  bool known = *length != kLongDummy_HTTP;
  ProgName_AP(sink->ap, 0, sink->progress, known ? 1 : 2);
  return CopyBody(sink->ap, *body, sink->target, known ? *length : -1);
}

int16_t sDownload_HTTP(HTTP *http, const char *path, IBF *target, int16_t noCache, const char *progress) {
  CheckObject(http);
  Assert_SYS(path != nullptr && target != nullptr);
  // The starting position is kept so that a failure can cut the target back to it.
  int64_t start = target->xTell();
  // The record holds two 16 KiB credential fields, so it lives on the heap rather than on the
  // stack.
  auto *headers = new HTTPHEADERS;
  InitHeadersHTTP(http, headers);
  headers->method = 0;
  headers->resource = path;
  // A GET sends no Content-Type line.
  headers->contentType = nullptr;
  headers->contentLength = 0;
  headers->noCache = noCache;
  std::string text = progress ? std::string(progress) : "Downloading <" + std::string(path) + "> ...";
  if (text.size() > 1039) text.resize(1039);
  DownloadSink sink{http->ap, target, text.c_str()};
  int16_t status = sSendHTTP(http, http->ap, headers, nullptr, nullptr, &sink, sDownloadHTTP);
  // The record may hold credentials, so it is wiped before it is freed.
  Wipe_CRYPT(headers, sizeof *headers);
  delete headers;
  if (status != 0) {
    // A failed download leaves nothing of itself behind: the target is cut
    // back to where the download began.
    if (target->xSeek(start, 0) == start && target->bQueryWrite()) {
      target->sFlush();
      if (target->sChSize(start) != 0) ClearTopErr_AP(http->ap);
    }
    return 1;
  }
  return 0;
}

// ================================================================ stream exchange
namespace {

struct StreamContext {
  IBF *scratch;
  // The length of the request body held in scratch; 0 when send is null.
  int32_t size;
  void *receiveContext;
  StreamReceiveFn_HTTP receive;
};

}  // namespace

int16_t sStreamSendHTTP(void *context, IBF *request) {
  auto *stream = static_cast<StreamContext *>(context);
  // sSendHTTP may transmit up to five times, so the scratch file is rewound before each copy of
  // the body.
  if (stream->scratch->xSeek(static_cast<int32_t>(0), 0) != 0) return 1;
  return CopyBody(request->hGethAP(), stream->scratch, request, stream->size);
}

int16_t sStreamReceiveHTTP(void *context, int32_t *, IBF **body) {
  auto *stream = static_cast<StreamContext *>(context);
  // Without a receive function the body is left unread and the exchange succeeds.
  return stream->receive ? stream->receive(stream->receiveContext, body) : 0;
}

int16_t sStream_HTTP(HTTP *http, const char *resource, const char *subResource, void *sendContext,
                     StreamSendFn_HTTP send, void *receiveContext, StreamReceiveFn_HTTP receive) {
  CheckObject(http);
  Assert_SYS(resource != nullptr && subResource != nullptr);
  IBF *scratch = IBF::ipCreate("", kWriteNew_BF);
  if (!scratch) return 1;
  int16_t status = 1;
  StreamContext stream{scratch, 0, receiveContext, receive};
  // A null send means no body; a send that answers 1 skips the exchange, and status stays 1.
  if (!send || send(sendContext, scratch) == 0) {
    stream.size = scratch->lTell();
    std::string target = resource;
    if (*subResource) target += std::string("?") + subResource;
    if (target.size() > 4095) target.resize(4095);
    auto *headers = new HTTPHEADERS;
    InitHeadersHTTP(http, headers);
    char method[1040];
    // On failure the getter leaves method empty, which means GET.
    sGetParm_HTTP(http->ap, "DRAVIK.HTTP_STREAM_COMMAND", method, sizeof method);
    headers->method = stricmp_SYS(method, "POST") == 0 ? 1 : 0;
    headers->resource = target.c_str();
    headers->contentLength = stream.size;
    status = sSendHTTP(http, http->ap, headers, &stream, sStreamSendHTTP, &stream, sStreamReceiveHTTP);
    Wipe_CRYPT(headers, sizeof *headers);
    delete headers;
  }
  // Reached on every path after scratch was made, so the scratch file is always destroyed.
  scratch->SetCloseMode(1);
  scratch->Destroy();
  return status;
}
