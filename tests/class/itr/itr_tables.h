// The installation's default colour tables for tests that colour grids: a
// fixture over Base whose test installation holds them in its "tbl"
// folder, with the settings that would name other tables emptied.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ap/ap.h"
#include "foundation_testing.h"

template <class Base>
class WithDefaultTables : public Base {
protected:
  void UseDefaultTables(AP *ap) {
    const std::filesystem::path folder = this->Path("install/tbl");
    std::filesystem::create_directories(folder);
    for (const char *name : {"colour.tbl", "grey.tbl"})
      std::filesystem::copy_file(std::filesystem::path(ZOV_FIXTURE_DIR) / "../../data/tbl" / name, folder / name,
                                 std::filesystem::copy_options::overwrite_existing);
    Base::SetVar("QUARLEX", this->Path("install").c_str());
    ResetEnvironmentForTest_SYS(this->Path("bin/program").c_str());
    ASSERT_EQ(sSetParm_AP(ap, "DRAVIK.DEFAULT_COLOUR", ""), 0);
    ASSERT_EQ(sSetParm_AP(ap, "DRAVIK.DEFAULT_SHADE_COLOUR", ""), 0);
  }
};
