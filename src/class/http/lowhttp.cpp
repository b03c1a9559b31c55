// One HTTP transmission over its own TCP connection: the socket streams,
// the request writer, the response parser and the chunked decoder.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "crypt/crypt.h"
#include "gs/gs.h"
#include "http/http.h"
#include "port/port_socket.h"
#include "port/port_thread.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kBufferSize = 4096;
constexpr int32_t kMaxTransmissions = 5;
// A response head of more lines than this is refused.
constexpr int32_t kMaxHeaderLines = 1000;
constexpr int32_t kDefaultConnectSeconds = 60;
constexpr int32_t kDefaultReceiveSeconds = 300;
constexpr int32_t kDefaultBodyWindowBytes = 1024;
constexpr int32_t kMaxSeconds = 86400;
constexpr int32_t kMaxBodyWindowBytes = 1048576;
// The Windows Sockets number of a receive that waited too long.
constexpr int32_t kSocketErrorTimedOut = 10060;

GetParmFn_HTTP parmGetter = nullptr;

bool EqualNoCase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// A setting read as a decimal number (leading blanks skipped, no digits 0).
int32_t NumberSetting(AP *ap, const char *key, int32_t fallback) {
  char value[1040];
  if (sGetParm_HTTP(ap, key, value, sizeof value) != 0 || !value[0]) return fallback;
  return static_cast<int32_t>(std::strtol(value, nullptr, 10));
}

// A time setting in seconds, held to 0..kMaxSeconds.
int32_t Seconds(AP *ap, const char *key, int32_t fallback) {
  return std::clamp(NumberSetting(ap, key, fallback), 0, kMaxSeconds);
}

// A wire-log banner: a rule, the title between two rules, a rule.
std::string Banner(std::string text, size_t above, size_t left, const char *title, size_t right, size_t below) {
  text.append(above, '-').append(1, '\n').append(left, '-').append(title).append(right, '-').append(1, '\n');
  text.append(below, '-').append("\n\n");
  return text;
}

bool LogOn(AP *ap) {
  char value[1040];
  if (sGetParm_HTTP(ap, "DRAVIK.LOG_HTTP", value, sizeof value) != 0) return false;
  char *end = nullptr;
  long n = std::strtol(value, &end, 10);
  return end != value && n == 1;
}

void Out(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void SetParmGetter_HTTP(GetParmFn_HTTP getter) { parmGetter = getter; }

int16_t sGetParm_HTTP(AP *ap, const char *key, char *value, int32_t size) {
  Assert_SYS(value != nullptr && size > 0);
  value[0] = 0;
  // The application's parameter store, unless a test answers instead.
  int16_t status = parmGetter ? parmGetter(ap, key, value, size) : ap ? sGetParm_AP(ap, key, value, size) : 1;
  value[size - 1] = 0;
  if (status != 0) value[0] = 0;
  return status;
}

// ================================================================ socket transport
// What a connection's reads are held to (http.h, sTransmitSOCKET), and how
// far the response has come.  Milliseconds; 0 turns a limit off.
struct RECEIVELIMITS_HTTP {
  int32_t readMs;           // one read
  int32_t headMs;           // the whole head, from the first read
  int32_t windowMs;         // waiting time allowed for windowBytes of body
  int32_t windowBytes;
  int16_t started;          // the first read of the response was made
  int16_t inBody;           // the empty line after the headers has arrived
  int16_t lineEmpty;        // nothing but CR since the last LF of the head
  uint32_t headStart;       // tick of the first read
  int64_t waitedMs;         // body: waited in reads since the count restarted
  int32_t counted;          // body: bytes since the count restarted
  int32_t appliedMs;        // the socket's present receive limit
};

struct SOCKET_HTTP {
  AP *ap;
  port::Socket *socket;
  // 1 until the socket is closed; the progress host clears it from its own
  // thread (CloseSOCKET) while the exchange's thread reads it.
  std::atomic<int16_t> open;
  // Held for the whole of a close, so that the destroy on the exchange's
  // thread waits for a close still running on the progress host's thread.
  std::mutex closing;
  int16_t log;
  int16_t headerEchoed;
  int16_t requestEchoStarted;
  std::string echoLine;  // the header line being echoed
  RECEIVELIMITS_HTTP limits;
};

const char *pcErrorTextSOCKET(int32_t error) {
  switch (error) {
    case 10004: return "A blocking Windows Sockets 1.1 call was canceled through WSACancelBlockingCall. ";
    case 10013:
      return "The requested address is a broadcast address, but the appropriate flag was not set. Call setsockopt "
             "with the SO_BROADCAST parameter to allow the use of the broadcast address. ";
    case 10014: return "The buf parameter is not completely contained in a valid part of the user address space. ";
    case 10022:
      return "The socket has not been bound with bind, or an unknown flag was specified, or MSG_OOB was specified "
             "for a socket with SO_OOBINLINE enabled. ";
    case 10035: return "The socket is marked as nonblocking and the requested operation would block. ";
    case 10036:
      return "A blocking Windows Sockets 1.1 call is in progress, or the service provider is still processing a "
             "callback function. ";
    case 10038: return "The descriptor is not a socket. ";
    case 10040:
      return "The socket is message oriented, and the message is larger than the maximum supported by the "
             "underlying transport. ";
    case 10045:
      return "MSG_OOB was specified, but the socket is not stream-style such as type SOCK_STREAM, OOB data is not "
             "supported in the communication domain associated with this socket, or the socket is unidirectional "
             "and supports only receive operations. ";
    case 10050: return "The network subsystem has failed. ";
    case 10052:
      return "The connection has been broken due to the keep-alive activity detecting a failure while the "
             "operation was in progress. ";
    case 10053:
      return "The virtual circuit was terminated due to a time-out or other failure. The application should close "
             "the socket as it is no longer usable. ";
    case 10054:
      return "The virtual circuit was reset by the remote side executing a hard or abortive close. For UPD sockets, "
             "the remote host was unable to deliver a previously sent UDP datagram and responded with a \"Port "
             "Unreachable\" ICMP packet. The application should close the socket as it is no longer usable. ";
    case 10055: return "No buffer space is available. ";
    case 10057: return "The socket is not connected. ";
    case 10058:
      return "The socket has been shut down; it is not possible to send on a socket after shutdown has been "
             "invoked with how set to SD_SEND or SD_BOTH. ";
    case 10060:
      return "The connection has been dropped, because of a network failure or because the system on the other "
             "end went down without notice. ";
    case 10065: return "The remote host cannot be reached from this host at this time. ";
    case 10093: return "A successful WSAStartup call must occur before using this function. ";
    default: return "Unknown Error";
  }
}

void ReportErrorSOCKET(AP *ap, int32_t error, const char *function) {
  AssertAP_AP(ap);
  Assert_SYS(function != nullptr);
  RegistErr_AP(ap, 28720, function);
  SetParmS_AP(ap, "%1", pcErrorTextSOCKET(error));
  SetParmL_AP(ap, "%2", error);
}

namespace {

void RegisterHostError(AP *ap, int16_t number, const char *host, int32_t error) {
  RegistErr_AP(ap, number, "sTransmitSOCKET");
  SetParmS_AP(ap, "%1", host);
  SetParmS_AP(ap, "%2", pcErrorTextSOCKET(error));
  SetParmL_AP(ap, "%3", error);
}

// Echoes header bytes to the wire log line by line, up to the empty line
// that ends the header; credential values are masked.
void Echo(SOCKET_HTTP *record, const char *bytes, int32_t count) {
  std::string out;
  for (int32_t i = 0; i < count && !record->headerEchoed; ++i) {
    char c = bytes[i];
    record->echoLine.push_back(c);
    if (c != '\n') continue;
    std::string line;
    line.swap(record->echoLine);
    static const char *const kSecret[] = {"authorization:", "proxy-authorization:"};
    for (const char *name : kSecret) {
      size_t n = std::strlen(name);
      if (line.size() > n && strnicmp_SYS(line.c_str(), name, n) == 0) {
        line = line.substr(0, n) + " *****\r\n";
        break;
      }
    }
    out += line;
    if (line == "\r\n" || line == "\n") record->headerEchoed = 1;
  }
  if (!out.empty()) Out(out);
}

// The smaller of two limits where 0 means none.
int32_t Tighter(int32_t a, int32_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// How long the next read may wait: false when a rule has already run out.
bool NextReadLimit(RECEIVELIMITS_HTTP &l, int32_t *limitMs) {
  int32_t left = 0;
  if (!l.inBody) {
    if (!l.started) {
      l.started = 1;
      l.headStart = port::TickCount();
    }
    if (l.headMs > 0) {
      // Unsigned difference: the tick wraps.
      int64_t spent = static_cast<uint32_t>(port::TickCount() - l.headStart);
      if (spent >= l.headMs) return false;
      left = static_cast<int32_t>(l.headMs - spent);
    }
  } else if (l.windowMs > 0 && l.windowBytes > 0) {
    if (l.waitedMs >= l.windowMs) return false;
    left = static_cast<int32_t>(l.windowMs - l.waitedMs);
  }
  *limitMs = Tighter(l.readMs, left);
  return true;
}

void CountBody(RECEIVELIMITS_HTTP &l, int32_t bytes) {
  l.counted += bytes;
  if (l.counted >= l.windowBytes) {
    l.counted = 0;
    l.waitedMs = 0;
  }
}

// Books a read that brought bytes after waiting waitedMs.  The end of the
// head is found as sReadLineHTTP finds it: the first line after the status
// line that holds nothing but CR before its LF.
void CountRead(RECEIVELIMITS_HTTP &l, const char *bytes, int32_t count, int32_t waitedMs) {
  bool endsHead = !l.inBody;
  int32_t at = 0;
  for (; at < count && !l.inBody; ++at) {
    char c = bytes[at];
    if (c == '\n') {
      if (l.lineEmpty) l.inBody = 1;
      l.lineEmpty = 1;
    } else if (c != '\r') {
      l.lineEmpty = 0;
    }
  }
  if (!l.inBody) return;
  // The window opens when the head ends: the wait that brought the end of
  // the head is the head's.
  if (endsHead) {
    l.waitedMs = 0;
    l.counted = 0;
  } else {
    l.waitedMs += waitedMs;
  }
  CountBody(l, count - at);
}

}  // namespace

void CloseSOCKET(void *socket) {
  auto *record = static_cast<SOCKET_HTTP *>(socket);
  std::lock_guard<std::mutex> hold(record->closing);
  // Only the first close aborts: a stop from the progress host and the
  // exchange's own destroy may meet here.
  if (record->open.exchange(0) == 0) return;
  // The descriptor stays valid until the record is destroyed: a blocked call
  // on the exchange's thread is woken, never left on a reused number.
  port::AbortSocket(record->socket);
}

void DestroySOCKET(void *socket) {
  auto *record = static_cast<SOCKET_HTTP *>(socket);
  CloseSOCKET(record);
  port::CloseSocket(record->socket);
  delete record;
}

int16_t sWriteSOCKET(void *socket, int32_t count, const void *buffer) {
  auto *record = static_cast<SOCKET_HTTP *>(socket);
  if (!record->open || count <= 0) return 0;
  StartCommunication_AP(record->ap, 0, record, CloseSOCKET);
  if (record->log) {
    if (!record->requestEchoStarted) {
      record->headerEchoed = 0;
      record->requestEchoStarted = 1;
      record->echoLine.clear();
    }
    Echo(record, static_cast<const char *>(buffer), count);
  }
  int32_t sent = 0;
  port::SocketResult result = port::SendSocket(record->socket, buffer, count, &sent);
  int16_t status = 0;
  if (result != port::SocketResult::Ok) {
    ReportErrorSOCKET(record->ap, result == port::SocketResult::Aborted ? port::kSocketErrorCancelled
                                                                         : port::LastSocketError(),
                      "sWriteSOCKET");
    sent = 0;
    status = 1;
  }
  EndCommunication_AP(record->ap, 0, sent);
  return status;
}

int16_t sReadSOCKET(void *socket, int32_t *count, void *buffer) {
  auto *record = static_cast<SOCKET_HTTP *>(socket);
  int32_t wanted = *count;
  *count = 0;
  if (wanted <= 0) return 0;
  if (!record->open) return 1;
  RECEIVELIMITS_HTTP &limits = record->limits;
  int32_t limitMs = 0;
  if (!NextReadLimit(limits, &limitMs)) {
    ReportErrorSOCKET(record->ap, kSocketErrorTimedOut, "sReadSOCKET");
    return 1;
  }
  if (limitMs != limits.appliedMs) {
    port::SetReceiveTimeout(record->socket, limitMs);
    limits.appliedMs = limitMs;
  }
  StartCommunication_AP(record->ap, 0, record, CloseSOCKET);
  // One receive takes what is waiting, at most what was asked for; with
  // nothing waiting it blocks until the first bytes arrive or the limit
  // passes.
  int32_t received = 0;
  uint32_t before = port::TickCount();
  port::SocketResult result = port::ReceiveSocket(record->socket, buffer, wanted, &received);
  int16_t status = 0;
  if (result == port::SocketResult::Ok) {
    auto waited = static_cast<int32_t>(std::min<uint32_t>(port::TickCount() - before, 0x7fffffff));
    CountRead(limits, static_cast<const char *>(buffer), received, waited);
  } else {
    // A cancel adds no record of its own: the caller knows why it ended.
    if (result == port::SocketResult::Failed) ReportErrorSOCKET(record->ap, port::LastSocketError(), "sReadSOCKET");
    received = 0;
    status = 1;
  }
  *count = received;
  if (status == 0 && record->log) {
    if (record->requestEchoStarted) {
      record->requestEchoStarted = 0;
      record->headerEchoed = 0;
      record->echoLine.clear();
    }
    Echo(record, static_cast<const char *>(buffer), received);
  }
  EndCommunication_AP(record->ap, 0, received);
  return status;
}

int16_t sTransmitSOCKET(AP *ap, const char *host, int32_t port, void *context, ExchangeFn_HTTP exchange) {
  Assert_SYS(host != nullptr && exchange != nullptr);
  uint32_t address = 0;
  if (!port::ResolveHostIPv4(host, &address)) {
    RegisterHostError(ap, 28722, host, port::LastSocketError());
    return 1;
  }
  port::Socket *socket = port::OpenTcpSocket();
  if (!socket) {
    RegisterHostError(ap, 28723, host, port::LastSocketError());
    return 1;
  }
  auto *record = new SOCKET_HTTP{ap, socket, 1, {}, 0, 0, 0, {}, {}};
  if (LogOn(ap)) {
    record->log = 1;
    char text[1400];
    std::snprintf(text, sizeof text, "\n\n%s\n%s  OPEN CONNECTION  %s\n%s\n\nHost:   %s\nPort:   %ld\nSocket: %ld\n\n",
                  std::string(51, '-').c_str(), std::string(15, '-').c_str(), std::string(17, '-').c_str(),
                  std::string(51, '-').c_str(), host, static_cast<long>(port),
                  static_cast<long>(port::SocketHandle(socket)));
    Out(text);
  }
  int16_t status = 1;
  IBF *request = IBF::ipCreateStream(kBufferSize, record, nullptr, sWriteSOCKET, nullptr, nullptr);
  IBF *response = request ? IBF::ipCreateStream(kBufferSize, record, sReadSOCKET, nullptr, DestroySOCKET, nullptr)
                          : nullptr;
  if (!response) {
    DestroySOCKET(record);  // never handed to a response stream
  } else {
    int32_t connectSeconds = Seconds(ap, "DRAVIK.HTTP_CONNECT_TIMEOUT", kDefaultConnectSeconds);
    int32_t receiveSeconds = Seconds(ap, "DRAVIK.HTTP_RECEIVE_TIMEOUT", kDefaultReceiveSeconds);
    // The head and the body rules follow the receive time-out unless set.
    RECEIVELIMITS_HTTP &limits = record->limits;
    limits.readMs = receiveSeconds * 1000;
    limits.headMs = Seconds(ap, "DRAVIK.HTTP_HEAD_TIMEOUT", receiveSeconds) * 1000;
    limits.windowMs = Seconds(ap, "DRAVIK.HTTP_BODY_WINDOW", receiveSeconds) * 1000;
    limits.windowBytes =
        std::clamp(NumberSetting(ap, "DRAVIK.HTTP_BODY_WINDOW_BYTES", kDefaultBodyWindowBytes), 0, kMaxBodyWindowBytes);
    // The connect can be broken off from the progress host like a receive.
    StartCommunication_AP(ap, 0, record, CloseSOCKET);
    port::SocketResult result = port::ConnectSocket(socket, address, port, connectSeconds * 1000);
    EndCommunication_AP(ap, 0, 0);
    if (result != port::SocketResult::Ok) {
      RegisterHostError(ap, 28724, host,
                        result == port::SocketResult::Aborted ? port::kSocketErrorCancelled : port::LastSocketError());
    } else if (exchange(context, request, &response) == 0) {
      status = 0;
    }
  }
  if (request) {
    request->SetCloseMode(1);
    request->Destroy();
  }
  if (response) {
    response->SetCloseMode(1);
    response->Destroy();
  }
  return status;
}

// ================================================================ line reader and chunked bodies
int16_t sReadLineHTTP(IBF *file, int32_t size, char *buffer) {
  Assert_SYS(file != nullptr && size > 0 && buffer != nullptr);
  int32_t used = 0;
  buffer[0] = 0;
  for (;;) {
    char c;
    if (file->sRead(&c, 1) != 0) {
      buffer[used] = 0;
      return 1;
    }
    if (c == '\r') continue;
    if (c == '\n') break;
    if (used >= size - 1) {
      // A line longer than the buffer is refused whole: cutting it would
      // turn its tail into a line of its own.
      buffer[used] = 0;
      AP *ap = file->hGethAP();
      RegistErr_AP(ap, 28740, "sReadLineHTTP");
      std::string start(buffer, static_cast<size_t>(std::min<int32_t>(used, 80)));
      SetParmS_AP(ap, "%1", (start + "...").c_str());
      return 1;
    }
    buffer[used++] = c;
  }
  buffer[used] = 0;
  return 0;
}

namespace {

struct ChunkedSTREAM {
  AP *ap;
  IBF *response;
  int32_t left;
  int16_t started;
  int16_t ended;
};

void Trim(std::string &text) {
  size_t a = text.find_first_not_of(" \t");
  size_t b = text.find_last_not_of(" \t");
  text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

void BadChunk(AP *ap, const char *line) {
  RegistErr_AP(ap, 28740, "sReadChunkedSTREAM");
  SetParmS_AP(ap, "%1", line);
}

int16_t sReadChunkEnd(ChunkedSTREAM *chunked) {
  char c;
  if (chunked->response->sRead(&c, 1) != 0) return 1;
  if (c == '\r' && chunked->response->sRead(&c, 1) != 0) return 1;
  if (c != '\n') {
    BadChunk(chunked->ap, "chunk data not followed by CRLF");
    return 1;
  }
  return 0;
}

// The trailer section after the last chunk: header fields up to an empty
// line, held to the head's limits.  A body cut short or a line that is no
// field fails the read: the end of the body is known only from this.
int16_t sReadTrailer(ChunkedSTREAM *chunked) {
  std::string line(kLineSize_HTTP, '\0');
  for (int32_t lines = 0;; ++lines) {
    if (lines >= kMaxHeaderLines) {
      BadChunk(chunked->ap, "too many trailer lines");
      return 1;
    }
    if (sReadLineHTTP(chunked->response, kLineSize_HTTP, line.data()) != 0) return 1;
    if (!line[0]) return 0;
    if (!std::strchr(line.c_str(), ':')) {
      std::string start(line.c_str(), strnlen(line.c_str(), 80));
      BadChunk(chunked->ap, start.c_str());
      return 1;
    }
  }
}

int16_t sReadChunkedSTREAM(void *user, int32_t *count, void *buffer) {
  auto *chunked = static_cast<ChunkedSTREAM *>(user);
  int32_t wanted = *count;
  *count = 0;
  auto *out = static_cast<char *>(buffer);
  while (wanted > 0) {
    if (chunked->left > 0) {
      int32_t n = std::min(chunked->left, wanted);
      if (chunked->response->sRead(out, n) != 0) return 1;
      out += n;
      *count += n;
      wanted -= n;
      chunked->left -= n;
      continue;
    }
    if (chunked->ended) break;
    // A chunk's data ends with CRLF (a bare LF is taken too, as lines are);
    // anything else means the size line lied, and its bytes are not data.
    if (chunked->started && sReadChunkEnd(chunked) != 0) return 1;
    char line[1024];
    if (sReadLineHTTP(chunked->response, sizeof line, line) != 0) return 1;
    std::string size(line);
    size = size.substr(0, size.find(';'));
    Trim(size);
    // Hexadecimal digits only, and no more than a signed 32-bit count.
    if (size.empty() || size.size() > 8 || size.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      BadChunk(chunked->ap, line);
      return 1;
    }
    unsigned long value = std::strtoul(size.c_str(), nullptr, 16);
    if (value > 0x7fffffffUL) {
      BadChunk(chunked->ap, line);
      return 1;
    }
    chunked->left = static_cast<int32_t>(value);
    chunked->started = 1;
    if (value == 0) {
      chunked->ended = 1;
      if (sReadTrailer(chunked) != 0) return 1;
    }
  }
  return 0;
}

void DestroyChunkedSTREAM(void *user) {
  auto *chunked = static_cast<ChunkedSTREAM *>(user);
  if (chunked->response) chunked->response->Destroy();
  delete chunked;
}

}  // namespace

IBF *ipCreateChunked_HTTP(AP *ap, IBF *response) {
  auto *chunked = new ChunkedSTREAM{ap, response, 0, 0, 0};
  IBF *file = IBF::ipCreateStream(kBufferSize, chunked, sReadChunkedSTREAM, nullptr, DestroyChunkedSTREAM, nullptr);
  if (!file) DestroyChunkedSTREAM(chunked);
  return file;
}

// ================================================================ the exchange
struct HTTPSTATE {
  AP *ap;
  HTTP *http;
  HTTPHEADERS headers;
  int16_t retry;
  int16_t success;
  void *sinkContext;
  BodySinkFn_HTTP sink;
};

namespace {

struct HTTPEXCHANGE {
  AP *ap;
  HTTPHEADERS *headers;
  void *writerContext;
  BodyWriterFn_HTTP writer;
  HTTPSTATE *state;
  ResponseFn_HTTP handler;
  HTTPRESPONSE response;
  std::string challenges[8];
};

// Bytes that would break the request line (blanks, controls, CR, LF) are
// percent-encoded; the path is otherwise sent as given.
void AppendPath(std::string &out, const char *text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    if (*p <= 0x20 || *p == 0x7f) {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    } else {
      out += static_cast<char>(*p);
    }
  }
}

std::string Target(const HTTPHEADERS *h) {
  std::string path;
  const char *base = h->basePath ? h->basePath : "";
  const char *resource = h->resource ? h->resource : "";
  AppendPath(path, base);
  if (*base && *resource && base[std::strlen(base) - 1] != '/') path += '/';
  AppendPath(path, resource);
  // Through a proxy the target names the origin; a port other than 80 is
  // written into it, or the proxy would ask port 80 of that host.
  if (h->useProxy) {
    std::string target = "http://";
    target += h->host;
    if (h->port != 80) target.append(1, ':').append(std::to_string(h->port));
    return target.append(1, '/').append(path);
  }
  return "/" + path;
}

bool ReadsAsInteger(const std::string &text, int32_t *value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long long n = std::stoll(text);
  if (n > 0x7fffffffLL) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

void BadResponse(AP *ap, const char *line) {
  RegistErr_AP(ap, 28740, "sProcessHTTP");
  SetParmS_AP(ap, "%1", line);
}

}  // namespace

int16_t sReadResponseHTTP(AP *ap, IBF **response, HTTPRESPONSE *out, std::string *texts) {
  HTTPRESPONSE &r = *out;
  std::string line(kLineSize_HTTP, '\0');
  if (sReadLineHTTP(*response, kLineSize_HTTP, line.data()) != 0) return 1;
  line.resize(std::strlen(line.c_str()));
  std::string tokens[16];
  int count = 0;
  for (size_t i = 0; i < line.size() && count < 16;) {
    size_t a = line.find_first_not_of(" \t", i);
    if (a == std::string::npos) break;
    size_t b = line.find_first_of(" \t", a);
    if (b == std::string::npos) b = line.size();
    tokens[count++] = line.substr(a, b - a);
    i = b;
  }
  if (count < 2) {
    BadResponse(ap, line.c_str());
    return 1;
  }
  r.contentLength = kLongDummy_HTTP;
  for (int i = 0; i < 4; ++i) r.serverChallenges[i] = r.proxyChallenges[i] = "";
  if (EqualNoCase(tokens[0].c_str(), "HTTP/1.0")) {
    r.minorVersion = 0;
  } else if (EqualNoCase(tokens[0].c_str(), "HTTP/1.1")) {
    r.minorVersion = 1;
  } else {
    RegistErr_AP(ap, 28741, "sProcessHTTP");
    SetParmS_AP(ap, "%1", tokens[0].c_str());
    return 1;
  }
  if (!ReadsAsInteger(tokens[1], &r.status)) {
    BadResponse(ap, line.c_str());
    return 1;
  }
  bool chunked = false;
  int servers = 0, proxies = 0;
  for (int32_t lines = 0;; ++lines) {
    if (lines >= kMaxHeaderLines) {
      BadResponse(ap, "too many header lines");
      return 1;
    }
    line.assign(kLineSize_HTTP, '\0');
    if (sReadLineHTTP(*response, kLineSize_HTTP, line.data()) != 0) return 1;
    line.resize(std::strlen(line.c_str()));
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    Trim(name);
    Trim(value);
    if (EqualNoCase(name.c_str(), "Content-Length")) {
      int32_t length;
      if (!ReadsAsInteger(value, &length)) {
        // A negative, over-large or malformed length is refused, never
        // taken for "no length".
        BadResponse(ap, line.c_str());
        return 1;
      }
      r.contentLength = length;
    } else if (EqualNoCase(name.c_str(), "WWW-Authenticate")) {
      if (servers < 4) {
        texts[servers] = value;
        r.serverChallenges[servers] = texts[servers].c_str();
        ++servers;
      }
    } else if (EqualNoCase(name.c_str(), "Proxy-Authenticate")) {
      if (proxies < 4) {
        texts[4 + proxies] = value;
        r.proxyChallenges[proxies] = texts[4 + proxies].c_str();
        ++proxies;
      }
    } else if (EqualNoCase(name.c_str(), "Transfer-Encoding")) {
      chunked = EqualNoCase(value.c_str(), "chunked");
    }
  }
  if (chunked) {
    IBF *decoder = ipCreateChunked_HTTP(ap, *response);
    *response = decoder;  // owns the socket stream now, or it is gone
    if (!decoder) return 1;
  }
  return 0;
}

namespace {

int16_t sProcessHTTP(void *context, IBF *request, IBF **response) {
  auto *x = static_cast<HTTPEXCHANGE *>(context);
  const HTTPHEADERS *h = x->headers;
  bool log = LogOn(x->ap);
  bool http11 = h->http11 == 1 || (h->useProxy && h->proxyCredentials[0]);
  const char *method;
  if (h->method == 0) {
    method = "GET";
  } else if (h->method == 1) {
    method = "POST";
  } else {
    ProgrammingError_SYS(__FILE__, __LINE__);
    return 1;
  }
  if (log)
    Out(Banner(std::string(1, '\n'), 49, 18, "  WRITTING  ", 20, 50));
  std::string text = std::string(method) + " " + Target(h) + " " + (http11 ? "HTTP/1.1" : "HTTP/1.0") + "\r\n";
  if (http11) text += "Host: " + std::string(h->host) + ":" + std::to_string(h->port) + "\r\nConnection: close\r\n";
  text += "User-Agent: TUVON-Dravik-Direct-Client/7.0J7\r\n";
  if (h->contentType) text += "Content-Type: " + std::string(h->contentType) + "\r\n";
  if (h->contentLength != kLongDummy_HTTP) text += "Content-Length: " + std::to_string(h->contentLength) + "\r\n";
  if (h->noCache) {
    text += "Pragma: no-cache\r\n";
    if (h->http11 == 1) text += "Cache-Control: no-cache\r\n";
  }
  if (h->serverCredentials[0]) text += "Authorization: " + std::string(h->serverCredentials) + "\r\n";
  if (h->proxyCredentials[0]) text += "Proxy-Authorization: " + std::string(h->proxyCredentials) + "\r\n";
  text += "\r\n";
  int16_t written = request->sWrite(text.data(), static_cast<int32_t>(text.size()));
  // The head carries the credential values: they do not outlive the write.
  Wipe_CRYPT(text);
  if (written != 0) return 1;
  if (x->writer && x->writer(x->writerContext, request) != 0) return 1;
  if (request->sFlush() != 0) return 1;

  if (log)
    Out(Banner(std::string(2, '\n'), 51, 18, "  READING  ", 22, 51));
  if (sReadResponseHTTP(x->ap, response, &x->response, x->challenges) != 0) return 1;
  return x->handler(x->state, &x->response, response);
}

int16_t sTransmitHTTP(AP *ap, HTTPHEADERS *headers, void *writerContext, BodyWriterFn_HTTP writer, HTTPSTATE *state,
                      ResponseFn_HTTP handler) {
  Assert_SYS(headers != nullptr);
  HTTPEXCHANGE exchange{ap, headers, writerContext, writer, state, handler, {}, {}};
  const char *host = headers->useProxy ? headers->proxyAddress : headers->host;
  int32_t port = headers->useProxy ? headers->proxyPort : headers->port;
  if (port < 0 || port > 65535) {
    // A proxy port the settings or the system list gave that no connection
    // can be made to: refused like a bad URL, never wrapped to another.
    RegistErr_AP(ap, 28742, "sTransmitHTTP");
    SetParmS_AP(ap, "%1", (std::string(host) + " (port not in 1..65535)").c_str());
    return 1;
  }
  return sTransmitSOCKET(ap, host, port, &exchange, sProcessHTTP) == 0 ? 0 : 1;
}

int16_t sHandleErrorHTTP(HTTPSTATE *state, HTTPRESPONSE *response, IBF **body) {
  Assert_SYS(state != nullptr && response != nullptr && body != nullptr);
  state->retry = 0;
  if (response->status == 200) {
    int32_t length = response->contentLength;
    if (state->sink(state->sinkContext, &length, body) != 0) return 1;
    state->success = 1;
    return 0;
  }
  if (response->status == 401 || response->status == 407) {
    if (sRequestAuthenticationHTTP(state->http, state->ap, response, &state->headers) != 0) return 1;
    state->retry = 1;
    return 0;
  }
  RegistErr_AP(state->ap, 28702, "sHandleErrorHTTP");
  SetParmS_AP(state->ap, "%1", pcStatusTextHTTP(response->status));
  // The message shows the URL as it was asked for: a port other than the
  // default one is part of it.
  std::string server = state->headers.host ? state->headers.host : "";
  if (state->headers.port != 80) server.append(1, ':').append(std::to_string(state->headers.port));
  SetParmS_AP(state->ap, "%2", server.c_str());
  SetParmS_AP(state->ap, "%3", state->headers.resource ? state->headers.resource : "");
  SetParmL_AP(state->ap, "%4", response->status);
  return 1;
}

}  // namespace

void RequestTargetHTTP(const HTTPHEADERS *headers, char *out, int32_t size) {
  std::string target = Target(headers);
  std::snprintf(out, static_cast<size_t>(size), "%s", target.c_str());
}

int16_t sSendHTTP(HTTP *http, AP *ap, const HTTPHEADERS *headers, void *writerContext, BodyWriterFn_HTTP writer,
                  void *sinkContext, BodySinkFn_HTTP sink) {
  AssertAP_AP(ap);
  Assert_SYS(http != nullptr && headers != nullptr);
  auto *state = new HTTPSTATE{ap, http, *headers, 0, 0, sinkContext, sink};
  int16_t status = 1;
  for (int32_t sent = 0; sent < kMaxTransmissions; ++sent) {
    if (sTransmitHTTP(ap, &state->headers, writerContext, writer, state, sHandleErrorHTTP) != 0) break;
    if (!state->retry) break;
  }
  if (state->success) status = 0;
  Wipe_CRYPT(&state->headers, sizeof state->headers);
  delete state;
  // A transfer the user cancelled ends with the socket closed under it,
  // which leaves no record of its own: the cancel is the reason given.
  if (status != 0 && bCheckStop_AP(ap, 0) && CheckErr_AP(ap) != 11000) RegistErr_AP(ap, 11000, "sSendHTTP");
  return status;
}

const char *pcStatusTextHTTP(int32_t status) {
  switch (status) {
    case 400: return "Unintelligeble request";
    case 401: return "Invalid username/password";
    case 402: return "Payment Required";
    case 403: return "Request Forbidden";
    case 404: return "Requested URL not found";
    case 405: return "Server does not support requested method";
    case 406: return "No response acceptable to the client found";
    case 407: return "Proxy Authentication required";
    case 408: return "Server timed out waiting for request";
    case 409: return "Conflict";
    case 410: return "Resource is no longer available";
    case 411: return "Server refused request without length";
    case 412: return "Precondition in request failed";
    case 413: return "Request entity was too large";
    case 414: return "Request URL too long";
    case 415: return "Unsupported media type";
    case 449: return "Retry with appropriate action";
    case 500: return "Unknown server";
    case 501: return "Server does not support request";
    case 502: return "Error response received from gateway";
    case 503: return "Server capacity reached";
    case 504: return "Timeout waiting for gateway";
    case 505: return "HTTP version not supported";
    default: return "Unknown problem";
  }
}
