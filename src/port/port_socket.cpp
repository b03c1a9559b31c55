#include "port/port_socket.h"

#include <sys/socket.h>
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
    n = ::recv(socket->fd, buffer, size > 0 ? static_cast<size_t>(size) : 0, 0);
  } while (n < 0 && errno == EINTR && !socket->aborted.load(std::memory_order_acquire));
  // The abort shuts the socket down, which ends a blocked receive as if the
  // peer had closed: the flag tells the two apart.
  if (socket->aborted.load(std::memory_order_acquire)) return SocketResult::Aborted;
  if (n < 0) return SocketResult::Failed;
  *received = static_cast<int32_t>(n);
  return SocketResult::Ok;
}

SocketResult SendSocket(Socket *socket, const void *buffer, int32_t size, int32_t *sent) {
  *sent = 0;
  const char *bytes = static_cast<const char *>(buffer);
  while (*sent < size) {
    if (socket->aborted.load(std::memory_order_acquire)) return SocketResult::Aborted;
    ssize_t n = ::send(socket->fd, bytes + *sent, static_cast<size_t>(size - *sent), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return socket->aborted.load(std::memory_order_acquire) ? SocketResult::Aborted : SocketResult::Failed;
    }
    *sent += static_cast<int32_t>(n);
  }
  return SocketResult::Ok;
}

void AbortSocket(Socket *socket) {
  socket->aborted.store(true, std::memory_order_release);
  ::shutdown(socket->fd, SHUT_RDWR);
}

bool IsSocketAborted(const Socket *socket) { return socket->aborted.load(std::memory_order_acquire); }

void CloseSocket(Socket *socket) {
  if (!socket) return;
  ::close(socket->fd);
  delete socket;
}

}  // namespace port
