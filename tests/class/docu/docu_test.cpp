// Documents: the "DOCU" stream with the file's content, private temporary
// copies, copies between documents, copying out, the metadata flush and
// opening through a stub opener that records what it was given.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../task/task_fixture.h"
#include "docu/docu.h"
#include "meta/meta.h"
#include "sr/sr.h"

namespace fs = std::filesystem;

namespace {

// Python script that Decoded runs to turn a serialised stream into a text line of its header
// fields.
const std::string kRecords = std::string(ZOV_SOURCE_DIR) + "/tests/class/tis/tis_records.py";
// Minimal PDF body used as the content of most documents; its exact bytes are compared after every
// round trip.
const std::string kPdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";

// Fixture that puts a stub xdg-open first on PATH. The stub copies the file it is given to
// ZOVTEST_OPENED through a .part name and mv, so a test sees either no file or the whole copy.
// TearDown restores PATH and unsets the variable.
class DocuTest : public TaskTest {
protected:
  void SetUp() override {
    TaskTest::SetUp();
    const char *path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    fs::create_directories(Path("tools"));
    // The stub opener keeps a copy of the file it was asked to open.
    WriteFile(Path("tools/xdg-open"), "#!/bin/sh\ncp \"$1\" \"$ZOVTEST_OPENED.part\" && mv \"$ZOVTEST_OPENED.part\" "
                                      "\"$ZOVTEST_OPENED\"\n");
    // The stub must be executable by its owner for the shell to run it through PATH.
    fs::permissions(Path("tools/xdg-open"), fs::perms::owner_all);
    SetVar("PATH", (Path("tools") + ":" + savedPath_).c_str());
    SetVar("ZOVTEST_OPENED", Path("opened").c_str());
  }
  void TearDown() override {
    SetVar("PATH", savedPath_.c_str());
    SetVar("ZOVTEST_OPENED", nullptr);
    TaskTest::TearDown();
  }
  // A document of a local file with the content.
  DOCU *Local(const std::string &name, const std::string &content, const char *display = "Quarterly report") {
    WriteFile(Path(name), content);
    DOCU *docu = hCreat_DOCU(ap_);
    EXPECT_EQ(sSetFile_DOCU(docu, Path(name).c_str()), 0);
    EXPECT_EQ(sSetType_DOCU(docu, "Report"), 0);
    EXPECT_EQ(sSetName_DOCU(docu, display), 0);
    return docu;
  }
  // Serialises the document into an in-memory file and returns its bytes through the fixture's
  // Bytes helper.
  std::string DocuBytes(DOCU *docu) {
    return Bytes([&](IBF *file) { return sSerial_DOCU(docu, file); });
  }
  // A write expected to fail: its status and where the file stood after.
  int16_t FailedWrite(DOCU *docu, int64_t *position) {
    // The memory file already holds six bytes and is positioned after them. A position of 6
    // afterwards shows that the refused serialisation left nothing beyond the prefix's end.
    IBF *file = Memory("prefix");
    file->xSeek(static_cast<int64_t>(6), 0);
    const int16_t status = sSerial_DOCU(docu, file);
    *position = file->xTell();
    file->Destroy();
    return status;
  }
  std::string Decoded(const std::string &bytes) {
    WriteFile(Path("docu.bin"), bytes);
    const std::string command =
        "/usr/bin/python3 '" + kRecords + "' decode '" + Path("docu.bin") + "' > '" + Path("docu.txt") + "'";
    // Runs the script with python3; any non-zero exit returns "FAILED", so the comparison fails
    // and prints it.
    return std::system(command.c_str()) == 0 ? ReadFile(Path("docu.txt")) : "FAILED";
  }

  std::string savedPath_;
};

TEST_F(DocuTest, ADocumentCarriesItsFileAndComesBackAsAPrivateCopy) {
  DOCU *docu = Local("report.pdf", kPdf);
  const std::string bytes = DocuBytes(docu);
  EXPECT_EQ(bytes.substr(64 + 4, 4), "UCOD");  // the tag 0x444F4355 little-endian: 55 43 4F 44
  const std::string decoded = Decoded(bytes);
  // The decoded lengths include terminators: 7 for "Report", 17 for "Quarterly report" and the
  // path length plus one, followed by the raw content length.
  EXPECT_EQ(decoded.substr(0, 70), "DOCU 0xffcc1a00 55434f44 1 0 7 17 " + std::to_string(Path("report.pdf").size() + 1) +
                                       " " + std::to_string(kPdf.size()) + "\n" + "texts Report|Quarterly report|")
      << decoded;
  int64_t position = -1;
  // Reading consumes the whole stream and yields a private copy that keeps the .pdf extension and
  // has mode 0600. That copy is deleted when the read DOCU is destroyed.
  DOCU *read = Read(bytes, hCreatS_DOCU, &position);
  ASSERT_NE(read, nullptr) << ::testing::PrintToString(Errors());
  EXPECT_EQ(position, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(read->temporary, 1);
  EXPECT_EQ(read->resource, 0);
  EXPECT_STREQ(pcDocType_DOCU(read), "Report");
  EXPECT_STREQ(pcDocName_DOCU(read), "Quarterly report");
  const std::string copy = read->file;
  EXPECT_EQ(fs::path(copy).extension(), ".pdf");
  EXPECT_EQ(ReadFile(copy), kPdf);
  struct stat facts{};
  ASSERT_EQ(stat(copy.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  Destr_DOCU(read);
  EXPECT_FALSE(fs::exists(copy));
  Destr_DOCU(docu);
}

// Each refusal returns 1, sets its own error code and leaves the file at the end of the prefix.
TEST_F(DocuTest, WritesWithoutAFileWriteNothing) {
  DOCU *empty = hCreat_DOCU(ap_);
  int64_t position = -1;
  EXPECT_EQ(FailedWrite(empty, &position), 1);
  EXPECT_EQ(LastError(), 28950);
  EXPECT_EQ(position, 6);
  EXPECT_STREQ(pcDocName_DOCU(empty), "");
  Destr_DOCU(empty);

  // A null display name makes pcDocName_DOCU fall back to the file path.
  DOCU *gone = Local("gone.pdf", kPdf, nullptr);
  fs::remove(Path("gone.pdf"));
  ClearErr_AP(ap_);
  EXPECT_EQ(FailedWrite(gone, &position), 1);
  EXPECT_EQ(LastError(), 28951);
  EXPECT_EQ(LastParm("%1"), Path("gone.pdf"));
  EXPECT_EQ(position, 6);
  EXPECT_STREQ(pcDocName_DOCU(gone), Path("gone.pdf").c_str());  // no display name: the file name
  Destr_DOCU(gone);

  // 2 GiB and more do not fit the stream's length word: refused, not cut.
  DOCU *large = Local("large.bin", "");
  // A sparse file of exactly 2^31 bytes, the smallest size that the length word cannot hold.
  fs::resize_file(Path("large.bin"), uint64_t{1} << 31);
  ClearErr_AP(ap_);
  EXPECT_EQ(FailedWrite(large, &position), 1);
  EXPECT_EQ(LastError(), 28953);
  EXPECT_EQ(position, 6);
  Destr_DOCU(large);
}

// Each case overwrites one 32-bit word of a good stream. Every case must be refused with 25321
// naming "Document" and leave the file position at 0, where the record began.
TEST_F(DocuTest, DamagedStreamsAreRefusedWhereTheyBegan) {
  DOCU *docu = Local("report.pdf", kPdf);
  const std::string good = DocuBytes(docu);
  Destr_DOCU(docu);
  // The type string starts 32 bytes into the record, after the fixed words; the check below
  // confirms the offsets that the cases rely on.
  const size_t typeAt = 64 + 32;
  const struct {
    const char *what;
    size_t offset;
    int32_t value;
  } cases[] = {
      {"version 2", 72, 2},
      {"tag", 68, 0x444F4356},
      {"metadata flag 2", 76, 2},
      {"negative type length", 80, -1},
      {"type without its zero", 80, 6},
      {"content beyond the data", 92, 1 << 20},
      {"negative content", 92, -7},
  };
  for (const auto &c : cases) {
    ClearErr_AP(ap_);
    std::string bytes = good;
    SetWord(&bytes, c.offset, c.value);
    int64_t position = -1;
    EXPECT_EQ(Read(bytes, hCreatS_DOCU, &position), nullptr) << c.what;
    EXPECT_EQ(position, 0) << c.what;
    EXPECT_EQ(LastError(), 25321) << c.what;
    EXPECT_EQ(LastParm("%1"), "Document") << c.what;
  }
  EXPECT_EQ(good.substr(typeAt, 7), std::string("Report\0", 7));
  // Every truncation at a multiple of 13 bytes must also be refused.
  for (size_t keep = 0; keep < good.size(); keep += 13) EXPECT_EQ(Read(good.substr(0, keep), hCreatS_DOCU), nullptr);
  // A version below 1 is still read (the test is signed).
  std::string older = good;
  // The version check is signed, so -3 passes as an older version rather than being read as a huge
  // unsigned value.
  SetWord(&older, 72, -3);
  DOCU *read = Read(older, hCreatS_DOCU);
  ASSERT_NE(read, nullptr);
  Destr_DOCU(read);
}

TEST_F(DocuTest, StoredExtensionsCannotSteerTheTemporaryFile) {
  for (const std::string name : {"a.b;rm -rf", "a.p\x01" "df", "a.averyveryverylongextension"}) {
    DOCU *docu = hCreat_DOCU(ap_);
    WriteFile(Path("plain"), kPdf);
    ASSERT_EQ(sSetFile_DOCU(docu, Path("plain").c_str()), 0);
    std::string bytes = DocuBytes(docu);
    Destr_DOCU(docu);
    // The stored file name replaced by one of the same length.
    const std::string stored = Path("plain");
    // Left-padding with 'x' keeps the stored name's length, so the stream's length words stay
    // valid.
    const std::string replacement = std::string(stored.size() - name.size(), 'x') + name;
    bytes.replace(bytes.find(stored), stored.size(), replacement);
    DOCU *read = Read(bytes, hCreatS_DOCU);
    ASSERT_NE(read, nullptr) << name;
    // The temporary name keeps a plain extension, cut to 16 bytes, or none
    // of the stored one at all.
    const std::string file = fs::path(read->file).filename().string();
    // The temporary name may contain only ASCII letters, digits, underscore, hyphen and dot.
    EXPECT_EQ(file.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-."),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("rm"), std::string::npos) << file;
    if (name.find("long") != std::string::npos) {
      EXPECT_EQ(fs::path(file).extension(), ".averyveryverylon");
    }
    EXPECT_EQ(ReadFile(read->file), kPdf);
    Destr_DOCU(read);
  }
}

TEST_F(DocuTest, ResourceDocumentsTravelWithoutContent) {
  DOCU *docu = hCreat_DOCU(ap_);
  ASSERT_EQ(sSetFile_DOCU(docu, "library://maps/sheet.pdf"), 0);
  EXPECT_EQ(docu->resource, 1);
  const std::string bytes = DocuBytes(docu);
  EXPECT_EQ(Word(bytes, 64 + 28), 0);
  DOCU *read = Read(bytes, hCreatS_DOCU);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->resource, 1);
  EXPECT_EQ(read->temporary, 0);
  EXPECT_STREQ(read->file, "library://maps/sheet.pdf");
  Destr_DOCU(read);
  Destr_DOCU(docu);
}

TEST_F(DocuTest, CopiesGetTheirOwnTemporaryFile) {
  DOCU *docu = Local("report.pdf", kPdf);
  DOCU *read = Read(DocuBytes(docu), hCreatS_DOCU);
  ASSERT_NE(read, nullptr);
  DOCU *copy = hCreat_DOCU(ap_);
  // Copying a document onto itself succeeds and changes nothing.
  EXPECT_EQ(sCopy_DOCU(copy, copy), 0);
  ASSERT_EQ(sCopy_DOCU(copy, read), 0);
  EXPECT_EQ(copy->temporary, 1);
  // A copy of a temporary-backed document gets a second temporary file, which outlives the
  // source's destruction.
  EXPECT_STRNE(copy->file, read->file);
  const std::string copied = copy->file;
  Destr_DOCU(read);
  EXPECT_EQ(ReadFile(copied), kPdf);
  // A plain local file is shared by name.
  ASSERT_EQ(sCopy_DOCU(copy, docu), 0);
  // Copying over the copy deletes the temporary file it held, while the shared plain file survives
  // the copy's destruction.
  EXPECT_FALSE(fs::exists(copied));  // the replaced temporary copy went
  EXPECT_STREQ(copy->file, docu->file);
  EXPECT_EQ(copy->temporary, 0);
  Destr_DOCU(copy);
  EXPECT_TRUE(fs::exists(Path("report.pdf")));
  Destr_DOCU(docu);
}

TEST_F(DocuTest, CopyingOutOntoItselfCopiesNothing) {
  DOCU *docu = Local("Report.pdf", kPdf);
  char work[1040];
  ASSERT_EQ(sGetWorkDir_SYS(work, sizeof work), 0);
  const std::string relative = fs::relative(Path("Report.pdf"), work).string();
  // An upper-case spelling and a relative path both count as the source file itself, so nothing is
  // copied; the content check shows the source was not truncated.
  for (const std::string &same : {Path("REPORT.PDF"), relative}) {
    EXPECT_EQ(sGetFile_DOCU(docu, same.c_str()), 0) << same;
    EXPECT_EQ(ReadFile(Path("Report.pdf")), kPdf);
  }
  ASSERT_EQ(sGetFile_DOCU(docu, Path("out.pdf").c_str()), 0);
  EXPECT_EQ(ReadFile(Path("out.pdf")), kPdf);
  Destr_DOCU(docu);
}

TEST_F(DocuTest, OpeningHandsDocumentsButNeverProgramsToTheOpener) {
  DOCU *docu = Local("report.pdf", kPdf);
  META *meta = hCreat_META(ap_);
  SetMeta_DOCU(docu, meta, 1);
  // Wait mode 2 flushes and resolves, and starts nothing.
  EXPECT_EQ(sOpen_DOCU(docu, 2), 0);
  // The flush writes the metadata to a file beside the document under that suffix.
  EXPECT_TRUE(fs::exists(Path("report.pdf.QuarlexMeta")));
  EXPECT_FALSE(fs::exists(Path("opened")));
  // Mode 1 runs the stub opener, which must receive the PDF unchanged.
  ASSERT_EQ(sOpen_DOCU(docu, 1), 0) << ::testing::PrintToString(Errors());
  EXPECT_EQ(ReadFile(Path("opened")), kPdf);
  Destr_DOCU(docu);
  fs::remove(Path("opened"));

  const std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0');
  const struct {
    const char *name;
    std::string content;
    bool execute;
  } refused[] = {
      {"tool.pdf", elf, false},
      {"script.txt", "#!/bin/sh\necho hi\n", false},
      {"launcher.desktop", "[Desktop Entry]\nExec=sh\n", false},
      {"entry.txt", "# comment\n[Desktop Entry]\nExec=sh\n", false},
      {"run.sh", "echo hi\n", false},
      {"setup.exe", "MZ\x90", false},
      {"notes.txt", "plain text", true},
      {"app.jar", "PK", false},
      {"tool.PY", "print(1)", false},
  };
  // Each case must be refused with 28952, and nothing may reach the opener. The cases are:
  // executable content even under a .pdf name, shebang scripts, desktop entries even after a
  // comment line, program extensions in any letter case, and plain text once its execute bit is
  // set.
  for (const auto &r : refused) {
    DOCU *program = Local(r.name, r.content);
    if (r.execute) fs::permissions(Path(r.name), fs::perms::owner_exec, fs::perm_options::add);
    ClearErr_AP(ap_);
    EXPECT_EQ(sOpen_DOCU(program, 1), 1) << r.name;
    EXPECT_EQ(LastError(), 28952) << r.name;
    EXPECT_FALSE(fs::exists(Path("opened"))) << r.name;
    Destr_DOCU(program);
  }
}

TEST_F(DocuTest, AFailedMetadataFlushIsReported) {
  DOCU *docu = Local("map.pdf", kPdf);
  SetMeta_DOCU(docu, hCreat_META(ap_), 2);
  ClearErr_AP(ap_);
  // With the store attached with flag 2, the flush returns 1. The error still pending after
  // Destr_DOCU is 10000, with Destr_DOCU as its parameter.
  EXPECT_EQ(sFlushMetaDataDOCU(docu), 1);
  Destr_DOCU(docu);
  EXPECT_EQ(LastError(), 10000);
  EXPECT_EQ(LastParm("%1"), "Destr_DOCU");
}

}  // namespace
