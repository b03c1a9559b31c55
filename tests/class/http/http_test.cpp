// The HTTP client against a real peer on 127.0.0.1 (tests/class/http/
// http_peer.py), with Basic and Digest checked by the peer's own hashing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "ap/ap_id.h"
#include "bf/bf.h"
#include "crypt/crypt.h"
#include "http/http.h"
#include "http_client_fixture.h"
#include "http_peer.h"
#include "isolated_fixture.h"
#include "port_testing.h"
#include "sys/sys.h"

extern char **environ;

namespace {

using namespace httptest;

std::vector<Credentials> answers;  // by the prompt's position; the last one repeats

class HttpTest : public HttpClientTest {
protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    StartClient("Http Test");
    if (HasFatalFailure()) return;
    answers.clear();
    answer = [](const Prompt &) -> const Credentials * {
      if (answers.empty()) return nullptr;
      return prompts.size() <= answers.size() ? &answers[prompts.size() - 1] : &answers.back();
    };
    savedHost_ = pGetTLS_AP(ap_)->host;
    for (const char *folder : {"files", "out", "peer", "proxy"}) std::filesystem::create_directories(Path(folder));
    WriteFile(Path("files/small.txt"), "hello, loopback\n");
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    WriteFile(Path("files/big.bin"), big);
  }
  void TearDown() override {
    if (ap_) pGetTLS_AP(ap_)->host = savedHost_;
    StopClient();
    HttpClientTest::TearDown();
  }

  Peer &StartPeer(bool proxy = false) {
    std::string folder = Path(proxy ? "proxy" : "peer");
    peers_.push_back(std::make_unique<Peer>(folder, Path("files"), proxy));
    EXPECT_GT(peers_.back()->port(), 0);
    return *peers_.back();
  }
  std::string Url(const Peer &peer, const std::string &base = "", const std::string &host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(peer.port()) + "/" + base;
  }
  // Downloads path into a new file; status, and the bytes in *bytes.
  int Download(HTTP *http, const std::string &path, std::string *bytes = nullptr, const std::string &prefix = "") {
    std::string name = Path("out/" + std::to_string(++downloads_));
    WriteFile(name, prefix);
    IBF *target = IBF::ipCreate(name.c_str(), kWriteOld_BF);
    EXPECT_NE(target, nullptr);
    target->xSeek(static_cast<int64_t>(0), 2);
    int status = sDownload_HTTP(http, path.c_str(), target, 0, nullptr);
    target->Destroy();
    if (bytes) *bytes = ReadFile(name);
    return status;
  }
  std::string Parm(int p) {
    const APERRREC &r = pGetTLS_AP(ap_)->errors[sNumErrors_AP(ap_) - 1];
    return r.parmValues[p] ? r.parmValues[p] : "";
  }

  APPROGHOST savedHost_{};
  std::vector<std::unique_ptr<Peer>> peers_;
  int downloads_ = 0;
};

// ---------------------------------------------------------------- hashes and encodings
TEST(HttpDigestTest, Md5Base64AndTheRfc2617Example) {
  auto md5 = [](const std::string &text) {
    MD5_HTTP m;
    MD5Init_HTTP(&m);
    MD5Update_HTTP(&m, text.data(), text.size());
    uint8_t d[16];
    MD5Final_HTTP(&m, d);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex);
  };
  EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  EXPECT_EQ(md5(digits), "57edf4a22be3c955ac49da2e2107b67a");  // spans two blocks
  struct {
    const char *in, *out;
  } base64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (auto &row : base64) {
    char out[32];
    EncodeBase64HTTP(row.in, out, sizeof out);
    EXPECT_STREQ(out, row.out) << row.in;
  }
  char basic[64];
  MakeBasicCredenditalsHTTP("user", "", basic, sizeof basic);
  EXPECT_STREQ(basic, "dXNlcjo=");  // an empty password keeps the colon

  char ha1[64], response[64];
  CreateHA1HTTP("MD5", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b", "Mufasa",
                "Circle Of Life", ha1, sizeof ha1);
  CreateResponseHTTP("MD5", ha1, "/dir/index.html", "GET", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001",
                     "0a4f113b", "auth", "0", response, sizeof response);
  EXPECT_STREQ(response, "6629fae49393a05397450978507c4ef1");
}

TEST(HttpDigestTest, ChallengeParserKeepsQuotedCommas) {
  std::string text = R"(Digest realm="a, b c", nonce=xyz, qop="auth,auth-int", Algorithm=MD5-sess)";
  AUTHCHALLENGE c;
  ProcessAuthHTTP(text.data(), &c);
  EXPECT_EQ(c.digest, 1);
  EXPECT_EQ(c.basic, 0);
  EXPECT_STREQ(c.realm, "a, b c");
  EXPECT_STREQ(c.nonce, "xyz");
  EXPECT_STREQ(c.qop, "auth,auth-int");
  EXPECT_STREQ(c.algorithm, "MD5-sess");
  std::string other = "Negotiate";
  ProcessAuthHTTP(other.data(), &c);
  EXPECT_STREQ(c.scheme, "Negotiate");
  EXPECT_EQ(c.basic + c.digest, 0);
}

// Secrets are overwritten where they lie before their memory is let go: a
// text's whole buffer (a shorter value may sit over a longer secret).
TEST(HttpWipeTest, TextsAndBuffersAreZeroed) {
  for (size_t length : {size_t(5), size_t(15), size_t(16), size_t(300)}) {
    std::string secret(length, 's');
    secret.assign("pw");  // keeps the buffer of the longer secret
    const char *buffer = secret.data();
    size_t capacity = secret.capacity();
    Wipe_CRYPT(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), buffer);
    EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0')) << length;
  }
  char basic[64];
  std::memset(basic, 'x', sizeof basic);
  Wipe_CRYPT(basic, sizeof basic);
  EXPECT_EQ(std::string(basic, sizeof basic), std::string(sizeof basic, '\0'));
}

TEST(HttpSocketTest, ErrorTexts) {
  EXPECT_STREQ(pcErrorTextSOCKET(10004), "A blocking Windows Sockets 1.1 call was canceled through WSACancelBlockingCall. ");
  EXPECT_STREQ(pcErrorTextSOCKET(10093), "A successful WSAStartup call must occur before using this function. ");
  EXPECT_STREQ(pcErrorTextSOCKET(10061), "Unknown Error");
  EXPECT_STREQ(pcStatusTextHTTP(302), "Unknown problem");
}

// ---------------------------------------------------------------- the connection object
TEST_F(HttpTest, UrlsAndSettings) {
  struct {
    const char *url, *host, *base;
    int port;
  } rows[] = {{"HTTP://h", "h", "", 80}, {"http://h:8080/dir/sub", "h", "dir/sub", 8080}, {"http://h:/x", "h", "x", 0}};
  for (auto &row : rows) {
    HTTP *http = hCreat_HTTP(ap_, row.url, "", "", "test", 1);
    ASSERT_NE(http, nullptr) << row.url;
    EXPECT_STREQ(http->host, row.host);
    EXPECT_STREQ(http->basePath, row.base);
    EXPECT_EQ(http->port, row.port);
    Destr_HTTP(http);
  }
  for (const char *bad : {"ftp://h/x", "http://h x/y", "http://h\r\nX: y/z", "http://user@h/"}) {
    EXPECT_EQ(hCreat_HTTP(ap_, bad, "", "", "test", 1), nullptr) << bad;
    EXPECT_EQ(Numbers().back(), 28742);
    ClearErr_AP(ap_);
  }
  SetRegistryValue(kRegLocalMachine_SYS, std::string(pcGetEnvString_SYS(1)) + "\\URL Redirect", "http://old/x",
                   port::kRegSz, "ftp://new/y");
  EXPECT_EQ(hCreat_HTTP(ap_, "http://old/x", "", "", "test", 1), nullptr);
  EXPECT_EQ(Parm(0), "ftp://new/y");
  ClearErr_AP(ap_);

  HTTP *http = hCreat_HTTP(ap_, "http://h/", "", "", "test", 1);
  auto *h = new HTTPHEADERS;
  for (auto [value, expected] : std::vector<std::pair<const char *, int>>{{nullptr, 1}, {"0", 0}, {"Yes", 0}, {"2", 1}}) {
    settings.clear();
    if (value) settings["DRAVIK.USE_HTTP_1_1"] = value;
    InitHeadersHTTP(http, h);
    EXPECT_EQ(h->http11, expected) << (value ? value : "unset");
  }
  delete h;
  Destr_HTTP(http);
}

// ---------------------------------------------------------------- exchanges with the peer
TEST_F(HttpTest, DownloadsEqualTheFilesAndCurl) {
  Peer &peer = StartPeer();
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  ASSERT_NE(http, nullptr);
  std::string big = ReadFile(Path("files/big.bin"));
  for (const char *path : {"plain/big.bin", "chunked/big.bin", "nolength/big.bin", "chunked/small.txt"}) {
    std::string bytes;
    ASSERT_EQ(Download(http, path, &bytes), 0) << path;
    std::string expected = std::string(path).find("small") != std::string::npos ? ReadFile(Path("files/small.txt")) : big;
    EXPECT_TRUE(bytes == expected) << path << " got " << bytes.size();
  }
  std::string curlOut = Path("out/curl.bin");
  std::string command = "curl -s -o '" + curlOut + "' '" + Url(peer) + "chunked/big.bin'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(ReadFile(curlOut) == big);
  Destr_HTTP(http);
}

// Well-framed chunked bodies: trailer fields are read and dropped, bare LF
// line ends are taken as they are for lines.
TEST_F(HttpTest, ChunkedBodiesEndAfterTheirTrailer) {
  Peer &peer = StartPeer();
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct {
    const char *name;
    std::string body;
  } rows[] = {
      {"trailer", "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nX-Sum: 1\r\nX-Other: 2\r\n\r\n"},
      {"bare", "3\nabc\n2\nde\n0\n\n"},
      {"empty", "0\r\n\r\n"},
  };
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  ASSERT_NE(http, nullptr);
  for (auto &row : rows) {
    WriteFile(Path(std::string("files/") + row.name), head + row.body);
    std::string bytes;
    EXPECT_EQ(Download(http, std::string("raw/") + row.name, &bytes), 0) << row.name;
    EXPECT_EQ(bytes, std::string(row.name) == "empty" ? "" : "abcde") << row.name;
  }
  Destr_HTTP(http);
}

// A port outside 1..65535, one with other characters, or one that would
// overflow is refused as a bad URL: never wrapped onto another port (the
// peer's own port plus 65536 would reach the peer).
TEST_F(HttpTest, PortsOutsideTheirRangeAreRefused) {
  Peer &peer = StartPeer();
  std::string wrapped = std::to_string(peer.port() + 65536);
  for (std::string port : {wrapped, std::string("0"), std::string("-80"), std::string("80x"), std::string("+80"),
                           std::string(" 80"), std::string("99999999999999999999"),
                           std::to_string(peer.port() + 4294967296LL)}) {
    std::string url = "http://127.0.0.1:" + port + "/plain";
    EXPECT_EQ(hCreat_HTTP(ap_, url.c_str(), "", "", "test", 1), nullptr) << port;
    ASSERT_FALSE(Numbers().empty()) << port;
    EXPECT_EQ(Numbers().back(), 28742) << port;
    EXPECT_EQ(Parm(0), url);
    ClearErr_AP(ap_);
  }
  struct {
    std::string url;
    int32_t port;
  } good[] = {{"http://h:1/", 1}, {"http://h:65535/x", 65535}, {"http://h/", 80}, {"http://h:/", 0},
              {"http://h:0080", 80}};
  for (auto &row : good) {
    HTTP *http = hCreat_HTTP(ap_, row.url.c_str(), "", "", "test", 1);
    ASSERT_NE(http, nullptr) << row.url;
    EXPECT_EQ(http->port, row.port) << row.url;
    Destr_HTTP(http);
  }
  // A proxy port from the settings: refused at the exchange, before any
  // connection, with the same error.
  settings["DRAVIK.USE_PROXY"] = "1";
  settings["DRAVIK.PROXY_ADDRESS"] = "127.0.0.1";
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  ASSERT_NE(http, nullptr);
  for (const std::string &port : {wrapped, std::string("x"), std::string("8080 1"), std::string("99999999999")}) {
    settings["DRAVIK.PROXY_PORT"] = port;
    EXPECT_EQ(Download(http, "plain/small.txt"), 1) << port;
    ASSERT_FALSE(Numbers().empty()) << port;
    EXPECT_EQ(Numbers().back(), 28742) << port;
    ClearErr_AP(ap_);
  }
  Destr_HTTP(http);
  EXPECT_TRUE(peer.Heads().empty());  // nothing reached the peer
}

// Digest values are quoted-strings: '"' and '\\' in the user name and in the
// realm echoed back are escaped, as a standard header parser reads them.
// A user name that no quoted-string can carry is refused before sending.
TEST_F(HttpTest, DigestValuesAreQuotedStrings) {
  Peer &peer = StartPeer();
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  ASSERT_NE(http, nullptr);
  answers = {{"al\"i\\ce", "open sesame"}};
  std::string bytes;
  EXPECT_EQ(Download(http, "digestquote/small.txt", &bytes), 0);
  EXPECT_EQ(bytes, "hello, loopback\n");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].realm, "dom\\ain");
  EXPECT_NE(peer.Heads().back().find("username=\"al\\\"i\\\\ce\",realm=\"dom\\\\ain\""), std::string::npos)
      << peer.Heads().back();
  Destr_HTTP(http);

  for (const char *user : {"ali\r\nX-Injected: 1", "ali\nce", "a\x01"}) {
    ForgetCredentials_HTTP();
    prompts.clear();
    size_t before = peer.Heads().size();
    http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
    answers = {{user, "open sesame"}};
    EXPECT_EQ(Download(http, "digestquote/small.txt"), 1);
    ASSERT_FALSE(Numbers().empty());
    EXPECT_EQ(Numbers().back(), 28743);
    EXPECT_EQ(Parm(0), "127.0.0.1");
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(peer.Heads().size(), before + 1);  // only the request that was challenged
    ClearErr_AP(ap_);
    Destr_HTTP(http);
  }
  for (const std::string &head : peer.Heads()) EXPECT_EQ(head.find("X-Injected"), std::string::npos);
}

TEST_F(HttpTest, RequestBytesInTheirOrder) {
  Peer &peer = StartPeer();
  std::string port = std::to_string(peer.port());
  HTTP *http = hCreat_HTTP(ap_, Url(peer, "plain").c_str(), "", "", "test", 1);
  ASSERT_EQ(Download(http, "small.txt"), 0);
  settings["DRAVIK.USE_HTTP_1_1"] = "0";
  IBF *target = IBF::ipCreate(Path("out/x").c_str(), kWriteNew_BF);
  ASSERT_EQ(sDownload_HTTP(http, "small.txt?a b", target, 1, "fetching"), 0);
  target->Destroy();
  auto heads = peer.Heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0], "GET /plain/small.txt HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                          "\r\nConnection: close\r\nUser-Agent: TUVON-Dravik-Direct-Client/7.0J7\r\n"
                          "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(heads[1], "GET /plain/small.txt?a%20b HTTP/1.0\r\nUser-Agent: TUVON-Dravik-Direct-Client/7.0J7\r\n"
                      "Content-Length: 0\r\nPragma: no-cache\r\n\r\n");
  Destr_HTTP(http);
}

TEST_F(HttpTest, BasicAndDigestAgainstThePeer) {
  Peer &peer = StartPeer();
  answers = {{"alice", "open sesame"}};
  struct {
    const char *path, *realm;
  } rows[] = {{"basic/small.txt", "files"},
              {"digest/small.txt", "vault, inner"},  // Digest chosen over the Basic offered first
              {"digestsess/small.txt", "vault, inner"},
              {"digestnoqop/small.txt", "vault, inner"}};
  for (auto &row : rows) {
    ForgetCredentials_HTTP();
    prompts.clear();
    HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
    std::string bytes;
    EXPECT_EQ(Download(http, row.path, &bytes), 0) << row.path;
    EXPECT_EQ(bytes, "hello, loopback\n");
    ASSERT_EQ(prompts.size(), 1u) << row.path;
    EXPECT_EQ(prompts[0].kind, "Server");
    EXPECT_EQ(prompts[0].realm, row.realm);
    Destr_HTTP(http);
  }
  std::string last = peer.Heads().back();
  EXPECT_NE(last.find("Authorization: Digest username=\"alice\",realm=\"vault, inner\",nonce="), std::string::npos);
  EXPECT_EQ(last.find("cnonce"), std::string::npos);  // no qop: no cnonce, qop or nc
}

TEST_F(HttpTest, CredentialsStayWithTheirOrigin) {
  Peer &peer = StartPeer();
  answers = {{"alice", "open sesame"}};
  HTTP *first = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  ASSERT_EQ(Download(first, "basic/small.txt"), 0);
  HTTP *again = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  ASSERT_EQ(Download(again, "basic/small.txt"), 0);  // same origin: sent at once
  HTTP *other = hCreat_HTTP(ap_, Url(peer, "", "localhost").c_str(), "", "", "test", 1);
  ASSERT_EQ(Download(other, "plain/small.txt"), 0);
  auto heads = peer.Heads();
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_NE(heads[2].find("Authorization: Basic"), std::string::npos);
  EXPECT_EQ(heads[3].find("Authorization"), std::string::npos);
  Destr_HTTP(first);
  Destr_HTTP(again);
  Destr_HTTP(other);
}

TEST_F(HttpTest, ErrorCases) {
  Peer &peer = StartPeer();
  WriteFile(Path("files/badline"), "GARBAGE\r\n\r\n");
  WriteFile(Path("files/version"), "HTTP/2 200 OK\r\n\r\n");
  WriteFile(Path("files/long"), "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a') + "\r\n\r\n");
  WriteFile(Path("files/negative"), "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc");
  WriteFile(Path("files/chunk"), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc");
  WriteFile(Path("files/huge"), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffff\r\nabc");
  std::string many = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 1001; ++i) many += "X: y\r\n";
  WriteFile(Path("files/many"), many + "\r\n");
  WriteFile(Path("files/short"), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
  // Chunked bodies whose framing is broken: the bytes are never data.
  const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  WriteFile(Path("files/overrun"), chunkedHead + "3\r\nabcXY3\r\ndef\r\n0\r\n\r\n");
  WriteFile(Path("files/badcrlf"), chunkedHead + "3\r\nabc\r\r\n0\r\n\r\n");
  WriteFile(Path("files/trailerjunk"), chunkedHead + "3\r\nabc\r\n0\r\nnot a field\r\n\r\n");
  WriteFile(Path("files/notrailerend"), chunkedHead + "3\r\nabc\r\n0\r\nX-Sum: 1\r\n");
  WriteFile(Path("files/nolastcrlf"), chunkedHead + "3\r\nabc\r\n0\r\n");
  WriteFile(Path("files/cutdata"), chunkedHead + "3\r\nabc");
  answers = {{"alice", "wrong"}};
  struct {
    std::string url, path;
    int error;  // 0: no record of its own
    std::string parm0;
  } rows[] = {
      {Url(peer), "status/404", 28702, "Requested URL not found"},
      {Url(peer), "status/302", 28702, "Unknown problem"},
      {Url(peer), "raw/badline", 28740, "GARBAGE"},
      {Url(peer), "raw/version", 28741, "HTTP/2"},
      {Url(peer), "raw/long", 28740, ""},
      {Url(peer), "raw/negative", 28740, "Content-Length: -5"},
      {Url(peer), "raw/chunk", 28740, "zz"},
      {Url(peer), "raw/huge", 28740, "1ffffffff"},
      {Url(peer), "raw/short", 20654, ""},
      {Url(peer), "raw/overrun", 28740, "chunk data not followed by CRLF"},
      {Url(peer), "raw/badcrlf", 28740, "chunk data not followed by CRLF"},
      {Url(peer), "raw/trailerjunk", 28740, "not a field"},
      {Url(peer), "raw/notrailerend", 20654, ""},  // cut short: the byte file's error
      {Url(peer), "raw/nolastcrlf", 20654, ""},
      {Url(peer), "raw/cutdata", 20654, ""},
      {Url(peer), "raw/many", 28740, "too many header lines"},
      {Url(peer), "ntlm/x", 28725, "127.0.0.1"},
      {Url(peer), "basic/small.txt", 0, ""},  // five refusals in a row
      {"http://no-such-host.invalid/", "x", 28722, "no-such-host.invalid"},
  };
  for (auto &row : rows) {
    prompts.clear();
    HTTP *http = hCreat_HTTP(ap_, row.url.c_str(), "", "", "test", 1);
    std::string bytes;
    EXPECT_EQ(Download(http, row.path, &bytes, "keep"), 1) << row.path;
    EXPECT_EQ(bytes, "keep") << row.path;  // a failed download leaves the target as it was
    if (row.error) {
      ASSERT_FALSE(Numbers().empty()) << row.path;
      EXPECT_EQ(Numbers().back(), row.error) << row.path;
      if (!row.parm0.empty()) {
        EXPECT_EQ(Parm(0), row.parm0) << row.path;
      }
    } else {
      EXPECT_EQ(prompts.size(), 5u);
    }
    if (row.error == 28725) {
      EXPECT_EQ(Parm(1), "NTLM,Negotiate");
    }
    if (row.error == 28702) {
      // The server as the URL gave it, with its port.
      std::string server = row.url.substr(std::string("http://").size());
      server = server.substr(0, server.find('/'));
      EXPECT_NE(server.find(':'), std::string::npos);
      EXPECT_EQ(Parm(1), server) << row.path;
    }
    ClearErr_AP(ap_);
    Destr_HTTP(http);
  }
  // A refused connection: a port that was free a moment ago.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof any;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
  getsockname(probe, reinterpret_cast<sockaddr *>(&any), &size);
  close(probe);
  HTTP *http = hCreat_HTTP(ap_, ("http://127.0.0.1:" + std::to_string(ntohs(any.sin_port))).c_str(), "", "", "t", 1);
  EXPECT_EQ(Download(http, "x"), 1);
  EXPECT_EQ(Numbers().back(), 28724);
  Destr_HTTP(http);
}

TEST_F(HttpTest, ProxyWithCredentials) {
  Peer &origin = StartPeer();
  Peer &proxy = StartPeer(true);
  settings = {{"DRAVIK.USE_PROXY", "yes"},
              {"DRAVIK.PROXY_ADDRESS", "127.0.0.1"},
              {"DRAVIK.PROXY_PORT", std::to_string(proxy.port())},
              {"DRAVIK.USE_HTTP_1_1", "0"}};
  answers = {{"proxy", "pw"}};
  HTTP *http = hCreat_HTTP(ap_, Url(origin, "plain").c_str(), "", "", "test", 1);
  std::string bytes;
  ASSERT_EQ(Download(http, "big.bin", &bytes), 0);
  EXPECT_TRUE(bytes == ReadFile(Path("files/big.bin")));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].kind, "Proxy");
  EXPECT_EQ(prompts[0].realm, "gate");
  auto heads = proxy.Heads();
  ASSERT_EQ(heads.size(), 2u);
  std::string where = "127.0.0.1:" + std::to_string(origin.port());
  EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET http://" + where + "/plain/big.bin HTTP/1.0");
  // Proxy credentials switch to HTTP/1.1 with Host and Connection lines.
  EXPECT_EQ(heads[1].substr(0, heads[1].find("\r\nUser-Agent")),
            "GET http://" + where + "/plain/big.bin HTTP/1.1\r\nHost: " + where + "\r\nConnection: close");
  EXPECT_NE(heads[1].find("Proxy-Authorization: Basic cHJveHk6cHc=\r\n"), std::string::npos);
  Destr_HTTP(http);
}

TEST_F(HttpTest, StreamExchangePostsTheBody) {
  Peer &peer = StartPeer();
  settings = {{"DRAVIK.HTTP_STREAM_COMMAND", "post"}};
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  struct Io {
    std::string reply;
  } io;
  auto send = [](void *, IBF *scratch) -> int16_t { return scratch->sWrite("abc", 3); };
  auto receive = [](void *context, IBF **body) -> int16_t {
    char buffer[128];
    int32_t n = (*body)->lRead(buffer, sizeof buffer);
    if (n < 0) return 1;
    static_cast<Io *>(context)->reply.assign(buffer, static_cast<size_t>(n));
    return 0;
  };
  ASSERT_EQ(sStream_HTTP(http, "task", "Quarlex_Task", nullptr, send, &io, receive), 0);
  EXPECT_EQ(io.reply, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // sha256("abc")
  EXPECT_EQ(peer.Heads()[0].substr(0, 36), "POST /task?Quarlex_Task HTTP/1.1\r\nHo");
  Destr_HTTP(http);
}

TEST_F(HttpTest, WireLogMasksCredentials) {
  Peer &peer = StartPeer();
  answers = {{"alice", "open sesame"}};
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  settings = {{"DRAVIK.LOG_HTTP", "2"}};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Download(http, "plain/small.txt"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("CONNECTION"), std::string::npos);
  settings = {{"DRAVIK.LOG_HTTP", "1"}};
  testing::internal::CaptureStdout();
  int status = Download(http, "basic/small.txt");
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_NE(log.find("OPEN CONNECTION"), std::string::npos);
  EXPECT_NE(log.find("Host:   127.0.0.1\nPort:   " + std::to_string(peer.port())), std::string::npos);
  EXPECT_NE(log.find("GET /basic/small.txt HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(log.find("Authorization: *****"), std::string::npos);
  EXPECT_EQ(log.find("YWxpY2U6b3BlbiBzZXNhbWU="), std::string::npos);  // base64 of the credentials
  EXPECT_EQ(log.find("hello, loopback"), std::string::npos);            // bodies are not echoed
  Destr_HTTP(http);
}

// The progress host breaks a blocked receive off from its own thread.  The
// host learns of each exchange's start, which wakes the canceller, and of
// the bytes each one moved.
std::mutex commLock;
std::condition_variable commStarted;
std::atomic<void *> commObject{nullptr};
std::atomic<ABORTCOMMFUNC_AP> commAbort{nullptr};
std::atomic<int64_t> commMoved{0};          // bytes sent and received so far
std::atomic<int64_t> commMovedAtStart{-1};  // commMoved when the last exchange started
void OnStart(void *, int32_t, void *object, ABORTCOMMFUNC_AP abort) {
  {
    std::lock_guard<std::mutex> hold(commLock);
    commAbort = abort;
    commObject = object;
    commMovedAtStart = commMoved.load();
  }
  commStarted.notify_all();
}
void OnEnd(void *, int32_t, int32_t bytes) { commMoved += bytes; }

TEST_F(HttpTest, CancelFromAnotherThreadEndsABlockedReceive) {
  Peer &peer = StartPeer();
  APPROGHOST &host = pGetTLS_AP(ap_)->host;
  host.startCommunication = OnStart;
  host.endCommunication = OnEnd;
  commObject = nullptr;
  commMoved = 0;
  commMovedAtStart = -1;
  const pid_t client = gettid();
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";  // the peer's head for hang/
  bool done = false;  // under commLock
  std::atomic<bool> reached{false};
  std::thread canceller([&] {
    // The receive to break off is the one started once the request (as the
    // peer logged it, before it replied) and the whole reply head have been
    // moved: the stream refills its buffer as soon as a read empties it, so
    // it follows the head's last byte, and no body comes.  Each exchange's
    // start wakes this thread; the bound only guards against a client that
    // never gets there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock<std::mutex> lock(commLock);
    int64_t expected = -1;
    const bool started = commStarted.wait_until(lock, until, [&] {
      if (done) return true;
      if (expected < 0) {
        std::vector<std::string> heads = peer.Heads();
        if (heads.size() == 1) expected = static_cast<int64_t>(heads[0].size() + reply.size());
      }
      return expected >= 0 && commMovedAtStart == expected;
    });
    if (started && !done) {
      // The kernel tells no one when a thread goes to sleep: its state is
      // read until it sleeps in that receive.
      while (port::ThreadStateForTest(static_cast<uint32_t>(client)) != 'S' && std::chrono::steady_clock::now() < until)
        usleep(1000);
      reached = port::ThreadStateForTest(static_cast<uint32_t>(client)) == 'S';
    }
    // Also when not reached: the client is never left blocked.
    if (!done && commAbort.load()) commAbort.load()(commObject.load());
  });
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  EXPECT_EQ(Download(http, "hang/x"), 1);
  {
    std::lock_guard<std::mutex> hold(commLock);
    done = true;
  }
  commStarted.notify_all();
  canceller.join();
  EXPECT_TRUE(reached);
  EXPECT_EQ(commMoved, commMovedAtStart);  // the broken-off receive moved nothing
  Destr_HTTP(http);
}

TEST_F(HttpTest, ReceiveTimeOutEndsASilentPeer) {
  Peer &peer = StartPeer();
  settings = {{"DRAVIK.HTTP_RECEIVE_TIMEOUT", "1"}};
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  EXPECT_EQ(Download(http, "hang/x"), 1);
  ASSERT_FALSE(Numbers().empty());
  EXPECT_EQ(Numbers().back(), 28720);
  EXPECT_EQ(Parm(1), "10060");
  Destr_HTTP(http);
}

// ---------------------------------------------------------------- receive deadlines
// A peer that trickles its head or its body is cut by the head deadline or
// by the body's minimum progress, with the receive time-out's error, while
// the per-read limit (300 s) would let it go on; a prompt peer is served
// with the rules in force.  They are set in the parameter store, as
// a user would set them.  One case per row, so that each stays short.
// The trickling rows fail however slowly the machine runs: their peer only
// gets slower.  The prompt rows get deadlines that a loaded machine cannot
// reach, so that they prove the rules are in force without cutting a moving
// transfer, and never depend on how soon the peer is scheduled.
struct DeadlineRow {
  const char *name, *path;
  bool served;
};

// Names a row in test listings (the default prints its bytes, addresses
// included, which would change the registered test names from build to
// build).
void PrintTo(const DeadlineRow &row, std::ostream *out) { *out << row.path; }

class HttpDeadlineTest : public HttpTest, public testing::WithParamInterface<DeadlineRow> {};

TEST_P(HttpDeadlineTest, TricklingPeersFailPromptOnesAreServed) {
  const DeadlineRow &row = GetParam();
  Peer &peer = StartPeer();
  SetParmGetter_HTTP(nullptr);
  const char *const keys[] = {"DRAVIK.HTTP_HEAD_TIMEOUT", "DRAVIK.HTTP_BODY_WINDOW"};
  for (const char *key : keys) ASSERT_EQ(sSetParm_AP(ap_, key, row.served ? "60" : "1"), 0) << key;
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  ASSERT_NE(http, nullptr);
  std::string bytes;
  int status = Download(http, row.path, &bytes, "kept");
  if (row.served) {
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(bytes == "kept" + ReadFile(Path("files/big.bin"))) << "got " << bytes.size();
  } else {
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(Numbers().empty());
    if (!Numbers().empty()) {
      EXPECT_EQ(Numbers().back(), 28720);
      EXPECT_EQ(Parm(1), "10060");
    }
    EXPECT_EQ(bytes, "kept");  // the part received is cut off again
  }
  for (const char *key : keys) EXPECT_EQ(sSetParm_AP(ap_, key, nullptr), 0) << key;
  Destr_HTTP(http);
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpDeadlineTest,
                         testing::Values(DeadlineRow{"TrickledHead", "tricklehead/big.bin", false},
                                         DeadlineRow{"TrickledBody", "tricklebody/big.bin", false},
                                         DeadlineRow{"Plain", "plain/big.bin", true},
                                         DeadlineRow{"Chunked", "chunked/big.bin", true},
                                         DeadlineRow{"NoLength", "nolength/big.bin", true}),
                         [](const testing::TestParamInfo<DeadlineRow> &info) { return std::string(info.param.name); });

// Counts the bytes moved on the connection and hands the abort to a
// canceller thread once a number of them has passed.
struct TrickleWatch {
  std::mutex lock;
  std::condition_variable changed;
  int64_t bytes = 0;
  int64_t threshold = 0;
  void *object = nullptr;
  ABORTCOMMFUNC_AP abort = nullptr;
  bool finished = false;
} watch;
void OnTrickleStart(void *, int32_t, void *object, ABORTCOMMFUNC_AP abort) {
  std::lock_guard<std::mutex> hold(watch.lock);
  watch.object = object;
  watch.abort = abort;
}
void OnTrickleEnd(void *, int32_t, int32_t bytes) {
  std::lock_guard<std::mutex> hold(watch.lock);
  watch.bytes += bytes;
  watch.changed.notify_all();
}

// A stop from the progress host ends a trickling body at once, and the head
// deadline (1 s) stops counting when the head is in: the stop comes only
// after 60 trickled bytes, which the peer cannot send in under 1.18 s.
// The body rule is off, so only the stop ends the transfer.
TEST_F(HttpTest, CancelEndsATrickleThatOutlivesTheHeadDeadline) {
  Peer &peer = StartPeer();
  settings = {{"DRAVIK.HTTP_HEAD_TIMEOUT", "1"}, {"DRAVIK.HTTP_BODY_WINDOW", "0"}};
  APPROGHOST &host = pGetTLS_AP(ap_)->host;
  host.startCommunication = OnTrickleStart;
  host.endCommunication = OnTrickleEnd;
  {
    std::lock_guard<std::mutex> hold(watch.lock);
    // The request (at most 145 bytes), the head (43), the 5000 bytes sent
    // at once, then the trickle.
    watch.bytes = 0;
    watch.threshold = 145 + 43 + 5000 + 60;
    watch.finished = false;
  }
  std::thread canceller([] {
    std::unique_lock<std::mutex> hold(watch.lock);
    watch.changed.wait(hold, [] { return watch.finished || watch.bytes >= watch.threshold; });
    if (!watch.finished) watch.abort(watch.object);
  });
  HTTP *http = hCreat_HTTP(ap_, Url(peer).c_str(), "", "", "test", 1);
  std::string bytes;
  EXPECT_EQ(Download(http, "tricklebody/big.bin", &bytes), 1);
  {
    std::lock_guard<std::mutex> hold(watch.lock);
    EXPECT_GE(watch.bytes, watch.threshold);  // ended by the stop
    watch.finished = true;
    watch.changed.notify_all();
  }
  canceller.join();
  for (int number : Numbers()) EXPECT_NE(number, 28720);
  EXPECT_EQ(bytes, "");
  Destr_HTTP(http);
}

}  // namespace

// ---------------------------------------------------------------- the trust check
namespace {

// The identity's levels by server name; a server not listed cannot be read.
std::map<std::string, int32_t> levels;
std::vector<std::string> levelQueries;
int16_t ReadLevel(AP *, const char *server, int32_t *level) {
  levelQueries.push_back(server);
  auto found = levels.find(server);
  if (found == levels.end()) return 1;
  *level = found->second;
  return 0;
}
std::vector<std::string> authorizeCalls;
int16_t Authorize(AP *, const char *url, const char *purpose) {
  authorizeCalls.push_back(std::string(url) + "|" + purpose);
  return 1;
}

// Sets the process-wide authorization mode for the test's span.
class ModeScope {
public:
  explicit ModeScope(int16_t mode) {
    auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(204));
    saved_ = words[0];
    words[0] = mode;
    UnlockProcessSlot_SYS(204);
  }
  ~ModeScope() {
    auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(204));
    words[0] = saved_;
    UnlockProcessSlot_SYS(204);
  }

private:
  int16_t saved_ = 0;
};

}  // namespace

TEST(HttpTrustTest, ServerNames) {
  struct {
    const char *url, *name;
  } rows[] = {{"HTTP://Host:8080/dir/x", "Host:8080"}, {"http://h", "h"}, {"ftp://h/x", "ftp://h/x"}, {"", ""}};
  for (auto &row : rows) {
    char name[1040];
    GetServerName(name, row.url, sizeof name);
    EXPECT_STREQ(name, row.name) << row.url;
  }
  char small[4];
  GetServerName(small, "http://abcdef/", sizeof small);
  EXPECT_STREQ(small, "abc");
}

TEST_F(HttpTest, TheIdentitysLevelDecidesBeforeAConnection) {
  levels = {{"denied.example", 1}, {"verify.example", 2}, {"trusted.example:8080", 3}, {"unknown.example", 0}};
  levelQueries.clear();
  authorizeCalls.clear();
  SetServerLevelReader_AP(ReadLevel);
  GUIFUNCTIONS_SYS table = savedGui_;
  table.requestAuthentication = reinterpret_cast<void (*)()>(AskCredentials);
  table.authorizeCom = reinterpret_cast<void (*)()>(Authorize);
  SetGUIFunctions_SYS(&table);
  {
    // Outside the authorization mode the identity is not asked.
    ModeScope mode(0);
    EXPECT_EQ(sQueryAuthorization_AP(ap_, "http://denied.example/"), 2);
    HTTP *http = hCreat_HTTP(ap_, "http://denied.example/x", "", "", "p", 0);
    EXPECT_NE(http, nullptr);
    if (http) Destr_HTTP(http);
    EXPECT_TRUE(levelQueries.empty());
    EXPECT_TRUE(authorizeCalls.empty());
  }
  {
    ModeScope mode(1);
    struct {
      const char *url;
      int16_t decision;
    } rows[] = {{"http://denied.example/x", 0},      {"http://verify.example", 1},
                {"http://trusted.example:8080/", 2}, {"http://unknown.example/", -1},
                {"http://unlisted.example/", -1}};
    for (auto &row : rows) EXPECT_EQ(sQueryAuthorization_AP(ap_, row.url), row.decision) << row.url;
    EXPECT_EQ(levelQueries.back(), "unlisted.example");
    // A denied server: error 28706 naming the URL, no object, no question.
    EXPECT_EQ(hCreat_HTTP(ap_, "http://denied.example/x", "", "", "p", 0), nullptr);
    ASSERT_FALSE(Numbers().empty());
    EXPECT_EQ(Numbers().back(), 28706);
    EXPECT_EQ(Parm(0), "http://denied.example/x");
    EXPECT_TRUE(authorizeCalls.empty());
    ClearErr_AP(ap_);
    // Any other decision leaves it to the authorization question.
    HTTP *http = hCreat_HTTP(ap_, "http://unknown.example/x", "", "", "purpose", 0);
    ASSERT_NE(http, nullptr);
    Destr_HTTP(http);
    ASSERT_EQ(authorizeCalls.size(), 1u);
    EXPECT_EQ(authorizeCalls[0], "http://unknown.example/x|purpose");
    // Flag bit 0 skips the question, never a denial.
    authorizeCalls.clear();
    http = hCreat_HTTP(ap_, "http://unknown.example/x", "", "", "p", 1);
    ASSERT_NE(http, nullptr);
    Destr_HTTP(http);
    EXPECT_TRUE(authorizeCalls.empty());
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreat_HTTP(ap_, "http://denied.example/x", "", "", "p", 1), nullptr);
    ASSERT_FALSE(Numbers().empty());
    EXPECT_EQ(Numbers().back(), 28706);
  }
  SetServerLevelReader_AP(sServerLevel_AP);  // the live identity's reader, as linking installs it
}
