// Fixture of the HTTP client tests: the shared application object, the
// client's settings served from a map instead of the settings store,
// credential prompts recorded and answered by the test, environment
// variables put back after the test, and downloads into the test's folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "http/http.h"
#include "isolated_fixture.h"
#include "sys/sys.h"

namespace httptest {

inline std::map<std::string, std::string> settings;

inline int16_t GetSetting(AP *, const char *key, char *value, int32_t size) {
  auto found = settings.find(key);
  if (found == settings.end()) return 1;
  std::snprintf(value, static_cast<size_t>(size), "%s", found->second.c_str());
  return 0;
}

struct Prompt {
  std::string kind, host, realm;
};
using Credentials = std::pair<std::string, std::string>;  // user, password

inline std::vector<Prompt> prompts;
// The credentials a prompt (the newest in prompts) is answered with; none
// refuses it.
inline std::function<const Credentials *(const Prompt &)> answer;

inline int16_t AskCredentials(AP *, const char *kind, const char *host, const char *realm, char *user,
                              int32_t userSize, char *password, int32_t passwordSize) {
  prompts.push_back({kind, host, realm});
  const Credentials *given = answer ? answer(prompts.back()) : nullptr;
  if (!given) return 1;
  std::snprintf(user, static_cast<size_t>(userSize), "%s", given->first.c_str());
  std::snprintf(password, static_cast<size_t>(passwordSize), "%s", given->second.c_str());
  return 0;
}

class HttpClientTest : public IsolatedTest {
protected:
  // The shared application object under the name, with the client's hooks
  // pointing at the test's settings and answerer.
  void StartClient(const char *name) {
    ap_ = hCreateSharedAP(name, "1");
    ASSERT_NE(ap_, nullptr);
    settings.clear();
    prompts.clear();
    SetParmGetter_HTTP(GetSetting);
    ForgetCredentials_HTTP();
    ASSERT_EQ(sGetGUIFunctions_SYS(ap_, &savedGui_), 0);
    GUIFUNCTIONS_SYS table = savedGui_;
    table.requestAuthentication = reinterpret_cast<void (*)()>(AskCredentials);
    SetGUIFunctions_SYS(&table);
  }
  // Puts the hooks back and lets the application object go.
  void StopClient() {
    if (!ap_) return;
    SetGUIFunctions_SYS(&savedGui_);
    SetParmGetter_HTTP(nullptr);
    ForgetCredentials_HTTP();
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    ap_ = nullptr;
    answer = nullptr;
  }

  // Sets an environment variable (null unsets it), put back as it was after
  // the test.
  void SetEnv(const char *name, const char *value) {
    if (!savedVars_.count(name)) {
      const char *old = std::getenv(name);
      savedVars_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    SetVar(name, value);
  }
  void TearDown() override {
    for (const auto &[name, value] : savedVars_) SetVar(name.c_str(), value ? value->c_str() : nullptr);
    savedVars_.clear();
    IsolatedTest::TearDown();
  }

  // Downloads base's path with a fresh client object into the test
  // folder's out/NAME; the download's status.
  int Download(const std::string &base, const std::string &path, const std::string &name) {
    std::filesystem::create_directories(Path("out"));
    HTTP *http = hCreat_HTTP(ap_, base.c_str(), "", "", "test", 1);
    EXPECT_NE(http, nullptr);
    if (!http) return 1;
    IBF *target = IBF::ipCreate(Path("out/" + name).c_str(), kWriteNew_BF);
    EXPECT_NE(target, nullptr);
    int status = target ? sDownload_HTTP(http, path.c_str(), target, 0, nullptr) : 1;
    if (target) target->Destroy();
    Destr_HTTP(http);
    return status;
  }

  // Numbers of the error records, oldest first.
  std::vector<int> Numbers() {
    std::vector<int> out;
    for (int i = 0; i < sNumErrors_AP(ap_); ++i) out.push_back(pGetTLS_AP(ap_)->errors[i].number);
    return out;
  }

  AP *ap_ = nullptr;
  GUIFUNCTIONS_SYS savedGui_{};
  std::map<std::string, std::optional<std::string>> savedVars_;
};

}  // namespace httptest
