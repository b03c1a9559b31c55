// A private CUPS scheduler for the printer set-up's tests: its own
// configuration, spool and socket in a temporary folder, CUPS_SERVER
// pointing at it (and HOME at the folder, so that no user's options pick a
// default), queues made with lpadmin against it, stopped at the end.
#pragma once
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
                                                    "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                                    "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                                    "  Allow all\n</Location>\n<Location /admin>\n"
                                                    "  Order allow,deny\n  Allow all\n</Location>\n");
    const std::string f = folder_.string();
    tooltest::WriteText(folder_ / "cups-files.conf",
                        "ServerRoot " + f + "\nRequestRoot " + f + "/spool\nCacheDir " + f + "/cache\nStateDir " + f +
                            "/state\nTempDir " + f + "/tmp\nAccessLog " + f + "/log/access_log\nErrorLog " + f +
                            "/log/error_log\nPageLog " + f + "/log/page_log\nServerBin /usr/lib/cups\n"
                            "DataDir /usr/share/cups\nFileDevice Yes\nSandboxing Relaxed\n");
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (f + "/cupsd.conf").c_str(), "-s", (f + "/cups-files.conf").c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) {
      *why = "cannot start cupsd";
      return false;
    }
    // Ready once its socket takes a connection (or given up when it ends).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!Accepts()) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        *why = "cupsd does not run here: " + tooltest::ReadText(folder_ / "log" / "error_log");
        return false;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        *why = "cupsd did not open its socket";
        Stop();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
  bool Accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }

  std::filesystem::path folder_;
  std::string socket_;
  pid_t pid_ = -1;
  Saved kept_[4];
};
