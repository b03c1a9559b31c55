// The aggregate: its layer table (limit, removal order, look-up out of
// range), extents without layers, the stream "AGGI" from the independent
// struct writer wrapped and bare with the render mode of block 2, damaged
// headers refused with the byte file back where it was, the XML form read
// by python's parser, and a layer's transform loaded from an aggregate
// file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../lay/lay_fixture.h"
#include "../xdr/memory_bf.h"
#include "band/band.h"
#include "bf/bf.h"
#include "itr/itr.h"
#include "itr/itr_files.h"

namespace {

// Adds two builders of list text to the layer fixture; the text goes through Build to become
// bytes, and each test then reads those bytes back.
class AggTest : public LayTest {
protected:
  // Writes the count exactly as given and does not take it from layers.size(), so a test can make
  // the header disagree with the layers that follow. Each layer text becomes one wrapped LAY item,
  // added after a comma.
  static std::string Aggregate(int32_t version, int32_t count, int32_t model, const std::vector<std::string> &layers) {
    std::string items = Header("AGGI", version, count, model);
    for (const std::string &layer : layers) items += "," + Wrapped("LAY", 1, layer);
    return items;
  }
  // The aggregate inside a stream "AGG" with a second block when mode is
  // given.
  static std::string Blocks(const std::string &first, const std::string &second) {
    // For example, first "F" and second "S" give ["blocks","AGG",1,[[F],[S]],""]. An empty second
    // gives ["blocks","AGG",1,[[F]],""], with no second block at all.
    return R"(["blocks","AGG",1,[[)" + first + "]" + (second.empty() ? "" : ",[" + second + "]") + R"(],""])";
  }
};

// The fixture's aggregate starts with colour model 2 and render mode 0.
TEST_F(AggTest, LayerTable) {
  EXPECT_EQ(agg_->model, 2);
  EXPECT_EQ(agg_->renderMode, 0);
  std::vector<LAY *> made;
  for (int i = 0; i < 25; ++i) {
    made.push_back(hCreat_LAY(agg_));
    ASSERT_NE(made.back(), nullptr);
  }
  // The 26th layer is refused. The test expects exactly one error, 25300, whose first parameter is
  // the limit, 25.
  EXPECT_EQ(hCreat_LAY(agg_), nullptr);
  EXPECT_EQ(Errors(), std::vector<int16_t>{25300});
  EXPECT_EQ(Parm(1), "25");
  ClearErr_AP(ap_);
  // Destroys indexes 24 down to 3, leaving only made[0], made[1] and made[2] in the table.
  for (int i = 24; i >= 3; --i) Destr_LAY(made[static_cast<size_t>(i)]);
  // Removing the first of three moves the third into the first place.
  Destr_LAY(made[0]);
  EXPECT_EQ(agg_->layerCount, 2);
  EXPECT_EQ(hGetLayer_AGG(agg_, 0), made[2]);
  EXPECT_EQ(hGetLayer_AGG(agg_, 1), made[1]);
  // Look-ups past either end of the table give null, not an error.
  EXPECT_EQ(hGetLayer_AGG(agg_, 2), nullptr);
  EXPECT_EQ(hGetLayer_AGG(agg_, -1), nullptr);
  EXPECT_EQ(sRemoveLayer_AGG(agg_, made[0]), 1);
  EXPECT_TRUE(Errors().empty());
  // Layers without bands have no extents; neither has their aggregate.
  double rect[4] = {1, 2, 3, 4};
  // The query both returns 0 and overwrites the caller's rectangle with zeros, so no value from
  // {1,2,3,4} survives.
  EXPECT_EQ(sQuerySize_AGG(agg_, rect, nullptr), 0);
  EXPECT_EQ(std::vector<double>(rect, rect + 4), std::vector<double>(4, 0.0));
}

// Expected render modes read from the second block: 7 gives 2, -3 gives 0, 1 gives 1, and no block
// gives 0.
TEST_F(AggTest, StreamsWrappedAndBare) {
  const std::string two = Aggregate(0, 2, 3, {Layer(1, 0, {"a.grd"}), Layer(1, 0, {"b.grd", "c.grd"})});
  struct Case {
    const char *what;
    std::string list;
    int16_t model;
    int32_t mode;
    bool stream;
  } cases[] = {
      {"second block 7", Blocks(two, R"(["i",7])"), 3, 2, true},
      {"second block -3", Blocks(two, R"(["i",-3])"), 3, 0, true},
      {"second block 1", Blocks(two, R"(["i",1])"), 3, 1, true},
      {"no second block", Blocks(two, ""), 3, 0, true},
      {"legacy flags", Wrapped("AGG", 0, two), 3, 0, true},
      {"bare", two, 3, 0, false},
      {"HSV without layers", Blocks(Aggregate(0, 0, 1, {}), R"(["i",2])"), 1, 2, true},
  };
  std::vector<std::string> lists;
  for (const Case &c : cases) lists.push_back(c.list);
  // Build takes all lists in one call, and built[i] belongs to cases[i].
  const std::vector<std::string> built = Build(lists);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    std::string bytes = "x" + built[i] + "tail";
    IBF *bf = MemoryBF(ap_, &bytes);
    bf->xSeek(1, 0);
    AGG *agg = hCreatSEx_AGG(ap_, bf, "", nullptr);
    ASSERT_NE(agg, nullptr) << CheckTopErr_AP(ap_) << " " << Parm(1);
    EXPECT_EQ(bf->xTell(), static_cast<int64_t>(built[i].size() + 1));
    EXPECT_EQ(agg->model, cases[i].model);
    EXPECT_EQ(agg->renderMode, cases[i].mode);
    // Every wrapped case leaves a stream on the aggregate; only the bare case leaves it null.
    EXPECT_EQ(agg->stream != nullptr, cases[i].stream);
    // Only the two-layer cases reach here; the HSV case has no layers to check.
    if (agg->layerCount == 2) {
      EXPECT_EQ(hGetLayer_AGG(agg, 0)->bandCount, 1);
      EXPECT_EQ(std::string(hGetLayer_AGG(agg, 1)->bands[1]->gridName), Path("c.grd"));
    }
    Destr_AGG(agg);
    bf->Destroy();
  }
}

TEST_F(AggTest, DamagedStreamsAreRefusedWithTheFileWhereItWas) {
  // Twenty-six empty layers, one more than the table holds.
  std::vector<std::string> layers(26, Layer(1, 0, {}));
  struct Case {
    const char *what;
    std::string list;
    int16_t error;
    const char *parm;
  } cases[] = {
      {"model 0", Aggregate(0, 0, 0, {}), 25301, "Aggregate"},
      {"model 4", Wrapped("AGG", 1, Aggregate(0, 0, 4, {})), 25301, "Aggregate"},
      {"version 1", Wrapped("AGG", 1, Aggregate(1, 0, 2, {})), 25301, "Aggregate"},
      {"count -1", Aggregate(0, -1, 2, {}), 25301, "Aggregate"},
      {"26 layers", Wrapped("AGG", 1, Aggregate(0, 26, 2, layers)), 25300, "25"},
      {"damaged layer", Wrapped("AGG", 1, Aggregate(0, 2, 2, {Layer(1, 0, {}), Layer(2, 0, {})})), 25301, "Layer"},
      {"empty second block", Blocks(Aggregate(0, 0, 2, {}), R"(["x",""])"), 25321, "AGG"},
  };
  std::vector<std::string> lists;
  for (const Case &c : cases) lists.push_back(c.list);
  const std::vector<std::string> built = Build(lists);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Cleared on each pass so that Errors().back() belongs to this case.
    ClearErr_AP(ap_);
    std::string bytes = "abc" + built[i];
    IBF *bf = MemoryBF(ap_, &bytes);
    bf->xSeek(3, 0);
    EXPECT_EQ(hCreatSEx_AGG(ap_, bf, "", nullptr), nullptr);
    // Every refusal puts the byte file back at offset 3, just past the "abc" prefix, where reading
    // began.
    EXPECT_EQ(bf->xTell(), 3);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), cases[i].error);
    EXPECT_EQ(Parm(1), cases[i].parm);
    bf->Destroy();
  }
}

// In XmlOutline's text, each "|" begins an element, indented one space per nesting level.
TEST_F(AggTest, XmlForm) {
  const std::string empty = Path("empty.xml"), full = Path("full.xml");
  XML *xml = hCreatFile_XML(ap_, empty.c_str(), 1);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(sWriteXML_AGG(agg_, xml), 0);
  Destr_XML(xml);
  EXPECT_EQ(XmlOutline(empty),
            "AGG| Header|  Item[name=ColorModel,value=2]|  Item[name=RenderMode,value=0]| Layers");
  // The first layer gets no band and the second gets one, so the band element appears only after
  // the second copy of the layer outline.
  LAY *first = hCreat_LAY(agg_);
  LAY *second = hCreat_LAY(agg_);
  ASSERT_TRUE(first && second);
  ASSERT_NE(hCreat_BAND(second, Path("g.grd").c_str()), nullptr);
  SetModel_AGG(agg_, 3);
  // Set directly on the field, with no setter; the written RenderMode shows 1.
  agg_->renderMode = 1;
  xml = hCreatFile_XML(ap_, full.c_str(), 1);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(sWriteXML_AGG(agg_, xml), 0);
  Destr_XML(xml);
  const std::string layer = "|  Item[name=Layer,type=LAY]|   LAY|    Header|     Item[name=ITR,type=ITR]|      ITR|    Bands";
  EXPECT_EQ(XmlOutline(full), "AGG| Header|  Item[name=ColorModel,value=3]|  Item[name=RenderMode,value=1]| Layers" +
                                  layer + layer + "|     Item[name=Band,type=BAND]|      BAND");
}

TEST_F(AggTest, TransformLoadedFromAnAggregateFile) {
  // Layer 1's transform differs from layer 0's by its colours.
  const std::string other =
      Header("LAY1", 1, 0, 0) + R"(,["itr",{"version":0,"model":1,"colors":[1,2,3],"levels":[-9e31,1,2,1e32]}])";
  // Layer 0 comes from Layer(1, 0, {}), layer 1 is the other text, and the second block sets
  // render mode 1.
  const std::vector<std::string> built =
      Build({Blocks(Aggregate(0, 2, 2, {Layer(1, 0, {}), other}), R"(["i",1])")});
  const std::string file = Path("two.AGG");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(file, std::ios::binary) << built[0];
  ITR *itr = hCreat_ITR(ap_);
  ASSERT_NE(itr, nullptr);
  // Loading the file as a whole gives layer 0's transform: 2 zones and colour model 2.
  ASSERT_EQ(sLoadSF_ITR(itr, file.c_str()), 0) << CheckTopErr_AP(ap_);
  EXPECT_EQ(itr->zones, 2);
  EXPECT_EQ(sGetColor_ITR(itr), 2);
  // Index 1 picks the other layer's transform: 3 zones and model 1.
  ASSERT_EQ(sLoadAGG_ITR(itr, file.c_str(), 1), 0) << CheckTopErr_AP(ap_);
  EXPECT_EQ(itr->zones, 3);
  EXPECT_EQ(sGetColor_ITR(itr), 1);
  // Index 2 is past the last layer. The load fails with error 25329, whose parameters are the file
  // name and the index.
  EXPECT_EQ(sLoadAGG_ITR(itr, file.c_str(), 2), 1);
  EXPECT_EQ(Errors().back(), 25329);
  EXPECT_EQ(Parm(1), file);
  EXPECT_EQ(Parm(2), "2");
  ClearErr_AP(ap_);
  // A file that does not exist also fails and leaves at least one error.
  EXPECT_EQ(sLoadAGG_ITR(itr, Path("none.agg").c_str(), 0), 1);
  EXPECT_FALSE(Errors().empty());
  Destr_ITR(itr);
}

}  // namespace
