// main() of test_gui: the tests run on the program's logic thread, with the
// toolkit on the first thread when the Qt back end is chosen (ZOV_UI=qt;
// headless when ZOV_UI is not set).  It takes the place of the shared test
// main, which the linker then leaves out of its library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "port/ui/ui_backend.h"
#include "run_folder.h"

int main(int argc, char **argv) {
  bool child = IsDeathTestChild(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("ZOV_UI", "headless", 0);
  std::string run = PrepareRunFolder(child);
  int result = port::ui::RunApplication(argc, argv, [] { return RUN_ALL_TESTS(); });
  if (!child) std::filesystem::remove_all(run);
  return result;
}
