// The message-file reader on any bytes: the input is the application's own
// message file; the messages of the first numbers it names (and of one it
// does not) are looked up with parameters, taken as texts, and their entries
// read line by line.
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "ra/ra.h"

namespace {

AP *Application() {
  static AP *ap = [] {
    fuzz::Attach();
    std::filesystem::create_directories(fuzz::Folder() + "/ger");
    setenv("QUARLEX", fuzz::Folder().c_str(), 1);
    AP *made = hCreateSharedAP("fz", "1.0");
    if (!made) std::abort();
    return made;
  }();
  return ap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = Application();
  fuzz::WriteInput("ger/fz.ger", data, size);
  std::vector<int16_t> numbers{31999};
  for (size_t i = 0; i + 1 < size && numbers.size() < 4; ++i) {
    if (data[i] != '#' || !std::isdigit(data[i + 1])) continue;
    int32_t number = 0;
    for (size_t j = i + 1; j < size && std::isdigit(data[j]) && number < 100000; ++j) number = number * 10 + (data[j] - '0');
    if (number <= 32767) numbers.push_back(static_cast<int16_t>(number));
  }
  for (int16_t number : numbers) {
    RegistUserErr_AP(ap, number, -1, "sFuzzed");
    SetParmS_AP(ap, "%1", "first");
    SetParmS_AP(ap, "%2", "second");
    char function[64], text[600];
    int16_t got = 0;
    uint8_t warning = 0;
    sGetErrString_AP(ap, function, sizeof function, &got, text, sizeof text, &warning);
    ClearErr_AP(ap);

    const std::string key = "#" + std::to_string(number);
    int16_t level = 0;
    if (RA *reader = GetErrAP(ap, key.c_str(), -1, &level)) {
      char line[80];
      for (int lines = 0; lines < 64 && sGets_RA(reader, line, sizeof line) == 0; ++lines) {
      }
      Destr_RA(reader);
    }
  }
  return 0;
}
