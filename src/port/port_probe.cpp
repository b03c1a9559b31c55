#include "port/port_probe.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>

namespace port {

size_t CopyReadable(void *target, const void *source, size_t size) {
  if (!target || !source || size == 0) return 0;
  const pid_t self = getpid();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t done = 0;
  // One page at a time: the kernel reads what it can and reports a fault
  // instead of raising it, so a readable prefix is never lost.
  while (done < size) {
    uintptr_t from = reinterpret_cast<uintptr_t>(source) + done;
    size_t chunk = page - from % page;
    if (chunk > size - done) chunk = size - done;
    iovec local{static_cast<char *>(target) + done, chunk};
    iovec remote{reinterpret_cast<void *>(from), chunk};
    ssize_t n = process_vm_readv(self, &local, 1, &remote, 1, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < chunk) break;
  }
  return done;
}

}  // namespace port
