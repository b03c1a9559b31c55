// A private CUPS scheduler for the printer set-up's tests: its own
// configuration, spool and socket in a temporary folder, CUPS_SERVER
// pointing at it (and HOME at the folder, so that no user's options pick a
// default), queues made with lpadmin against it, stopped at the end.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <cups/cups.h>

#include "../../port/tool_runner.h"

class CupsServer {
public:
  // Starts the scheduler; false with the reason when it cannot run here.
  bool Start(std::string *why) {
    if (!tooltest::HaveProgram("cupsd") && access("/usr/sbin/cupsd", X_OK) != 0) {
      *why = "cupsd is not installed (scripts/deps.sh installs cups)";
      return false;
    }
    // A short path: a socket's path has room for 107 bytes.
    char name[] = "/tmp/zovcups.XXXXXX";
    if (!mkdtemp(name)) {
      *why = "cannot make a temporary folder";
      return false;
    }
    folder_ = name;
    for (const char *sub : {"spool", "cache", "state", "log", "tmp"}) std::filesystem::create_directory(folder_ / sub);
    socket_ = (folder_ / "sock").string();
    tooltest::WriteText(folder_ / "cupsd.conf", "Listen " + socket_ +
                                                    "\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                                    "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                                    "  Allow all\n</Location>\n<Location /admin>\n"
                                                    "  Order allow,deny\n  Allow all\n</Location>\n");
    const std::string f = folder_.string();
    tooltest::WriteText(folder_ / "cups-files.conf",
                        "ServerRoot " + f + "\nRequestRoot " + f + "/spool\nCacheDir " + f + "/cache\nStateDir " + f +
                            "/state\nTempDir " + f + "/tmp\nAccessLog " + f + "/log/access_log\nErrorLog stderr" +
                            "\nPageLog " + f + "/log/page_log\nServerBin /usr/lib/cups\n"
                            "DataDir /usr/share/cups\nFileDevice Yes\nSandboxing Relaxed\n");
    // The scheduler's log comes through a pipe: it says when it listens on
    // the socket, which is when the tests may talk to it.
    int log[2];
    if (pipe(log) != 0) {
      *why = "cannot make a pipe";
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(log[1], 2);
      close(log[0]);
      close(log[1]);
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (f + "/cupsd.conf").c_str(), "-s", (f + "/cups-files.conf").c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    close(log[1]);
    if (pid_ < 0) {
      close(log[0]);
      *why = "cannot start cupsd";
      return false;
    }
    std::string said;
    if (!WaitUntilListening(log[0], &said)) {
      close(log[0]);
      *why = "cupsd does not run here: " + said;
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return false;
    }
    // The rest of the log is kept in the folder until the scheduler ends.
    drain_ = std::thread([fd = log[0], path = folder_ / "log" / "error_log"] {
      FILE *out = std::fopen(path.c_str(), "w");
      char buffer[4096];
      for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        if (out) std::fwrite(buffer, 1, static_cast<size_t>(got), out);
      if (out) std::fclose(out);
      close(fd);
    });
    kept_[0] = Env("CUPS_SERVER");
    kept_[1] = Env("HOME");
    kept_[2] = Env("LPDEST");
    kept_[3] = Env("PRINTER");
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    setenv("HOME", f.c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    cupsSetServer(nullptr);  // drops a connection to another server
    return true;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      if (drain_.joinable()) drain_.join();
      Restore("CUPS_SERVER", kept_[0]);
      Restore("HOME", kept_[1]);
      Restore("LPDEST", kept_[2]);
      Restore("PRINTER", kept_[3]);
      cupsSetServer(nullptr);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    folder_.clear();
  }
  // Runs an administration command (lpadmin, cupsreject, ...) against the
  // scheduler; its exit status.
  int Admin(const std::string &command) const { return tooltest::RunCommand(folder_, command); }
  // Points CUPS at a socket where no scheduler listens (no destinations,
  // no default) until Reconnect.
  void Disconnect() const {
    setenv("CUPS_SERVER", (folder_ / "none").c_str(), 1);
    cupsSetServer(nullptr);
  }
  void Reconnect() const {
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(nullptr);
  }
  const std::filesystem::path &Folder() const { return folder_; }

private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  static Saved Env(const char *name) {
    const char *v = std::getenv(name);
    return v ? Saved{true, v} : Saved{};
  }
  static void Restore(const char *name, const Saved &saved) {
    if (saved.set)
      setenv(name, saved.value.c_str(), 1);
    else
      unsetenv(name);
  }
  // Reads the scheduler's log until it says it listens on the socket (true)
  // or ends (false, with what it said). A scheduler that says nothing for a
  // minute is taken as not running.
  bool WaitUntilListening(int fd, std::string *said) const {
    const std::string ready = "Listening to " + socket_;
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, 60000) <= 0) break;
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
      if (text.find(ready) != std::string::npos) return true;
    }
    *said = text;
    return false;
  }

  std::filesystem::path folder_;
  std::string socket_;
  pid_t pid_ = -1;
  std::thread drain_;
  Saved kept_[4];
};
