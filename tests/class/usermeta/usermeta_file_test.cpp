// User-metadata files: the form chosen by the root element, the reading
// failures, Initialize from companion names, saves to files and to
// application storages, and saves that fail without touching the old
// companion.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bf/bf.h"
#include "port_testing.h"
#include "sbf/sbf.h"
#include "usermeta_fixture.h"

namespace {

constexpr const char *kGmd = "http://www.isotc211.org/2005/gmd";

// The files of the test's folder whose names mark them as temporary.
int TemporaryFiles(const std::string &folder) {
  // Counts only names holding "_zovtmp"; the save tests expect zero, so a save that succeeds or
  // fails must remove any temporary file it made, in subfolders too.
  int count = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().filename().string().find("_zovtmp") != std::string::npos) ++count;
  return count;
}

// Only the root's local name, matched with case, decides: MD_Metadata in any namespace reads as
// ISO, metadata reads as FGDC, and Metadata or md_metadata are refused.
TEST_F(UserMetaTest, RootElementDecidesTheForm) {
  struct Case {
    const char *text;
    bool read;
    IUserMeta::USERMETA_FORMAT format;
  } cases[] = {
      {"<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\"/>", true, IUserMeta::USERMETA_ISO},
      {"<x:MD_Metadata xmlns:x=\"urn:any\"/>", true, IUserMeta::USERMETA_ISO},
      {"<metadata/>", true, IUserMeta::USERMETA_FGDC},
      {"<Metadata/>", false, IUserMeta::USERMETA_ISO},
      {"<md_metadata/>", false, IUserMeta::USERMETA_ISO},
  };
  for (const Case &c : cases) {
    // Counting records before each case shows that a refused root adds exactly one record and an
    // accepted one adds none.
    int before = Errors();
    // The first argument 1 passes the document as text; the other tests pass 0 with a file name.
    IUserMetaPtr meta = IUserMeta::Create(1, W(c.text));
    EXPECT_EQ(static_cast<bool>(meta), c.read) << c.text;
    // A root of another name is refused with a record that names it.
    EXPECT_EQ(Errors(), before + (c.read ? 0 : 1)) << c.text;
    if (!c.read) {
      EXPECT_EQ(LastError(), 14007);
      // For a refused root given as text, %1 is the placeholder "[text]", whereas a parse failure
      // puts the whole text in %1.
      EXPECT_EQ(LastParm("%1"), "[text]");
    }
    if (meta) {
      EXPECT_EQ(meta->eFormat(), c.format) << c.text;
    }
  }
}

// The document is well-formed until its end, where <unclosed> is never closed, so it fails in
// parsing and never reaches the root-name check.
TEST_F(UserMetaTest, UnreadableDocumentsReport14006WithTheirText) {
  const std::string text = "<gmd:MD_Metadata xmlns:gmd=\"" + std::string(kGmd) + "\"><unclosed>";
  EXPECT_FALSE(IUserMeta::Create(1, W(text)));
  EXPECT_EQ(LastError(), 14006);
  // The record names the constructor, holds the whole text as %1 and the verb "loading" as %2, and
  // the message wraps the text in a fixed sentence.
  EXPECT_EQ(LastFunction(), "UserMeta::UserMeta");
  EXPECT_EQ(LastParm("%1"), text);
  EXPECT_EQ(LastParm("%2"), "loading");
  EXPECT_EQ(Message(), " Fatal error loading XML file \"" + text + "\"");
  ClearErr_AP(ap_);

  const std::string missing = Path("missing.grd.xml");
  // A missing file fails with the same number as a broken document, its path in %1.
  EXPECT_FALSE(IUserMeta::Create(0, W(missing)));
  EXPECT_EQ(LastError(), 14006);
  EXPECT_EQ(LastParm("%1"), missing);
  ClearErr_AP(ap_);
  // Entity declarations are refused like any broken document.
  EXPECT_FALSE(IUserMeta::Create(1, u"<!DOCTYPE m [<!ENTITY e \"x\">]><metadata>&e;</metadata>"));
  // The entity declaration gets the parse-failure number, not one of its own.
  EXPECT_EQ(LastError(), 14006);
}

TEST_F(UserMetaTest, InitializeFromCompanionNames) {
  // Test mode makes the creator a fixed name; the fixture's TearDown switches the mode off again.
  SetTestSystemMode_SYS(1);
  // The title is the name without folder and extensions; the format comes from the extension
  // before ".xml", matched without case to a product name (GRD, Map, gdb, MXD), kept raw when
  // unknown (tif), and empty when there is none (readme.xml, abc).
  struct Case {
    std::string file;
    const char16_t *title, *format;
  } cases[] = {
      {Path("data/Grid1.GRD.XML"), u"Grid1", u"Quarlex Grid"},
      {"scan.tif.xml", u"scan", u"tif"},
      {"readme.xml", u"readme", u""},
      {"abc", u"abc", u""},
      {"road.Map.xml", u"road", u"Quarlex Map"},
      {"wells.gdb.xml", u"wells", u"Quarlex Database"},
      {"body.quarlex_voxel.xml", u"body", u"Quarlex Voxel"},
      {"layers.MXD.xml", u"layers", u"ArcGIS MXD"},
  };
  for (const Case &c : cases) {
    IUserMetaPtr meta = IUserMeta::Create();
    // Impl reaches the implementation so the test can check which properties are flagged as set.
    UserMeta *impl = Impl(meta);
    // With the second argument false only the metadata creator and date are filled; the data
    // creator and date stay unset.
    meta->Initialize(W(c.file), false, false);
    EXPECT_EQ(meta->strTitle(), c.title) << c.file;
    EXPECT_EQ(meta->strFormat(), c.format) << c.file;
    EXPECT_TRUE(impl->IsSet(UserMeta::kTitle) && impl->IsSet(UserMeta::kFormat)) << c.file;
    EXPECT_TRUE(impl->IsSet(UserMeta::kMetaCreator) && impl->IsSet(UserMeta::kMetaCreated)) << c.file;
    EXPECT_FALSE(impl->IsSet(UserMeta::kDataCreator) || impl->IsSet(UserMeta::kDataCreated)) << c.file;
    EXPECT_EQ(meta->strMetaCreator(), u"TestingSystem\\Tester");
    // The metadata date is today's date as the system reports it, not a fixed value.
    EXPECT_EQ(meta->dMetaCreated(), dNowDate_SYS());
  }
  IUserMetaPtr meta = IUserMeta::Create();
  // With true the data creator and date are filled as well; in test mode the expected data date is
  // 2003-1-1.
  meta->Initialize(u"new.grd.xml", true, false);
  EXPECT_EQ(meta->strDataCreator(), u"TestingSystem\\Tester");
  EXPECT_EQ(DateToWString(meta->dDataCreated()), u"2003-1-1");
}

TEST_F(UserMetaTest, SaveAndReadBackAFile) {
  IUserMetaPtr meta = IUserMeta::Create();
  // The title mixes non-ASCII letters and the markup characters < and >, so the round trip tests
  // both the encoding and the escaping.
  meta->strTitle = u"Grid \u00e9t\u00e9 <1>";
  meta->dDataCreated = dMakeDate_GS(2008, 5, 14);
  const std::string file = Path("grid.grd.xml");
  ASSERT_EQ(meta->SaveFile(W(file), true), 0) << Message();
  std::string bytes = ReadFile(file);
  // rfind from position 0 only tests whether the bytes begin with the root element.
  EXPECT_EQ(bytes.rfind("<gmd:MD_Metadata", 0), 0u) << bytes;  // no declaration, no byte-order mark
  IUserMetaPtr back = IUserMeta::Create(0, W(file));
  ASSERT_TRUE(back) << Message();
  EXPECT_TRUE(meta->Compare(back));
  EXPECT_EQ(back->strTitle(), u"Grid \u00e9t\u00e9 <1>");
  EXPECT_EQ(TemporaryFiles(root_), 0);
}

TEST_F(UserMetaTest, StorageRoundTripLeavesNoTemporaryFile) {
  // A storage file is made in the test folder; MakeStorageName_AP builds, from the storage key, a
  // name under which SaveFile writes into that storage rather than into a plain file.
  SBF *storage = hCreat_SBF(ap_, Path("store.stg").c_str(), 1, 0);
  ASSERT_NE(storage, nullptr) << Message();
  char key[16];
  ASSERT_EQ(sCreateStorage_AP(ap_, storage, key, sizeof key), 0);
  char name[1040];
  MakeStorageName_AP(ap_, key, "grid.grd.xml", name, sizeof name);

  IUserMetaPtr meta = IUserMeta::Create();
  meta->strTitle = u"Stored";
  meta->oExtents2D = gtl::extents2d(1, 2, 3, 4);
  ASSERT_EQ(meta->SaveFile(W(name), true), 0) << Message();
  EXPECT_EQ(bExistFileInStorage_AP(ap_, name), 1);
  IUserMetaPtr back = IUserMeta::Create(0, W(name));
  ASSERT_TRUE(back) << Message();
  EXPECT_TRUE(meta->Compare(back));
  EXPECT_EQ(back->strTitle(), u"Stored");
  // A storage save also leaves no temporary file and no error record.
  EXPECT_EQ(TemporaryFiles(root_), 0);
  EXPECT_EQ(Errors(), 0) << Message();
  // The storage is deleted before its handle is destroyed.
  DelStorage_AP(ap_, storage);
  Destr_SBF(storage);
}

TEST_F(UserMetaTest, AFileThatCannotBeWrittenGives14006) {
  IUserMetaPtr meta = IUserMeta::Create();
  meta->strTitle = u"T";
  // The folders do not exist, so the file cannot be opened for writing.
  const std::string file = Path("no/such/folder/x.xml");
  // SaveFile answers 1 on failure and 0 on success.
  EXPECT_EQ(meta->SaveFile(W(file), true), 1);
  EXPECT_EQ(LastError(), 14006);
  EXPECT_EQ(LastFunction(), "UserMeta::SaveFile");
  EXPECT_EQ(LastParm("%1"), file);
  EXPECT_EQ(LastParm("%2"), "saving");
  // A failed save creates nothing at the target path.
  EXPECT_FALSE(Exists(file));
}

TEST_F(UserMetaTest, AFailedWriteKeepsTheOldCompanion) {
  const std::string file = Path("keep.grd.xml");
  IUserMetaPtr meta = IUserMeta::Create();
  meta->strTitle = u"Old";
  ASSERT_EQ(meta->SaveFile(W(file), true), 0);
  const std::string old = ReadFile(file);
  meta->strTitle = u"New";
  {
    // The injector lives only inside this block, so the ENOSPC error on a stream write hits only
    // this save, and only on this thread.
    port::FileFaultInjector faults;
    faults.OnlyThisThread();
    faults.Arm(port::FileFaultInjector::Fault::Error, 1, port::FileOp::WriteStream, false, ENOSPC, -1);
    EXPECT_EQ(meta->SaveFile(W(file), true), 1);
    // Fired shows that the failure came from the injected error.
    EXPECT_TRUE(faults.Fired());
  }
  EXPECT_EQ(LastError(), 14006);
  // The old companion keeps its bytes, so the failed write never reached the file itself.
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_EQ(TemporaryFiles(root_), 0);
  ClearErr_AP(ap_);
  // The next save succeeds.
  ASSERT_EQ(meta->SaveFile(W(file), true), 0);
  // Reading the file back shows that the second save wrote the new title.
  EXPECT_EQ(IUserMeta::Create(0, W(file))->strTitle(), u"New");
}

TEST_F(UserMetaTest, IndentedRewriteOfAFile) {
  const std::string file = Path("indent.xml");
  WriteFile(file, "<?xml version=\"1.0\"?>\n<a>  <b>t</b><c><d x=\"1\"/></c>\n</a>");
  // The rewrite drops the XML declaration and the whitespace-only text, indents each level with
  // one tab and ends in a newline; text content such as t stays inline.
  WriteIndentedXML(W(file));
  EXPECT_EQ(ReadFile(file), "<a>\n\t<b>t</b>\n\t<c>\n\t\t<d x=\"1\"/>\n\t</c>\n</a>\n");
  // Rewriting again changes nothing; a file that does not parse stays.
  WriteIndentedXML(W(file));
  EXPECT_EQ(ReadFile(file), "<a>\n\t<b>t</b>\n\t<c>\n\t\t<d x=\"1\"/>\n\t</c>\n</a>\n");
  WriteFile(file, "<a><b></a>");
  WriteIndentedXML(W(file));
  // A document that does not parse is left byte for byte as it was.
  EXPECT_EQ(ReadFile(file), "<a><b></a>");
  EXPECT_EQ(TemporaryFiles(root_), 0);
}

// A namespace name holding "<" reads, but could not be written so that it
// reads back: the save fails and the old companion stays.
TEST_F(UserMetaTest, ANamespaceNameThatCannotBeWrittenFailsTheSave) {
  // The entity &lt; reads as "<", so the namespace name held in memory is urn:a<b.
  IUserMetaPtr meta = IUserMeta::Create(1, u"<metadata xmlns:x=\"urn:a&lt;b\"><x:y/></metadata>");
  ASSERT_TRUE(meta) << Message();
  const std::string file = Path("ns.xml");
  WriteFile(file, "<metadata/>");
  EXPECT_EQ(meta->SaveFile(W(file), true), 1);
  // The number differs from the write failure, and the reason goes in %2.
  EXPECT_EQ(LastError(), 14000);
  EXPECT_EQ(LastFunction(), "UserMeta::SaveFile");
  EXPECT_EQ(LastParm("%2"), "Invalid namespace name urn:a<b");
  EXPECT_EQ(ReadFile(file), "<metadata/>");
  EXPECT_EQ(TemporaryFiles(root_), 0);
}

}  // namespace

namespace {

// A companion that another program wrote under the data file's name with
// ".xml" (GDAL keeps its auxiliary data so): reading it and saving over it
// are refused, each saying why, and the file stays as it was.
TEST_F(UserMetaTest, AnotherProgramsCompanionIsRefusedWithARecordAndKept) {
  // The name is what a data file grid.tif's companion would be called, so both the read and the
  // save reach the foreign file.
  const std::string companion = Path("grid.tif.xml");
  const std::string foreign =
      "<PAMDataset>\n  <PAMRasterBand band=\"1\">\n    <Metadata><MDI key=\"STATISTICS_MEAN\">1</MDI></Metadata>\n"
      "  </PAMRasterBand>\n</PAMDataset>\n";
  WriteFile(companion, foreign);
  ClearErr_AP(ap_);
  EXPECT_EQ(IUserMeta::Create(0, u"grid.tif.xml"), nullptr);
  EXPECT_EQ(LastError(), 14007);
  // For a read, %2 carries the foreign root's name.
  EXPECT_EQ(LastParm("%2"), "PAMDataset");
  ClearErr_AP(ap_);
  // The save is refused with the same number, names the file in %1, and leaves the bytes as they
  // were.
  EXPECT_EQ(IUserMeta::SaveFile(u"grid.tif.xml", IIPJPtr(), boost::any(), false, true, false), 1);
  EXPECT_EQ(LastError(), 14007);
  EXPECT_EQ(LastParm("%1"), "grid.tif.xml");
  EXPECT_EQ(ReadFile(companion), foreign);
  ClearErr_AP(ap_);
}

}  // namespace
