// HTTP responses from any bytes: the status line, the headers, a chunked or
// plain body read to its end, and every authentication challenge parsed.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "http/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  fuzz::Source source{data, size, 0};
  IBF *response = IBF::ipCreateStream(4096, &source, &fuzz::Source::Read, nullptr, nullptr, nullptr);
  if (!response) std::abort();
  HTTPRESPONSE parsed{};
  std::string texts[8];
  if (sReadResponseHTTP(ap, &response, &parsed, texts) == 0) {
    if (!response) std::abort();
    if (parsed.contentLength != kLongDummy_HTTP && parsed.contentLength < 0) std::abort();
    char buffer[1000];
    int64_t total = 0;
    int32_t n;
    while ((n = response->lRead(buffer, sizeof buffer)) > 0) total += n;
    if (total > static_cast<int64_t>(size)) std::abort();  // a body never grows beyond its input
    for (int i = 0; i < 4; ++i) {
      for (const char *challenge : {parsed.serverChallenges[i], parsed.proxyChallenges[i]}) {
        std::string copy(challenge ? challenge : "");
        AUTHCHALLENGE c;
        ProcessAuthHTTP(copy.data(), &c);
        if (c.basic && c.digest) std::abort();
      }
    }
  }
  if (response) response->Destroy();
  ClearErr_AP(ap);
  return 0;
}
