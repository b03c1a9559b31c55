// Structured storage files in compound files: creation and opening by
// mode, the long-name table and its stream, listings, commit, pack and
// discard, and files of other software.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "sbf_fixture.h"
#include "vv/vv.h"

namespace {

// An entry of a long-name table as another program writes it.
struct TableEntry {
  std::string longName, internal;
};

// The table's bytes: the count, then each entry's two lengths (with the
// final zero) and its two texts.
std::string TableBytes(const std::vector<TableEntry> &table) {
  std::string bytes;
  auto put32 = [&bytes](size_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(v >> (8 * k)));
  };
  put32(table.size());
  for (const TableEntry &e : table) {
    put32(e.longName.size() + 1);
    put32(e.internal.size() + 1);
    bytes.append(e.longName.c_str(), e.longName.size() + 1);
    bytes.append(e.internal.c_str(), e.internal.size() + 1);
  }
  return bytes;
}

class SbfTest : public StorageTest {
protected:
  // Adds empty streams of the names given and a table of the bytes given
  // to the existing storage file at path, through the compound-file engine
  // alone, as another program would.
  void WriteForeignTable(const std::string &path, const std::vector<std::u16string> &elements, const std::string &bytes) {
    IBF *file = IBF::ipCreateFile(ap_, path.c_str(), kWriteOld_BF);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->sInheritTrans(), 0);
    LOCKBYTES_SBF *record = GetILockBytes(ap_, file, nullptr);
    std::shared_ptr<port::cfb::Storage> root;
    ASSERT_EQ(port::cfb::StgOpenStorageOnILockBytes(record->adapter, 0x12, &root), 0);
    std::shared_ptr<port::cfb::Stream> stream;
    for (const std::u16string &name : elements) ASSERT_EQ(root->CreateStream(name, 0x1012, &stream), 0);
    ASSERT_EQ(root->CreateStream(u"___~___", 0x1012, &stream), 0);
    uint32_t written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), 0);
    ASSERT_EQ(written, bytes.size());
    stream.reset();
    ASSERT_EQ(root->Commit(), 0);
    root.reset();
    FreeILockBytes(record);
    file->Destroy();
  }
};

std::vector<OBJINFO_SBF> List(AP *ap, SBF *sbf) {
  VV *vv = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(OBJINFO_SBF)), 0);
  EXPECT_NE(vv, nullptr);
  EXPECT_EQ(sListObj_SBF(sbf, vv), 0);
  std::vector<OBJINFO_SBF> out(static_cast<size_t>(Len_VV(vv)));
  for (int32_t i = 0; i < Len_VV(vv); ++i) GetE_VV(vv, i, &out[static_cast<size_t>(i)]);
  Destr_VV(vv);
  return out;
}

std::string Names(const std::vector<OBJINFO_SBF> &list) {
  std::string out;
  for (const auto &info : list) out += std::string(info.longName) + "=" + info.internalName + ":" + std::to_string(info.kind) + " ";
  return out;
}

TEST_F(SbfTest, InternalNamesOfLongNames) {
  SBF *sbf = hCreat_SBF(ap_, Path("names.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  char out[1040];
  std::string name28(28, 'n');
  ASSERT_EQ(sAddNameOLESBF(sbf, name28.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), name28);
  ASSERT_EQ(sAddNameOLESBF(sbf, "abcdefghijklmnopqrstuvwxyzABC", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "abcdefghijklmnopqrstuvwxyzA~1");
  // Names sharing their first 27 bytes count up: ~1 ... ~f, ~10 ... ~fe,
  // then bare hexadecimal names.
  std::string stem(27, 's');
  std::vector<std::string> got;
  for (int i = 1; i <= 256; ++i) {
    std::string name = stem + "-" + std::to_string(i);
    ASSERT_EQ(sAddNameOLESBF(sbf, name.c_str(), out, sizeof out), 0) << i;
    got.push_back(out);
  }
  EXPECT_EQ(got[0], stem + "~1");
  EXPECT_EQ(got[9], stem + "~a");
  EXPECT_EQ(got[15], stem.substr(0, 26) + "~10");
  EXPECT_EQ(got[253], stem.substr(0, 26) + "~fe");
  // "1" is free; "a" too, until taken as a long name.
  EXPECT_EQ(got[254], "1");
  EXPECT_EQ(got[255], "2");
  ASSERT_EQ(sAddNameOLESBF(sbf, "3", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "3");
  std::string last = stem + "-last";
  ASSERT_EQ(sAddNameOLESBF(sbf, last.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "4");
  // Any letter case of a long or an internal name is taken.
  for (const char *taken : {"ABCDEFGHIJKLMNOPQRSTUVWXYZABC", "ABCDEFGHIJKLMNOPQRSTUVWXYZA~1", "3"}) {
    EXPECT_EQ(sAddNameOLESBF(sbf, taken, out, sizeof out), 1) << taken;
    EXPECT_EQ(Numbers(), std::vector<int>{24836});
    EXPECT_EQ(Parm(0, 0), taken);
    ClearErr_AP(ap_);
  }
  char translated[1040];
  EXPECT_EQ(bTranslateNameOLESBF(sbf, "abcdefghijklmnopqrstuvwxyzABC", translated, sizeof translated), 1);
  EXPECT_EQ(std::string(translated), "abcdefghijklmnopqrstuvwxyzA~1");
  EXPECT_EQ(bTranslateNameOLESBF(sbf, "unknown", translated, sizeof translated), 0);
  EXPECT_EQ(std::string(translated), "unknown");
  Destr_SBF(sbf);
}

TEST_F(SbfTest, WrittenFileReadByOlefileWithItsNameTable) {
  SBF *sbf = hCreat_SBF(ap_, Path("doc.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  std::string longName = "a stream with a name far too long for an element";
  Put(sbf, "a", "alpha");
  Put(sbf, longName.c_str(), "beta");
  SBF *sub = hOpenStorage_SBF(sbf, "Views", 1);
  ASSERT_NE(sub, nullptr);
  Put(sub, "view1", "v");
  Destr_SBF(sub);
  Destr_SBF(sbf);
  std::vector<std::string> listing = OleListing(Path("doc.stg"));
  ASSERT_EQ(listing.size(), 6u);
  // {a, a}, {the long name (49 bytes), its 29-byte internal name}, {Views, Views}.
  EXPECT_EQ(listing[0],
            "___~___|123|03000000020000000200000061006100310000001e000000612073747265616d20776974682061206e616d652066"
            "617220746f6f206c6f6e6720666f7220616e");
  EXPECT_EQ(listing[1], "a|5|616c706861");
  EXPECT_EQ(listing[2], "a stream with a name far to~1|4|62657461");
  EXPECT_EQ(listing[3], "views/");
  EXPECT_EQ(listing[4], "views/___~___|24|010000000600000006000000766965773100766965773100");
  EXPECT_EQ(listing[5], "views/view1|1|76");
}

TEST_F(SbfTest, TableStreamParsedByPython) {
  SBF *sbf = hCreat_SBF(ap_, Path("t.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  std::string longName(40, 'L');
  Put(sbf, "x", "1");
  Put(sbf, longName.c_str(), "2");
  Put(sbf, "y", "3");
  ASSERT_EQ(sDeleteObj_SBF(sbf, "x"), 0);  // the last entry moves into its place
  Destr_SBF(sbf);
  std::vector<std::string> rows = Python(
      "import sys, struct, olefile\n"
      "f = olefile.OleFileIO(open(sys.argv[1]).read().strip())\n"
      "b = f.openstream('___~___').read()\n"
      "n, = struct.unpack_from('<I', b, 0); p = 4\n"
      "for i in range(n):\n"
      "    l, s = struct.unpack_from('<II', b, p); p += 8\n"
      "    print(b[p:p+l-1].decode() + '=' + b[p+l:p+l+s-1].decode() + ('' if b[p+l-1] == 0 and b[p+l+s-1] == 0 else '!')); p += l + s\n"
      "print(p == len(b))\n",
      {Path("t.stg")});
  EXPECT_EQ(rows, (std::vector<std::string>{"y=y", longName + "=" + std::string(27, 'L') + "~1", "True"}));
}

TEST_F(SbfTest, ListingKindsOrderAndInformation) {
  SBF *sbf = hCreat_SBF(ap_, Path("l.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  Put(sbf, "b", "bb");
  Put(sbf, "a", "a");
  SBF *c = hOpenStorage_SBF(sbf, "c", 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(bChangesLost_SBF(c), 0);
  Destr_SBF(c);
  std::vector<OBJINFO_SBF> list = List(ap_, sbf);
  EXPECT_EQ(Names(list), "a=a:1 b=b:1 c=c:0 ");
  for (const auto &info : list) {
    double values[4];
    std::memcpy(values, reinterpret_cast<const char *>(&info) + offsetof(OBJINFO_SBF, values), sizeof values);
    for (double v : values) EXPECT_EQ(v, 0.0);
  }
  OBJINFO_SBF info;
  std::memset(&info, 0x5a, sizeof info);
  ASSERT_EQ(sGetObjInfo_SBF(sbf, "B", &info), 0);
  EXPECT_STREQ(info.longName, "b");
  EXPECT_EQ(info.kind, 1);
  EXPECT_EQ(info.spare, 0x5a5a5a5a);
  EXPECT_EQ(sGetObjInfo_SBF(sbf, "zz", &info), 1);
  EXPECT_EQ(Numbers(), std::vector<int>{24835});
  EXPECT_EQ(Function(0), "sGetObjInfo_OLESBF");
  ClearErr_AP(ap_);
  EXPECT_EQ(sExistObj_SBF(sbf, "a"), 1);
  EXPECT_EQ(sExistObj_SBF(sbf, "zz"), 0);
  EXPECT_EQ(sExistObj_SBF(sbf, "___~___"), 0);
  Destr_SBF(sbf);
}

TEST_F(SbfTest, RenameAndDelete) {
  SBF *sbf = hCreat_SBF(ap_, Path("r.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  Put(sbf, "one", "1");
  Put(sbf, "two", "2");
  EXPECT_EQ(sbf->sRenameObj(sbf, "one", "TWO"), 1);
  EXPECT_EQ(Numbers(), std::vector<int>{24836});
  ClearErr_AP(ap_);
  EXPECT_EQ(sbf->sRenameObj(sbf, "nothing", "x"), 1);
  EXPECT_EQ(Numbers(), std::vector<int>{24835});
  ClearErr_AP(ap_);
  std::string longName(35, 'q');
  ASSERT_EQ(sbf->sRenameObj(sbf, "one", longName.c_str()), 0);
  EXPECT_EQ(Get(sbf, longName.c_str()), "1");
  EXPECT_EQ(sExistObj_SBF(sbf, "one"), 0);
  EXPECT_EQ(sDeleteObj_SBF(sbf, "one"), 1);
  EXPECT_EQ(Numbers(), std::vector<int>{24835});
  ClearErr_AP(ap_);
  ASSERT_EQ(sDeleteObj_SBF(sbf, "two"), 0);
  EXPECT_EQ(Names(List(ap_, sbf)), longName + "=" + std::string(27, 'q') + "~1:1 ");
  Destr_SBF(sbf);
}

TEST_F(SbfTest, CreationFormatSetting) {
  struct Case {
    const char *setting;
    bool made;
  } cases[] = {{nullptr, true}, {"", true}, {"sbf", true}, {"SBF", true}, {"zip", false}};
  for (const Case &c : cases) {
    SetFormatSetting_SBF(c.setting);
    std::string file = Path(std::string("f") + (c.setting ? c.setting : "null") + ".stg");
    SBF *sbf = hCreat_SBF(ap_, file.c_str(), 1, 0);
    EXPECT_EQ(sbf != nullptr, c.made) << (c.setting ? c.setting : "null");
    EXPECT_EQ(Errors(), 0);
    EXPECT_TRUE(Exists(file));
    if (sbf) Destr_SBF(sbf);
  }
  // Without an override the parameter store's "DRAVIK.SBFFORMAT" decides.
  SetFormatSetting_SBF(nullptr);
  for (const Case &c : {Case{"zip", false}, Case{"Sbf", true}}) {
    ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.SBFFORMAT", c.setting), 0);
    std::string file = Path(std::string("stored-") + c.setting + ".stg");
    SBF *sbf = hCreat_SBF(ap_, file.c_str(), 1, 0);
    EXPECT_EQ(sbf != nullptr, c.made) << c.setting;
    if (sbf) Destr_SBF(sbf);
  }
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.SBFFORMAT", ""), 0);
}

TEST_F(SbfTest, OpeningFailures) {
  // Not a compound file.
  WriteFile(Path("plain.txt"), "just some text");
  EXPECT_EQ(hCreat_SBF(ap_, Path("plain.txt").c_str(), 0, 0), nullptr);
  EXPECT_EQ(Numbers(), std::vector<int>{24834});
  EXPECT_EQ(Parm(0, 0), Path("plain.txt"));
  EXPECT_EQ(Message(0), " The \"" + Path("plain.txt") + "\" file is not a known Structured Storage file format.");
  ClearErr_AP(ap_);
  // A file shorter than the signature.
  WriteFile(Path("tiny"), "ab");
  EXPECT_EQ(sIsA_OLESBF(ap_, Path("tiny").c_str()), 0);
  EXPECT_EQ(Errors(), 0);
  // A missing file fails in the byte-file check.
  EXPECT_EQ(hCreat_SBF(ap_, Path("missing.stg").c_str(), 2, 0), nullptr);
  ASSERT_EQ(Errors(), 1);
  EXPECT_NE(Number(0), 24834);
  ClearErr_AP(ap_);
  // The format itself refuses a file without the signature.
  EXPECT_EQ(hCreat_OLESBF(ap_, Path("plain.txt").c_str(), 0, 0), nullptr);
  EXPECT_EQ(Numbers(), std::vector<int>{24800});
  EXPECT_EQ(Message(0), " The " + Path("plain.txt") + " file is not a valid storage file.");
}

TEST_F(SbfTest, NamesOfRootsAndSubStorages) {
  std::filesystem::create_directories(Path("Data"));
  std::string file = Path("Data/Map.MAP");
  SBF *sbf = hCreat_SBF(ap_, (file + "(x)").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  std::string lowered = file;
  for (char &c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  EXPECT_EQ(szName_SBF(sbf), lowered);
  SBF *views = hOpenStorage_SBF(sbf, "Views", 1);
  ASSERT_NE(views, nullptr);
  EXPECT_EQ(szName_SBF(views), lowered + "\\Views");
  EXPECT_STREQ(pcCoreName_SBF(views), pcCoreName_SBF(sbf));
  IBF *strm = hCreatStrm_SBF(views, "s", 1);
  ASSERT_NE(strm, nullptr);
  EXPECT_EQ(std::string(strm->pcName()), lowered + "\\Views\\s");
  strm->Destroy();
  SetInternalName_SBF(sbf, "zov_K:");
  EXPECT_STREQ(szName_SBF(sbf), "zov_K:");
  Destr_SBF(views);
  Destr_SBF(sbf);
}

TEST_F(SbfTest, SubStorageModes) {
  for (int16_t transacted : {0, 1}) {
    std::string file = Path("sub" + std::to_string(transacted) + ".stg");
    SBF *sbf = hCreat_SBF(ap_, file.c_str(), 1, transacted);
    ASSERT_NE(sbf, nullptr);
    EXPECT_EQ(hOpenStorage_SBF(sbf, "Missing", 0), nullptr);
    EXPECT_EQ(hOpenStorage_SBF(sbf, "Missing", 2), nullptr);
    EXPECT_EQ(Numbers(), (std::vector<int>{24835, 24835}));
    EXPECT_EQ(Function(0), "hOpenStorage_OLESBF");
    ClearErr_AP(ap_);
    SBF *sub = hOpenStorage_SBF(sbf, "Part", 1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(ulAccessFlags_OLESBF(sub), 0x12u | (transacted ? 0x10000u : 0u));
    Put(sub, "s", "inside");
    Destr_SBF(sub);
    sub = hOpenStorage_SBF(sbf, "PART", 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(ulAccessFlags_OLESBF(sub), 0x10u | (transacted ? 0x10000u : 0u));
    EXPECT_EQ(Get(sub, "s"), "inside");
    EXPECT_EQ(hCreatStrm_SBF(sub, "t", 1), nullptr);  // a read-only storage takes no stream
    EXPECT_GT(Errors(), 0);
    ClearErr_AP(ap_);
    Destr_SBF(sub);
    ASSERT_EQ(sbf->sCommit(sbf), 0);
    Destr_SBF(sbf);
    EXPECT_EQ(OleListing(file)[3], "part/s|6|696e73696465") << transacted;
  }
}

// A stream, storage or new name that the storage refuses leaves no entry
// behind: the name is still unknown, and the storage lists as before.
TEST_F(SbfTest, RefusedCreationsLeaveNoName) {
  const std::string file = Path("refused.stg");
  SBF *sbf = hCreat_SBF(ap_, file.c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  SBF *sub = hOpenStorage_SBF(sbf, "Part", 1);
  ASSERT_NE(sub, nullptr);
  Put(sub, "s", "inside");
  Destr_SBF(sub);
  sub = hOpenStorage_SBF(sbf, "Part", 0);  // read-only: takes no new element
  ASSERT_NE(sub, nullptr);
  const std::string longName(35, 'q');
  struct Refusal {
    const char *what;
    std::function<bool(const char *)> refused;
  };
  const Refusal refusals[] = {
      {"stream", [&](const char *name) { return hCreatStrm_SBF(sub, name, 1) == nullptr; }},
      {"storage", [&](const char *name) { return hOpenStorage_SBF(sub, name, 1) == nullptr; }},
      {"rename", [&](const char *name) { return sub->sRenameObj(sub, "s", name) == 1; }},
  };
  for (const Refusal &r : refusals) {
    for (const std::string &name : {std::string("t"), longName}) {
      SCOPED_TRACE(std::string(r.what) + " " + name);
      EXPECT_TRUE(r.refused(name.c_str()));
      EXPECT_GT(Errors(), 0);
      ClearErr_AP(ap_);
      OBJINFO_SBF info;
      EXPECT_EQ(sGetObjInfo_SBF(sub, name.c_str(), &info), 1);
      EXPECT_EQ(Numbers(), std::vector<int>{24835});
      ClearErr_AP(ap_);
      EXPECT_EQ(sExistObj_SBF(sub, name.c_str()), 0);
      EXPECT_EQ(Names(List(ap_, sub)), "s=s:1 ");
    }
  }
  Destr_SBF(sub);
  Destr_SBF(sbf);
}

TEST_F(SbfTest, ModeThreeChangesAreLost) {
  SBF *sbf = hCreat_SBF(ap_, Path("m.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  Put(sbf, "kept", "k");
  Destr_SBF(sbf);
  std::string before = ReadFile(Path("m.stg"));
  sbf = hCreat_SBF(ap_, Path("m.stg").c_str(), 3, 0);
  ASSERT_NE(sbf, nullptr);
  EXPECT_EQ(bChangesLost_SBF(sbf), 1);
  Put(sbf, "new", "n");
  SBF *sub = hOpenStorage_SBF(sbf, "sub", 1);
  ASSERT_NE(sub, nullptr);
  Destr_SBF(sub);
  EXPECT_EQ(Get(sbf, "new"), "n");
  EXPECT_EQ(sbf->sCommit(sbf), 0);
  EXPECT_EQ(Get(sbf, "new"), "n");
  Destr_SBF(sbf);
  EXPECT_EQ(ReadFile(Path("m.stg")), before);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(SbfTest, CommitDiscardAndPackReopen) {
  for (int16_t transacted : {0, 1}) {
    std::string file = Path(std::string("c") += std::to_string(transacted) + ".stg");
    SBF *sbf = hCreat_SBF(ap_, file.c_str(), 1, transacted);
    ASSERT_NE(sbf, nullptr);
    Put(sbf, "first", "1");
    ASSERT_EQ(sbf->sCommit(sbf), 0);
    EXPECT_EQ(sbf->bModified(sbf), 0);
    Put(sbf, "second", "2");
    // A transacted storage keeps its changes to itself until it commits.
    EXPECT_EQ(sbf->bModified(sbf), 1 - transacted) << transacted;
    ASSERT_EQ(sbf->sDiscard(sbf), 0);
    EXPECT_EQ(sExistObj_SBF(sbf, "second"), 0) << transacted;
    EXPECT_EQ(Get(sbf, "first"), "1");
    Put(sbf, "third", std::string(5000, 't'));
    ASSERT_EQ(sDeleteObj_SBF(sbf, "third"), 0);
    ASSERT_EQ(sbf->sPack(sbf), 0);
    ASSERT_EQ(sbf->sCommit(sbf), 0);
    Destr_SBF(sbf);
    EXPECT_EQ(OleListing(file), (std::vector<std::string>{"___~___|24|010000000600000006000000666972737400666972737400", "first|1|31"}));
    sbf = hCreat_SBF(ap_, file.c_str(), 0, 0);
    ASSERT_NE(sbf, nullptr);
    EXPECT_EQ(ulAccessFlags_OLESBF(sbf), 0x20u);
    EXPECT_EQ(sbf->bModified(sbf), 0);  // the table cannot be written
    EXPECT_GT(Errors(), 0);
    ClearErr_AP(ap_);
    Destr_SBF(sbf);
  }
  EXPECT_EQ(Errors(), 0);
}

TEST_F(SbfTest, LockBytesStatReportsStorageFlags) {
  SBF *sbf = hCreat_SBF(ap_, Path("s.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  ASSERT_EQ(sbf->sCommit(sbf), 0);
  EXPECT_EQ(ulAccessFlags_OLESBF(sbf), 0x12u);
  Destr_SBF(sbf);
  sbf = hCreat_SBF(ap_, Path("s.stg").c_str(), 2, 1);
  ASSERT_NE(sbf, nullptr);
  EXPECT_EQ(ulAccessFlags_OLESBF(sbf), 0x10012u);
  Destr_SBF(sbf);
}

// A file written by libgsf opens with every element under its own name;
// opening it for writing and closing it adds the name table.
TEST_F(SbfTest, ForeignFileListsEveryElement) {
  WriteFile(Path("alpha"), "AAA");
  WriteFile(Path("Beta.txt"), "BB");
  std::string command = "cd '" + root_ + "' && gsf createole gsf.ole alpha Beta.txt > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  SBF *sbf = hCreat_SBF(ap_, Path("gsf.ole").c_str(), 2, 0);
  ASSERT_NE(sbf, nullptr) << Errors();
  EXPECT_EQ(Names(List(ap_, sbf)), "alpha=alpha:1 Beta.txt=Beta.txt:1 ");
  EXPECT_EQ(Get(sbf, "beta.TXT"), "BB");
  Destr_SBF(sbf);
  std::vector<std::string> listing = OleListing(Path("gsf.ole"));
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0], "Beta.txt|2|4242");
  EXPECT_EQ(listing[1].substr(0, 8), "___~___|");
  EXPECT_EQ(Errors(), 0);
}

// A damaged name table refuses the storage with a record, never a crash.
TEST_F(SbfTest, DamagedNameTableIsRefused) {
  auto word = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  struct Case {
    const char *what;
    std::string table;
  } cases[] = {
      {"count only", word(1)},
      {"short count", std::string("\x01\x00", 2)},
      {"L zero", word(1) + word(0) + word(2) + std::string("a\0", 2)},
      {"L huge", word(1) + word(0x7fffffff) + word(2) + std::string("a\0", 2)},
      {"S huge", word(1) + word(2) + word(5000) + std::string("a\0a\0", 4)},
      {"no terminator", word(1) + word(2) + word(2) + std::string("abab", 4)},
      {"truncated text", word(1) + word(20) + word(2) + std::string("abc", 3)},
      {"huge count", word(0xffffffffu) + word(2) + word(2) + std::string("a\0a\0", 4)},
      {"L zero after a kept entry", word(2) + word(2) + word(2) + std::string("b\0a\0", 4) + word(0) + word(2) +
                                        std::string("a\0", 2)},
      {"truncated after many entries", [&] {
         std::string bytes = word(40);
         for (int i = 0; i < 39; ++i) bytes += word(4) + word(2) + "L" + std::to_string(10 + i) + std::string("\0a\0", 3);
         return bytes + word(20) + word(2) + "abc";
       }()},
  };
  for (const Case &c : cases) {
    // Write the damaged table as the only change of a good file.
    SBF *sbf = hCreat_SBF(ap_, Path("d.stg").c_str(), 1, 0);
    ASSERT_NE(sbf, nullptr);
    Put(sbf, "a", "x");
    Destr_SBF(sbf);
    ASSERT_NO_FATAL_FAILURE(WriteForeignTable(Path("d.stg"), {}, c.table));
    std::string before = ReadFile(Path("d.stg"));
    EXPECT_EQ(hCreat_SBF(ap_, Path("d.stg").c_str(), 2, 0), nullptr) << c.what;
    EXPECT_EQ(Numbers(), std::vector<int>{24817}) << c.what;
    if (Errors() == 1) {
      EXPECT_EQ(Function(0), "sLoadExtendedNamesOLESBF");
    }
    ClearErr_AP(ap_);
    EXPECT_EQ(ReadFile(Path("d.stg")), before) << c.what;
  }
}

TEST_F(SbfTest, StaleEntriesAreDroppedOnOpen) {
  SBF *sbf = hCreat_SBF(ap_, Path("st.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  Put(sbf, "a", "1");
  Put(sbf, "b", "2");
  Destr_SBF(sbf);
  // Another program removes b; the table still lists it.
  {
    IBF *file = IBF::ipCreateFile(ap_, Path("st.stg").c_str(), kWriteOld_BF);
    ASSERT_EQ(file->sInheritTrans(), 0);
    LOCKBYTES_SBF *record = GetILockBytes(ap_, file, nullptr);
    std::shared_ptr<port::cfb::Storage> root;
    ASSERT_EQ(port::cfb::StgOpenStorageOnILockBytes(record->adapter, 0x12, &root), 0);
    ASSERT_EQ(root->DestroyElement(u"b"), 0);
    ASSERT_EQ(root->Commit(), 0);
    root.reset();
    FreeILockBytes(record);
    file->Destroy();
  }
  sbf = hCreat_SBF(ap_, Path("st.stg").c_str(), 0, 0);
  ASSERT_NE(sbf, nullptr);
  EXPECT_EQ(Names(List(ap_, sbf)), "a=a:1 ");
  EXPECT_EQ(sExistObj_SBF(sbf, "b"), 0);
  char out[1040];
  EXPECT_EQ(bTranslateNameOLESBF(sbf, "b", out, sizeof out), 0);
  Destr_SBF(sbf);
}

// A table written by another program, over a storage of many elements:
// each entry is kept only when its element exists and neither its internal
// name nor its long name is taken yet (letters compared without case);
// elements without an entry are listed under their own names.
TEST_F(SbfTest, NameTableRulesHoldOverManyElements) {
  const std::string path = Path("many.stg");
  SBF *sbf = hCreat_SBF(ap_, path.c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  Destr_SBF(sbf);
  std::vector<TableEntry> table;
  std::vector<std::u16string> elements;
  std::map<std::string, std::string> expected;  // internal name -> long name
  for (int i = 0; i < 300; ++i) {
    const std::string internal = "e" + std::to_string(i);
    table.push_back({"Long name number " + std::to_string(i) + " of the table", internal});
    elements.push_back(std::u16string(internal.begin(), internal.end()));
    expected[internal] = table.back().longName;
  }
  for (const char *name : {"x1", "x2", "x3", "x4", "Mixed"}) elements.push_back(std::u16string(name, name + std::strlen(name)));
  table.push_back({"Another", "E5"});                               // internal name taken
  table.push_back({"LONG NAME NUMBER 7 OF THE TABLE", "x1"});       // long name taken
  table.push_back({"E9", "x2"});                                    // long name is a taken internal name
  table.push_back({"ghost", "nothere"});                            // no such element
  table.push_back({"Upper case internal name", "X4"});              // names element x4
  table.push_back({"Mixed case element", "mixed"});                 // names element Mixed
  expected["x1"] = "x1";
  expected["x2"] = "x2";
  expected["x3"] = "x3";
  expected["x4"] = "Upper case internal name";
  expected["Mixed"] = "Mixed case element";
  const std::string bytes = TableBytes(table);
  ASSERT_NO_FATAL_FAILURE(WriteForeignTable(path, elements, bytes));
  sbf = hCreat_SBF(ap_, path.c_str(), 0, 0);
  ASSERT_NE(sbf, nullptr);
  std::map<std::string, std::string> listed;
  for (const OBJINFO_SBF &info : List(ap_, sbf)) listed[info.internalName] = info.longName;
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(sExistObj_SBF(sbf, "Long name number 299 of the table"), 1);
  EXPECT_EQ(sExistObj_SBF(sbf, "ghost"), 0);
  EXPECT_EQ(sExistObj_SBF(sbf, "Another"), 0);
  Destr_SBF(sbf);
  EXPECT_EQ(Numbers(), std::vector<int>{});
}

// Tables of every size, below and above the size from which the loaded
// table keeps an index, over storages of as many elements: each entry is
// kept only when its element exists (letters compared without case) and
// neither its internal name nor its long name is taken by a kept entry;
// every other element is listed under its own name.  The expected state
// comes from a plain model of these rules; every name is then asked for in
// swapped letter case.
TEST_F(SbfTest, NameTablesOfEverySizeKeepWhatTheRulesKeep) {
  auto fold = [](std::string text) {
    for (char &c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  auto swapCase = [](std::string text) {
    for (char &c : text)
      if (std::isalpha(static_cast<unsigned char>(c)))
        c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return text;
  };
  uint32_t seed = 777;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int round = 0;
  for (const size_t size : {size_t{1}, size_t{2}, size_t{5}, size_t{15}, size_t{16}, size_t{17}, size_t{23}, size_t{40}}) {
    for (int variant = 0; variant < 3; ++variant, ++round) {
      SCOPED_TRACE(testing::Message() << "size " << size << " variant " << variant);
      // Elements: Mixed-case names, one not ASCII.
      std::vector<std::string> elements;
      for (size_t i = 0; i < size; ++i)
        elements.push_back((i % 3 == 0 ? "Elem" : "elem") + std::to_string(i) + (i == 4 ? "\xc3\xa9" : ""));
      // Entries: names of elements in other cases, of missing elements,
      // internal names repeated, long names repeated in other cases and
      // long names that are kept internal names.
      std::vector<TableEntry> table;
      const size_t entries = size + size / 2 + 1;
      for (size_t i = 0; i < entries; ++i) {
        const uint32_t kind = next(6);
        std::string internal = kind == 0 ? "gone" + std::to_string(next(4))
                                         : elements[next(static_cast<uint32_t>(size))];
        if (next(2)) internal = swapCase(internal);
        std::string longName;
        if (kind == 1 && !table.empty())
          longName = swapCase(table[next(static_cast<uint32_t>(table.size()))].longName);
        else if (kind == 2 && !table.empty())
          longName = table[next(static_cast<uint32_t>(table.size()))].internal;
        else
          longName = "Long name " + std::to_string(i) + " of round " + std::to_string(round);
        table.push_back({longName, internal});
      }
      // The model: the kept entries in order.
      std::vector<TableEntry> kept;
      std::map<std::string, std::string> present;  // folded element name -> element name
      for (const std::string &e : elements) present[fold(e)] = e;
      for (const TableEntry &e : table) {
        if (!present.count(fold(e.internal))) continue;
        const bool taken = std::any_of(kept.begin(), kept.end(), [&](const TableEntry &k) {
          return fold(k.internal) == fold(e.internal) || fold(k.longName) == fold(e.longName) ||
                 fold(k.internal) == fold(e.longName);
        });
        if (!taken) kept.push_back(e);
      }
      std::map<std::string, std::string> expected;  // element name -> long name listed
      for (const std::string &e : elements) {
        auto k = std::find_if(kept.begin(), kept.end(), [&](const TableEntry &t) { return fold(t.internal) == fold(e); });
        expected[e] = k == kept.end() ? e : k->longName;
        if (k == kept.end()) kept.push_back({e, e});
      }
      const std::string path = Path("sizes" + std::to_string(round) + ".stg");
      SBF *sbf = hCreat_SBF(ap_, path.c_str(), 1, 0);
      ASSERT_NE(sbf, nullptr);
      Destr_SBF(sbf);
      std::vector<std::u16string> names;
      for (size_t i = 0; i < size; ++i) {
        const std::string ascii = i == 4 ? elements[i].substr(0, elements[i].size() - 2) : elements[i];
        names.push_back(std::u16string(ascii.begin(), ascii.end()) + (i == 4 ? u"\u00e9" : u""));
      }
      ASSERT_NO_FATAL_FAILURE(WriteForeignTable(path, names, TableBytes(table)));
      sbf = hCreat_SBF(ap_, path.c_str(), 0, 0);
      ASSERT_NE(sbf, nullptr) << Errors();
      std::map<std::string, std::string> listed;
      for (const OBJINFO_SBF &info : List(ap_, sbf)) listed[info.internalName] = info.longName;
      EXPECT_EQ(listed, expected);
      // Each name finds the first kept entry with it as long name, else as
      // internal name.
      std::vector<std::string> asked;
      for (const TableEntry &e : table) asked.insert(asked.end(), {e.longName, e.internal});
      for (const std::string &e : elements) asked.push_back(e);
      for (const std::string &name : asked) {
        auto k = std::find_if(kept.begin(), kept.end(), [&](const TableEntry &t) { return fold(t.longName) == fold(name); });
        if (k == kept.end())
          k = std::find_if(kept.begin(), kept.end(), [&](const TableEntry &t) { return fold(t.internal) == fold(name); });
        char out[1040];
        const std::string swapped = swapCase(name);
        EXPECT_EQ(bTranslateNameOLESBF(sbf, swapped.c_str(), out, sizeof out), k == kept.end() ? 0 : 1) << name;
        EXPECT_EQ(std::string(out), k == kept.end() ? swapped : k->internal) << name;
        EXPECT_EQ(sExistObj_SBF(sbf, swapped.c_str()), k == kept.end() ? 0 : 1) << name;
      }
      Destr_SBF(sbf);
      EXPECT_EQ(Numbers(), std::vector<int>{});
    }
  }
}

// Whether a storage is open for reading or for writing, its listing, its
// objects' information and the existence of each name follow its elements:
// a writable storage shows its own additions and deletions at once, one
// open for reading refuses them and keeps answering as before, and a
// storage opened again shows what was changed while it was closed.  The
// same holds after a read-only root is committed and discarded.
TEST_F(SbfTest, ListingsFollowTheElementsInEveryMode) {
  const char *longName = "A stream name longer than its internal name";
  struct Case {
    int16_t rootMode, subMode;
  } cases[] = {{0, 0}, {2, 0}, {2, 2}};
  int round = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "root " << c.rootMode << " sub " << c.subMode);
    const std::string path = Path("modes" + std::to_string(round++) + ".stg");
    SBF *root = hCreat_SBF(ap_, path.c_str(), 1, 0);
    ASSERT_NE(root, nullptr);
    Put(root, "a", "1");
    Put(root, longName, "2");
    SBF *sub = hOpenStorage_SBF(root, "Sub", 1);
    ASSERT_NE(sub, nullptr);
    Put(sub, "x", "3");
    Put(sub, "Y", "4");
    Destr_SBF(sub);
    Destr_SBF(root);
    std::set<std::string> inRoot{"a", longName, "Sub"}, inSub{"x", "Y"};
    auto fold = [](std::string text) {
      for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return text;
    };
    // The storage answers for every name as its elements stand.
    auto check = [&](SBF *sbf, const std::set<std::string> &names) {
      std::set<std::string> listed;
      for (const OBJINFO_SBF &info : List(ap_, sbf)) listed.insert(info.longName);
      EXPECT_EQ(listed, names);
      for (const char *name : {"a", "b", "x", "Y", "z", "Sub", "sub", longName}) {
        std::string asked(name);
        const bool there =
            std::any_of(names.begin(), names.end(), [&](const std::string &n) { return fold(n) == fold(asked); });
        EXPECT_EQ(sExistObj_SBF(sbf, name), there ? 1 : 0) << name;
        OBJINFO_SBF info{};
        if (there) {
          EXPECT_EQ(sGetObjInfo_SBF(sbf, name, &info), 0) << name;
          EXPECT_EQ(fold(info.longName), fold(asked)) << name;
        }
      }
      ClearErr_AP(ap_);
    };
    root = hCreat_SBF(ap_, path.c_str(), c.rootMode, 0);
    ASSERT_NE(root, nullptr);
    sub = hOpenStorage_SBF(root, "sub", c.subMode);
    ASSERT_NE(sub, nullptr);
    check(root, inRoot);
    check(sub, inSub);
    // Changes to the sub-storage: made when writable, refused when not.
    IBF *added = hCreatStrm_SBF(sub, "z", 1);
    EXPECT_EQ(added != nullptr, c.subMode == 2);
    if (added) added->Destroy();
    EXPECT_EQ(sDeleteObj_SBF(sub, "X"), c.subMode == 2 ? 0 : 1);
    ClearErr_AP(ap_);
    if (c.subMode == 2) inSub = {"Y", "z"};
    check(sub, inSub);
    // Changes to a writable root while the sub-storage is open.
    if (c.rootMode == 2) {
      Put(root, "b", "5");
      EXPECT_EQ(sDeleteObj_SBF(root, "A"), 0);
      inRoot = {"b", longName, "Sub"};
    }
    check(root, inRoot);
    check(sub, inSub);
    Destr_SBF(sub);
    if (c.rootMode == 0) {
      // A read-only file has nothing to commit to; the storage is opened
      // again all the same.
      root->sCommit(root);
      ClearErr_AP(ap_);
      check(root, inRoot);
      EXPECT_EQ(root->sDiscard(root), 0);
      check(root, inRoot);
    }
    Destr_SBF(root);
    // Opened again for reading, both show what was changed.
    root = hCreat_SBF(ap_, path.c_str(), 0, 0);
    ASSERT_NE(root, nullptr);
    sub = hOpenStorage_SBF(root, "SUB", 0);
    ASSERT_NE(sub, nullptr);
    check(root, inRoot);
    check(sub, inSub);
    EXPECT_EQ(Get(sub, "y"), "4");
    Destr_SBF(sub);
    Destr_SBF(root);
  }
}

// Tables of every size about the loader's 64 KiB read block are read
// whole: the entry at the very end of each is found, none is refused.
TEST_F(SbfTest, NameTablesAboutTheReadBlockAreReadWhole) {
  const TableEntry last{"The long name of the last entry", "last"};
  const size_t natural = TableBytes({last}).size();
  for (const size_t target : {natural, size_t{4095}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{131073}}) {
    SCOPED_TRACE(target);
    // Entries of elements that do not exist fill the table to its size.
    std::vector<TableEntry> table;
    size_t left = target - natural;
    for (int i = 0; left > 0; ++i) {
      const std::string internal = "n" + std::to_string(i);
      size_t take = std::min<size_t>(left, 1000);
      if (left - take > 0 && left - take < 32) take = left - 32;
      table.push_back({std::string(take - 8 - (internal.size() + 1) - 1, 'g'), internal});
      left -= take;
    }
    table.push_back(last);
    const std::string bytes = TableBytes(table);
    ASSERT_EQ(bytes.size(), target);
    const std::string path = Path("sized.stg");
    std::filesystem::remove(path);
    SBF *sbf = hCreat_SBF(ap_, path.c_str(), 1, 0);
    ASSERT_NE(sbf, nullptr);
    Destr_SBF(sbf);
    ASSERT_NO_FATAL_FAILURE(WriteForeignTable(path, {u"last"}, bytes));
    sbf = hCreat_SBF(ap_, path.c_str(), 0, 0);
    ASSERT_NE(sbf, nullptr);
    EXPECT_EQ(Names(List(ap_, sbf)), "The long name of the last entry=last:1 ");
    EXPECT_EQ(sExistObj_SBF(sbf, last.longName.c_str()), 1);
    Destr_SBF(sbf);
    EXPECT_EQ(Numbers(), std::vector<int>{});
  }
}

// Names added, renamed and deleted in a long mixed sequence are found by
// their long names in any letter case, before and after reopening, and a
// removed name is gone; the expected state is kept in a plain map.
TEST_F(SbfTest, NamesStayFoundThroughAddsRenamesAndDeletes) {
  const std::string path = Path("churn.stg");
  SBF *sbf = hCreat_SBF(ap_, path.c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  std::map<std::string, std::pair<std::string, std::string>> model;  // folded long name -> (long name, content)
  auto fold = [](std::string text) {
    for (char &c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  auto swapCase = [](std::string text) {
    for (char &c : text) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return text;
  };
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 160; ++step) {
    SCOPED_TRACE(step);
    const uint32_t op = model.empty() ? 0 : next(4);
    if (op <= 1) {
      // Short names are their own internal names, long ones get a made one.
      std::string name = (next(2) ? "Stream number " : "s") + std::to_string(next(60)) +
                         (next(2) ? " with a name longer than its internal one" : "");
      if (model.count(fold(name))) continue;
      const std::string content = "c" + std::to_string(step);
      Put(sbf, name.c_str(), content);
      model[fold(name)] = {name, content};
    } else {
      auto it = model.begin();
      std::advance(it, next(static_cast<uint32_t>(model.size())));
      const std::string asked = swapCase(it->second.first);
      if (op == 2) {
        ASSERT_EQ(sDeleteObj_SBF(sbf, asked.c_str()), 0);
        model.erase(it);
      } else {
        const std::string renamed = "Renamed " + std::to_string(step) + (next(2) ? " to a long name past the cut" : "");
        ASSERT_EQ(sbf->sRenameObj(sbf, asked.c_str(), renamed.c_str()), 0);
        const std::string content = it->second.second;
        model.erase(it);
        model[fold(renamed)] = {renamed, content};
      }
    }
    for (const auto &[key, entry] : model) ASSERT_EQ(Get(sbf, swapCase(entry.first).c_str()), entry.second) << entry.first;
  }
  ASSERT_EQ(sExistObj_SBF(sbf, "no such name"), 0);
  Destr_SBF(sbf);
  sbf = hCreat_SBF(ap_, path.c_str(), 0, 0);
  ASSERT_NE(sbf, nullptr);
  std::map<std::string, std::string> listed, expected;
  for (const OBJINFO_SBF &info : List(ap_, sbf)) listed[info.longName] = Get(sbf, info.longName);
  for (const auto &[key, entry] : model) expected[entry.first] = entry.second;
  EXPECT_EQ(listed, expected);
  Destr_SBF(sbf);
  EXPECT_EQ(Numbers(), std::vector<int>{});
}

TEST_F(SbfTest, OpenObjectsAtCommitOrDestructionEndTheProcess) {
  SBF *sbf = hCreat_SBF(ap_, Path("o.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  IBF *file = hCreatStrm_SBF(sbf, "s", 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EXIT((ReportsHere(), sbf->sCommit(sbf)), testing::ExitedWithCode(1), "Object References");
  EXPECT_EXIT((ReportsHere(), Destr_SBF(sbf)), testing::ExitedWithCode(1), "Object References");
  file->Destroy();
  SBF *sub = hOpenStorage_SBF(sbf, "sub", 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_EXIT((ReportsHere(), sbf->sPack(sbf)), testing::ExitedWithCode(1), "Object References");
  EXPECT_EXIT((ReportsHere(), sub->sCommit(sub)), testing::ExitedWithCode(1), "");
  Destr_SBF(sub);
  Destr_SBF(sbf);
}

}  // namespace
