// The HTTP client against real servers on 127.0.0.1 (real_servers.h):
// apache2 with Basic and Digest and a chunked CGI, squid asking for proxy
// credentials with 407.  Every download's bytes are compared with curl's
// download of the same URL and with the file served (SHA-256).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "http/http.h"
#include "isolated_fixture.h"
#include "http_client_fixture.h"
#include "real_servers.h"
#include "sys/sys.h"

namespace {

using namespace realserver;

using namespace httptest;

// Keyed by the prompt's kind; the answer callback set in SetUp looks the kind up here, so a kind
// with no entry gets nullptr, and each test fills the map before downloading.
std::map<std::string, Credentials> answers;  // by the prompt's kind ("Server" or "Proxy")

class RealServerHttp : public HttpClientTest {
protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    StartClient("Http Real");
    if (HasFatalFailure()) return;
    answers.clear();
    // The returned pointer refers into the global map, so it stays valid only until that entry is
    // replaced or the map is cleared.
    answer = [](const Prompt &prompt) -> const Credentials * {
      auto found = answers.find(prompt.kind);
      return found == answers.end() ? nullptr : &found->second;
    };
    servers_ = std::make_unique<ServerRoot>(root_);
    ASSERT_TRUE(servers_->ok());
    std::filesystem::create_directories(Path("out"));
    docs_ = servers_->Path("docs/");
    // 1,500,000 bytes whose values vary along the file, so a lost, repeated or misplaced block
    // changes the SHA-256; for example, byte 1 is (2654435761 >> 13) = 324027, whose low eight
    // bits give 187.
    std::string big(1500000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    Write(docs_ + "/big.bin", big);
    Write(docs_ + "/small.txt", "hello, real server\n");
  }
  void TearDown() override {
    StopClient();
    // Stopped in this order: the client first, then the servers made from root_, and only then the
    // base fixture's teardown.
    servers_.reset();
    HttpClientTest::TearDown();
  }

  // curl's download of url into out/NAME with the given options; its
  // response heads go to out/NAME.head.
  void Curl(const std::string &options, const std::string &url, const std::string &name) {
    // -f makes curl exit nonzero on an HTTP error status, so a refused request fails the ASSERT
    // instead of saving an error page; -D saves the response heads for the chunked check below.
    std::string command = "curl -s -f " + options + " -D " + Quote(Path("out/" + name + ".head")) + " -o " +
                          Quote(Path("out/" + name)) + " " + Quote(url);
    ASSERT_EQ(Shell(command), 0) << command;
  }

  std::unique_ptr<ServerRoot> servers_;
  std::string docs_;
};

TEST_F(RealServerHttp, ApacheDownloadsEqualCurls) {
  // Missing returns the names of absent tools, and a non-empty answer skips the test.
  std::string missing = Missing({kApache, kHtpasswd, "/usr/bin/curl"});
  if (!missing.empty()) GTEST_SKIP() << "needs a real web server: " << missing;
  Apache apache(servers_->Path("apache/"), docs_);
  ASSERT_TRUE(apache.running()) << apache.error();
  answers["Server"] = {kUser, kPassword};
  std::string user = std::string(kUser) + ":" + kPassword;
  std::string expected = Sha256(docs_ + "/big.bin");
  ASSERT_FALSE(expected.empty());
  struct {
    const char *name, *path, *curl, *realm;
    bool http10;
  } rows[] = {
      {"plain", "files/big.bin", "", "", false},
      {"chunked", "chunked/big.bin", "", "", false},
      {"closing", "chunked/big.bin", "-0", "", true},  // HTTP/1.0: no length, the end of the connection ends it
      {"basic", "basic/big.bin", "--basic -u", kBasicRealm, false},
      {"digest", "digest/big.bin", "--digest -u", kDigestRealm, false},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    prompts.clear();
    // Forgotten for each row, so every protected row must prompt again; this is why the realm rows
    // expect exactly one prompt.
    ForgetCredentials_HTTP();
    settings["DRAVIK.USE_HTTP_1_1"] = row.http10 ? "0" : "1";
    std::string options = row.curl;
    // Only rows whose curl options end in -u get the user, e.g. "--basic -u" becomes "--basic -u"
    // followed by the quoted "user:password"; the "" and "-0" rows get nothing.
    if (options.find(" -u") != std::string::npos) options += " " + Quote(user);
    ASSERT_EQ(Download(apache.Url(), row.path, row.name), 0) << apache.ErrorLog();
    Curl(options, apache.Url(row.path), std::string("curl-") + row.name);
    // Both the client's file and curl's file must match the hash of the served file, not merely
    // each other.
    EXPECT_EQ(Sha256(Path(std::string("out/") + row.name)), expected);
    EXPECT_EQ(Sha256(Path(std::string("out/curl-") + row.name)), expected);
    std::string head = ReadFile(Path(std::string("out/curl-") + row.name + ".head"));
    // Only this row checks the header: the closing row fetches the same path, but over HTTP/1.0.
    if (std::string(row.name) == "chunked") {
      EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
    }
    if (*row.realm) {
      ASSERT_EQ(prompts.size(), 1u);
      EXPECT_EQ(prompts[0].kind, "Server");
      EXPECT_EQ(prompts[0].host, "127.0.0.1");
      EXPECT_EQ(prompts[0].realm, row.realm);
    } else {
      EXPECT_TRUE(prompts.empty());
    }
  }
  // A password the server refuses: asked again until the fifth refusal, and
  // the target keeps nothing of it.
  for (const char *path : {"basic/small.txt", "digest/small.txt"}) {
    SCOPED_TRACE(path);
    prompts.clear();
    ForgetCredentials_HTTP();
    answers["Server"] = {kUser, "wrong"};
    // Five prompts with the refused password, then failure with 1 and an empty target; ClearErr_AP
    // resets the error state before the next path.
    EXPECT_EQ(Download(apache.Url(), path, "refused"), 1);
    EXPECT_EQ(prompts.size(), 5u);
    EXPECT_EQ(ReadFile(Path("out/refused")), "");
    ClearErr_AP(ap_);
  }
  prompts.clear();
  // A missing file fails the download, and the last error number it records is 28702.
  EXPECT_EQ(Download(apache.Url(), "files/missing.bin", "missing"), 1);
  ASSERT_FALSE(Numbers().empty());
  EXPECT_EQ(Numbers().back(), 28702);
}

TEST_F(RealServerHttp, SquidAsksForProxyCredentials) {
  std::string missing = Missing({kApache, kHtpasswd, kSquid, "/usr/bin/curl"});
  if (!missing.empty()) GTEST_SKIP() << "needs a real web server and proxy: " << missing;
  Apache apache(servers_->Path("apache/"), docs_);
  ASSERT_TRUE(apache.running()) << apache.error();
  std::string expected = Sha256(docs_ + "/big.bin");
  std::string proxyUser = std::string(kProxyUser) + ":" + kProxyPassword;
  std::string user = std::string(kUser) + ":" + kPassword;
  struct {
    const char *name;
    bool digest;  // squid offers Digest before Basic
    const char *path;
    std::string curl;
    std::vector<std::string> kinds;
  } rows[] = {
      {"basic", false, "files/big.bin", "--proxy-basic", {"Proxy"}},
      {"digest", true, "files/big.bin", "--proxy-digest", {"Proxy"}},
      {"digest+server", true, "digest/big.bin", "--proxy-digest --digest -u " + Quote(user), {"Proxy", "Server"}},
  };
  std::unique_ptr<Squid> squid;
  bool squidDigest = false;
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    // One squid serves consecutive rows of the same mode; with the rows ordered basic, digest,
    // digest+server it starts twice, and the third row reuses the Digest one.
    if (squid && squidDigest != row.digest) squid.reset();
    if (!squid) {
      squidDigest = row.digest;
      // Each mode gets its own folder, so a restarted squid does not share files with the previous
      // one.
      std::string folder = servers_->Path(std::string("squid-") + (row.digest ? "digest/" : "basic/"));
      squid = std::make_unique<Squid>(folder, row.digest);
      ASSERT_TRUE(squid->running()) << squid->error();
    }
    prompts.clear();
    ForgetCredentials_HTTP();
    // Both kinds are answered, but only the digest+server row, whose path is Digest-protected on
    // apache, should also prompt for the server.
    answers = {{"Proxy", {kProxyUser, kProxyPassword}}, {"Server", {kUser, kPassword}}};
    settings = {{"DRAVIK.USE_PROXY", "yes"},
                {"DRAVIK.PROXY_ADDRESS", "127.0.0.1"},
                {"DRAVIK.PROXY_PORT", std::to_string(squid->port())}};
    // Gives "proxied-b1", "proxied-d1" and "proxied-d2", one distinct file per row.
    std::string name = std::string("proxied-") + (row.digest ? "d" : "b") + std::to_string(row.kinds.size());
    ASSERT_EQ(Download(apache.Url(), row.path, name), 0) << squid->ErrorLog();
    Curl("-x " + Quote("http://127.0.0.1:" + std::to_string(squid->port())) + " " + row.curl + " -U " +
             Quote(proxyUser),
         apache.Url(row.path), "curl-" + name);
    EXPECT_EQ(Sha256(Path("out/" + name)), expected);
    EXPECT_EQ(Sha256(Path("out/curl-" + name)), expected);
    ASSERT_EQ(prompts.size(), row.kinds.size());
    for (size_t i = 0; i < row.kinds.size(); ++i) EXPECT_EQ(prompts[i].kind, row.kinds[i]);
    // The first prompt always comes from the proxy, before the server is reached.
    EXPECT_EQ(prompts[0].realm, kProxyRealm);
    EXPECT_EQ(prompts[0].host, "127.0.0.1");
    // The proxy let the request through as its user, after one 407.
    std::string log = squid->AccessLog();
    // A 407 followed by a logged request under the proxy user shows that the credentials were both
    // asked for and used.
    EXPECT_NE(log.find("TCP_DENIED/407"), std::string::npos) << log;
    EXPECT_NE(log.find(" " + std::string(kProxyUser) + " "), std::string::npos) << log;
  }
  squid.reset();
  // Without credentials the proxy's refusal is the download's error.
  Squid squidAgain(servers_->Path("squid-refusing/"), false);
  ASSERT_TRUE(squidAgain.running()) << squidAgain.error();
  answers.clear();
  prompts.clear();
  ForgetCredentials_HTTP();
  // USE_PROXY and PROXY_ADDRESS remain from the loop's last row; only the port is changed to the
  // new squid.
  settings["DRAVIK.PROXY_PORT"] = std::to_string(squidAgain.port());
  EXPECT_EQ(Download(apache.Url(), "files/small.txt", "refused"), 1);
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_EQ(ReadFile(Path("out/refused")), "");
}

}  // namespace
