// The own-schema block: what LoadZov reads, what SaveZov and RemoveZov
// write, and the failures of a broken block, read back by XPath.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usermeta_fixture.h"

namespace {

// This is the namespace URI that every block built in this file declares for the zov prefix.
constexpr const char *kZov = "http://www.quarlex.example/schema/zov";
constexpr const char *kIsoRoot =
    "<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\" "
    "xmlns:gco=\"http://www.isotc211.org/2005/gco\">";

// An ISO document holding the block's dataset content.
std::string WithDataset(const std::string &inner, const std::string &before = "") {
  // The result holds, in order, the ISO root, any before text, and the block, with a version="1"
  // dataset. For example, WithDataset("<zov:title>A</zov:title>") gives MD_Metadata > quarlex >
  // dataset > title.
  return std::string(kIsoRoot) + before + "<zov:quarlex xmlns:zov=\"" + kZov + "\"><zov:dataset version=\"1\">" +
         inner + "</zov:dataset></zov:quarlex></gmd:MD_Metadata>";
}

// The helpers below work directly on the object's live libxml2 document through Impl. This lets
// tests plant elements that no property setter writes, and read back exactly what SaveZov left
// behind.
class UserMetaZovTest : public UserMetaTest {
protected:
  using Texts = std::vector<std::string>;
  // This serialises the object's current document so it can be queried by XPath.
  std::string Text(const IUserMetaPtr &meta) { return xbind::DocumentText(Impl(meta)->GetDocument(), false); }
  // Appends a block, given as text, under the root of the object's document.
  static void Append(const IUserMetaPtr &meta, const std::string &block) {
    xmlDocPtr doc = Impl(meta)->GetDocument()->Doc();
    // The block is parsed as a separate document, with network access turned off during parsing.
    xmlDocPtr part = xmlReadMemory(block.data(), static_cast<int>(block.size()), "block.xml", nullptr, XML_PARSE_NONET);
    // An ASSERT inside this void helper returns only from the helper itself, so the calling test
    // keeps running after a parse failure.
    ASSERT_NE(part, nullptr);
    // The 1 requests a recursive copy, so the whole subtree is copied into the object's document.
    // This is why the parsed document can be freed on the next line.
    xmlAddChild(xmlDocGetRootElement(doc), xmlDocCopyNode(xmlDocGetRootElement(part), doc, 1));
    xmlFreeDoc(part);
  }
  // Unlike WithDataset, this builds no ISO root and sets no version attribute; it is meant to be
  // passed to Append.
  static std::string Block(const std::string &inner) {
    return "<zov:quarlex xmlns:zov=\"" + std::string(kZov) + "\"><zov:dataset>" + inner +
           "</zov:dataset></zov:quarlex>";
  }
};

// For a document without the block, LoadZov succeeds with every flag down, and RemoveZov succeeds
// while leaving the document text unchanged.
TEST_F(UserMetaZovTest, DocumentWithoutBlock) {
  IUserMetaPtr meta = IUserMeta::Create(1, W(std::string(kIsoRoot) + "</gmd:MD_Metadata>"));
  ASSERT_TRUE(meta);
  UserMeta *impl = Impl(meta);
  const std::string before = Text(meta);
  EXPECT_EQ(impl->LoadZov(), 0);
  for (int flag = 0; flag < UserMeta::kFlagCount; ++flag) EXPECT_FALSE(impl->IsSet(static_cast<UserMeta::Flag>(flag)));
  EXPECT_EQ(impl->RemoveZov(), 0);
  EXPECT_EQ(Text(meta), before);
}

// With no flag raised, SaveZov writes a dataset element holding only version="1". Any georeference
// already present is removed, because neither an extents flag nor the system flag is raised.
TEST_F(UserMetaZovTest, SaveWithoutFlagsWritesOnlyTheVersionAndDropsTheGeoreference) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_EQ(Impl(meta)->SaveZov(), 0);
  std::string text = Text(meta);
  EXPECT_EQ(XPath(text, "/*/zov:quarlex/zov:dataset/@version"), Texts{"1"});
  EXPECT_TRUE(XPath(text, "//zov:dataset/*").empty());

  meta = IUserMeta::Create();
  // A pre-existing georeference, holding an empty dataextents element, is planted here only so the
  // test can see SaveZov remove it.
  Append(meta, Block("<zov:georeference><zov:dataextents/></zov:georeference>"));
  ASSERT_EQ(Impl(meta)->SaveZov(), 0);
  EXPECT_TRUE(XPath(Text(meta), "//zov:georeference").empty());
}

// On load, the first of two duplicate titles wins. On save, that first element is overwritten and
// the second is left alone, giving Three then Two.
TEST_F(UserMetaZovTest, TwoTitlesAndATitleWhoseFlagIsDown) {
  IUserMetaPtr meta = IUserMeta::Create(1, W(WithDataset("<zov:title>One</zov:title><zov:title>Two</zov:title>")));
  ASSERT_TRUE(meta) << Message();
  EXPECT_EQ(meta->strTitle(), u"One");
  meta->strTitle = u"Three";
  ASSERT_EQ(Impl(meta)->SaveZov(), 0);
  EXPECT_EQ(XPath(Text(meta), "//zov:dataset/zov:title"), (Texts{"Three", "Two"}));

  // An element whose property was never set is left as it stands.
  meta = IUserMeta::Create();
  Append(meta, Block("<zov:title>Kept</zov:title>"));
  meta->strProject = u"P";
  ASSERT_EQ(Impl(meta)->SaveZov(), 0);
  EXPECT_EQ(XPath(Text(meta), "//zov:dataset/*"), (Texts{"Kept", "P"}));
}

// Elements written by SaveZov go after an existing lineage element: lineage comes first, the title
// second, and the georeference third, with its extent2d attributes in minx, miny, maxx, maxy
// order.
TEST_F(UserMetaZovTest, PropertiesFollowALineageElement) {
  IUserMetaPtr meta = IUserMeta::Create();
  Append(meta, Block("<zov:lineage/>"));
  meta->strTitle = u"T";
  meta->oExtents2D = gtl::extents2d(1, 2, 3, 4);
  ASSERT_EQ(Impl(meta)->SaveZov(), 0);
  std::string text = Text(meta);
  EXPECT_EQ(XPath(text, "//zov:dataset/*[1]/self::zov:lineage").size(), 1u);
  EXPECT_EQ(XPath(text, "//zov:dataset/*[3]/self::zov:georeference").size(), 1u);
  EXPECT_EQ(XPath(text, "//zov:extent2d/@*"), (Texts{"1", "2", "3", "4"}));
}

// When a loaded block holds both extent2d and extent3d, only the 3-D flag is raised, yet the 2-D
// values are still read into their field.
TEST_F(UserMetaZovTest, BothExtentsLeaveOnlyTheThreeDimensionalOnes) {
  IUserMetaPtr meta = IUserMeta::Create(
      1, W(WithDataset("<zov:georeference><zov:dataextents>"
                       "<zov:extent2d minx=\"1\" miny=\"2\" maxx=\"3\" maxy=\"4\"/>"
                       "<zov:extent3d minx=\"1\" miny=\"2\" minz=\"-5\" maxx=\"3\" maxy=\"4\" maxz=\"0.5\"/>"
                       "</zov:dataextents></zov:georeference>")));
  ASSERT_TRUE(meta) << Message();
  EXPECT_FALSE(Impl(meta)->IsSet(UserMeta::kExtents2D));
  EXPECT_TRUE(Impl(meta)->IsSet(UserMeta::kExtents3D));
  EXPECT_EQ(meta->oExtents3D(), gtl::extents3d(1, 2, -5, 3, 4, 0.5));
  EXPECT_EQ(meta->oExtents2D(), gtl::extents2d(1, 2, 3, 4));
}

// An empty data_creation_date loads as the current date, which test-system mode fixes at 2003-1-1,
// while a yyyy-mm-dd date loads as that date. When the block is written, the date is zero-padded,
// for example 2008-05-14.
TEST_F(UserMetaZovTest, DatesInTheBlock) {
  SetTestSystemMode_SYS(1);
  IUserMetaPtr meta = IUserMeta::Create(1, W(WithDataset("<zov:data_creation_date></zov:data_creation_date>"
                                                         "<zov:metadata_creation_date>2008-05-14"
                                                         "</zov:metadata_creation_date>")));
  ASSERT_TRUE(meta) << Message();
  EXPECT_EQ(meta->dDataCreated(), dNowDate_SYS());
  EXPECT_EQ(DateToWString(meta->dDataCreated()), u"2003-1-1");
  EXPECT_EQ(meta->dMetaCreated(), dMakeDate_GS(2008, 5, 14));

  meta = IUserMeta::Create();
  meta->dDataCreated = dMakeDate_GS(2008, 5, 14);
  ASSERT_EQ(Impl(meta)->SaveZov(), 0);
  EXPECT_EQ(XPath(Text(meta), "//zov:data_creation_date"), Texts{"2008-05-14"});
}

// Each broken block makes the reading constructor return null, with error 14000 reported from
// UserMeta::LoadZov: %1 gives the load context and %2 names the kind of fault. The error is
// cleared after each case so that the next case reads only its own error.
TEST_F(UserMetaZovTest, BrokenBlocksFailWith14000) {
  struct Case {
    const char *name, *inner, *message;
  } cases[] = {
      {"letters for a date", "<zov:title>Kept</zov:title><zov:data_creation_date>May</zov:data_creation_date>",
       "Format error"},
      {"minx above maxx",
       "<zov:georeference><zov:dataextents><zov:extent2d minx=\"5\" miny=\"0\" maxx=\"1\" maxy=\"1\"/>"
       "</zov:dataextents></zov:georeference>",
       "Invalid extents"},
      {"minz above maxz",
       "<zov:georeference><zov:dataextents><zov:extent3d minx=\"0\" miny=\"0\" minz=\"2\" maxx=\"1\" maxy=\"1\" "
       "maxz=\"1\"/></zov:dataextents></zov:georeference>",
       "Invalid extents"},
      {"a bound that is no number",
       "<zov:georeference><zov:dataextents><zov:extent2d minx=\"west\" miny=\"0\" maxx=\"1\" maxy=\"1\"/>"
       "</zov:dataextents></zov:georeference>",
       "Invalid extents"},
      {"a missing bound",
       "<zov:georeference><zov:dataextents><zov:extent2d minx=\"0\" miny=\"0\" maxx=\"1\"/>"
       "</zov:dataextents></zov:georeference>",
       "Invalid extents"},
      {"a NaN bound",
       "<zov:georeference><zov:dataextents><zov:extent2d minx=\"NaN\" miny=\"0\" maxx=\"1\" maxy=\"1\"/>"
       "</zov:dataextents></zov:georeference>",
       "Invalid extents"},
  };
  for (const Case &c : cases) {
    IUserMetaPtr meta = IUserMeta::Create(1, W(WithDataset(c.inner)));
    EXPECT_FALSE(meta) << c.name;
    EXPECT_EQ(LastError(), 14000) << c.name;
    EXPECT_EQ(LastFunction(), "UserMeta::LoadZov") << c.name;
    EXPECT_EQ(LastParm("%1"), "Loading UserMeta XML") << c.name;
    EXPECT_EQ(LastParm("%2"), c.message) << c.name;
    ClearErr_AP(ap_);
  }
  // What was read before the failure stays read.
  IUserMetaPtr meta = IUserMeta::Create();
  Append(meta, Block("<zov:title>Kept</zov:title><zov:data_creation_date>May</zov:data_creation_date>"));
  EXPECT_EQ(Impl(meta)->LoadZov(), 1);
  EXPECT_EQ(meta->strTitle(), u"Kept");
  EXPECT_TRUE(Impl(meta)->IsSet(UserMeta::kTitle));
}

// A projection that cannot be imported makes LoadZov return 1, with the error raised by
// sImportZovXML_IPJ. The title and extents read before it stay set, and the system flag stays
// down.
TEST_F(UserMetaZovTest, FailedProjectionImport) {
  IUserMetaPtr meta = IUserMeta::Create();
  Append(meta, Block("<zov:title>T</zov:title><zov:georeference><zov:dataextents>"
                     "<zov:extent2d minx=\"0\" miny=\"0\" maxx=\"1\" maxy=\"1\"/></zov:dataextents>"
                     "<zov:projection type=\"MAX\"/></zov:georeference>"));
  EXPECT_EQ(Impl(meta)->LoadZov(), 1);
  EXPECT_EQ(LastFunction(), "sImportZovXML_IPJ");
  EXPECT_EQ(meta->strTitle(), u"T");
  EXPECT_TRUE(Impl(meta)->IsSet(UserMeta::kExtents2D));
  EXPECT_FALSE(Impl(meta)->IsSet(UserMeta::kIPJ));
  ClearErr_AP(ap_);
  // Through the reading constructor the whole load fails.
  std::string text = xbind::DocumentText(Impl(meta)->GetDocument(), false);
  EXPECT_FALSE(IUserMeta::Create(1, W(text)));
}

// Dates at and beyond the ends of the platform's years 0 to 9999: a date
// that was read is written back as the same date; one outside the range is
// no date of the forms (left alone) and a broken date of the block.
TEST_F(UserMetaZovTest, DatesAtTheEndsOfTheYearRange) {
  const std::string iso = std::string(kIsoRoot) + "<gmd:dateStamp><gco:Date>";
  // The dates are written unpadded, the way DateToWString prints them, so the string check also
  // covers the printed form after loading.
  for (const char *date : {"0-1-1", "9999-12-31", "1-3-1"}) {
    IUserMetaPtr meta = IUserMeta::Create(1, W(iso + date + "</gco:Date></gmd:dateStamp></gmd:MD_Metadata>"));
    ASSERT_TRUE(meta) << Message();
    EXPECT_EQ(sFromWide_GS(DateToWString(meta->dMetaCreated())), date);
    const std::string file = Path("years.xml");
    ASSERT_EQ(meta->SaveFile(W(file), true), 0) << date << Message();
    IUserMetaPtr back = IUserMeta::Create(0, W(file));
    ASSERT_TRUE(back) << date << Message();
    EXPECT_TRUE(meta->Compare(back)) << date;
  }
  // Year 10000 in the ISO dateStamp is skipped, so the object still builds with the
  // metadata-created flag down. The same year in the block's date instead fails the whole load
  // with a format error.
  IUserMetaPtr meta = IUserMeta::Create(1, W(iso + "10000-1-1</gco:Date></gmd:dateStamp></gmd:MD_Metadata>"));
  ASSERT_TRUE(meta);
  EXPECT_FALSE(Impl(meta)->IsSet(UserMeta::kMetaCreated));
  EXPECT_FALSE(IUserMeta::Create(1, W(WithDataset("<zov:data_creation_date>10000-01-01</zov:data_creation_date>"))));
  EXPECT_EQ(LastParm("%2"), "Format error");
}

// Every property, including 3-D extents with fractional bounds and a UTM system, must survive
// SaveFile with the block followed by a reload, as judged by Compare.
TEST_F(UserMetaZovTest, BlockRoundTripThroughAFile) {
  IUserMetaPtr meta = IUserMeta::Create();
  meta->strTitle = u"Grid";
  meta->strFormat = u"Quarlex Grid";
  meta->strProject = u"proj.gpf";
  meta->strDataCreator = u"D\\U";
  meta->dDataCreated = dMakeDate_GS(2008, 5, 14);
  meta->strMetaCreator = u"M\\U";
  meta->dMetaCreated = dMakeDate_GS(2009, 2, 28);
  meta->oExtents3D = gtl::extents3d(300000.125, 4500000, -10, 700000, 5500000.5, 0.1);
  meta->ipIPJ = Utm33();
  const std::string file = Path("round.grd.xml");
  ASSERT_EQ(meta->SaveFile(W(file), true), 0) << Message();
  IUserMetaPtr back = IUserMeta::Create(0, W(file));
  ASSERT_TRUE(back) << Message();
  EXPECT_TRUE(meta->Compare(back));
  // Without the block the ISO part alone is read back: no extents, no
  // coordinate system.
  ASSERT_EQ(meta->SaveFile(W(file), false), 0) << Message();
  // Saving with the flag set to false leaves no quarlex element anywhere in the file.
  EXPECT_TRUE(XPath(ReadFile(file), "//zov:quarlex").empty());
  back = IUserMeta::Create(0, W(file));
  ASSERT_TRUE(back);
  EXPECT_FALSE(Impl(back)->IsSet(UserMeta::kIPJ));
  // The title still comes back, taken from the ISO part of the file.
  EXPECT_EQ(back->strTitle(), u"Grid");
}

}  // namespace
