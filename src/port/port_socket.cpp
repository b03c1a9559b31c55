/*
 * Blocking stream sockets over POSIX descriptors, each wrapped in a heap record that holds the
 * descriptor and an abort flag. Receive, send and connect check the flag before and after they
 * block; AbortSocket sets the flag and shuts the descriptor down so that blocked calls wake.
 * Failures turn errno or resolver codes into Windows Sockets numbers, kept per thread for
 * LastSocketError. Wrap makes every record, and CloseSocket alone frees it and closes the
 * descriptor.
 */
#include "port/port_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace port {

struct Socket {
  int fd = -1;
  std::atomic<bool> aborted{false};
};

namespace {

// Per thread, so one thread's failure never overwrites the number another thread is about to read.
thread_local int32_t lastError = 0;

// The Windows Sockets number of an errno value.
int32_t SocketNumber(int code) {
  switch (code) {
    case EINTR: return 10004;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EAGAIN: return 10060;  // a receive time-out
    case EINPROGRESS: return 10036;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EOPNOTSUPP: return 10045;
    case ENETDOWN: return 10050;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case ENOTCONN: return 10057;
    case EPIPE: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    case ENETUNREACH: return 10051;
    case EMFILE: return 10024;
    // Codes not listed give 10000 plus the errno value, so an errno of 5 gives 10005.
    default: return 10000 + code;
  }
}

void Remember(int code) { lastError = SocketNumber(code); }

// Null when memory runs out, and the caller then still owns the descriptor and must close it.
Socket *Wrap(int fd) {
  auto *socket = new (std::nothrow) Socket;
  if (socket) socket->fd = fd;
  return socket;
}

}  // namespace

bool CreateSocketPair(Socket **first, Socket **second) {
  *first = *second = nullptr;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  Socket *a = Wrap(fds[0]);
  Socket *b = Wrap(fds[1]);
  // On any allocation failure both descriptors and both records go, so the caller never gets half
  // a pair; deleting the null one does nothing.
  if (!a || !b) {
    ::close(fds[0]);
    ::close(fds[1]);
    delete a;
    delete b;
    return false;
  }
  *first = a;
  *second = b;
  return true;
}

SocketResult ReceiveSocket(Socket *socket, void *buffer, int32_t size, int32_t *received) {
  *received = 0;
  if (socket->aborted.load(std::memory_order_acquire)) return SocketResult::Aborted;
  ssize_t n;
  do {
    // A size of zero or less reads zero bytes, which ends as Ok with nothing received, the same
    // answer a closed peer gives.
    n = ::recv(socket->fd, buffer, size > 0 ? static_cast<size_t>(size) : 0, 0);
  } while (n < 0 && errno == EINTR && !socket->aborted.load(std::memory_order_acquire));
  // The abort shuts the socket down, which ends a blocked receive as if the
  // peer had closed: the flag tells the two apart.
  if (socket->aborted.load(std::memory_order_acquire)) return SocketResult::Aborted;
  if (n < 0) {
    Remember(errno);
    return SocketResult::Failed;
  }
  *received = static_cast<int32_t>(n);
  return SocketResult::Ok;
}

SocketResult SendSocket(Socket *socket, const void *buffer, int32_t size, int32_t *sent) {
  *sent = 0;
  const char *bytes = static_cast<const char *>(buffer);
  while (*sent < size) {
    if (socket->aborted.load(std::memory_order_acquire)) return SocketResult::Aborted;
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error rather than a signal that
    // would end the process.
    ssize_t n = ::send(socket->fd, bytes + *sent, static_cast<size_t>(size - *sent), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      Remember(errno);
      // An abort during the send makes the call fail, so the flag decides which answer the caller
      // gets; the error number is kept either way.
      return socket->aborted.load(std::memory_order_acquire) ? SocketResult::Aborted : SocketResult::Failed;
    }
    *sent += static_cast<int32_t>(n);
  }
  return SocketResult::Ok;
}

void AbortSocket(Socket *socket) {
  // The descriptor is read before the flag is published: the owner that
  // sees the flag may free the record at once.
  int fd = socket->fd;
  socket->aborted.store(true, std::memory_order_release);
  ::shutdown(fd, SHUT_RDWR);
}

bool IsSocketAborted(const Socket *socket) { return socket->aborted.load(std::memory_order_acquire); }

void CloseSocket(Socket *socket) {
  if (!socket) return;
  ::close(socket->fd);
  delete socket;
}

int32_t LastSocketError() { return lastError; }

bool ResolveHostIPv4(const char *host, uint32_t *address) {
  *address = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  int code = ::getaddrinfo(host, nullptr, &hints, &found);
  if (code != 0 || !found) {
    // Only EAI_AGAIN gets its own number, and a system error keeps errno's mapping; every other
    // resolver failure reports host not found.
    lastError = code == EAI_AGAIN ? 11002 : code == EAI_SYSTEM ? SocketNumber(errno) : 11001;
    if (found) ::freeaddrinfo(found);
    return false;
  }
  *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

Socket *OpenTcpSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    Remember(errno);
    return nullptr;
  }
  Socket *socket = Wrap(fd);
  if (!socket) {
    ::close(fd);
    // Running out of memory reports 10055, the same number ENOBUFS maps to.
    lastError = 10055;
  }
  return socket;
}

SocketResult ConnectSocket(Socket *socket, uint32_t address, int32_t port, int32_t timeoutMs) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = address;
  if (port < 0 || port > 65535) {
    lastError = 10049;  // the address is not valid
    return SocketResult::Failed;
  }
  // Connect without blocking, then wait in short slices so that an abort
  // from another thread (which cannot wake a pending connect) is seen soon.
  int flags = ::fcntl(socket->fd, F_GETFL);
  ::fcntl(socket->fd, F_SETFL, flags | O_NONBLOCK);
  SocketResult result = SocketResult::Ok;
  if (::connect(socket->fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      Remember(errno);
      result = SocketResult::Failed;
    } else {
      // Counts poll slices, not clock time: with timeoutMs 120 the third slice brings waited to
      // 150 and ends the wait, and an interrupted poll still counts a full 50.
      int64_t waited = 0;
      for (;;) {
        if (socket->aborted.load(std::memory_order_acquire)) {
          lastError = kSocketErrorCancelled;
          result = SocketResult::Aborted;
          break;
        }
        pollfd one{socket->fd, POLLOUT, 0};
        int ready = ::poll(&one, 1, 50);
        if (ready < 0 && errno != EINTR) {
          Remember(errno);
          result = SocketResult::Failed;
          break;
        }
        // Writable means the attempt has finished, and SO_ERROR tells whether it succeeded.
        if (ready > 0) {
          int code = 0;
          socklen_t size = sizeof code;
          ::getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &code, &size);
          if (code != 0) {
            Remember(code);
            result = SocketResult::Failed;
          }
          break;
        }
        waited += 50;
        // A limit of 0 or below never ends the wait; only an abort or an outcome does.
        if (timeoutMs > 0 && waited >= timeoutMs) {
          lastError = 10060;
          result = SocketResult::Failed;
          break;
        }
      }
    }
  }
  ::fcntl(socket->fd, F_SETFL, flags);
  // The original flags are back on every path, so later receives and sends block again.
  return result;
}

void SetReceiveTimeout(Socket *socket, int32_t timeoutMs) {
  timeval limit{};
  limit.tv_sec = timeoutMs / 1000;
  // For example, 1500 milliseconds gives 1 second and 500000 microseconds.
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  ::setsockopt(socket->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

int32_t SocketHandle(const Socket *socket) { return socket->fd; }

}  // namespace port
