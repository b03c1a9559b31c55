#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "port/port_crashdump.h"
#include "port/port_thread.h"

namespace {

std::string Capture(const std::string &command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

TEST(PortCrashDumpTest, WritesACoreFileThatReadelfAccepts) {
  std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("dump-test-" + std::to_string(port::ProcessId()));
  std::filesystem::create_directories(dir);
  std::filesystem::path dump = dir / "report.log.mdmp";
  std::filesystem::remove(dump);
  std::string why;
  ASSERT_TRUE(port::WriteCoreDump(dump.string(), nullptr, &why)) << why;
  // Never replaces a file that exists.
  EXPECT_FALSE(port::WriteCoreDump(dump.string(), nullptr, &why));
  EXPECT_NE(why.find("cannot be created"), std::string::npos);

  std::string header = Capture("readelf -h '" + dump.string() + "' 2>&1");
  EXPECT_NE(header.find("CORE (Core file)"), std::string::npos) << header;
  std::string notes = Capture("readelf -n '" + dump.string() + "' 2>&1");
  EXPECT_NE(notes.find("NT_PRSTATUS"), std::string::npos) << notes;
  EXPECT_NE(notes.find("NT_PRPSINFO"), std::string::npos) << notes;
  std::string segments = Capture("readelf -l '" + dump.string() + "' 2>&1");
  EXPECT_NE(segments.find("LOAD"), std::string::npos);
  EXPECT_EQ(segments.find("Warning"), std::string::npos) << segments;
  // A debugger finds the program and walks the stack the dump was taken on.
  std::string trace = Capture("gdb -batch -nx -ex bt /proc/" + std::to_string(port::ProcessId()) + "/exe '" +
                              dump.string() + "' 2>&1");
  EXPECT_NE(trace.find("WriteCoreDump"), std::string::npos) << trace;
  std::filesystem::remove_all(dir);
}

}  // namespace
