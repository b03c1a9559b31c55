// Portability layer: blocking stream sockets that another thread can break.
//
// A progress display cancels a blocking exchange from its own thread: the
// abort wakes every call blocked on the socket at once and makes each of
// them, and every later call, end as Aborted.  The descriptor itself stays
// open until its owner closes it, so that a call racing with the abort never
// lands on a descriptor number that the process has meanwhile reused.
#pragma once
#include <cstdint>

namespace port {

struct Socket;

enum class SocketResult {
  Ok,       // bytes moved (a receive of 0 bytes means the peer closed)
  Failed,   // the operating system refused the call
  Aborted,  // AbortSocket was called on the socket
};

// The Windows Sockets number of a blocking call that was cancelled.
constexpr int32_t kSocketErrorCancelled = 10004;

// A connected pair of local stream sockets; false when none can be made.
bool CreateSocketPair(Socket **first, Socket **second);
// Receives at most size bytes, blocking until some arrive, the peer closes
// or the socket is aborted.
SocketResult ReceiveSocket(Socket *socket, void *buffer, int32_t size, int32_t *received);
// Sends all size bytes, blocking while the peer does not take them.
SocketResult SendSocket(Socket *socket, const void *buffer, int32_t size, int32_t *sent);
// Safe from any thread while another one is blocked on the socket.
void AbortSocket(Socket *socket);
bool IsSocketAborted(const Socket *socket);
// Closes the descriptor and frees the socket; only the owner calls this,
// when no other thread uses the socket any more.
void CloseSocket(Socket *socket);

// ---------------------------------------------------------------- TCP client
// Error numbers of the calls below use the Windows Sockets numbering
// (10004 cancelled, 10054 reset, 10060 timed out, 10061 refused, 11001 host
// not found ...), so that every platform reports the same numbers.
// The error number of the calling thread's last failed socket call.
int32_t LastSocketError();
// The first IPv4 address of a host name or dotted address (network order);
// false with the error number kept for LastSocketError.
bool ResolveHostIPv4(const char *host, uint32_t *address);
// A new TCP stream socket, not yet connected; null on failure.
Socket *OpenTcpSocket();
// Connects to an IPv4 address and port, waiting at most timeoutMs
// milliseconds (0: no limit).  An abort from another thread ends the wait.
SocketResult ConnectSocket(Socket *socket, uint32_t address, int32_t port, int32_t timeoutMs);
// Limits how long one receive waits for data (0: no limit); a receive that
// waited longer fails with 10060.
void SetReceiveTimeout(Socket *socket, int32_t timeoutMs);
// The operating system's number of the socket (for logs).
int32_t SocketHandle(const Socket *socket);

}  // namespace port
