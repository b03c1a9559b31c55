// The process's debug log: every line the platform logs goes through here.
#include <cstdio>
#include <cstring>
#include <string>

#include "sys/sys.h"

void DebugLog_SYS(const char *text) {
  std::string line(text ? text : "");
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
