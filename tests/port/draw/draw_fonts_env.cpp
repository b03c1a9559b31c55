// Every test of the drawing library lays out text on the fonts that the
// fixture's fontconfig file pins, set before anything asks fontconfig.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PinnedFonts : public testing::Environment {
 public:
  void SetUp() override { setenv("FONTCONFIG_FILE", ZOV_DRAW_FIXTURES "/fonts.conf", 1); }
};

[[maybe_unused]] testing::Environment *const kPinnedFonts = testing::AddGlobalTestEnvironment(new PinnedFonts);

}  // namespace
