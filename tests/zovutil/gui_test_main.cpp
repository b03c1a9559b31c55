// main() of test_gui: the tests run on the program's logic thread, with the
// toolkit on the first thread when the Qt back end is chosen (ZOV_UI=qt;
// headless when ZOV_UI is not set).  It takes the place of the shared test
// main, which the linker then leaves out of its library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "port/ui/ui_backend.h"
#include "run_folder.h"

int main(int argc, char **argv) {
  TestRun run(&argc, argv);
  if (TestRun::Listing()) return RUN_ALL_TESTS();
  setenv("ZOV_UI", "headless", 0);
  run.PrepareRunFolder();
  return port::ui::RunApplication(argc, argv, [] { return RUN_ALL_TESTS(); });
}
