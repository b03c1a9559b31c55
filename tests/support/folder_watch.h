// Waiting for what another thread or process writes into a folder: each
// change the kernel reports there (a file closed after writing, written to,
// made or moved in) is handed to the caller, with no polling.  Used where a
// test waits for a file that a writer it does not control makes or fills.
#pragma once
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// Calls done("", false) once the folder is watched and then, with the
// file's name and whether the change was its close after writing, after
// every change in the folder, until it answers true: true then.
// False when the folder cannot be watched, or when `guard` passes first:
// the bound only guards against a writer that never writes.  A signal that
// interrupts the wait (the platform parks threads with one) is waited out.
inline bool WaitForFolderChange(const std::string &folder, const std::function<bool(const std::string &name, bool closed)> &done,
                                std::chrono::seconds guard = std::chrono::seconds(60)) {
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0) return false;
  if (inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
    close(watch);
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + guard;
  bool finished = done(std::string(), false);
  while (!finished) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd ready{watch, POLLIN, 0};
    const int got = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    alignas(inotify_event) char events[4096];
    const ssize_t n = read(watch, events, sizeof events);  // interrupted: read on the next round
    for (ssize_t at = 0; at < n && !finished;) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      finished = done(event->len ? std::string(event->name) : std::string(), (event->mask & IN_CLOSE_WRITE) != 0);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  return finished;
}

}  // namespace testsupport
