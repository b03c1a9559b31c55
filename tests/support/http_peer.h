// The loopback peer of the HTTP tests (http_peer.py, which ZOV_HTTP_PEER
// names): serves a folder on a free 127.0.0.1 port, with Basic and Digest
// authentication and a proxy mode, and logs every request head.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

// A peer process on a free loopback port; stopped with the test.
class Peer {
public:
  Peer(const std::string &folder, const std::string &root, bool proxy) : log_(folder + "/requests.log") {
    std::string portFile = folder + "/port";
    std::vector<std::string> args = {"/usr/bin/python3", ZOV_HTTP_PEER, "--root", root, "--port-file", portFile,
                                     "--log", log_};
    if (proxy) args.push_back("--proxy");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // Waits for the peer to name its port (it writes the file at once).
    while (pid_ > 0 && port_ == 0) {
      std::ifstream in(portFile);
      if (in >> port_) break;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(20000);
    }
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
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

