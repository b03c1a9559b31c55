// The scan of a program file's BINARY resources, the copy of one out of the
// file and the deletion of folder trees.  Images are made with the resource
// packer; pefile (/usr/bin/python3) is the oracle for offsets and sizes.
#include <gtest/gtest.h>


#include <filesystem>
#include <random>

#include "binary_resources.h"
#include "deltree.h"
#include "image_test_support.h"
#include "port/port_pe.h"
#include "port/port_rawfile.h"
#include "port/port_resource.h"
#include "port/port_thread.h"
#include "setup_test_support.h"

namespace {

namespace fs = std::filesystem;
using image_test::Pattern;
using image_test::Resource;

// Fixture for the scan and copy tests. It packs test images into folder_, scans them from disk or
// from bytes, and copies a resource out to a new file. The counter extracted_ gives each copy its
// own target name.
class BinaryResources : public setup_test::SetupTest {
 protected:
  // The standard image: resources of several types, BINARY ones of the
  // sizes that matter for the copy, one named by number, one with blanks.
  fs::path StandardImage() {
    const fs::path image = folder_ / "standard.dll";
    image_test::Pack(folder_ / "standard", Resources(), image);
    return image;
  }
  // Six of these entries are of type BINARY; the scan records five of them, because "12" is named
  // by number. The CUSTOM, BINARYX and RT_RCDATA entries are of other types, so the scan must skip
  // them even where the name QUARLEX_FILE repeats.
  static std::vector<Resource> Resources() {
    return {
        {"BINARY", "QUARLEX_FILE", 1033, Pattern(20000, 1)},
        {"BINARY", "EXACT", 1033, Pattern(8192, 2)},
        {"BINARY", "ODD", 0, Pattern(8193, 3)},
        {"BINARY", "EMPTY", 0, ""},
        {"BINARY", "A B C", 0, Pattern(100, 4)},
        {"BINARY", "12", 0, Pattern(50, 5)},
        {"CUSTOM", "RES_CONFIGURATION", 1033, Pattern(300, 6)},
        {"BINARYX", "OTHER", 0, Pattern(10, 7)},
        {"RT_RCDATA", "QUARLEX_FILE", 0, Pattern(10, 8)},
    };
  }
  static std::vector<uint8_t> Bytes(const fs::path &path) {
    const std::string text = image_test::ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  // Parses the bytes in memory and scans the parsed image. A parse failure is also returned as 1,
  // the scan's own failure value, so a damaged header and a damaged directory can both be checked
  // by expecting 1.
  static int Scan(const std::vector<uint8_t> &bytes, BinaryResourceTable &table) {
    port::PeImage image;
    if (image.Parse(bytes) != port::PeStatus::Ok) return 1;
    return ScanBinaryResources(image, 0, table);
  }
  // Returns the target's contents, or "(none)" when no file was made. This keeps a refused request
  // apart from the EMPTY resource, whose copy is the empty string. The return value of
  // ExtractBinaryResource goes to *result.
  std::string Extracted(const std::u16string &name, const fs::path &source, const BinaryResourceTable &table,
                        int *result) {
    port::RawFile file;
    EXPECT_EQ(file.OpenRead(source.string()), port::RawFile::OpenResult::Ok);
    // Increments before use, so the first call writes out1, the next out2, and so on. Fresh names
    // matter because the copy refuses a target that already exists.
    const fs::path target = folder_ / ("out" + std::to_string(++extracted_));
    *result = ExtractBinaryResource(name, file, setup_test::U16(target), table);
    return fs::exists(target) ? image_test::ReadFile(target) : std::string("(none)");
  }
  int extracted_ = 0;
};

// Checks the scan against pefile, which serves as the oracle. Every named BINARY entry pefile
// reports must be in the table under its UTF-16 name, with the same file offset and size.
TEST_F(BinaryResources, ScanFindsTheNamedBinaryResourcesWherePefileDoes) {
  const fs::path image = StandardImage();
  BinaryResourceTable table;
  ASSERT_EQ(ScanBinaryResources(image.string(), table), 0);
  const auto oracle = image_test::PefileBinaryResources(image, folder_);
  // The count of five is the six BINARY entries less the one named "12".
  ASSERT_EQ(oracle.size(), 5u);  // the numbered one is not among them
  ASSERT_EQ(table.size(), oracle.size());
  for (const auto &[name, place] : oracle) {
    SCOPED_TRACE(name);
    const auto found = table.find(setup::Utf8ToUtf16(name));
    ASSERT_NE(found, table.end());
    EXPECT_EQ(found->second.fileOffset, place.first);
    EXPECT_EQ(found->second.size, place.second);
  }
}

TEST_F(BinaryResources, ScanOfTheRunningProgramGivesOffsetsInItsOwnFile) {
  BinaryResourceTable table;
  ASSERT_EQ(ScanBinaryResources(kRunningProgramFile, table), 0);
  // pefile reads the image taken out of the program; its offsets are then
  // moved by the place of the image in the program file.
  uint64_t sectionOffset = 0, sectionSize = 0;
  std::string error;
  // In the running program, the resource image lives in the ELF section .zovres. Its file offset
  // and size come from the section header.
  ASSERT_TRUE(port::FindElfSection("/proc/self/exe", ".zovres", &sectionOffset, &sectionSize, &error)) << error;
  const fs::path image = folder_ / "own.res";
  {
    std::ifstream program("/proc/self/exe", std::ios::binary);
    program.seekg(static_cast<std::streamoff>(sectionOffset));
    std::string bytes(sectionSize, '\0');
    program.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(program.good());
    image_test::WriteFile(image, bytes);
  }
  const auto oracle = image_test::PefileBinaryResources(image, folder_);
  ASSERT_EQ(oracle.size(), 3u);
  ASSERT_EQ(table.size(), 3u);
  for (const auto &[name, place] : oracle) {
    SCOPED_TRACE(name);
    const BinaryResourcePlace &found = table.at(setup::Utf8ToUtf16(name));
    // The table holds offsets within the program file, so each pefile offset must be moved by the
    // section's offset. For example, a resource at 0x200 in a section at 0x5000 must appear at
    // 0x5200.
    EXPECT_EQ(found.fileOffset, sectionOffset + place.first);
    EXPECT_EQ(found.size, place.second);
  }
  // The same program read as a file on disk, not as the running one.
  BinaryResourceTable fromFile;
  // Scanning the program's path on disk must give the same table as scanning the running program.
  ASSERT_EQ(ScanBinaryResources(port::ModulePath(), fromFile), 0);
  ASSERT_EQ(fromFile.size(), table.size());
  for (const auto &[name, place] : table) {
    EXPECT_EQ(fromFile.at(name).fileOffset, place.fileOffset);
    EXPECT_EQ(fromFile.at(name).size, place.size);
  }
  // The copy reads straight from the program file.
  int result = -1;
  // The lower-case request "quarlex_file" still finds the stored QUARLEX_FILE. The bytes copied
  // must equal the package fixture file.
  EXPECT_EQ(Extracted(u"quarlex_file", kRunningProgramFile, table, &result),
            image_test::ReadFile(fs::path(ZOV_SETUP_FIXTURES) / "package" / "package.bin"));
  EXPECT_EQ(result, 0);
}

TEST_F(BinaryResources, ExtractionCopiesExactlyTheResourcesBytes) {
  const fs::path image = StandardImage();
  BinaryResourceTable table;
  ASSERT_EQ(ScanBinaryResources(image.string(), table), 0);
  const struct {
    std::u16string request;
    std::string bytes;
  } cases[] = {
      {u"QUARLEX_FILE", Pattern(20000, 1)},
      {u"quarlex file", Pattern(20000, 1)},  // lower case and blanks: the stored form
      {u"Quarlex_File", Pattern(20000, 1)},
      {u"exact", Pattern(8192, 2)},
      {u"odd", Pattern(8193, 3)},  // without the bytes that follow it in the file
      {u"EMPTY", ""},
  };
  // Compares the sizes first so that a mismatch reports lengths, then compares the whole contents.
  for (const auto &c : cases) {
    SCOPED_TRACE(setup::Utf16ToUtf8(c.request));
    int result = -1;
    const std::string bytes = Extracted(c.request, image, table, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes.size(), c.bytes.size());
    EXPECT_TRUE(bytes == c.bytes);
  }
  // A blank in the stored name is never matched: requests turn blanks to "_".
  for (const std::u16string request : {u"A B C", u"a_b_c", u"MISSING", u"12", u""}) {
    int result = -1;
    EXPECT_EQ(Extracted(request, image, table, &result), "(none)");
    EXPECT_EQ(result, 1);
  }
}

TEST_F(BinaryResources, ExtractionNeverReplacesAFileAndRemovesAPartialCopy) {
  const fs::path image = StandardImage();
  BinaryResourceTable table;
  ASSERT_EQ(ScanBinaryResources(image.string(), table), 0);
  port::RawFile source;
  ASSERT_EQ(source.OpenRead(image.string()), port::RawFile::OpenResult::Ok);

  const fs::path existing = folder_ / "existing.msi";
  image_test::WriteFile(existing, "keep me");
  const fs::path dangling = folder_ / "dangling.msi";
  fs::create_symlink(folder_ / "nowhere", dangling);
  // A real file and a dangling link both count as existing targets. Each must throw SetupFileError
  // with exists set.
  for (const fs::path &target : {existing, dangling}) {
    try {
      ExtractBinaryResource(u"ODD", source, setup_test::U16(target), table);
      ADD_FAILURE() << "no error for " << target;
    } catch (const SetupFileError &error) {
      EXPECT_TRUE(error.exists);
    }
  }
  EXPECT_EQ(image_test::ReadFile(existing), "keep me");
  // The link's target is never created, so the copy did not write through the link.
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));

  // A table that says more than the file holds: the copy fails, no part stays.
  BinaryResourceTable beyond = table;
  // ODD lies past the start of the file, so its offset plus the whole file size runs past the end.
  // The copy must then throw and remove what it had written.
  beyond[u"ODD"].size = static_cast<uint32_t>(fs::file_size(image));
  const fs::path partial = folder_ / "partial.msi";
  EXPECT_THROW(ExtractBinaryResource(u"ODD", source, setup_test::U16(partial), beyond), SetupFileError);
  EXPECT_FALSE(fs::exists(partial));
  // A target whose parent folder is missing also throws.
  EXPECT_THROW(ExtractBinaryResource(u"ODD", source, setup_test::U16(folder_ / "no" / "folder.msi"), table),
               SetupFileError);
}

// Scans two images into one table. QUARLEX_FILE keeps the first file's size of 5 ("first") rather
// than the 7 of "second!", while NEW from the second file is added. The 300-character name is kept
// cut to kMaxBinaryResourceName characters.
TEST_F(BinaryResources, ScanKeepsTheFirstEntryAndCutsLongNames) {
  const std::string longName(300, 'Q');
  const fs::path first = folder_ / "first.dll", second = folder_ / "second.dll";
  image_test::Pack(folder_ / "a", {{"BINARY", "QUARLEX_FILE", 0, "first"}, {"BINARY", longName, 0, "long"}}, first);
  image_test::Pack(folder_ / "b", {{"BINARY", "QUARLEX_FILE", 0, "second!"}, {"BINARY", "NEW", 0, "new"}}, second);
  BinaryResourceTable table;
  ASSERT_EQ(ScanBinaryResources(first.string(), table), 0);
  ASSERT_EQ(ScanBinaryResources(second.string(), table), 0);
  EXPECT_EQ(table.at(u"QUARLEX_FILE").size, 5u);  // the first file's entry stays
  EXPECT_EQ(table.at(u"NEW").size, 3u);
  EXPECT_EQ(table.count(std::u16string(kMaxBinaryResourceName, u'Q')), 1u);
}

TEST_F(BinaryResources, ImagesWithoutBinaryResourcesOrNotPeAreRefused) {
  const fs::path none = folder_ / "none.dll";
  // One entry is of type CUSTOM merely named BINARY, the other of type BIN. Neither has the type
  // BINARY, so the scan gives 1.
  image_test::Pack(folder_ / "n", {{"CUSTOM", "BINARY", 0, "x"}, {"BIN", "QUARLEX_FILE", 0, "x"}}, none);
  BinaryResourceTable table;
  EXPECT_EQ(ScanBinaryResources(none.string(), table), 1);
  EXPECT_EQ(ScanBinaryResources((folder_ / "missing.dll").string(), table), 1);
  image_test::WriteFile(folder_ / "text.dll", "MZ but nothing else");
  EXPECT_EQ(ScanBinaryResources((folder_ / "text.dll").string(), table), 1);
  // None of the three failed scans leaves an entry behind.
  EXPECT_TRUE(table.empty());
}

// Where the pieces of the standard image lie, for the damage below.
struct Layout {
  uint32_t ntOffset = 0;
  uint64_t root = 0;          // the root directory
  uint64_t binaryEntry = 0;   // the BINARY type's entry in the root
  uint64_t names = 0;         // the BINARY type's name directory
  uint64_t languages = 0;     // the first name's language directory
  uint64_t dataEntry = 0;     // its data entry
};

// Walks the parsed image from the root, through the BINARY type, to its first name, that name's
// first language and the language's data entry. At each step it turns the directory-relative
// offset into a file offset.
Layout Locate(const std::vector<uint8_t> &bytes) {
  Layout l;
  port::PeImage image;
  EXPECT_EQ(image.Parse(bytes), port::PeStatus::Ok);
  l.ntOffset = image.headers().ntOffset;
  uint32_t base = 0;
  EXPECT_EQ(port::ResourceDirectoryRva(image, &base), port::PeStatus::Ok);
  // Resource offsets count from the resource directory's RVA. For that reason base is added before
  // the RVA is mapped to a file position.
  auto at = [&](uint32_t offset) {
    uint64_t file = 0;
    EXPECT_TRUE(image.RvaToOffset(base + offset, 1, &file));
    return file;
  };
  l.root = at(0);
  port::PeResourceDirectory root, names, languages;
  EXPECT_EQ(port::ReadResourceDirectory(image, 0, &root), port::PeStatus::Ok);
  size_t index = 0;
  while (index < root.entries.size() && root.entries[index].name.text != u"BINARY") ++index;
  EXPECT_LT(index, root.entries.size());
  // A resource directory has a 16-byte header followed by 8-byte entries. For example, BINARY at
  // index 2 puts its entry at root + 32.
  l.binaryEntry = l.root + 16 + 8 * index;
  l.names = at(root.entries[index].offset);
  EXPECT_EQ(port::ReadResourceDirectory(image, root.entries[index].offset, &names), port::PeStatus::Ok);
  l.languages = at(names.entries[0].offset);
  EXPECT_EQ(port::ReadResourceDirectory(image, names.entries[0].offset, &languages), port::PeStatus::Ok);
  l.dataEntry = at(languages.entries[0].offset);
  return l;
}

// Little-endian: the value 0x12345678 is stored as the bytes 78 56 34 12.
void Put32(std::vector<uint8_t> &bytes, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put16(std::vector<uint8_t> &bytes, uint64_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A scan that succeeds must only have recorded places inside the bytes.
void ExpectInside(const BinaryResourceTable &table, size_t size) {
  for (const auto &[name, place] : table) {
    EXPECT_LE(place.fileOffset, size);
    // Written as size minus fileOffset so the check cannot overflow, as fileOffset plus place.size
    // could.
    EXPECT_LE(place.size, size - place.fileOffset);
  }
}

TEST_F(BinaryResources, DamagedImagesAreRefused) {
  const std::vector<uint8_t> good = Bytes(StandardImage());
  const Layout l = Locate(good);
  {
    BinaryResourceTable table;
    ASSERT_EQ(Scan(good, table), 0);
  }
  // The damages, in order. 0x3C is the new-header offset. ntOffset + 6 is the section count and
  // ntOffset + 20 the optional header's size. ntOffset + 24 + 96 + 16 is the resource entry of the
  // PE32 data directories: the third entry, 8 bytes each. root + 12 is the named-entry count. Bit
  // 31 of an entry's offset, byte 7 of the entry, marks a subdirectory. languages + 12 and + 14
  // hold the two entry counts. dataEntry holds the data's RVA, then its size.
  const struct {
    const char *what;
    void (*damage)(std::vector<uint8_t> &, const Layout &);
  } cases[] = {
      {"no MZ", [](std::vector<uint8_t> &b, const Layout &) { b[0] = 'X'; }},
      {"new-header offset 0", [](std::vector<uint8_t> &b, const Layout &) { Put32(b, 0x3C, 0); }},
      {"new-header offset at the end",
       [](std::vector<uint8_t> &b, const Layout &) { Put32(b, 0x3C, static_cast<uint32_t>(b.size())); }},
      {"no PE signature", [](std::vector<uint8_t> &b, const Layout &l) { b[l.ntOffset + 1] = 'X'; }},
      {"optional header of 223 bytes",
       [](std::vector<uint8_t> &b, const Layout &l) { Put16(b, l.ntOffset + 20, 223); }},
      {"resource directory outside every section",
       [](std::vector<uint8_t> &b, const Layout &l) { Put32(b, l.ntOffset + 24 + 96 + 16, 0x7FFF0000); }},
      {"no resource directory", [](std::vector<uint8_t> &b, const Layout &l) { Put32(b, l.ntOffset + 24 + 96 + 16, 0); }},
      {"sections beyond the file", [](std::vector<uint8_t> &b, const Layout &l) { Put16(b, l.ntOffset + 6, 60000); }},
      {"huge named count", [](std::vector<uint8_t> &b, const Layout &l) { Put16(b, l.root + 12, 0xFFFF); }},
      {"type name outside", [](std::vector<uint8_t> &b, const Layout &l) { Put32(b, l.binaryEntry, 0xFFFFFFF0); }},
      {"type directory outside",
       [](std::vector<uint8_t> &b, const Layout &l) { Put32(b, l.binaryEntry + 4, 0xFFFFFFF0); }},
      {"type leads to data", [](std::vector<uint8_t> &b, const Layout &l) { b[l.binaryEntry + 7] &= 0x7F; }},
      {"empty language directory",
       [](std::vector<uint8_t> &b, const Layout &l) { Put16(b, l.languages + 12, 0), Put16(b, l.languages + 14, 0); }},
      {"language entry leads to a directory",
       [](std::vector<uint8_t> &b, const Layout &l) { b[l.languages + 16 + 7] |= 0x80; }},
      {"data outside the image", [](std::vector<uint8_t> &b, const Layout &l) { Put32(b, l.dataEntry, 0x7FFF0000); }},
      {"data larger than its section",
       [](std::vector<uint8_t> &b, const Layout &l) { Put32(b, l.dataEntry + 4, 0x7FFFFFFF); }},
  };
  // Each case damages a fresh copy of the good bytes.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes, l);
    BinaryResourceTable table;
    EXPECT_EQ(Scan(bytes, table), 1);
  }
}

TEST_F(BinaryResources, TruncatedAndScrambledImagesNeverReadOutside) {
  const std::vector<uint8_t> good = Bytes(StandardImage());
  // Cuts the image at every length below 1024, then at every 61st length.
  for (size_t length = 0; length < good.size(); length += length < 1024 ? 1 : 61) {
    // Copied, so that a read past the end is one the sanitizer sees.
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    BinaryResourceTable table;
    // A cut that leaves the resource parts whole may still scan. Any places it records must then
    // lie within the shorter bytes.
    if (Scan(bytes, table) == 0) ExpectInside(table, bytes.size());
  }
  // A fixed seed makes every run flip the same bytes, so any failure can be repeated.
  std::mt19937 random(20261212);
  const size_t headers = 2048;  // headers and directories; the data follows
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    const int flips = 1 + static_cast<int>(random() % 8);
    // Each round changes 1 to 8 random bytes within the first 2048 bytes of the image, or within
    // all of it if it is smaller.
    for (int i = 0; i < flips; ++i) bytes[random() % std::min(headers, bytes.size())] = static_cast<uint8_t>(random());
    BinaryResourceTable table;
    if (Scan(bytes, table) == 0) ExpectInside(table, bytes.size());
  }
}

class DeleteTree : public setup_test::SetupTest {
 protected:
  // Creates the parent folders first, so a file can be made at any depth.
  void Make(const fs::path &file, const std::string &text = "x") {
    fs::create_directories(file.parent_path());
    image_test::WriteFile(file, text);
  }
};

TEST_F(DeleteTree, DeletesEverythingReadOnlyFilesAndFoldersToo) {
  const fs::path tree = folder_ / "quarlex_temp";
  Make(tree / "a.txt");
  Make(tree / "sub" / "deeper" / "b.txt");
  Make(tree / "locked" / "c.txt");
  // Makes files read-only and, with the permissions of tree/locked, takes away the write bit from
  // a folder. The deletion must still remove all of them.
  fs::permissions(tree / "a.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(tree / "sub" / "deeper" / "b.txt", fs::perms::owner_read);
  fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The path in its Windows form, as the install run gives it.
  std::u16string path = setup_test::U16(folder_) + u"\\quarlex_temp";
  // The path ends in a backslash separator and must still be accepted.
  EXPECT_TRUE(DeleteDirectoryTree(path));
  EXPECT_FALSE(fs::exists(tree));
  // Only the tree goes; the folder holding it stays.
  EXPECT_TRUE(fs::exists(folder_));
}

TEST_F(DeleteTree, AMissingFolderGivesFalse) {
  // A missing folder, and a path that names a plain file, both give false. The file is left in
  // place.
  EXPECT_FALSE(DeleteDirectoryTree(setup_test::U16(folder_ / "missing")));
  Make(folder_ / "file");
  EXPECT_FALSE(DeleteDirectoryTree(setup_test::U16(folder_ / "file")));
  EXPECT_TRUE(fs::exists(folder_ / "file"));
}

TEST_F(DeleteTree, LinksAreDeletedAsLinksAndTheirTargetsStay) {
  const fs::path outside = folder_ / "outside";
  Make(outside / "keep.txt", "keep");
  const fs::path tree = folder_ / "tree";
  Make(tree / "own.txt");
  fs::create_directory_symlink(outside, tree / "folder-link");
  fs::create_symlink(outside / "keep.txt", tree / "file-link");
  fs::create_symlink(folder_ / "nowhere", tree / "dangling");
  // The folder link, file link and dangling link inside the tree are removed as links. The files
  // outside keep their contents.
  EXPECT_TRUE(DeleteDirectoryTree(setup_test::U16(tree)));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(image_test::ReadFile(outside / "keep.txt"), "keep");

  // A folder name that is itself a link is refused, with a trailing
  // separator too; the target stays whole.
  fs::create_directory_symlink(outside, folder_ / "link");
  // A tree whose root is itself a link is refused, with or without a trailing "/". The link and
  // its target both stay.
  EXPECT_FALSE(DeleteDirectoryTree(setup_test::U16(folder_ / "link")));
  EXPECT_FALSE(DeleteDirectoryTree(setup_test::U16(folder_ / "link") + u"/"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "link"));
}

}  // namespace
