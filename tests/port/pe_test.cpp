/*
 * Tests the PE resource walker against images built three ways: by the mingw-w64 windres and ld,
 * by respack, and by a Python script that writes hostile images. The walker's listing must equal
 * what the Python lister kPefileLister prints for the same file. Each damaged header, directory or
 * version block must give its own status, and every truncation or random edit must either be
 * refused or be read with all data inside the image. Small helpers write little-endian fields and
 * version blocks, and the fixture gives each test a temporary folder that TearDown removes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "port/port_pe.h"
#include "port/port_utf16.h"
#include "tool_runner.h"

using namespace port;
using namespace tooltest;

namespace {

// Writes the low 16 bits of v little-endian at `at` and drops the higher bits; indexing is
// unchecked, so at + 1 must lie inside b.
void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Little-endian overall because the low half goes first: 0x12345678 becomes the bytes 78 56 34 12.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// The last byte is cast before the shift by 24, so a byte of 0x80 or more cannot shift into the
// sign bit of an int.
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A VS_VERSIONINFO block with its fixed file information and no children.
std::vector<uint8_t> VersionBlock(uint32_t fileMS, uint32_t fileLS, uint32_t productMS, uint32_t productLS) {
  // Layout is a 6-byte header (total length, value length, type left zero), the key as 15 UTF-16
  // units at 6, zero terminator and padding up to 40, then 13 words of fixed information: 40 + 52
  // = 92.
  std::vector<uint8_t> b(92, 0);
  Put16(b, 0, 92);
  Put16(b, 2, 52);
  // The literal holds 16 units with its terminator; only 15 are written, and the terminator and
  // padding stay zero from the vector's initial fill.
  const char16_t key[] = u"VS_VERSION_INFO";
  for (size_t i = 0; i < 15; ++i) Put16(b, 6 + 2 * i, key[i]);
  // The first word is the signature that the "bad signature" damage case alters; the file version
  // sits at 48 and 52, the product version at 56 and 60.
  const uint32_t fixed[13] = {0xFEEF04BD, 0x10000, fileMS, fileLS, productMS, productLS, 0x3F, 0, 0x40004, 2, 0, 0, 0};
  for (size_t i = 0; i < 13; ++i) Put32(b, 40 + 4 * i, fixed[i]);
  return b;
}

std::string Label(const PeResourceName &n) {
  if (!n.isString) return std::to_string(n.id);
  std::string s;
  Utf16ToUtf8(n.text, &s);
  return "\"" + s + "\"";
}

// The same listing as kPefileLister, from our walker.
std::string OurListing(const PeImage &image) {
  std::vector<PeResource> resources;
  // A failed walk becomes one line of status text, so the comparison with the lister's output
  // fails and shows the reason.
  PeStatus s = WalkResources(image, &resources);
  if (s != PeStatus::Ok) return std::string("walk failed: ") + PeStatusText(s);
  std::string out;
  for (const PeResource &r : resources)
    out += Label(r.type) + " " + Label(r.name) + " " + std::to_string(r.language) + " " +
           std::to_string(r.data.rva) + " " + std::to_string(r.data.size) + "\n";
  PeFixedFileInfo f;
  // The version line appears only when the fixed information reads Ok, matching a lister that
  // prints none when there is none.
  if (ReadFixedFileInfo(image, &f) == PeStatus::Ok)
    out += "version " + std::to_string(f.fileVersionMS) + " " + std::to_string(f.fileVersionLS) + " " +
           std::to_string(f.productVersionMS) + " " + std::to_string(f.productVersionLS) + "\n";
  return out;
}

// Writes the lister script anew on each call; the command's result is ignored, so a failing lister
// shows up as a listing mismatch.
std::string PefileListing(const fs::path &folder, const fs::path &file) {
  WriteText(folder / "list_resources.py", kPefileLister);
  std::string out;
  RunCommand(folder, "/usr/bin/python3 " + Quote(folder / "list_resources.py") + " " + Quote(file), &out);
  return out;
}

// Packs a list with respack into folder/name.
fs::path Pack(const fs::path &folder, const std::string &name, const std::string &list) {
  // respack's exit status is not checked; a failed pack surfaces when the image is read back.
  WriteText(folder / (name + ".txt"), list);
  const fs::path image = folder / name;
  RunCommand(folder, std::string(ZOV_RESPACK) + " -o " + Quote(image) + " " + Quote(folder / (name + ".txt")));
  return image;
}

class PeWalkerTest : public testing::Test {
protected:
  void SetUp() override { folder_ = MakeTempFolder("zovpe"); }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // A respack image: a named type with a named resource, a version resource
  // and an icon, the shapes every damage case below is applied to.
  std::vector<uint8_t> BaseImage() {
    // File version 0x00030002/0x00010000 and product LS 9 are the values
    // RespackImagesReadAlikeByPefile expects from name 1, language 0.
    const auto version = VersionBlock(0x00030002, 0x00010000, 0x00070000, 0x00000009);
    WriteBytes(folder_ / "version.bin", version.data(), version.size());
    WriteText(folder_ / "package.bin", "package bytes");
    WriteText(folder_ / "icon.bin", "icon");
    // Each list line is type, name, language and file. DamagedImagesAreRefused counts on the root
    // order these give: named BINARY first, then types 3 and 16.
    return ReadBytes(Pack(folder_, "base.res",
                          "BINARY QUARLEX_FILE 0 package.bin\n"
                          "RT_VERSION 1 0 version.bin\n"
                          "RT_ICON 1 1033 icon.bin\n"));
  }

  fs::path folder_;
};

TEST_F(PeWalkerTest, MatchesPefileOnMingwBuiltLibraries) {
  WriteText(folder_ / "package.bin", std::string(5000, 'p'));
  WriteText(folder_ / "config.txt", "<config/>");
  // Covers a named type and name, a named RCDATA, a numbered RCDATA under language 7,1, and a
  // version resource with children, which VersionBlock lacks.
  WriteText(folder_ / "test.rc",
            "QUARLEX_FILE BINARY \"package.bin\"\n"
            "CONFIG RCDATA \"config.txt\"\n"
            "LANGUAGE 7, 1\n"
            "7 RCDATA \"config.txt\"\n"
            "LANGUAGE 0, 0\n"
            "1 VERSIONINFO\n"
            "FILEVERSION 3,10,65535,0\n"
            "PRODUCTVERSION 7,0,1,2\n"
            "FILEFLAGSMASK 0x3f\n"
            "FILEOS 0x40004\n"
            "FILETYPE 0x2\n"
            "BEGIN\n"
            "  BLOCK \"StringFileInfo\"\n"
            "  BEGIN\n"
            "    BLOCK \"040904b0\"\n"
            "    BEGIN\n"
            "      VALUE \"FileVersion\", \"3.10.65535.0\"\n"
            "    END\n"
            "  END\n"
            "  BLOCK \"VarFileInfo\"\n"
            "  BEGIN\n"
            "    VALUE \"Translation\", 0x409, 1200\n"
            "  END\n"
            "END\n");
  struct Target {
    const char *prefix;
    uint16_t magic;
  };
  // Builds one PE32 and one PE32+ library; the magic read from the headers must match the target.
  for (Target t : {Target{"i686-w64-mingw32", kPeMagic32}, Target{"x86_64-w64-mingw32", kPeMagic64}}) {
    SCOPED_TRACE(t.prefix);
    const std::string windres = std::string(t.prefix) + "-windres";
    const std::string ld = std::string(t.prefix) + "-ld";
    // A missing tool fails the test instead of skipping it.
    ASSERT_TRUE(HaveProgram(windres) && HaveProgram(ld)) << "scripts/deps.sh installs the mingw-w64 binutils";
    const fs::path object = folder_ / (std::string(t.prefix) + ".o");
    const fs::path dll = folder_ / (std::string(t.prefix) + ".dll");
    // The cd makes the file names inside test.rc resolve against the folder.
    ASSERT_EQ(RunCommand(folder_, "cd " + Quote(folder_) + " && " + windres +
                               " --preprocessor=cpp --preprocessor-arg=-xc-header -i test.rc -o " + Quote(object)),
              0);
    ASSERT_EQ(RunCommand(folder_, ld + " -dll -e 0 -o " + Quote(dll) + " " + Quote(object)), 0);

    const std::string expected = PefileListing(folder_, dll);
    // Guards against an empty or failed lister run agreeing with a broken walker.
    ASSERT_NE(expected.find("version"), std::string::npos) << expected;
    // In memory and read from the file piece by piece.
    const std::vector<uint8_t> bytes = ReadBytes(dll);
    PeImage inMemory;
    // The same listing is required from the in-memory parse and from the piece-by-piece file
    // parse.
    ASSERT_EQ(inMemory.Parse(bytes), PeStatus::Ok);
    EXPECT_EQ(inMemory.headers().magic, t.magic);
    EXPECT_EQ(OurListing(inMemory), expected);
    PeImage fromFile;
    ASSERT_EQ(fromFile.ParseFile(dll.string()), PeStatus::Ok);
    EXPECT_EQ(OurListing(fromFile), expected);

    PeFixedFileInfo info;
    ASSERT_EQ(ReadFileFixedFileInfo(dll.string(), &info), PeStatus::Ok);
    // FILEVERSION 3,10,65535,0 packs as MS = (3 << 16) | 10 and LS = 65535 << 16.
    EXPECT_EQ(info.fileVersionMS, (3u << 16) | 10u);
    EXPECT_EQ(info.fileVersionLS, 65535u << 16);
    EXPECT_EQ(info.productVersionMS, 7u << 16);
    EXPECT_EQ(info.productVersionLS, (1u << 16) | 2u);

    // The data the walker locates is the data that went in.
    std::vector<PeResource> resources;
    ASSERT_EQ(WalkResources(inMemory, &resources), PeStatus::Ok);
    bool sawPackage = false;
    for (const PeResource &r : resources) {
      if (Label(r.type) != "\"BINARY\"") continue;
      EXPECT_EQ(Label(r.name), "\"QUARLEX_FILE\"");
      ASSERT_EQ(r.data.size, 5000u);
      // Checks through PointerAt that the located file offset and size hold exactly the 5000 'p'
      // bytes of package.bin.
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(inMemory.PointerAt(r.data.fileOffset, 5000)), 5000),
                std::string(5000, 'p'));
      sawPackage = true;
    }
    EXPECT_TRUE(sawPackage);
  }
}

TEST_F(PeWalkerTest, RespackImagesReadAlikeByPefile) {
  const auto second = VersionBlock(0x00090009, 0x00090009, 0, 0);
  WriteBytes(folder_ / "second.bin", second.data(), second.size());
  // Called only to write version.bin, package.bin and icon.bin; the image it returns is discarded.
  BaseImage();
  WriteText(folder_ / "empty.bin", "");
  const fs::path image = Pack(folder_, "many.res",
                              "BINARY QUARLEX_FILE 0 package.bin\n"
                              "RT_VERSION 1 0 version.bin\n"
                              "RT_VERSION 2 0 second.bin\n"
                              "RT_VERSION 1 1031 second.bin\n"
                              "QUARLEX_FILE quarlex.ger 0 package.bin\n"
                              "\"my type\" \"a b\" 0x409 package.bin\n"
                              "CUSTOM 5 0 empty.bin\n"
                              "RT_GROUP_ICON 128 0 icon.bin\n"
                              "RT_BITMAP #300 0 icon.bin\n");
  const std::string expected = PefileListing(folder_, image);
  const std::vector<uint8_t> bytes = ReadBytes(image);
  PeImage pe;
  ASSERT_EQ(pe.Parse(bytes), PeStatus::Ok);
  EXPECT_EQ(OurListing(pe), expected);
  // Named types first (in order of their text), then numbered ones.
  EXPECT_EQ(expected.substr(0, 8), "\"BINARY\"");
  PeFixedFileInfo info;
  ASSERT_EQ(ReadFixedFileInfo(pe, &info), PeStatus::Ok);
  EXPECT_EQ(info.fileVersionMS, 0x00030002u);  // name 1, neutral language
  EXPECT_EQ(info.productVersionLS, 9u);
  // Windows alignment: every resource's data on an 8-byte boundary.
  std::vector<PeResource> resources;
  ASSERT_EQ(WalkResources(pe, &resources), PeStatus::Ok);
  for (const PeResource &r : resources) EXPECT_EQ(r.data.rva % 8, 0u);
}

TEST_F(PeWalkerTest, AbsentPiecesGiveClearStatuses) {
  // A list holding only a comment packs an image with no resources: the walk is Ok and empty, and
  // the version is NotFound.
  const fs::path empty = Pack(folder_, "empty.res", "# nothing\n");
  PeImage pe;
  std::vector<uint8_t> bytes = ReadBytes(empty);
  ASSERT_EQ(pe.Parse(bytes), PeStatus::Ok);
  std::vector<PeResource> resources;
  EXPECT_EQ(WalkResources(pe, &resources), PeStatus::Ok);
  EXPECT_TRUE(resources.empty());
  PeFixedFileInfo info;
  EXPECT_EQ(ReadFixedFileInfo(pe, &info), PeStatus::NotFound);
  EXPECT_EQ(ReadFileFixedFileInfo((folder_ / "missing.dll").string(), &info), PeStatus::Unreadable);
  WriteText(folder_ / "text.dll", "just text");
  EXPECT_EQ(ReadFileFixedFileInfo((folder_ / "text.dll").string(), &info), PeStatus::NotMz);
  // A folder given as the file is Unreadable, like a missing file, not NotMz.
  EXPECT_EQ(ReadFileFixedFileInfo(folder_.string(), &info), PeStatus::Unreadable);

  // Version blocks: the good one, then damaged forms of it.
  const auto good = VersionBlock(1, 2, 3, 4);
  ASSERT_EQ(ParseVersionInfo(good, &info), PeStatus::Ok);
  EXPECT_EQ(info.fileVersionLS, 2u);
  // In order: length 200 past the 92 bytes, length 4 below the header, value length 0, 51 of the
  // 52 fixed bytes, altered key, altered signature, cut to 60 inside the fixed words, cut to 3
  // inside the header.
  struct Damage {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> apply;
  } damages[] = {
      {"length past the data", [](auto &b) { Put16(b, 0, 200); }},
      {"length below the header", [](auto &b) { Put16(b, 0, 4); }},
      {"no fixed information", [](auto &b) { Put16(b, 2, 0); }},
      {"fixed information too short", [](auto &b) { Put16(b, 2, 51); }},
      {"other key", [](auto &b) { b[6] = 'X'; }},
      {"bad signature", [](auto &b) { Put32(b, 40, 0xFEEF04BE); }},
      {"cut short", [](auto &b) { b.resize(60); }},
      {"tiny", [](auto &b) { b.resize(3); }},
  };
  for (const Damage &d : damages) {
    // Each damage works on a fresh copy, so the cases never add up.
    std::vector<uint8_t> b = good;
    d.apply(b);
    EXPECT_EQ(ParseVersionInfo(b, &info), PeStatus::BadVersionInfo) << d.what;
  }
}

TEST_F(PeWalkerTest, DamagedImagesAreRefused) {
  const std::vector<uint8_t> base = BaseImage();
  PeImage check;
  ASSERT_EQ(check.Parse(base), PeStatus::Ok);
  std::vector<PeResource> resources;
  ASSERT_EQ(WalkResources(check, &resources), PeStatus::Ok);
  // The offsets below assume exactly these three resources.
  ASSERT_EQ(resources.size(), 3u);

  // Places in the image, read from the bytes themselves.
  const size_t nt = Get32(base, 0x3C);
  const size_t opt = nt + 24;
  const size_t sectionTable = opt + (base[nt + 20] | (base[nt + 21] << 8));
  // The first section's raw data offset is taken as the start of the resource directory.
  const size_t rsrc = Get32(base, sectionTable + 20);
  const size_t rootEntries = rsrc + 16;  // [0] the named type BINARY, [1] type 3, [2] type 16
  // The high bit marks an entry that leads to a table; masked, it is an offset from rsrc. The
  // BINARY name table's single entry is at +16, its offset field at +20.
  const size_t binaryNames = rsrc + (Get32(base, rootEntries + 4) & 0x7FFFFFFF);
  const size_t binaryLanguages = rsrc + (Get32(base, binaryNames + 16 + 4) & 0x7FFFFFFF);
  // A language entry leads to a data entry with the high bit clear, so no mask.
  const size_t dataEntry = rsrc + Get32(base, binaryLanguages + 16 + 4);
  // A named root entry's first word has the high bit set; masked, it is the name's offset.
  const size_t typeName = rsrc + (Get32(base, rootEntries) & 0x7FFFFFFF);

  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> apply;
    PeStatus expected;
  };
  const Case cases[] = {
      {"no MZ", [](auto &b) { b[0] = 'X'; }, PeStatus::NotMz},
      {"header offset far past the end", [](auto &b) { Put32(b, 0x3C, 0xFFFFFFF0); }, PeStatus::BadHeaderOffset},
      {"header offset zero", [](auto &b) { Put32(b, 0x3C, 0); }, PeStatus::BadHeaderOffset},
      {"header offset at the very end", [](auto &b) { Put32(b, 0x3C, static_cast<uint32_t>(b.size() - 8)); },
       PeStatus::BadHeaderOffset},
      {"no PE signature", [&](auto &b) { b[nt + 1] = 'X'; }, PeStatus::NotPe},
      {"optional header too small", [&](auto &b) { Put16(b, nt + 20, 1); }, PeStatus::BadOptionalHeader},
      {"optional header of 95 bytes", [&](auto &b) { Put16(b, nt + 20, 95); }, PeStatus::BadOptionalHeader},
      {"optional header past the end", [&](auto &b) { Put16(b, nt + 20, 0xFFFF); }, PeStatus::Truncated},
      {"unknown optional header", [&](auto &b) { Put16(b, opt, 0x107); }, PeStatus::BadOptionalHeader},
      {"huge section count", [&](auto &b) { Put16(b, nt + 6, 0xFFFF); }, PeStatus::BadSectionTable},
      {"no sections", [&](auto &b) { Put16(b, nt + 6, 0); }, PeStatus::BadAddress},
      {"two data directories only", [&](auto &b) { Put32(b, opt + 92, 2); }, PeStatus::NoResources},
      {"no resource directory", [&](auto &b) { Put32(b, opt + 96 + 16, 0); }, PeStatus::NoResources},
      {"resource directory outside every section", [&](auto &b) { Put32(b, opt + 96 + 16, 0x7FFFFFF0); },
       PeStatus::BadAddress},
      {"section data past the end", [&](auto &b) { Put32(b, sectionTable + 20, 0xFFFFFF00); }, PeStatus::BadAddress},
      {"section smaller than its directory",
       [&](auto &b) {
         // With virtual size 0 and 20 raw bytes the section holds only the 16-byte root header and
         // half an entry, so the three root entries (40 bytes) do not fit.
         Put32(b, sectionTable + 8, 0);
         Put32(b, sectionTable + 16, 20);
       },
       PeStatus::TooManyEntries},
      {"huge named count", [&](auto &b) { Put16(b, rsrc + 12, 0xFFFF); }, PeStatus::TooManyEntries},
      {"huge numbered count", [&](auto &b) { Put16(b, binaryNames + 14, 0xFFFF); }, PeStatus::TooManyEntries},
      {"type leads back to the root", [&](auto &b) { Put32(b, rootEntries + 4, 0x80000000u); },
       PeStatus::ResourceLoop},
      {"name table leads to itself",
       [&](auto &b) { Put32(b, binaryNames + 16 + 4, 0x80000000u | static_cast<uint32_t>(binaryNames - rsrc)); },
       PeStatus::ResourceLoop},
      {"two types share a table",
       [&](auto &b) { Put32(b, rootEntries + 8 + 4, Get32(b, rootEntries + 4)); },
       PeStatus::ResourceLoop},
      {"directory offset past the section", [&](auto &b) { Put32(b, rootEntries + 4, 0x80100000u); },
       PeStatus::BadResourceDirectory},
      {"name offset past the section", [&](auto &b) { Put32(b, rootEntries, 0xFFFFFFFFu); },
       PeStatus::BadResourceDirectory},
      {"name longer than the section", [&](auto &b) { Put16(b, typeName, 0xFFFF); }, PeStatus::BadResourceDirectory},
      {"number above 16 bits", [&](auto &b) { Put32(b, rootEntries + 8, 0x12345); }, PeStatus::BadResourceDirectory},
      {"type entry without a table", [&](auto &b) { Put32(b, rootEntries + 4, Get32(b, rootEntries + 4) & 0x7FFFFFFF); },
       PeStatus::BadResourceDirectory},
      {"language entry with a table",
       [&](auto &b) { Put32(b, binaryLanguages + 16 + 4, 0x80000000u | Get32(b, binaryLanguages + 16 + 4)); },
       PeStatus::BadResourceDirectory},
      {"data entry past the section", [&](auto &b) { Put32(b, binaryLanguages + 16 + 4, 0x7FFFFFF0); },
       PeStatus::BadResourceDirectory},
      {"data outside every section", [&](auto &b) { Put32(b, dataEntry, 0x7FFFFFF0); }, PeStatus::BadAddress},
      {"data longer than the file", [&](auto &b) { Put32(b, dataEntry + 4, 0xFFFFFFF0); }, PeStatus::BadAddress},
      {"file cut inside the root's entries", [&](auto &b) { b.resize(rsrc + 30); }, PeStatus::TooManyEntries},
      {"file cut after the root", [&](auto &b) { b.resize(rsrc + 40); }, PeStatus::BadResourceDirectory},
      {"file cut inside the headers", [&](auto &b) { b.resize(nt + 30); }, PeStatus::Truncated},
  };
  // Parse runs first and the walk only if it succeeds, so each case's status is from the first
  // step that refuses.
  for (const Case &c : cases) {
    std::vector<uint8_t> b = base;
    c.apply(b);
    PeImage pe;
    PeStatus status = pe.Parse(b);
    if (status == PeStatus::Ok) status = WalkResources(pe, &resources);
    EXPECT_EQ(status, c.expected) << c.what << ": " << PeStatusText(status);
    PeFixedFileInfo info;
    // Any damaged image that still parses must also fail to give fixed information.
    if (pe.Parse(b) == PeStatus::Ok) {
      EXPECT_NE(ReadFixedFileInfo(pe, &info), PeStatus::Ok) << c.what;
    }
  }
}

TEST_F(PeWalkerTest, RandomDamageNeverCrashes) {
  const std::vector<uint8_t> base = BaseImage();
  size_t refused = 0, read = 0;
  // Counts refusals and reads; for a read image every resource's data must resolve through
  // PointerAt. ReadFixedFileInfo runs only to show it does not crash, and its status is ignored.
  auto tryAll = [&](const std::vector<uint8_t> &b) {
    PeImage pe;
    if (pe.Parse(b) != PeStatus::Ok) {
      ++refused;
      return;
    }
    std::vector<PeResource> resources;
    if (WalkResources(pe, &resources) == PeStatus::Ok) {
      ++read;
      for (const PeResource &r : resources) ASSERT_NE(pe.PointerAt(r.data.fileOffset, r.data.size), nullptr);
    } else {
      ++refused;
    }
    PeFixedFileInfo info;
    ReadFixedFileInfo(pe, &info);
  };
  // Every truncation.
  for (size_t n = 0; n < base.size(); ++n) tryAll(std::vector<uint8_t>(base.begin(), base.begin() + n));
  // Random bytes changed, mostly in the headers and the directory.
  std::mt19937 random(0x5EED);
  // All edits land in the first 768 bytes, or anywhere if the image is smaller.
  const size_t interesting = std::min<size_t>(base.size(), 0x200 + 256);
  for (int round = 0; round < 5000; ++round) {
    std::vector<uint8_t> b = base;
    // One to four edits, each a random byte, a single flipped bit, or 0xFF or 0x80.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % interesting;
      switch (random() % 3) {
        case 0: b[at] = static_cast<uint8_t>(random()); break;
        case 1: b[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        default: b[at] = static_cast<uint8_t>((random() & 1) ? 0xFF : 0x80); break;
      }
    }
    tryAll(b);
  }
  // Both counts must be positive, so the edits reach the refusing paths and the reading path
  // alike.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(read, 0u);
}

// Writes hostile images with python3: each is a PE32 image with the given
// section count whose last section (at 0x10000000) holds the resource
// directory; every other section covers one byte elsewhere.
const char *kHostileWriter = R"PY(
import struct, sys

def image(path, sections, rsrc):
    header_end = 0x40 + 24 + 224 + 40 * sections
    raw_at = (header_end + 0x1FF) & ~0x1FF
    out = bytearray(b'MZ' + bytes(0x3A) + struct.pack('<I', 0x40))
    out += b'PE\0\0' + struct.pack('<HHIIIHH', 0x14C, sections, 0, 0, 0, 224, 0x2102)
    opt = bytearray(224)
    struct.pack_into('<HBBIIIIIIIIIHHHHHHIIIIHH', opt, 0, 0x10B, 0, 0, 0, 0, 0, 0, 0, 0,
                     0x400000, 0x1000, 0x200, 4, 0, 0, 0, 4, 0, 0, 0x10000000 + len(rsrc) + 0x1000,
                     0x200, 0, 2, 0)
    struct.pack_into('<I', opt, 92, 16)
    struct.pack_into('<II', opt, 96 + 2 * 8, 0x10000000, len(rsrc))
    out += opt
    for i in range(sections - 1):
        out += struct.pack('<8sIIIIIIHHI', b'.x', 1, 0x1000 + i, 0, 0, 0, 0, 0, 0, 0)
    out += struct.pack('<8sIIIIIIHHI', b'.rsrc', len(rsrc), 0x10000000, len(rsrc), raw_at, 0, 0, 0, 0, 0x40000040)
    out += bytes(raw_at - len(out)) + rsrc
    open(path, 'wb').write(out)

def directory(named, ids):
    return struct.pack('<IIHHHH', 0, 0, 0, 0, named, ids)

count = 65535
# Every named root entry names one name of 65,535 units.
entries_end = 16 + 8 * count
name_at = entries_end + 16
rsrc = bytearray(directory(count, 0))
for i in range(count):
    rsrc += struct.pack('<II', 0x80000000 | name_at, 0x80000000 | entries_end)
rsrc += directory(0, 0) + struct.pack('<H', 0xFFFF) + b'A\0' * 0xFFFF
image(sys.argv[1] + '/shared-name.dll', 1, bytes(rsrc))
# Every named root entry names a different name of 65,535 units, all of them
# overlapping in one run of 0xFFFF units.
rsrc = bytearray(directory(count, 0))
for i in range(count):
    rsrc += struct.pack('<II', 0x80000000 | (name_at + 2 * i), 0x80000000 | entries_end)
rsrc += directory(0, 0) + b'\xff\xff' * (2 * 0xFFFF)
image(sys.argv[1] + '/overlapping-names.dll', 1, bytes(rsrc))
# 65,535 sections and 65,535 empty type directories.
rsrc = bytearray(directory(0, count))
for i in range(count):
    rsrc += struct.pack('<II', i + 1, 0x80000000 | (entries_end + 16 * i))
rsrc += bytes(16 * count)
image(sys.argv[1] + '/many-sections.dll', count, bytes(rsrc))
)PY";

// Each image is parsed from memory and from the file. The two name images must be cut off with
// TooManyEntries, and the many-sections image reads Ok but holds only empty type tables. Reading
// the root alone must give the same status as the full walk.
TEST_F(PeWalkerTest, HostileImagesAreWalkedWithinTheirSize) {
  WriteText(folder_ / "hostile.py", kHostileWriter);
  RunCommand(folder_, "/usr/bin/python3 " + Quote(folder_ / "hostile.py") + " " + Quote(folder_));
  struct Case {
    const char *file;
    PeStatus status;
    size_t sections;
  } cases[] = {
      {"shared-name.dll", PeStatus::TooManyEntries, 1},
      {"overlapping-names.dll", PeStatus::TooManyEntries, 1},
      {"many-sections.dll", PeStatus::Ok, 65535},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ReadBytes(folder_ / c.file);
    for (bool fromFile : {false, true}) {
      PeImage image;
      ASSERT_EQ(fromFile ? image.ParseFile((folder_ / c.file).string()) : image.Parse(bytes), PeStatus::Ok);
      EXPECT_EQ(image.headers().sections.size(), c.sections);
      std::vector<PeResource> resources;
      EXPECT_EQ(WalkResources(image, &resources), c.status);
      // Checks that no partial list is left behind, even when the walk stops with TooManyEntries.
      EXPECT_TRUE(resources.empty());
      PeResourceDirectory root;
      EXPECT_EQ(ReadResourceDirectory(image, 0, &root), c.status);
      PeFixedFileInfo info;
      EXPECT_NE(ReadFixedFileInfo(image, &info), PeStatus::Ok);
    }
  }
}

TEST_F(PeWalkerTest, AnAddressBelongsToTheFirstSectionThatCoversIt) {
  // Overlapping and empty sections, as a damaged table may hold them.
  std::vector<uint8_t> b = BaseImage();
  PeImage base;
  ASSERT_EQ(base.Parse(b), PeStatus::Ok);
  ASSERT_GE(base.headers().sections.size(), 1u);
  const uint32_t table = base.headers().ntOffset + 24 + base.headers().optionalHeaderSize;
  const PeSection rsrc = base.headers().sections[0];
  // Put a section in front that covers the first 16 bytes of the resource
  // section with other raw data: it wins for those addresses only.
  std::vector<uint8_t> front(b.size() + 40);
  std::copy(b.begin(), b.begin() + table, front.begin());
  std::copy(b.begin() + table, b.end(), front.begin() + table + 40);
  Put16(front, base.headers().ntOffset + 6, static_cast<uint32_t>(base.headers().sections.size() + 1));
  // The new entry covers 16 bytes at the resource section's address, with raw data at file offset
  // 0.
  Put32(front, table + 8, 16);
  Put32(front, table + 12, rsrc.virtualAddress);
  Put32(front, table + 16, 16);
  Put32(front, table + 20, 0);  // the file's first bytes
  // Raw offsets behind the inserted entry move by 40 bytes.
  for (size_t i = 0; i < base.headers().sections.size(); ++i) {
    const size_t at = table + 40 * (i + 1) + 20;
    Put32(front, at, Get32(front, at) + 40);
  }
  PeImage image;
  ASSERT_EQ(image.Parse(front), PeStatus::Ok);
  uint64_t at = 0;
  // rsrc + 4 maps through the inserted section to file offset 0 + 4.
  ASSERT_TRUE(image.RvaToOffset(rsrc.virtualAddress + 4, 4, &at));
  EXPECT_EQ(at, 4u);
  // Bytes 12 to 20 start in the inserted section but run past its 16 bytes, and the range is
  // refused rather than passed to the second section.
  EXPECT_FALSE(image.RvaToOffset(rsrc.virtualAddress + 12, 8, &at));  // runs past the first one
  ASSERT_TRUE(image.RvaToOffset(rsrc.virtualAddress + 16, 4, &at));
  // From byte 16 on, the original section serves: its shifted raw offset plus 40 plus 16.
  EXPECT_EQ(at, rsrc.rawOffset + 40 + 16u);
  EXPECT_FALSE(image.RvaToOffset(rsrc.virtualAddress - 1, 1, &at));
  // A range starting at 0xFFFFFFFF must be refused.
  EXPECT_FALSE(image.RvaToOffset(0xFFFFFFFFu, 1, &at));
}

}  // namespace
