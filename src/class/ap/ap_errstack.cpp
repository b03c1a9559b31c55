// The per-thread error stack, kept in a thread-local record until the
// application object and its per-thread blocks exist.
#include <string>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kMaxRecords = 10;
constexpr int32_t kMaxParms = 10;

struct Record {
  int16_t number;
  std::string function;
  std::vector<std::pair<std::string, std::string>> parms;
};

thread_local std::vector<Record> t_records;

}  // namespace

// Stand-in: pushes on a thread-local stack, not yet on the object's per-thread block.
int16_t RegistErr_AP(AP *, int16_t number, const char *function) {
  Assert_SYS(function != nullptr);
  if (number <= 0 || static_cast<int32_t>(t_records.size()) >= kMaxRecords) return 0;
  if (t_records.empty()) SnapshotCurrentStack_SYS();
  t_records.push_back(Record{number, function, {}});
  return 0;
}

// Stand-in: sets the parameter on the thread-local stack's newest record.
int16_t SetParmS_AP(AP *, const char *name, const char *value) {
  Assert_SYS(name != nullptr);
  Assert_SYS(value != nullptr);
  if (t_records.empty()) return 1;
  auto &parms = t_records.back().parms;
  for (auto &parm : parms) {
    if (parm.first == name) {
      parm.second = value;
      return 0;
    }
  }
  if (static_cast<int32_t>(parms.size()) >= kMaxParms) return 1;
  parms.emplace_back(name, value);
  return 0;
}

// Stand-in: plain decimal text until the value formatter exists.
int16_t SetParmL_AP(AP *ap, const char *name, int32_t value) {
  Assert_SYS(name != nullptr);
  char text[81];
  snprintf_GS(text, sizeof text, "%li", value);
  return SetParmS_AP(ap, name, text);
}

// Stand-in: reads the thread-local stack.
int16_t CheckErr_AP(AP *) { return t_records.empty() ? 0 : t_records.back().number; }

// Stand-in: empties the thread-local stack.
int16_t ClearErr_AP(AP *) {
  t_records.clear();
  return 0;
}
