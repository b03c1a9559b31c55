// The proxy decision: proxy lists, bypass lists, the application's own
// settings and the system's configuration as libproxy reads it from the
// environment, with a proxy auto-config script served by the loopback peer
// and a real squid on 127.0.0.1 (real_servers.h).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "http/http.h"
#include "http_client_fixture.h"
#include "http_peer.h"
#include "isolated_fixture.h"
#include "real_servers.h"
#include "sys/sys.h"

namespace {

using namespace httptest;

// ---------------------------------------------------------------- proxy lists
TEST(HttpProxyTest, ProxyListEntries) {
  struct {
    const char *list, *address;
    int port;
  } rows[] = {
      {"proxy1:8080", "proxy1", 8080},
      {"ftp=f:21;http=h:3128", "h", 3128},
      {"http=h", "h", 80},
      {"https=s:443", "", 80},
      {"http://user:pw@p.example:3128/", "p.example", 3128},
      {"HTTP=h:81", "h", 81},
      {"https=s:443 ftp=f:21", "", 80},
      {"h:", "h", 0},
      // Ports that would wrap or are no number are refused (-1), never read
      // as another port.
      {"h:65535", "h", 65535},
      {"h:65536", "h", -1},
      {"h:65616", "h", -1},
      {"h:99999999999999999999", "h", -1},
      {"h:0", "h", -1},
      {"h:80x", "h", -1},
      {"h:-1", "h", -1},
      // libproxy's answers: URLs, first choice first.
      {"http://a.example:1;http://b.example:2", "a.example", 1},
      {"socks://s:1080;http://h:8080", "h", 8080},
      {"socks5://s:1080", "", 80},
      {"", "", 80},
  };
  for (auto &row : rows) {
    char address[256];
    int32_t port = -1;
    ParseProxyInfo(row.list, address, sizeof address, &port);
    EXPECT_STREQ(address, row.address) << row.list;
    EXPECT_EQ(port, row.port) << row.list;
  }
  char small[4];
  int32_t port = 0;
  ParseProxyInfo("gateway:3128", small, sizeof small, &port);
  EXPECT_STREQ(small, "gat");
  EXPECT_EQ(port, 3128);
}

// ---------------------------------------------------------------- bypass lists and decisions
class HttpProxy : public HttpClientTest {
protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    StartClient("Http Proxy");
    if (HasFatalFailure()) return;
    // The system configuration the test gives, and nothing of the caller's.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) SetEnv(name, nullptr);
    std::filesystem::create_directories(Path("files"));
    std::filesystem::create_directories(Path("peer"));
  }
  void TearDown() override {
    StopClient();
    HttpClientTest::TearDown();
  }

  // The decision for a host with the given settings.
  HTTPHEADERS Decide(const char *host) {
    HTTPHEADERS h{};
    h.host = host;
    DecideProxy_HTTP(ap_, &h);
    return h;
  }
  // The loopback peer, serving the files folder.
  Peer &StartPeer() {
    peer_ = std::make_unique<Peer>(Path("peer"), Path("files"), false);
    EXPECT_GT(peer_->port(), 0);
    return *peer_;
  }
  // The URL of the peer's file NAME.
  std::string ScriptUrl(const std::string &name) {
    return "http://127.0.0.1:" + std::to_string(peer_->port()) + "/plain/" + name;
  }
  // The peer serves the script as proxy.pac and the environment names it.
  Peer &ServeScript(const std::string &script) {
    WriteFile(Path("files/proxy.pac"), script);
    Peer &peer = StartPeer();
    SetEnv("http_proxy", ("pac+" + ScriptUrl("proxy.pac")).c_str());
    return peer;
  }

  std::unique_ptr<Peer> peer_;
};

int domainQuestions = 0;
bool CorpDomain(std::string *domain) {
  ++domainQuestions;
  *domain = "corp.example";
  return true;
}
bool NoDomain(std::string *domain) {
  ++domainQuestions;
  domain->clear();
  return false;
}
bool EmptyDomain(std::string *domain) {
  ++domainQuestions;
  domain->clear();
  return true;
}

TEST_F(HttpProxy, BypassRules) {
  std::string many;
  for (int i = 0; i < 32; ++i) many += "h" + std::to_string(i) + ";";
  struct {
    const char *host;
    std::string bypass;
    DnsDomainFn_HTTP domain;
    bool direct;
    int questions;  // how often the domain was asked for
  } rows[] = {
      {"intranet", "<local>", CorpDomain, true, 0},
      {"INTRANET", "<LOCAL>", CorpDomain, true, 0},
      {"web.corp.example", "<local>", CorpDomain, true, 1},
      {"web.CORP.Example", "<Local>", CorpDomain, true, 1},
      {"a.web.corp.example", "<local>", CorpDomain, false, 1},  // the text after the first "." only
      {"web.other.example", "<local>", CorpDomain, false, 1},
      {"web.corp.example", "<local>;<local>", CorpDomain, true, 1},
      {"web.other.example", "<local> <local>", CorpDomain, false, 1},  // asked once
      {"web.corp.example", "<local>", NoDomain, false, 1},
      {"web.", "<local>", EmptyDomain, false, 1},  // no domain is no match
      {"web.corp.example", "<local>", nullptr, false, 0},
      {"intranet", "intranet:80", CorpDomain, true, 0},  // an entry's port is ignored
      {"intranet", "other;Intranet:8080", CorpDomain, true, 0},
      {"b", "a b", CorpDomain, true, 0},
      {"b", "  a ;; b  ", CorpDomain, true, 0},
      {"a.example", "*.example", CorpDomain, false, 0},  // no wildcards
      {"*.example", "*.example", CorpDomain, true, 0},
      {"a", "", CorpDomain, false, 0},
      {"a", "ab;ba;.a", CorpDomain, false, 0},
      {"h31", many, CorpDomain, true, 0},
      {"h32", many + "h32", CorpDomain, false, 0},  // the 33rd entry is not read
  };
  for (auto &row : rows) {
    domainQuestions = 0;
    EXPECT_EQ(ProxyBypassed_HTTP(row.host, row.bypass.c_str(), row.domain), row.direct)
        << row.host << " | " << row.bypass;
    EXPECT_EQ(domainQuestions, row.questions) << row.host << " | " << row.bypass;
  }
}

TEST_F(HttpProxy, ManualProxyAndExclusionList) {
  struct {
    const char *useProxy, *exclusions, *address, *host;
    int16_t expected;
  } rows[] = {{"yes", "a;b", "gate", "a", 0},  {"yes", "a;b", "gate", "b", 0},  {"1", "a; b", "gate", "b", 1},
              {"Yes", "", "", "c", 0},         {"0", "", "gate", "c", 0},       {"yes", "A", "gate", "a", 0},
              {"yes", "", " gate ", "c", 1}};
  for (auto &row : rows) {
    settings = {{"DRAVIK.USE_PROXY", row.useProxy}, {"DRAVIK.PROXY_EXCLUSION_LIST", row.exclusions},
                {"DRAVIK.PROXY_ADDRESS", row.address}};
    HTTPHEADERS h = Decide(row.host);
    EXPECT_EQ(h.useProxy, row.expected) << row.useProxy << "|" << row.exclusions << "|" << row.host;
    if (h.useProxy) {
      EXPECT_STREQ(h.proxyAddress, "gate");
      EXPECT_EQ(h.proxyPort, 0);  // no port setting
    }
  }
}

// A proxy named in the environment, with its bypass list: libproxy leaves
// out what no_proxy names in its own way (no proxy at all), the decision's
// own rules add entries with a port (the proxy still named).
TEST_F(HttpProxy, SystemProxyFromTheEnvironment) {
  settings = {{"DRAVIK.USE_PROXY", "1"}, {"DRAVIK.USE_WINDOWS_PROXY_SETTINGS", "1"}};
  SetEnv("http_proxy", "http://gate.example:3128/");
  SetEnv("no_proxy", "localhost,.intra.example,<local>,portal.example:8080");
  struct {
    const char *host;
    int16_t useProxy;
    const char *address;
  } rows[] = {{"far.example", 1, "gate.example"},     {"xintra.example", 1, "gate.example"},
              {"localhost", 0, ""},                   {"a.intra.example", 0, ""},
              {"intranet", 0, ""},                    {"portal.example", 0, "gate.example"},
              {"PORTAL.example", 0, "gate.example"}};
  for (auto &row : rows) {
    HTTPHEADERS h = Decide(row.host);
    EXPECT_EQ(h.useProxy, row.useProxy) << row.host;
    EXPECT_STREQ(h.proxyAddress, row.address) << row.host;
    EXPECT_EQ(h.proxyPort, *row.address ? 3128 : 80) << row.host;
  }
  char list[256], bypass[256];
  DetectProxyInfo("http://far.example", list, sizeof list, bypass, sizeof bypass);
  EXPECT_NE(std::strstr(list, "gate.example:3128"), nullptr) << list;
  EXPECT_STREQ(bypass, "localhost;.intra.example;<local>;portal.example:8080");
  DetectProxyInfo("http://localhost", list, sizeof list, bypass, sizeof bypass);
  EXPECT_STREQ(list, "");
  EXPECT_STREQ(bypass, "");

  // The upper-case names when the lower-case ones are unset.
  SetEnv("http_proxy", nullptr);
  SetEnv("no_proxy", nullptr);
  SetEnv("HTTP_PROXY", "http://upper.example:8081");
  SetEnv("NO_PROXY", "near.example");
  EXPECT_EQ(Decide("far.example").proxyPort, 8081);
  EXPECT_EQ(Decide("near.example").useProxy, 0);
  // No configuration: direct, and no error record.
  SetEnv("HTTP_PROXY", nullptr);
  HTTPHEADERS h = Decide("far.example");
  EXPECT_EQ(h.useProxy, 0);
  EXPECT_STREQ(h.proxyAddress, "");
  EXPECT_EQ(h.proxyPort, 80);
  EXPECT_TRUE(Numbers().empty());
}

// An automatic-configuration script named in the environment, fetched from
// the peer and run by libproxy: the first HTTP proxy it gives, or direct.
TEST_F(HttpProxy, AutomaticConfigurationScript) {
  Peer &peer = ServeScript(
      "function FindProxyForURL(url, host) {\n"
      "  if (isPlainHostName(host)) return \"DIRECT\";\n"
      "  if (host == \"socks.example\") return \"SOCKS 127.0.0.1:1080; PROXY 127.0.0.1:3129\";\n"
      "  if (host == \"direct-first.example\") return \"DIRECT; PROXY 127.0.0.1:3129\";\n"
      "  if (dnsDomainIs(host, \".corp.example\")) return \"PROXY inner.example:8000\";\n"
      "  return \"PROXY 127.0.0.1:3128; PROXY 127.0.0.1:3129\";\n"
      "}\n");
  ASSERT_GT(peer.port(), 0);
  settings = {{"DRAVIK.USE_PROXY", "yes"}, {"DRAVIK.USE_WINDOWS_PROXY_SETTINGS", "yes"}};
  struct {
    const char *host;
    int16_t useProxy;
    const char *address;
    int port;
  } rows[] = {{"far.example", 1, "127.0.0.1", 3128},    {"socks.example", 1, "127.0.0.1", 3129},
              {"web.corp.example", 1, "inner.example", 8000}, {"direct-first.example", 0, "", 80},
              {"intranet", 0, "", 80}};
  for (auto &row : rows) {
    HTTPHEADERS h = Decide(row.host);
    EXPECT_EQ(h.useProxy, row.useProxy) << row.host;
    EXPECT_STREQ(h.proxyAddress, row.address) << row.host;
    EXPECT_EQ(h.proxyPort, row.port) << row.host;
  }
  // The script was fetched from the peer.
  std::vector<std::string> heads = peer.Heads();
  ASSERT_FALSE(heads.empty());
  EXPECT_EQ(heads[0].rfind("GET /plain/proxy.pac ", 0), 0u) << heads[0];

  char list[256], bypass[256];
  EXPECT_EQ(sFindAutoProxyURL("http://far.example", ScriptUrl("proxy.pac").c_str(), list, sizeof list, bypass,
                              sizeof bypass),
            0);
  EXPECT_STREQ(list, "http://127.0.0.1:3128;http://127.0.0.1:3129");
  EXPECT_STREQ(bypass, "");
  EXPECT_EQ(sFindAutoProxy("http://far.example", list, sizeof list, bypass, sizeof bypass), 0);
  EXPECT_STREQ(list, "http://127.0.0.1:3128;http://127.0.0.1:3129");
  // libproxy runs only the script its configuration names.
  EXPECT_EQ(sFindAutoProxyURL("http://far.example", ScriptUrl("other.pac").c_str(), list, sizeof list, bypass,
                              sizeof bypass),
            1);
  EXPECT_STREQ(list, "");
  EXPECT_EQ(sFindAutoProxyURL("http://intranet", ScriptUrl("proxy.pac").c_str(), list, sizeof list, bypass,
                              sizeof bypass),
            1);
  EXPECT_STREQ(list, "");
  EXPECT_TRUE(Numbers().empty());
}

// A script that cannot be had, or that does not run, means a direct
// connection and no error record.
TEST_F(HttpProxy, AScriptThatFailsMeansDirect) {
  WriteFile(Path("files/broken.pac"), "function FindProxyForURL(url, host) { return undefinedName(host); }\n");
  Peer &peer = StartPeer();
  ASSERT_GT(peer.port(), 0);
  settings = {{"DRAVIK.USE_PROXY", "1"}, {"DRAVIK.USE_WINDOWS_PROXY_SETTINGS", "1"}};
  for (const std::string &script : {ScriptUrl("missing.pac"), ScriptUrl("broken.pac"),
                                    "http://127.0.0.1:" + std::to_string(realserver::FreePort()) + "/none.pac"}) {
    SetEnv("http_proxy", ("pac+" + script).c_str());
    HTTPHEADERS h = Decide("far.example");
    EXPECT_EQ(h.useProxy, 0) << script;
    EXPECT_STREQ(h.proxyAddress, "") << script;
    EXPECT_EQ(h.proxyPort, 80) << script;
  }
  EXPECT_TRUE(Numbers().empty());
}

// Lookups from several threads at once share the one lookup handle.
TEST_F(HttpProxy, LookupsFromSeveralThreads) {
  Peer &peer = ServeScript("function FindProxyForURL(url, host) { return \"PROXY \" + host + \":3128\"; }\n");
  ASSERT_GT(peer.port(), 0);
  constexpr int kThreads = 4, kLookups = 5;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
      for (int i = 0; i < kLookups; ++i) {
        std::string host = "h" + std::to_string(t) + "-" + std::to_string(i) + ".example";
        int16_t useProxy = 0;
        char address[256];
        int32_t port = 0;
        DetectProxy_HTTP(nullptr, host.c_str(), &useProxy, address, sizeof address, &port);
        if (useProxy != 1 || host != address || port != 3128) ++wrong[t];
      }
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// ---------------------------------------------------------------- through a real proxy
// Downloads with the system configuration go through a real squid that the
// script or the environment names, and a host the bypass list names goes
// direct.
using RealServerProxy = HttpProxy;

TEST_F(RealServerProxy, SystemConfigurationThroughSquid) {
  std::string missing = realserver::Missing({realserver::kSquid});
  if (!missing.empty()) GTEST_SKIP() << "needs a real proxy: " << missing;
  realserver::ServerRoot servers(root_);
  ASSERT_TRUE(servers.ok());
  realserver::Squid squid(servers.Path("squid/"), realserver::SquidAccess::Open);
  ASSERT_TRUE(squid.running()) << squid.error();
  std::string squidPort = std::to_string(squid.port());
  WriteFile(Path("files/proxy.pac"),
            "function FindProxyForURL(url, host) { if (isPlainHostName(host)) return \"DIRECT\"; "
            "return \"PROXY 127.0.0.1:" + squidPort + "\"; }\n");
  for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"}) WriteFile(Path("files/") + name, name);
  Peer &origin = StartPeer();
  ASSERT_GT(origin.port(), 0);
  std::string peerPort = std::to_string(origin.port());
  std::string byAddress = "http://127.0.0.1:" + peerPort + "/", byName = "http://localhost:" + peerPort + "/";
  settings = {{"DRAVIK.USE_PROXY", "1"}, {"DRAVIK.USE_WINDOWS_PROXY_SETTINGS", "1"}};

  struct {
    const char *config;  // http_proxy: the script or squid itself
    const char *bypass;  // no_proxy
    const char *proxied, *direct;
  } rows[] = {{"script", "", "a.txt", "b.txt"}, {"squid", "<local>", "c.txt", "d.txt"}};
  for (auto &row : rows) {
    SCOPED_TRACE(row.config);
    std::string config = std::string(row.config) == "script" ? "pac+" + ScriptUrl("proxy.pac")
                                                             : "http://127.0.0.1:" + squidPort;
    SetEnv("http_proxy", config.c_str());
    SetEnv("no_proxy", row.bypass);
    HTTPHEADERS h = Decide("127.0.0.1");
    EXPECT_EQ(h.useProxy, 1);
    EXPECT_STREQ(h.proxyAddress, "127.0.0.1");
    EXPECT_EQ(h.proxyPort, squid.port());
    EXPECT_EQ(Decide("localhost").useProxy, 0);

    // The dotless host first: by the time squid has logged the proxied
    // request, it would have logged this one too.
    ASSERT_EQ(Download(byName, std::string("plain/") + row.direct, row.direct), 0);
    ASSERT_EQ(Download(byAddress, std::string("plain/") + row.proxied, row.proxied), 0) << squid.ErrorLog();
    EXPECT_EQ(ReadFile(Path(std::string("out/") + row.proxied)), row.proxied);
    EXPECT_EQ(ReadFile(Path(std::string("out/") + row.direct)), row.direct);
    EXPECT_TRUE(squid.WaitForAccessLog("GET " + byAddress + "plain/" + row.proxied)) << squid.AccessLog();
    EXPECT_EQ(squid.AccessLog().find(row.direct), std::string::npos) << squid.AccessLog();
    // The direct request reached the peer under the name it was given.
    bool direct = false;
    for (const std::string &head : origin.Heads())
      direct |= head.rfind(std::string("GET /plain/") + row.direct + " ", 0) == 0 &&
                head.find("Host: localhost:" + peerPort + "\r\n") != std::string::npos;
    EXPECT_TRUE(direct);
  }
  EXPECT_TRUE(Numbers().empty());
}

}  // namespace
