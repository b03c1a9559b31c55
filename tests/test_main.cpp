#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_folder.h"

int main(int argc, char **argv) {
  bool child = IsDeathTestChild(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  // Death tests re-run the program: the platform keeps threads and signal
  // handlers that a plain fork would not carry over cleanly.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string run = PrepareRunFolder(child);
  int result = RUN_ALL_TESTS();
  if (!child) std::filesystem::remove_all(run);
  return result;
}
