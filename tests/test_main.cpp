#include <gtest/gtest.h>

#include "run_folder.h"

int main(int argc, char **argv) {
  TestRun run(&argc, argv);
  if (!TestRun::Listing()) run.PrepareRunFolder();
  return RUN_ALL_TESTS();
}
