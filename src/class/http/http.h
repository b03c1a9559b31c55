// http: the platform's own HTTP client.  An `HTTP` object names one web
// server; every exchange opens its own TCP connection (lowhttp), goes
// through the proxy the settings decide (proxyhttp) and answers 401 and 407
// challenges with Basic or Digest credentials (authhttp).  Statuses are
// 16-bit: 0 success, 1 failure with the reason on the error stack.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct AP;
struct MP;
class IBF;

// The content length that stands for "none".
constexpr int32_t kLongDummy_HTTP = -2147483647;
constexpr uint32_t kTag_HTTP = 0x48545450;

constexpr int32_t kProxyAddressSize_HTTP = 256;
constexpr int32_t kCredentialsSize_HTTP = 16384;
constexpr int32_t kLineSize_HTTP = 8196;

// ---------------------------------------------------------------- settings
// Settings of the group "DRAVIK" are read through this getter: 0 and the
// value (empty when unset), or 1 when it cannot be read.  Without a getter
// of its own (null) the application's parameter store answers; tests
// install one to answer instead.
using GetParmFn_HTTP = int16_t (*)(AP *ap, const char *key, char *value, int32_t size);
void SetParmGetter_HTTP(GetParmFn_HTTP getter);
// Reads a setting into value (empty when unset); status as the getter's.
int16_t sGetParm_HTTP(AP *ap, const char *key, char *value, int32_t size);

// ---------------------------------------------------------------- the request record
struct HTTPHEADERS {
  int32_t http11;                  // 1 HTTP/1.1 wanted
  int32_t method;                  // 0 GET, 1 POST
  const char *host;                // borrowed from the HTTP object
  int32_t port;
  const char *basePath;            // borrowed from the HTTP object
  const char *resource;            // below the base path; may carry a query
  const char *contentType;         // null: no Content-Type line
  int32_t contentLength;           // kLongDummy_HTTP: no Content-Length line
  int16_t useProxy;
  char proxyAddress[kProxyAddressSize_HTTP];
  int32_t proxyPort;
  int16_t noCache;
  char serverCredentials[kCredentialsSize_HTTP];
  char proxyCredentials[kCredentialsSize_HTTP];
};

struct HTTPRESPONSE {
  int32_t minorVersion;
  int32_t status;
  int32_t contentLength;           // kLongDummy_HTTP when the response has none
  const char *serverChallenges[4];
  const char *proxyChallenges[4];
};

struct HTTP {
  AP *ap;
  MP *mp;
  char *host;
  char *basePath;
  int32_t port;
  char *serverCredentials;
  char *proxyCredentials;
  // The proxy the saved proxy credentials were given for.
  char proxyHost[kProxyAddressSize_HTTP];
  int32_t proxyPort;
  uint32_t tag;
};

// ---------------------------------------------------------------- socket transport
struct SOCKET_HTTP;
using ExchangeFn_HTTP = int16_t (*)(void *context, IBF *request, IBF **response);
int16_t sTransmitSOCKET(AP *ap, const char *host, int32_t port, void *context, ExchangeFn_HTTP exchange);
int16_t sWriteSOCKET(void *socket, int32_t count, const void *buffer);
int16_t sReadSOCKET(void *socket, int32_t *count, void *buffer);
void CloseSOCKET(void *socket);
void DestroySOCKET(void *socket);
void ReportErrorSOCKET(AP *ap, int32_t error, const char *function);
const char *pcErrorTextSOCKET(int32_t error);

// ---------------------------------------------------------------- exchange
using BodyWriterFn_HTTP = int16_t (*)(void *context, IBF *request);
using BodySinkFn_HTTP = int16_t (*)(void *context, int32_t *contentLength, IBF **body);
struct HTTPSTATE;
using ResponseFn_HTTP = int16_t (*)(HTTPSTATE *state, HTTPRESPONSE *response, IBF **body);

int16_t sSendHTTP(HTTP *http, AP *ap, const HTTPHEADERS *headers, void *writerContext, BodyWriterFn_HTTP writer,
                  void *sinkContext, BodySinkFn_HTTP sink);
int16_t sReadLineHTTP(IBF *file, int32_t size, char *buffer);
const char *pcStatusTextHTTP(int32_t status);
// The request target as the request line and a Digest "uri" carry it.
void RequestTargetHTTP(const HTTPHEADERS *headers, char *out, int32_t size);
// Reads the status line and the headers of a response into out; the
// challenge texts are kept in texts (8 slots).  A chunked body replaces
// *response with its decoder (*response is null when that fails).
int16_t sReadResponseHTTP(AP *ap, IBF **response, HTTPRESPONSE *out, std::string *texts);
// A chunked-body decoder over a response byte file (which it owns); null
// on failure, and then the byte file is destroyed.
IBF *ipCreateChunked_HTTP(AP *ap, IBF *response);

// ---------------------------------------------------------------- proxy
// The "system" decision: on Linux the http_proxy and no_proxy environment
// variables (HTTP_PROXY and NO_PROXY when the lower-case ones are unset).
void DetectProxy_HTTP(AP *ap, const char *host, int16_t *useProxy, char *address, int32_t size, int32_t *port);
void ParseProxyInfo(const char *list, char *address, int32_t size, int32_t *port);
// Fills the three proxy fields of a request record from the settings.
void DecideProxy_HTTP(AP *ap, HTTPHEADERS *headers);

// ---------------------------------------------------------------- authentication
struct AUTHCHALLENGE {
  int16_t basic;
  int16_t digest;
  char scheme[1040];
  char realm[1024];
  char algorithm[32];
  char nonce[1024];
  char opaque[1024];
  char domain[1024];
  char qop[1024];
};
int16_t sRequestAuthenticationHTTP(HTTP *http, AP *ap, const HTTPRESPONSE *response, HTTPHEADERS *headers);
void ProcessAuthHTTP(char *challenge, AUTHCHALLENGE *out);
void EncodeBase64HTTP(const char *text, char *out, int32_t size);
void MakeBasicCredenditalsHTTP(const char *user, const char *password, char *out, int32_t size);
void CreateHA1HTTP(const char *algorithm, const char *realm, const char *nonce, const char *cnonce, const char *user,
                   const char *password, char *out, int32_t size);
void CreateResponseHTTP(const char *algorithm, const char *ha1, const char *uri, const char *method, const char *nonce,
                        const char *nc, const char *cnonce, const char *qop, const char *entityHash, char *out,
                        int32_t size);
// MD5 (RFC 1321).
struct MD5_HTTP {
  uint32_t state[4];
  uint64_t bytes;
  uint8_t block[64];
};
void MD5Init_HTTP(MD5_HTTP *md5);
void MD5Update_HTTP(MD5_HTTP *md5, const void *data, size_t size);
void MD5Final_HTTP(MD5_HTTP *md5, uint8_t digest[16]);

// ---------------------------------------------------------------- the connection object
HTTP *hCreat_HTTP(AP *ap, const char *url, const char *, const char *, const char *purpose, int32_t flags);
void Destr_HTTP(HTTP *http);
AP *hGethAP_HTTP(HTTP *http);
void InitHeadersHTTP(HTTP *http, HTTPHEADERS *headers);
int16_t sDownload_HTTP(HTTP *http, const char *path, IBF *target, int16_t noCache, const char *progress);
using StreamSendFn_HTTP = int16_t (*)(void *context, IBF *scratch);
using StreamReceiveFn_HTTP = int16_t (*)(void *context, IBF **body);
int16_t sStream_HTTP(HTTP *http, const char *resource, const char *subResource, void *sendContext,
                     StreamSendFn_HTTP send, void *receiveContext, StreamReceiveFn_HTTP receive);
// Saves the value of an Authorization (proxy 0) or Proxy-Authorization
// (proxy 1) header for this object and, keyed by the origin it was given
// for, for the process.
int16_t sSaveCredentials_HTTP(HTTP *http, int16_t proxy, const char *credentials);
// The same with the origin (host and port of the server or proxy) and the
// realm the credentials were given for.
int16_t sSaveCredentialsFor_HTTP(HTTP *http, int16_t proxy, const char *credentials, const char *host, int32_t port,
                                 const char *realm);
// Clears the process-wide credential copies (tests).
void ForgetCredentials_HTTP();
