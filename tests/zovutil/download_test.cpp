// Downloads with progress against a stand-in HTTP client: the URL rules,
// what the client is given, the file left behind (or not), and a transfer
// cancelled from the progress thread's side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "downloadhttp.h"
#include "http_peer.h"
#include "gui_test_support.h"
#include "prog/prog.h"
#include "zovutil.h"

namespace {

using guitest::GuiTest;

// What the stand-in client saw and what it does.
struct FakeClient {
  std::string server, description, object;
  int16_t noCache = -1;
  int32_t creates = 0, destroys = 0;
  bool failCreate = false;
  std::string body = "0123456789";
  bool failTransfer = false;  // writes half, then fails
  bool cancellable = false;   // fails when the stop flag is set mid-way
};
FakeClient g_fake;
struct FakeHTTP {
  AP *ap;
};

HTTP *FakeCreate(AP *ap, const char *url, const char *, const char *, const char *purpose, int32_t) {
  ++g_fake.creates;
  g_fake.server = url;
  g_fake.description = purpose;
  if (g_fake.failCreate) {
    RegistErr_AP(ap, 28701, "hCreat_HTTP");
    return nullptr;
  }
  return reinterpret_cast<HTTP *>(new FakeHTTP{ap});
}

int16_t FakeDownload(HTTP *http, const char *path, IBF *target, int16_t noCache, const char *) {
  AP *ap = reinterpret_cast<FakeHTTP *>(http)->ap;
  g_fake.object = path;
  g_fake.noCache = noCache;
  const std::string &body = g_fake.body;
  size_t half = body.size() / 2;
  if (target->sWrite(body.data(), static_cast<int32_t>(half)) != 0) return 1;
  if (g_fake.failTransfer) {
    RegistErr_AP(ap, 28710, "sDownload_HTTP");
    return 1;
  }
  if (g_fake.cancellable) {
    // The user answered Yes in the progress dialog meanwhile.
    pStopRequest_PROGSERVER(hGetGlobPROGSERVER())->store(1);
    if (sCheckStop_PROGSERVER(hGetGlobPROGSERVER())) {
      RegistErr_AP(ap, 11000, "sDownload_HTTP");
      return 1;
    }
  }
  return target->sWrite(body.data() + half, static_cast<int32_t>(body.size() - half)) != 0;
}

void FakeDestroy(HTTP *http) {
  ++g_fake.destroys;
  delete reinterpret_cast<FakeHTTP *>(http);
}

const HTTPCLIENT_GUI kFake = {FakeCreate, FakeDownload, FakeDestroy};

class DownloadTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    g_fake = FakeClient{};
    SetHTTPClient_GUI(&kFake);
    ClearErr_AP(ap_);
  }
  void TearDown() override {
    SetHTTPClient_GUI(nullptr);
    ClearErr_AP(ap_);
    GuiTest::TearDown();
  }
  const APERRREC &TopError() { return pGetTLS_AP(ap_)->errors[sNumErrors_AP(ap_) - 1]; }
};

TEST_F(DownloadTest, URLsThatAreNotHttpFailBeforeAnythingOpens) {
  const char *urls[] = {"ftp://example.org/a.cab", "http//example.org/a.cab", "http://", "http://:80/a",
                        "http://host:99999/a",     "http://host:8x/a",        "http://host:0/a",
                        "http://[::1/a",           "http://host/a b",         "example.org/a.cab"};
  for (const char *url : urls) {
    ClearErr_AP(ap_);
    EXPECT_EQ(sDownloadHTTP_GUI(ap_, url, Path("a.cab").c_str(), 0, 0), 1) << url;
    ASSERT_EQ(sNumErrors_AP(ap_), 1) << url;
    EXPECT_EQ(TopError().number, 28700);
    EXPECT_STREQ(TopError().function, "sDownloadHTTP_GUI");
    ASSERT_EQ(TopError().parmCount, 1);
    EXPECT_STREQ(TopError().parmValues[0], url);
    EXPECT_FALSE(Exists(Path("a.cab")));
  }
  EXPECT_EQ(g_fake.creates, 0);
  // A password in the URL stays out of the error record.
  ClearErr_AP(ap_);
  EXPECT_EQ(sDownloadHTTP_GUI(ap_, "ftp://bob:secret@example.org/a", Path("a.cab").c_str(), 0, 0), 1);
  EXPECT_STREQ(TopError().parmValues[0], "ftp://***@example.org/a");
  // The message shown for it names the URL as recorded.
  char text[256];
  ASSERT_EQ(sGetErrorMessage_AP(ap_, 0, text, sizeof text), 0);
  EXPECT_STREQ(text,
               " Invalid download URL <ftp://***@example.org/a>. Only http:// URLs with a server name can be "
               "downloaded.");
}

TEST_F(DownloadTest, ServerTextObjectAndDescription) {
  struct Case {
    const char *url, *server, *object;
  } cases[] = {
      {"http://example.org/pkg/a.cab", "http://example.org:80", "/pkg/a.cab"},
      {"HTTP://Example.org:8080/q?x=1#part", "http://Example.org:8080", "/q?x=1"},
      {"http://127.0.0.1", "http://127.0.0.1:80", "/"},
      {"http://[::1]:8081/a", "http://[::1]:8081", "/a"},
      {"http://user:pw@host/a", "http://host:80", "/a"},
  };
  std::string file = Path("sub/a.cab");
  std::filesystem::create_directories(Path("sub"));
  for (const Case &c : cases) {
    EXPECT_EQ(sDownloadHTTP_GUI(ap_, c.url, file.c_str(), 0, 1), 0) << c.url;
    EXPECT_EQ(g_fake.server, c.server);
    EXPECT_EQ(g_fake.object, c.object);
  }
  EXPECT_EQ(g_fake.description, "Download a.cab");
  EXPECT_EQ(g_fake.noCache, 1);
  EXPECT_EQ(ReadFile(file), "0123456789");
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  EXPECT_EQ(g_fake.destroys, g_fake.creates);
}

TEST_F(DownloadTest, FailuresLeaveTheirRecordsAndNoFile) {
  struct Case {
    const char *name;
    bool failCreate, failTransfer, cancel, badFolder;
    int16_t error;  // the top record, 0 for "any"
  } cases[] = {
      {"client refuses", true, false, false, false, 28701},
      {"transfer fails", false, true, false, false, 28710},
      {"user cancels", false, false, true, false, 11000},
      {"no such folder", false, false, false, true, 0},
  };
  PROGSERVER *server = hCreat_PROGSERVER(ap_);
  for (const Case &c : cases) {
    g_fake = FakeClient{};
    g_fake.failCreate = c.failCreate;
    g_fake.failTransfer = c.failTransfer;
    g_fake.cancellable = c.cancel;
    ClearErr_AP(ap_);
    pStopRequest_PROGSERVER(server)->store(0);
    std::string file = c.badFolder ? Path("missing/a.cab") : Path("a.cab");
    EXPECT_EQ(sDownloadHTTP_GUI(ap_, "http://127.0.0.1/a.cab", file.c_str(), 0, 0), 1) << c.name;
    EXPECT_FALSE(Exists(file)) << c.name;
    ASSERT_GE(sNumErrors_AP(ap_), 1) << c.name;
    if (c.error) {
      EXPECT_EQ(TopError().number, c.error) << c.name;
    }
    EXPECT_EQ(g_fake.destroys, c.failCreate ? 0 : 1) << c.name;
  }
  Destr_PROGSERVER(server);
}

TEST_F(DownloadTest, URLMaskKeepsWhatHasNoCredentials) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"http://a@b/c@d", "http://***@b/c@d"}, {"http://b/c@d", "http://b/c@d"}, {"no scheme@x", "no scheme@x"}};
  for (const Case &c : cases) EXPECT_EQ(MaskURLCredentials_GUI(c.in), c.out);
}

// The platform's own client against a real server on 127.0.0.1: the file
// arrives whole, and a missing one leaves an error record and no file.
using RealDownload = GuiTest;

TEST_F(RealDownload, ThePlatformsClientDownloadsFromALoopbackServer) {
  // A proxy named in the environment would take the request elsewhere.
  SetVar("http_proxy", nullptr);
  SetVar("HTTP_PROXY", nullptr);
  // The peer takes the first segment of a path as its mode ("pkg": plain
  // files) and serves the rest from its root.
  std::filesystem::create_directories(Path("root"));
  std::string body;
  for (int i = 0; i < 20000; ++i) body += static_cast<char>('a' + i % 26);
  {
    std::ofstream(Path("root/a.cab"), std::ios::binary) << body;
  }
  {
    Peer peer(Path(""), Path("root"), false);
    ASSERT_GT(peer.port(), 0);
    std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(sDownloadHTTP_GUI(ap_, (base + "/pkg/a.cab").c_str(), Path("a.cab").c_str(), 0, 0), 0);
    EXPECT_EQ(ReadFile(Path("a.cab")), body);
    ASSERT_FALSE(peer.Heads().empty());
    EXPECT_EQ(peer.Heads()[0].rfind("GET /pkg/a.cab HTTP/1.1", 0), 0u) << peer.Heads()[0];
    EXPECT_EQ(sDownloadHTTP_GUI(ap_, (base + "/pkg/missing.cab").c_str(), Path("b.cab").c_str(), 0, 0), 1);
    EXPECT_GE(sNumErrors_AP(ap_), 1);
    EXPECT_FALSE(Exists(Path("b.cab")));
    ClearErr_AP(ap_);
  }
}

}  // namespace
