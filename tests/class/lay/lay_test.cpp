// The layer: its band table (limit, removal order, foreign bands, dropped
// statistics), extents and render use without bands, the stream "LAY1"
// from the independent struct writer wrapped, bare, with statistics and
// bands, damaged headers refused with the byte file back where it was,
// and the XML form read by python's parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../xdr/memory_bf.h"
#include "band/band.h"
#include "bf/bf.h"
#include "ipj/ipj.h"
#include "itr/itr.h"
#include "lay_fixture.h"

namespace {

std::vector<BAND *> Bands(const LAY *lay) { return {lay->bands, lay->bands + lay->bandCount}; }

TEST_F(LayTest, BandTable) {
  LAY *lay = hCreat_LAY(agg_);
  ASSERT_NE(lay, nullptr);
  EXPECT_EQ(hGetLayer_AGG(agg_, 0), lay);
  EXPECT_NE(hGetITR_LAY(lay), nullptr);
  EXPECT_EQ(lay->cacheTime, -1.0e32);
  std::vector<BAND *> made;
  for (int i = 0; i < 8; ++i) {
    made.push_back(hCreat_BAND(lay, Path("g" + std::to_string(i) + ".grd").c_str()));
    ASSERT_NE(made.back(), nullptr);
  }
  // A ninth band is refused; the eight stay.
  EXPECT_EQ(hCreat_BAND(lay, Path("g8.grd").c_str()), nullptr);
  EXPECT_EQ(Errors(), std::vector<int16_t>{25300});
  EXPECT_EQ(Parm(1), "8");
  EXPECT_EQ(Bands(lay), made);
  ClearErr_AP(ap_);
  // Removing a band moves the last one into its slot.
  Destr_BAND(made[1]);
  EXPECT_EQ(Bands(lay), (std::vector<BAND *>{made[0], made[7], made[2], made[3], made[4], made[5], made[6]}));
  Destr_BAND(made[6]);
  EXPECT_EQ(Bands(lay), (std::vector<BAND *>{made[0], made[7], made[2], made[3], made[4], made[5]}));
  // A band of another layer is not removed and leaves no record.
  LAY *other = hCreat_LAY(agg_);
  ASSERT_NE(other, nullptr);
  BAND *foreign = hCreat_BAND(other, Path("f.grd").c_str());
  ASSERT_NE(foreign, nullptr);
  EXPECT_EQ(sRemoveBand_LAY(lay, foreign), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(lay->bandCount, 6);
  // Statistics are dropped as bands come and go.
  for (bool add : {true, false}) {
    lay->st = hCreat_ST(ap_);
    ASSERT_NE(lay->st, nullptr);
    if (add)
      ASSERT_NE(hCreat_BAND(lay, Path("h.grd").c_str()), nullptr);
    else
      Destr_BAND(made[0]);
    EXPECT_EQ(lay->st, nullptr) << add;
  }
  // The aggregate takes the layers and their bands with it.
}

TEST_F(LayTest, WithoutBands) {
  LAY *lay = hCreat_LAY(agg_);
  ASSERT_NE(lay, nullptr);
  double rect[4] = {5, 5, 5, 5};
  EXPECT_EQ(sQuerySize_LAY(lay, rect, nullptr), 0);
  EXPECT_EQ(std::vector<double>(rect, rect + 4), std::vector<double>(4, 0.0));
  EXPECT_EQ(sQueryUseITR_LAY(lay), -1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{25308});
  EXPECT_EQ(sQueryColorModel_LAY(lay), sGetColor_ITR(hGetITR_LAY(lay)));
  Destr_LAY(lay);
  EXPECT_EQ(agg_->layerCount, 0);
}

TEST_F(LayTest, ExtentsCoverAllBands) {
  // Raw grids of the band tests' independent writer: 4 x 3 cells of 2 x 1
  // from (10, 20), and 2 x 5 cells of 1 x 1 from (5, 21).
  const std::string script = "import sys\nsys.path.insert(0, '" ZOV_FIXTURE_DIR "/../class/gs/comp')\n" +
                             ReadFile(ZOV_FIXTURE_DIR "/../class/band/band_oracle.py");
  const std::vector<std::string> answers = Python(
      script, {"raw " + Path("a.raw") + " 3 4 3 2 1 10 20 1", "raw " + Path("b.raw") + " 3 2 5 1 1 5 21 2"});
  ASSERT_EQ(answers, (std::vector<std::string>{"ok", "ok"}));
  LAY *lay = hCreat_LAY(agg_);
  ASSERT_NE(lay, nullptr);
  IPJ *target = hCreat_IPJ(ap_);
  ASSERT_NE(target, nullptr);
  double rect[4];
  for (const char *grid : {"a.raw", "b.raw"})
    ASSERT_NE(hCreat_BAND(lay, (Path(grid) + "(TST;parmlist)").c_str()), nullptr);
  ASSERT_EQ(sQuerySize_LAY(lay, rect, target), 0) << CheckTopErr_AP(ap_);
  EXPECT_EQ(std::vector<double>(rect, rect + 4), (std::vector<double>{4.5, 19.5, 17, 25.5}));
  ASSERT_EQ(sQuerySize_AGG(agg_, rect, target), 0);
  EXPECT_EQ(std::vector<double>(rect, rect + 4), (std::vector<double>{4.5, 19.5, 17, 25.5}));
  EXPECT_EQ(sQueryUseITR_LAY(lay), 1);
  // A band whose grid is missing fails the query.
  ASSERT_NE(hCreat_BAND(lay, Path("none.raw(TST;parmlist)").c_str()), nullptr);
  EXPECT_EQ(sQuerySize_LAY(lay, rect, target), 1);
  EXPECT_FALSE(Errors().empty());
  Destr_IPJ(target);
}

TEST_F(LayTest, StreamsWrappedAndBare) {
  struct Case {
    const char *what;
    std::string list;
    std::vector<std::string> bands;
    bool stream;
    bool st;  // statistics kept
  } cases[] = {
      {"wrapped, one band", Wrapped("LAY", 1, Layer(1, 0, {"a.grd"})), {"a.grd"}, true, false},
      {"wrapped, legacy flags", Wrapped("LAY", 0, Layer(1, 0, {"a.grd", "b.grd"})), {"a.grd", "b.grd"}, true, false},
      {"bare, two bands", Layer(1, 0, {"a.grd", "b.grd"}), {"a.grd", "b.grd"}, false, false},
      // Adding the band drops the statistics read before it.
      {"statistics and a band", Wrapped("LAY", 1, Layer(1, 7, {"a.grd"}, true)), {"a.grd"}, true, false},
      {"statistics without bands", Wrapped("LAY", 1, Layer(1, 1, {}, true)), {}, true, true},
      {"bare statistics", Layer(1, 1, {}, true), {}, false, true},
  };
  std::vector<std::string> lists;
  for (const Case &c : cases) lists.push_back(c.list);
  const std::vector<std::string> built = Build(lists);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    std::string bytes = "ab" + built[i] + "tail";
    IBF *bf = MemoryBF(ap_, &bytes);
    bf->xSeek(2, 0);
    LAY *lay = hCreatSEx_LAY(agg_, bf, "", nullptr);
    ASSERT_NE(lay, nullptr) << CheckTopErr_AP(ap_) << " " << Parm(1);
    EXPECT_EQ(bf->xTell(), static_cast<int64_t>(built[i].size() + 2));
    EXPECT_EQ(hGetLayer_AGG(agg_, 0), lay);
    EXPECT_EQ(lay->stream != nullptr, cases[i].stream);
    EXPECT_EQ(lay->st != nullptr, cases[i].st);
    ITR *itr = hGetITR_LAY(lay);
    EXPECT_EQ(itr->zones, 2);
    EXPECT_EQ(sGetColor_ITR(itr), 2);
    ASSERT_EQ(lay->bandCount, static_cast<int16_t>(cases[i].bands.size()));
    for (size_t b = 0; b < cases[i].bands.size(); ++b)
      EXPECT_EQ(std::string(lay->bands[b]->gridName), Path(cases[i].bands[b]));
    const std::string xmlPath = Path("lay.xml");
    XML *xml = hCreatFile_XML(ap_, xmlPath.c_str(), 1);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(sWriteItemLAY_XML(xml, "Layer", lay), 0);
    Destr_XML(xml);
    std::string outline = "Item[name=Layer,type=LAY]| LAY|  Header|   Item[name=ITR,type=ITR]|    ITR";
    if (cases[i].st) outline += "|   Item[name=ST,type=ST]|    ST";
    outline += "|  Bands";
    for (size_t b = 0; b < cases[i].bands.size(); ++b) outline += "|   Item[name=Band,type=BAND]|    BAND";
    EXPECT_EQ(XmlOutline(xmlPath), outline);
    Destr_LAY(lay);
    EXPECT_EQ(agg_->layerCount, 0);
    bf->Destroy();
  }
}

TEST_F(LayTest, DamagedStreamsAreRefusedWithTheFileWhereItWas) {
  struct Case {
    const char *what;
    std::string list;
    int16_t error;  // the newest record
  } cases[] = {
      {"version 0", Wrapped("LAY", 1, Layer(0, 0, {"a.grd"})), 25301},
      {"version 2", Layer(2, 0, {"a.grd"}), 25301},
      {"band count -1", Wrapped("LAY", 1, Header("LAY1", 1, 0, -1) + "," + Itr()), 25301},
      {"another tag", Header("LAYX", 1, 0, 0) + "," + Itr(), 25301},
      {"marker", Header("LAY1", 1, 0, 0, 0xFFCC1A01u) + "," + Itr(), 25301},
      {"damaged band", Wrapped("LAY", 1, Header("LAY1", 1, 0, 1) + "," + Itr() + "," + Header("BAND", 1, 0, 1)), 25301},
      {"band missing", Header("LAY1", 1, 0, 2) + "," + Itr() + "," + Band("a.grd"), 0},
      // A band whose name runs past its block, and one past the end of a
      // bare stream: the band says why, and the layer is refused with it.
      {"band name past its block",
       Header("LAY1", 1, 0, 1) + "," + Itr() + R"(,["stream","BAND",1,[)" + Header("BAND", 0, 0, 9) +
           R"(,["x","612e677264"]],""])",
       25301},
      {"band name past the file", Header("LAY1", 1, 0, 1) + "," + Itr() + "," + Header("BAND", 0, 0, 9) +
           R"(,["x","612e677264"])",
       25301},
  };
  std::vector<std::string> lists;
  for (const Case &c : cases) lists.push_back(c.list);
  const std::vector<std::string> built = Build(lists);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    ClearErr_AP(ap_);
    std::string bytes = "abc" + built[i];
    IBF *bf = MemoryBF(ap_, &bytes);
    bf->xSeek(3, 0);
    EXPECT_EQ(hCreatSEx_LAY(agg_, bf, "", nullptr), nullptr);
    EXPECT_EQ(bf->xTell(), 3);
    EXPECT_EQ(agg_->layerCount, 0);
    if (cases[i].error) {
      ASSERT_FALSE(Errors().empty());
      EXPECT_EQ(Errors().back(), cases[i].error);
      if (i < 5) {
        EXPECT_EQ(Parm(1), "Layer");
      } else {
        EXPECT_EQ(Parm(1), "Band");
      }
    }
    bf->Destroy();
  }
}

}  // namespace
