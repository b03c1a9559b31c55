// The loopback peer of the HTTP tests (http_peer.py, which ZOV_HTTP_PEER
// names): serves a folder on a free 127.0.0.1 port, with Basic and Digest
// authentication and a proxy mode, and logs every request head.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

// A peer process on a free loopback port; stopped with the test.
class Peer {
public:
  // How long the peer may take to name its port; a peer that dies first
  // closes the pipe and ends the wait at once.
  static constexpr int kStartMs = 8000;

  Peer(const std::string &folder, const std::string &root, bool proxy) : log_(folder + "/requests.log") {
    // The peer writes its port to a pipe once it listens: the read end here
    // blocks for it, with a time-out, instead of polling a file.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // dup2 onto the same number would keep close-on-exec, so the write end
    // is moved above the child's descriptor first.
    int high = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[1]);
    if (high < 0) {
      close(fds[0]);
      return;
    }
    fds[1] = high;
    // The child gets the write end as descriptor 3.
    constexpr int kChildFd = 3;
    std::vector<std::string> args = {"/usr/bin/python3", ZOV_HTTP_PEER, "--root", root, "--port-fd",
                                     std::to_string(kChildFd), "--log", log_};
    if (proxy) args.push_back("--proxy");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kChildFd);  // dup2 clears close-on-exec
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid_ > 0) port_ = ReadPort(fds[0]);
    close(fds[0]);
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }
  // Every request head received, oldest first.
  std::vector<std::string> Heads() const {
    std::ifstream in(log_, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    size_t at = 0, end;
    while ((end = all.find("=====\n", at)) != std::string::npos) {
      out.push_back(all.substr(at, end - at));
      at = end + 6;
    }
    return out;
  }

private:
  // The decimal port up to its newline; 0 when the pipe closes first or the
  // time runs out.
  static int ReadPort(int fd) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (text.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return 0;
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return 0;
      char buffer[32];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      text.append(buffer, static_cast<size_t>(n));
    }
    int port = std::atoi(text.c_str());
    return port > 0 && port <= 65535 ? port : 0;
  }

  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

