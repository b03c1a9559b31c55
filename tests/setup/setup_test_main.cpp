// main() of test_setup: the tests run on the program's logic thread, as the
// setup program's code does, with the toolkit on the first thread when the
// Qt back end is chosen (ZOV_UI=qt; headless when ZOV_UI is not set).  The
// run folder (registry and user folder, shared with the death tests'
// children) is prepared as the shared test main does; this main takes that
// one's place, which the linker then leaves out of its library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "port/ui/ui_backend.h"
#include "run_folder.h"

int main(int argc, char **argv) {
  TestRun run(&argc, argv);
  if (TestRun::Listing()) return RUN_ALL_TESTS();
  setenv("ZOV_UI", "headless", 0);  // the tests' default; children choose their own
  run.PrepareRunFolder();
  return port::ui::RunApplication(argc, argv, [] { return RUN_ALL_TESTS(); });
}
