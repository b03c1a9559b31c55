// http: the platform's own HTTP client.  An `HTTP` object names one web
// server; every exchange opens its own TCP connection (lowhttp), goes
// through the proxy the settings decide (proxyhttp) and answers 401 and 407
// challenges with Basic or Digest credentials (authhttp).  Statuses are
// 16-bit: 0 success, 1 failure with the reason on the error stack.  Only
// "http://" is spoken, over IPv4; a transfer the user stops through the
// progress host ends with error 11000.
//
// An HTTP object, its request records and the byte files of an exchange
// belong to one thread at a time.  Objects on different threads may run
// exchanges at once: what they share (the credentials saved for the
// process) is kept under a lock.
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
// install one to answer instead.  The getter is a plain process-wide word:
// set it while no exchange runs.
using GetParmFn_HTTP = int16_t (*)(AP *ap, const char *key, char *value, int32_t size);
void SetParmGetter_HTTP(GetParmFn_HTTP getter);
// Reads a setting into value, always terminated within size (empty when
// unset or on failure); status as the getter's, 1 when there is neither a
// getter nor an application object.
int16_t sGetParm_HTTP(AP *ap, const char *key, char *value, int32_t size);

// ---------------------------------------------------------------- the request record
// What one exchange sends; filled by InitHeadersHTTP.  The credential fields
// hold whole header values ("Basic ...", "Digest ...") and are secrets: they
// never go into logs.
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

// The status line and the headers of a response that the exchange uses.
// The challenge texts point into the texts array given to
// sReadResponseHTTP ("" for an unused slot).
struct HTTPRESPONSE {
  int32_t minorVersion;
  int32_t status;
  int32_t contentLength;           // kLongDummy_HTTP when the response has none
  const char *serverChallenges[4];
  const char *proxyChallenges[4];
};

// The connection object: made by hCreat_HTTP, destroyed by Destr_HTTP.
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
// One connection: resolves host (IPv4; error 28722), opens a TCP socket
// (28723) and connects within DRAVIK.HTTP_CONNECT_TIMEOUT seconds (60 when
// unset; 28724, also when the user broke it off), with receives limited to
// DRAVIK.HTTP_RECEIVE_TIMEOUT seconds (300; both held to 0..86400).  A
// limit per read alone lets a peer that sends a byte now and then hold the
// exchange for ever, so the response is also held to two rules:
// - the head (status line and headers, up to the empty line that ends
//   them) must have arrived within DRAVIK.HTTP_HEAD_TIMEOUT seconds of the
//   first read of the response;
// - the body must bring at least DRAVIK.HTTP_BODY_WINDOW_BYTES bytes
//   (1024 when unset) in every DRAVIK.HTTP_BODY_WINDOW seconds spent
//   waiting for it: from the end of the head the client counts the bytes
//   and the time it waits in reads, both start again whenever the count
//   reaches the minimum, and the transfer fails when the time reaches the
//   window first.  Time the consumer spends between reads (writing the
//   target, a slow receiver) is not the peer's and is not counted.
// Both times default to the receive time-out (300 s unless it is set), so
// a server that answered in time before still does, and a trickling one is
// cut where a silent one is.  1024 bytes per 300 s is an average below
// 4 bytes a second: any transfer that is really moving, over the worst
// link, brings far more, while one byte a second or slower is cut.  0 turns
// a rule off; the times are held to 0..86400 and the byte count to
// 0..1048576.  A rule that fires fails the read like the receive time-out:
// error 28720 with number 10060.  Then
// exchange runs with a buffered request stream that writes to the socket
// and a response stream that reads from it; the exchange may replace
// *response by a layer that owns the stream it was given.  Both streams
// are destroyed when the exchange returns.  0 only when the exchange
// answered 0; 1 also when the streams cannot be made (the byte-file
// layer's record).  While a call blocks on the socket, the progress host
// holds the socket's CloseSOCKET, so that a stop from another thread wakes
// it.
// With DRAVIK.LOG_HTTP = 1 the connection and the head lines of requests
// and responses are echoed to the standard output, with the values of
// Authorization and Proxy-Authorization masked.
using ExchangeFn_HTTP = int16_t (*)(void *context, IBF *request, IBF **response);
int16_t sTransmitSOCKET(AP *ap, const char *host, int32_t port, void *context, ExchangeFn_HTTP exchange);
// The stream functions of a connection's record.  Write sends all count
// bytes: 0, or 1 with error 28720 (number 10004 when the socket was
// aborted); a record already closed answers 0 and sends nothing.  Read
// takes what is waiting, at most *count bytes, blocking until something
// arrives; *count receives the number, 0 when the peer closed: 0, or 1 with
// error 28720 when the system refused or a receive limit above was passed,
// 1 with no record when the socket was aborted or the record closed.
int16_t sWriteSOCKET(void *socket, int32_t count, const void *buffer);
int16_t sReadSOCKET(void *socket, int32_t *count, void *buffer);
// Wakes a call blocked on the record's socket and marks the record closed;
// the descriptor stays open until DestroySOCKET, so that it is never
// reused under a blocked call.  DestroySOCKET closes and frees the record.
void CloseSOCKET(void *socket);
void DestroySOCKET(void *socket);
// Pushes error 28720 with the error number's text and the number.
void ReportErrorSOCKET(AP *ap, int32_t error, const char *function);
// The static text of a Windows Sockets error number ("Unknown Error" for
// others).  Any thread.
const char *pcErrorTextSOCKET(int32_t error);

// ---------------------------------------------------------------- exchange
// The writer puts the request body after the head (at every transmission);
// the sink takes the body of a 200 response with its length
// (kLongDummy_HTTP when the response gives none).  Each answers 0, or 1
// with its own error record, which ends the exchange.
using BodyWriterFn_HTTP = int16_t (*)(void *context, IBF *request);
using BodySinkFn_HTTP = int16_t (*)(void *context, int32_t *contentLength, IBF **body);
struct HTTPSTATE;
using ResponseFn_HTTP = int16_t (*)(HTTPSTATE *state, HTTPRESPONSE *response, IBF **body);

// Sends a request to the server (or, when headers says so, through the
// proxy) and hands a 200 response's body to the sink.  headers is copied,
// never changed; a writer may be null (no body), the sink may not.  A 401
// or 407 answer is met with credentials asked of the user
// (sRequestAuthenticationHTTP) and the request sent again, at most five
// transmissions in all.  0 only when
// a 200 response reached the sink and the sink answered 0.  1 with: 28702
// for any other status (redirects included), 28742 for a proxy port that
// ReadPort_HTTP refused, the transport's and the
// response parser's errors, the writer's or sink's record, the failures of
// sRequestAuthenticationHTTP, 11000 when the user stopped the transfer,
// and no record when five transmissions all asked for credentials.
int16_t sSendHTTP(HTTP *http, AP *ap, const HTTPHEADERS *headers, void *writerContext, BodyWriterFn_HTTP writer,
                  void *sinkContext, BodySinkFn_HTTP sink);
// Reads one line up to LF into buffer (LF dropped, every CR dropped): 0.
// 1 with the byte file's error (the part read is in buffer) when the data
// ends first; 1 with error 28740 (the line's first 80 bytes) when the line
// does not fit in size - 1 bytes, and then the rest of it is left unread.
int16_t sReadLineHTTP(IBF *file, int32_t size, char *buffer);
// The static reason text of an HTTP status ("Unknown problem" for one it
// does not know).  Any thread.
const char *pcStatusTextHTTP(int32_t status);
// The request target as the request line and a Digest "uri" carry it:
// "/" base path "/" resource, with blanks, control bytes and DEL
// percent-encoded; through a proxy the absolute form "http://host[:port]/..."
// (the port only when it is not 80).  Cut to size - 1 bytes.
void RequestTargetHTTP(const HTTPHEADERS *headers, char *out, int32_t size);
// Reads the status line and the headers of a response into out; the
// challenge texts are kept in texts (8 slots: 4 server, 4 proxy; further
// challenges are dropped).  A chunked body replaces *response with its
// decoder (*response is null when that fails).  1 with error 28740 for a
// status line without a numeric status, a header line above
// kLineSize_HTTP - 1 bytes, more than 1000 header lines or a Content-Length
// that is not a decimal number up to 2^31 - 1; 28741 for a version other
// than HTTP/1.0 and HTTP/1.1; the byte file's error when the head is cut
// short.  Header lines without ':' are passed over.
int16_t sReadResponseHTTP(AP *ap, IBF **response, HTTPRESPONSE *out, std::string *texts);
// A chunked-body decoder over a response byte file (which it owns); null
// on failure, and then the byte file is destroyed.  Reading it gives the
// chunks' data and then the end, which comes only after the trailer
// section (field lines up to an empty line) has been read.  Error 28740
// fails the read for a size line that is not 1 to 8 hexadecimal digits
// (after any ";" extension) or above 2^31 - 1, chunk data not followed by
// CRLF (or LF), a trailer line without ':' and more than 1000 trailer
// lines; a body that ends before the trailer's empty line fails with the
// byte file's error.
IBF *ipCreateChunked_HTTP(AP *ap, IBF *response);

// ---------------------------------------------------------------- proxy
// The "system" configuration is read and evaluated by libproxy: the
// desktop's proxy settings where a libproxy plug-in reads them, else the
// environment's http_proxy (HTTP_PROXY when unset) naming a proxy
// ("http://host:port"), an automatic-configuration script ("pac+" and the
// script's URL) or automatic detection ("wpad://").  no_proxy (NO_PROXY) is
// its bypass list.  Scripts run only in libproxy's own JavaScript engine.
// The lookups share one process-wide libproxy factory, made at the first
// lookup and kept until the process ends; any thread may look up.  Nothing
// here makes an error record: a failure means a direct connection.
//
// The system decision for a host: *useProxy 0, port 80 and address "";
// then DetectProxyInfo for "http://" + host (cut to 1023 bytes); with a
// proxy list whose ParseProxyInfo address is not empty, *useProxy 1 with
// that address (cut to size - 1 bytes) and port, unless ProxyBypassed_HTTP
// sends the host direct with the bypass list and the computer's DNS
// domain (port::ComputerDnsDomain): then *useProxy is 0 again and address
// and port still name the proxy.  ap is not used.
void DetectProxy_HTTP(AP *ap, const char *host, int16_t *useProxy, char *address, int32_t size, int32_t *port);
// The system configuration for url as a proxy list and a bypass list, each
// cut to its size - 1 bytes: when the environment names a script,
// sFindAutoProxyURL with it, else sFindAutoProxy.  When that finds a
// proxy list, the bypass list is no_proxy (NO_PROXY) with its "," made
// ";"; else both are "".
void DetectProxyInfo(const char *url, char *list, int32_t listSize, char *bypass, int32_t bypassSize);
// libproxy's answer for url under whatever its configuration names (a
// proxy, a script, automatic detection by WPAD, or nothing): its proxies as
// a proxy list ("http://host:port" entries separated by ";", the ones
// before a direct connection), bypass "".  0 when the list is not empty,
// else 1 (also when the lookup handle cannot be made).
int16_t sFindAutoProxy(const char *url, char *list, int32_t listSize, char *bypass, int32_t bypassSize);
// As sFindAutoProxy, under the automatic-configuration script at
// scriptUrl.  libproxy runs only the script its configuration names, so a
// scriptUrl other than the environment's "pac+" script finds nothing (1).
int16_t sFindAutoProxyURL(const char *url, const char *scriptUrl, char *list, int32_t listSize, char *bypass,
                          int32_t bypassSize);
// The HTTP proxy of a proxy list (entries separated by blanks or ";", at
// most 32): the first "http=..." entry, "http://" URL or entry without "="
// and "://"; entries of other schemes ("https=", "socks://", ...) are passed
// over.  An "http://" scheme, any path and any user information are
// removed.  The port follows ":" (80 when there is none), read by
// ReadPort_HTTP: -1 when it is refused, which fails the connection to it
// with 28742.  address is "" when no entry
// fits.
void ParseProxyInfo(const char *list, char *address, int32_t size, int32_t *port);
// The computer's DNS domain into *domain; false when it has none.
using DnsDomainFn_HTTP = bool (*)(std::string *domain);
// Whether a bypass list sends host direct.  The list is trimmed and split
// at blanks and ";" into at most 32 entries, each cut at its first ":" (an
// entry's port is ignored).  "<local>" (any case) sends a host without a
// "." direct, and a host whose text after its first "." equals (ASCII case
// ignored) the domain dnsDomain gives; dnsDomain (may be null) is asked at
// most once, and only for a host with a ".".  Any other entry sends direct
// the host it equals (ASCII case ignored); no wildcards.
bool ProxyBypassed_HTTP(const char *host, const char *bypass, DnsDomainFn_HTTP dnsDomain);
// Fills the three proxy fields of a request record from the settings.
// With DRAVIK.USE_PROXY off the connection is direct; with
// DRAVIK.USE_WINDOWS_PROXY_SETTINGS on DetectProxy_HTTP decides.  Else a
// host named in DRAVIK.PROXY_EXCLUSION_LIST (";" between names, blanks
// kept, ASCII case ignored, 32 entries at most) or an empty
// DRAVIK.PROXY_ADDRESS goes direct, and any other through
// DRAVIK.PROXY_ADDRESS (cut to kProxyAddressSize_HTTP - 1 bytes) and
// DRAVIK.PROXY_PORT (read by ReadPort_HTTP: 0 when unset, -1 when it is
// refused, which fails the connection to it with 28742).
// A switch is on for "Yes" (any case) or a number other than 0.
void DecideProxy_HTTP(AP *ap, HTTPHEADERS *headers);

// ---------------------------------------------------------------- authentication
// One challenge as ProcessAuthHTTP reads it; fields it did not find are "".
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
// Answers a 401 (server) or 407 (proxy) response: picks a Digest challenge,
// else a Basic one, asks the user for name and password through the GUI
// function table's requestAuthentication, writes the Authorization or
// Proxy-Authorization value into headers and saves it for the origin it
// was given for (sSaveCredentialsFor_HTTP).  0 when the request may be sent
// again.  1 with error 28725 (the schemes offered) when there is neither;
// 1 with no record of its own when there is no such GUI function or the
// user declines; 28743 (the host) for a Digest answer when the user name
// holds a control byte; 12005 when the value cannot be saved.  Digest
// values are sent as quoted-strings with '"' and '\' escaped.  The
// password and every buffer that held it or the value built from it are
// wiped before it returns.
int16_t sRequestAuthenticationHTTP(HTTP *http, AP *ap, const HTTPRESPONSE *response, HTTPHEADERS *headers);
// Parses one challenge value: the scheme (its first token) and the realm,
// domain, nonce, opaque, algorithm and qop parameters, quotes removed
// (quoted values keep their blanks and commas) and each cut to its field;
// other parameters are ignored; basic or digest is set by the scheme
// (ASCII case ignored).  The challenge text is not changed.
void ProcessAuthHTTP(char *challenge, AUTHCHALLENGE *out);
// Base64 of the text (standard alphabet, "=" padding), cut to size - 1.
void EncodeBase64HTTP(const char *text, char *out, int32_t size);
// The Basic credentials: Base64 of "user:password" (that text cut to 1023
// bytes), without the "Basic " scheme word; cut to size - 1.
void MakeBasicCredenditalsHTTP(const char *user, const char *password, char *out, int32_t size);
// Digest HA1 as 32 lower-case hexadecimal digits: MD5 of
// "user:realm:password", and for algorithm "MD5-sess" (any case) MD5 of
// "HA1:nonce:cnonce" over that; cut to size - 1 (33 bytes hold it).
void CreateHA1HTTP(const char *algorithm, const char *realm, const char *nonce, const char *cnonce, const char *user,
                   const char *password, char *out, int32_t size);
// The Digest request digest as 32 lower-case hexadecimal digits: MD5 of
// "HA1:nonce:nc:cnonce:qop:HA2", or "HA1:nonce:HA2" for an empty qop, where
// HA2 is MD5 of "method:uri" (":entityHash" added for auth-int).  algorithm
// is not used.  Cut to size - 1.
void CreateResponseHTTP(const char *algorithm, const char *ha1, const char *uri, const char *method, const char *nonce,
                        const char *nc, const char *cnonce, const char *qop, const char *entityHash, char *out,
                        int32_t size);
// MD5 (RFC 1321), fed in pieces: Init, any number of Updates, Final (which
// pads the state; Init again before reusing it).  No allocation; any thread
// on a state of its own.
struct MD5_HTTP {
  uint32_t state[4];
  uint64_t bytes;
  uint8_t block[64];
};
void MD5Init_HTTP(MD5_HTTP *md5);
void MD5Update_HTTP(MD5_HTTP *md5, const void *data, size_t size);
void MD5Final_HTTP(MD5_HTTP *md5, uint8_t digest[16]);

// ---------------------------------------------------------------- the connection object
// An object for the server a URL names: "http://host[:port][/base path]"
// (scheme in any case; port 80 when none is given, 0 for an empty one,
// and any other port as ReadPort_HTTP reads it).  A value named by the URL
// under "<the first environment string>\URL Redirect" in the local-machine
// registry replaces the URL first; the URL is cut to 1039 bytes.  A URL the
// user's identity denies gives error 28706 whatever the flags.  Unless
// flags bit 0 is set or the host is the maker's update host on port 80, in
// the authorization mode the GUI's authorizeCom may refuse it (null, with
// whatever record that function pushed).  Null with 28742 for another
// scheme, a host that is empty or holds blanks, controls, '@', '\', '?'
// or '#', or a port ReadPort_HTTP refuses; 12005 when memory is short.
// The second and third texts are not used; purpose is shown by the
// authorization question.  The caller owns the object and destroys it with
// Destr_HTTP.
HTTP *hCreat_HTTP(AP *ap, const char *url, const char *, const char *, const char *purpose, int32_t flags);
// Frees the object and its credential copies (wiped first).
void Destr_HTTP(HTTP *http);
// A port as a URL, a proxy list or a proxy setting (trimmed) gives it:
// 0 for an empty text, the value for decimal digits of 1..65535, and -1
// for anything else (other characters, 0, a value above 65535 however
// many digits it has), which no connection is made to.
int32_t ReadPort_HTTP(const char *text);
// Overwrites size bytes at data in a way the compiler keeps: secrets are
// wiped before their memory is let go.
AP *hGethAP_HTTP(HTTP *http);
// A request record for this server: HTTP/1.1 unless DRAVIK.USE_HTTP_1_1 is
// 0, GET, host, port and base path borrowed from the object (valid while
// it lives), resource "", Content-Type application/octet-stream, length 0,
// caching allowed, the proxy as DecideProxy_HTTP decides it, and the
// credentials last saved: the object's own, else the process's copy when
// it was given for the same host and port; proxy credentials only for the
// same proxy host and port.
void InitHeadersHTTP(HTTP *http, HTTPHEADERS *headers);
// GETs path (below the base path) into target at its position, with the
// progress host named progress (else "Downloading <path> ...") and updated
// as bytes arrive; noCache asks caches on the way not to answer.  0
// success.  1 on failure (sSendHTTP's errors, the target's write errors,
// 11000 when the user stopped it), and then target is cut back to where
// the download began when it can be written.
int16_t sDownload_HTTP(HTTP *http, const char *path, IBF *target, int16_t noCache, const char *progress);
// send writes the request body into a scratch byte file in memory (null:
// no body); receive gets the response body's byte file (null: the body is
// not read).  Each answers 0 or 1 with its own record.
using StreamSendFn_HTTP = int16_t (*)(void *context, IBF *scratch);
using StreamReceiveFn_HTTP = int16_t (*)(void *context, IBF **body);
// One exchange with resource "?" subResource (no "?" for an empty
// subResource; the target is cut to 4095 bytes): POST when
// DRAVIK.HTTP_STREAM_COMMAND is "POST" (any case), else GET, carrying what
// send wrote with its Content-Length.  Status as sSendHTTP's, or send's 1.
int16_t sStream_HTTP(HTTP *http, const char *resource, const char *subResource, void *sendContext,
                     StreamSendFn_HTTP send, void *receiveContext, StreamReceiveFn_HTTP receive);
// Saves the value of an Authorization (proxy 0) or Proxy-Authorization
// (proxy 1) header for this object and, keyed by the origin it was given
// for, for the process.  The origin is the object's server, or the proxy
// the object's proxy credentials were last given for.
int16_t sSaveCredentials_HTTP(HTTP *http, int16_t proxy, const char *credentials);
// The same with the origin (host and port of the server or proxy) and the
// realm the credentials were given for.  The object keeps its own copy
// (server credentials replace the object's whatever host is named; proxy
// credentials remember their proxy); the process keeps one copy for
// servers and one for proxies, the last saved, sent later only to the same
// host and port.  0, or 1 with error 12005 when memory is short.  Safe
// while other threads use other objects.
int16_t sSaveCredentialsFor_HTTP(HTTP *http, int16_t proxy, const char *credentials, const char *host, int32_t port,
                                 const char *realm);
// Clears the process-wide credential copies (tests).  Any thread.
void ForgetCredentials_HTTP();
