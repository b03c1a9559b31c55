// Fixture of the image tests: the driver-library fixture with the
// scriptable raw-file driver registered for the type "TST", raw grids
// written through it, and a recording user-metadata service.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../dat/dat_fixture.h"
#include "gs/gs_string.h"
#include "img/baseimg.h"
#include "img/img.h"

// One call of the user-metadata service.
struct XmlSaveCall {
  std::string xml;
  bool projection;
  double extents[4];
  bool xmlChanged, dataChanged, migrated;
};

class ImageTest : public DatTest {
protected:
  void SetUp() override {
    DatTest::SetUp();
    Register("d_tstxgd.dll");
    Calls().clear();
    previous_ = SetXMLSaver_BASEIMG(Record);
  }
  void TearDown() override {
    SetXMLSaver_BASEIMG(previous_);
    DatTest::TearDown();
  }
  static std::vector<XmlSaveCall> &Calls() {
    static std::vector<XmlSaveCall> calls;
    return calls;
  }
  static void Record(const std::u16string &xml, IPJ *ipj, const double extents[4], bool xmlChanged, bool dataChanged,
                     bool migrated) {
    Calls().push_back({sFromWide_GS(xml), ipj != nullptr, {extents[0], extents[1], extents[2], extents[3]},
                       xmlChanged, dataChanged, migrated});
  }
  static BASEIMG *Base(IMG *img) { return reinterpret_cast<BASEIMG *>(img->impl); }
  // Sets the file's modification time to seconds since the epoch.
  static void Touch(const std::string &path, long long seconds) {
    const std::string command = "touch -d @" + std::to_string(seconds) + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The objects python3-olefile lists in a structured storage file as
  // "/"-joined paths, sorted, blank separated; the storage layer's own
  // name-translation streams ("___~___") left out.
  std::string OleList(const std::string &path) {
    std::vector<std::string> out =
        Python("import sys, olefile\n"
               "for line in open(sys.argv[1]):\n"
               "    f = olefile.OleFileIO(line.strip())\n"
               "    names = ['/'.join(e) for e in f.listdir(streams=True, storages=True)]\n"
               "    print(' '.join(sorted(n for n in names if not n.endswith('___~___'))))\n",
               {path});
    return out.empty() ? std::string("<none>") : out[0];
  }
  // A new grid through the driver, as hCreatOutFile_IMG makes one.
  IMG *NewGrid(const std::string &name, GS_TYPE type, int32_t nx, int32_t ny) {
    DAT *dat = hCreatXGD_DAT(ap_, name.c_str(), 1);
    if (!dat) return nullptr;
    auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
    if (!xgd) {
      Destr_DAT(dat);
      return nullptr;
    }
    IMG *img = hCreat_BASEIMG(ap_, type, 1, nx, ny, xgd, dat, 1, 0);
    if (!img) {
      sCloseInterface_DAT(dat, xgd);
      Destr_DAT(dat);
    }
    return img;
  }

  BASEIMG_XMLSAVER previous_ = nullptr;
};
