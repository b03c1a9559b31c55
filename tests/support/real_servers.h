// Real web servers and proxies on 127.0.0.1 for the HTTP tests: an apache2
// with Basic and Digest areas and a CGI that answers chunked, a squid that
// answers 407 with Basic and (optionally) Digest or lets every local request
// through, and an nginx with a throttled area.  Each server gets a free
// port, writes its configuration, logs and pid file into a folder of its own
// and is stopped with its object.  As root the servers' workers run as the
// system's service user, which is given that folder.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "folder_watch.h"

extern char **environ;

namespace realserver {

// The users and their passwords the servers know.
constexpr const char *kUser = "alice";
constexpr const char *kPassword = "open sesame";
constexpr const char *kBasicRealm = "files";
constexpr const char *kDigestRealm = "vault";
constexpr const char *kProxyUser = "walker";
constexpr const char *kProxyPassword = "gate pass";
constexpr const char *kProxyRealm = "gate";

constexpr const char *kApache = "/usr/sbin/apache2";
constexpr const char *kApacheModules = "/usr/lib/apache2/modules";
constexpr const char *kSquid = "/usr/sbin/squid";
constexpr const char *kSquidHelpers = "/usr/lib/squid";
constexpr const char *kNginx = "/usr/sbin/nginx";
constexpr const char *kHtpasswd = "/usr/bin/htpasswd";

inline bool Installed(const std::string &program) { return access(program.c_str(), X_OK) == 0; }

// Why a server cannot be had here, or empty when it can.
inline std::string Missing(std::initializer_list<const char *> programs) {
  std::string out;
  for (const char *program : programs)
    if (!Installed(program)) out += std::string(out.empty() ? "" : ", ") + program;
  return out.empty() ? out : out + " not installed";
}

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Write(const std::string &path, const std::string &text, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  chmod(path.c_str(), mode);
}

// Runs a shell command; its exit status.
inline int Shell(const std::string &command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The first word of a shell command's first line of output (a digest as
// the sum tools print it), or empty.
inline std::string FirstWordOf(const std::string &command) {
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char line[256] = "";
  if (!std::fgets(line, sizeof line, pipe)) line[0] = 0;
  pclose(pipe);
  std::string text(line);
  return text.substr(0, text.find(' '));
}

// The SHA-256 of a file as sha256sum prints it, or empty.
inline std::string Sha256(const std::string &file) { return FirstWordOf("sha256sum " + Quote(file) + " 2>/dev/null"); }

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int FreePort() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof any;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr *>(&any), sizeof any) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr *>(&any), &size) == 0)
    port = ntohs(any.sin_port);
  close(probe);
  return port;
}

inline bool Accepting(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
  close(s);
  return ok;
}

// As root: the service user a server's workers switch to (the first of the
// names that exists), else empty.
inline std::string ServiceUser(std::initializer_list<const char *> names) {
  if (geteuid() != 0) return "";
  for (const char *name : names)
    if (getpwnam(name)) return name;
  return "nobody";
}

// The MD5 of a text, by md5sum (an htdigest line without a terminal).
inline std::string Md5Hex(const std::string &text) { return FirstWordOf("printf '%s' " + Quote(text) + " | md5sum"); }

// The folder that holds the servers' folders and the files they serve.
// Servers that run as the current user use one inside the test's folder;
// as root their workers run as a service user, which cannot enter the
// test's private folders, so a fresh folder under /tmp is made instead.
// Either is removed with the object.
class ServerRoot {
public:
  explicit ServerRoot(const std::string &testFolder) {
    std::string pattern = geteuid() == 0 ? std::string("/tmp/zovhttp-XXXXXX") : testFolder + "/servers-XXXXXX";
    if (mkdtemp(pattern.data())) folder_ = pattern;
    chmod(folder_.c_str(), 0755);
  }
  ~ServerRoot() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  ServerRoot(const ServerRoot &) = delete;
  ServerRoot &operator=(const ServerRoot &) = delete;
  bool ok() const { return !folder_.empty(); }
  // A path inside; a folder asked for with a trailing "/" is made, open to
  // the service users.
  std::string Path(const std::string &relative) const {
    std::string path = folder_ + "/" + relative;
    if (!relative.empty() && relative.back() == '/') {
      std::filesystem::create_directories(path);
      chmod(path.c_str(), 0755);
      path.pop_back();
    }
    return path;
  }

private:
  std::string folder_;
};

// One server process in the foreground of its own, its output in a file.
class Server {
public:
  Server() = default;
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;
  virtual ~Server() { Stop(); }

  int port() const { return port_; }
  bool running() const { return pid_ > 0; }
  // What went wrong starting it (its output and logs), when it did.
  const std::string &error() const { return error_; }
  std::string Url(const std::string &path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  const std::string &folder() const { return folder_; }
  // The server's own log of errors.
  std::string ErrorLog() const { return Logs(); }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waits up to ten seconds for an orderly end, then ends it.
    for (int i = 0; i < 1000; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid_, SIGKILL);  // the server and whatever it started
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

protected:
  // Writes the configuration for port_ (Configure) and starts the program
  // until it accepts on its port; a port taken meanwhile is replaced.
  bool Launch(const std::string &folder) {
    folder_ = folder;
    std::filesystem::create_directories(folder_);
    chmod(folder_.c_str(), 0755);
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = FreePort();
      std::vector<std::string> args = Configure();
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::string output = folder_ + "/output.log";
      // A process group of its own: a server that signals its group on the
      // way down (apache2 does) reaches only its own workers.  A test that
      // dies takes its server along.
      pid_t parent = getpid();
      pid_ = fork();
      if (pid_ == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execve(argv[0], argv.data(), environ);
        _exit(127);
      }
      if (pid_ < 0) {
        pid_ = -1;
        error_ = std::string("cannot start ") + argv[0];
        return false;
      }
      setpgid(pid_, pid_);
      for (int i = 0; i < 1500; ++i) {
        if (Accepting(port_)) return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      Stop();
      error_ = args[0] + " did not start:\n" + ReadAll(output) + Logs();
    }
    return false;
  }
  virtual std::vector<std::string> Configure() = 0;
  virtual std::string Logs() const { return ""; }

  std::string folder_;
  int port_ = 0;

private:
  pid_t pid_ = -1;
  std::string error_;
};

// apache2 serving `docs` at /files/, /basic/ (Basic, realm "files") and
// /digest/ (Digest, realm "vault"), and /chunked/NAME, a CGI that sends the
// file NAME of `docs` with no length, which the server sends chunked.
class Apache : public Server {
public:
  Apache(const std::string &folder, const std::string &docs) : docs_(docs) {
    std::filesystem::create_directories(folder + "/cgi");
    Write(folder + "/cgi/send",
          "#!/bin/sh\n"
          "name=\"${PATH_INFO#/}\"\n"
          "case \"$name\" in ''|*/*|.*) printf 'Status: 404\\r\\n\\r\\n'; exit 0;; esac\n"
          "printf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
          "exec cat " + Quote(docs) + "/\"$name\"\n",
          0755);
    chmod((folder + "/cgi").c_str(), 0755);
    Shell(std::string(kHtpasswd) + " -b -c " + Quote(folder + "/htpasswd") + " " + kUser + " " + Quote(kPassword) +
          " >/dev/null 2>&1");
    Write(folder + "/htdigest", std::string(kUser) + ":" + kDigestRealm + ":" +
                                    Md5Hex(std::string(kUser) + ":" + kDigestRealm + ":" + kPassword) + "\n");
    Launch(folder);
  }

protected:
  std::vector<std::string> Configure() override {
    std::string f = folder_, m = kApacheModules;
    std::string conf = "ServerRoot " + f + "\nListen 127.0.0.1:" + std::to_string(port_) +
                       "\nServerName 127.0.0.1\nPidFile " + f + "/httpd.pid\nDefaultRuntimeDir " + f +
                       "\nMutex file:" + f + " default\nErrorLog " + f + "/error.log\nLogLevel warn\n";
    std::string user = ServiceUser({"www-data", "nobody"});
    if (!user.empty()) conf += "User " + user + "\nGroup " + GroupOf(user) + "\n";
    for (const char *module : {"mpm_prefork", "authz_core", "authn_core", "authn_file", "authz_user", "auth_basic",
                               "auth_digest", "alias", "cgi"})
      conf += std::string("LoadModule ") + module + "_module " + m + "/mod_" + module + ".so\n";
    conf += "StartServers 2\nTimeout 30\nDocumentRoot " + docs_ +
            "\n<Directory />\n  AllowOverride None\n  Require all granted\n</Directory>\n";
    conf += "Alias /files/ " + docs_ + "/\nAlias /basic/ " + docs_ + "/\nAlias /digest/ " + docs_ + "/\n";
    conf += "ScriptAlias /chunked/ " + f + "/cgi/send/\n";
    conf += "<Location /basic/>\n  AuthType Basic\n  AuthName \"" + std::string(kBasicRealm) +
            "\"\n  AuthUserFile " + f +
            "/htpasswd\n  Require valid-user\n</Location>\n";
    conf += "<Location /digest/>\n  AuthType Digest\n  AuthName \"" + std::string(kDigestRealm) +
            "\"\n  AuthDigestProvider file\n  AuthUserFile " + f + "/htdigest\n  Require valid-user\n</Location>\n";
    Write(f + "/httpd.conf", conf);
    return {kApache, "-f", f + "/httpd.conf", "-DFOREGROUND"};
  }
  std::string Logs() const override { return ReadAll(folder_ + "/error.log"); }

private:
  static std::string GroupOf(const std::string &user) {
    struct passwd *entry = getpwnam(user.c_str());
    struct group *group = entry ? getgrgid(entry->pw_gid) : nullptr;
    return group ? group->gr_name : "nogroup";
  }
  std::string docs_;
};

// How a squid lets requests through.
enum class SquidAccess {
  Open,    // every request from 127.0.0.1, without credentials
  Basic,   // authenticated users only: Basic (basic_ncsa_auth)
  Digest,  // authenticated users only: Digest (digest_file_auth) offered first, then Basic
};

// squid on 127.0.0.1, realm "gate" when it asks for credentials.  Nothing
// is cached; its access log names every request with its URL and, when it
// asked for credentials, its user.
class Squid : public Server {
public:
  Squid(const std::string &folder, SquidAccess access) : access_(access) {
    std::filesystem::create_directories(folder);
    if (access_ != SquidAccess::Open) {
      Shell(std::string(kHtpasswd) + " -b -c " + Quote(folder + "/passwd") + " " + kProxyUser + " " +
            Quote(kProxyPassword) + " >/dev/null 2>&1");
      chmod((folder + "/passwd").c_str(), 0644);
      Write(folder + "/digest", std::string(kProxyUser) + ":" + kProxyPassword + "\n");
    }
    user_ = ServiceUser({"proxy", "nobody"});
    // Its logs are written as the service user, in its own folder.
    if (!user_.empty()) Shell("chown " + Quote(user_) + " " + Quote(folder));
    Launch(folder);
  }
  // One that asks for credentials: Digest first when digest, else Basic.
  Squid(const std::string &folder, bool digest) : Squid(folder, digest ? SquidAccess::Digest : SquidAccess::Basic) {}
  std::string AccessLog() const { return ReadAll(folder_ + "/access.log"); }
  // Waits until the access log names text: squid writes a request's line
  // when it is done with it, which may be after the client has the whole
  // response.  False when it never does.
  bool WaitForAccessLog(const std::string &text) const {
    return testsupport::WaitForFolderChange(
        folder_, [&](const std::string &, bool) { return AccessLog().find(text) != std::string::npos; });
  }

protected:
  std::vector<std::string> Configure() override {
    std::string f = folder_, h = kSquidHelpers;
    std::string conf = "http_port 127.0.0.1:" + std::to_string(port_) + "\npid_filename " + f +
                       "/squid.pid\ncache_log " + f + "/cache.log\naccess_log stdio:" + f +
                       "/access.log\ncache_store_log none\nnetdb_filename none\ncoredump_dir " + f +
                       "\ncache deny all\ncache_mem 8 MB\nshutdown_lifetime 0 seconds\n"
                       "dns_nameservers 127.0.0.1\npinger_enable off\nvia off\n";
    if (!user_.empty()) conf += "cache_effective_user " + user_ + "\n";
    if (access_ == SquidAccess::Open) {
      conf += "http_access allow localhost\nhttp_access deny all\n";
    } else {
      if (access_ == SquidAccess::Digest)
        conf += "auth_param digest program " + h + "/digest_file_auth " + f +
                "/digest\nauth_param digest children 2 startup=1\nauth_param digest realm " + kProxyRealm + "\n";
      conf += "auth_param basic program " + h + "/basic_ncsa_auth " + f +
              "/passwd\nauth_param basic children 2 startup=1\nauth_param basic realm " + kProxyRealm + "\n";
      conf += "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
    }
    Write(f + "/squid.conf", conf);
    return {kSquid, "-N", "-f", f + "/squid.conf"};
  }
  std::string Logs() const override { return ReadAll(folder_ + "/cache.log"); }

private:
  SquidAccess access_;
  std::string user_;
};

// nginx serving `docs` at /files/ and, at `rate` bytes a second, at /slow/.
class Nginx : public Server {
public:
  Nginx(const std::string &folder, const std::string &docs, int rate = 16384) : docs_(docs), rate_(rate) {
    Launch(folder);
  }

protected:
  std::vector<std::string> Configure() override {
    std::string f = folder_;
    std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + f + "/nginx.pid;\nerror_log " +
                       f + "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n";
    for (const char *temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf += std::string("  ") + temp + "_temp_path " + f + "/" + temp + ";\n";
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    location /files/ { alias " + docs_ +
            "/; }\n    location /slow/ { alias " + docs_ + "/; limit_rate " + std::to_string(rate_) + "; }\n  }\n}\n";
    Write(f + "/nginx.conf", conf);
    return {kNginx, "-p", f, "-e", f + "/error.log", "-c", f + "/nginx.conf"};
  }
  std::string Logs() const override { return ReadAll(folder_ + "/error.log"); }

private:
  std::string docs_;
  int rate_;
};

}  // namespace realserver
