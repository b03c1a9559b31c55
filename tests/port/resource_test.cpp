/*
 * Exercises the resource support end to end: a packer turns a text list into an image, a probe
 * program prints what it finds in its own .zovres section, and the library's lookup calls are
 * checked on packed images and on ELF files. Each test works in a fresh temporary folder made in
 * SetUp and removed in TearDown, and runs the packer, objcopy and the probe as separate processes
 * through RunCommand. Probe output is compared as text: a status line, then one line per resource
 * with type, name, language, size and data as hex. The ELF test also damages section headers by
 * hand, and the loaders must refuse those files instead of reading outside them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "port/port_resource.h"
#include "tool_runner.h"

using namespace port;
using namespace tooltest;

namespace {

// Folder holding the probe's sources and the files it packs at build time, reached from the
// fixture folder; the first test reads its expected bytes from here.
const fs::path kProbeSources = fs::path(ZOV_FIXTURE_DIR) / ".." / "port" / "probe";

// Spells the bytes as lowercase hex, two digits each with the high nibble first, so "\x1f" gives
// "1f"; empty input gives "-", which is how the probe prints a resource with no data.
std::string Hex(const std::string &bytes) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s.empty() ? "-" : s;
}

// Reads width bytes starting at at as a little-endian number, so bytes 34 12 with width 2 give
// 0x1234; the ELF test uses it on headers of little-endian files.
uint64_t Get(const std::vector<uint8_t> &b, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return v;
}
// Writes the low width bytes of v back in the same little-endian order; any higher bits of v are
// dropped.
void Set(std::vector<uint8_t> &b, size_t at, size_t width, uint64_t v) {
  for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class ResourceTest : public testing::Test {
protected:
  void SetUp() override { folder_ = MakeTempFolder("zovres"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Writes the list next to the image, runs the packer on it and returns the image path; the
  // packer's exit code is not checked here, so a failed pack only shows up when the image is
  // opened.
  fs::path Pack(const std::string &name, const std::string &list) {
    WriteText(folder_ / (name + ".txt"), list);
    const fs::path image = folder_ / name;
    RunCommand(folder_, std::string(ZOV_RESPACK) + " -o " + Quote(image) + " " + Quote(folder_ / (name + ".txt")));
    return image;
  }

  // Runs a program in the test folder and returns everything it printed; arguments are pasted into
  // the command line as they are, so a quoted name such as 'config xml' reaches the program as one
  // argument.
  std::string RunProbe(const fs::path &program, const std::string &arguments = "") {
    std::string out;
    RunCommand(folder_, Quote(program) + " " + arguments, &out);
    return out;
  }

  fs::path folder_;
};

TEST_F(ResourceTest, ProgramReadsTheResourcesPackedAtBuildTime) {
  const std::string package = ReadText(kProbeSources / "package.bin");
  const std::string config = ReadText(kProbeSources / "config.xml");
  const std::string icon = ReadText(kProbeSources / "icon.bin");
  ASSERT_FALSE(package.empty());
  // The listing expects named types before numeric ones, in the order shown; the "2 7" entry is an
  // empty resource, printed with size 0 and "-".
  const std::string expected =
      "status success\n"
      "\"BINARY\" \"QUARLEX_FILE\" 0 " + std::to_string(package.size()) + " " + Hex(package) + "\n" +
      "\"CUSTOM\" \"CONFIG XML\" 1033 " + std::to_string(config.size()) + " " + Hex(config) + "\n" +
      "\"QUARLEX_FILE\" \"QUARLEX.GER\" 0 " + std::to_string(config.size()) + " " + Hex(config) + "\n" +
      "2 7 0 0 -\n" +
      "3 1 1033 " + std::to_string(icon.size()) + " " + Hex(icon) + "\n" +
      "14 128 0 " + std::to_string(icon.size()) + " " + Hex(icon) + "\n";
  EXPECT_EQ(RunProbe(ZOV_RESOURCE_PROBE), expected);

  struct Lookup {
    const char *arguments;
    std::string answer;
  } lookups[] = {
      {"BINARY QUARLEX_FILE", "found 0 " + std::to_string(package.size()) + " " + Hex(package)},
      {"binary quarlex_file", "found 0 " + std::to_string(package.size()) + " " + Hex(package)},
      {"QUARLEX_FILE quarlex.ger", "found 0 " + std::to_string(config.size()) + " " + Hex(config)},
      {"CUSTOM 'config xml'", "found 1033 " + std::to_string(config.size()) + " " + Hex(config)},
      {"3 1", "found 1033 " + std::to_string(icon.size()) + " " + Hex(icon)},
      {"14 '#128'", "found 0 " + std::to_string(icon.size()) + " " + Hex(icon)},
      {"2 7", "found 0 0 -"},
      {"BINARY MISSING", "not found"},
      {"3 128", "not found"},
  };
  // A fresh probe process runs for each lookup, so each answer comes with its own status line.
  for (const Lookup &l : lookups)
    EXPECT_EQ(RunProbe(ZOV_RESOURCE_PROBE, l.arguments), "status success\n" + l.answer + "\n") << l.arguments;
}

TEST_F(ResourceTest, ObjcopyReplacesTheResourcesOfABuiltProgram) {
  const fs::path program = folder_ / "probe-copy";
  fs::copy_file(ZOV_RESOURCE_PROBE, program);
  // The 200000 bytes are far larger than the other entries; because i>>8 grows by one every 256
  // bytes, each 256-byte block differs from the one before, so a wrong offset or a cut shows in
  // the comparison.
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 8));
  WriteText(folder_ / "big.bin", big);
  WriteText(folder_ / "small.bin", "new");
  const fs::path image = Pack("new.res",
                              "BINARY QUARLEX_FILE 0 small.bin\n"
                              "BINARY \"SECOND FILE\" 0 big.bin\n"
                              "RT_ICON 2 0 small.bin\n");
  // Puts the new image into the copied program's .zovres section; the probe reads that section at
  // run time, so the copy lists the new resources without being rebuilt.
  ASSERT_EQ(RunCommand(folder_, std::string(ZOV_OBJCOPY) + " --update-section .zovres=" + Quote(image) + " " +
                                    Quote(program)),
            0);
  const std::string listing = RunProbe(program);
  // Keeps the first two lines: the inner find locates the first newline, the outer one the second,
  // and +1 keeps that newline; the first entry must be the replaced BINARY QUARLEX_FILE, whose
  // three bytes "new" print as 6e6577.
  EXPECT_EQ(listing.substr(0, listing.find('\n', listing.find('\n') + 1) + 1),
            "status success\n\"BINARY\" \"QUARLEX_FILE\" 0 3 6e6577\n");
  EXPECT_NE(listing.find("\"BINARY\" \"SECOND FILE\" 0 200000 " + Hex(big) + "\n"), std::string::npos);
  EXPECT_NE(listing.find("3 2 0 3 6e6577\n"), std::string::npos);
  EXPECT_EQ(listing.find("mismatch"), std::string::npos);  // straight copies from the file agree
  // The build-time CONFIG XML entry must be gone, because the section is replaced rather than
  // merged.
  EXPECT_EQ(listing.find("CONFIG XML"), std::string::npos);
  EXPECT_EQ(RunProbe(program, "BINARY 'second file'"), "status success\nfound 0 200000 " + Hex(big) + "\n");

  // The image where the program file says it is.
  PeStatus status;
  auto fromFile = ResourceImage::FromFile(program.string(), &status);
  ASSERT_TRUE(fromFile) << PeStatusText(status);
  uint64_t offset = 0, size = 0;
  std::string error;
  // FindElfSection reports where the section starts and how long it is in the file; the image must
  // begin exactly there and fill the section with nothing added.
  ASSERT_TRUE(FindElfSection(program.string(), ".zovres", &offset, &size, &error)) << error;
  EXPECT_EQ(fromFile->fileOffset(), offset);
  EXPECT_EQ(size, fs::file_size(image));
  const ResourceInfo *second = FindResource(fromFile.get(), u"SECOND FILE", u"BINARY");
  ASSERT_NE(second, nullptr);
  const std::string whole = ReadText(program);
  // Resource data offsets are relative to the image, so adding the image's own file offset finds
  // the bytes inside the program file.
  EXPECT_EQ(whole.substr(fromFile->fileOffset() + second->data.fileOffset, second->data.size), big);

  // Damaged or missing resources are reported, not crashed on.
  WriteText(folder_ / "junk.res", "this is not an image");
  ASSERT_EQ(RunCommand(folder_, std::string(ZOV_OBJCOPY) + " --update-section .zovres=" + Quote(folder_ / "junk.res") +
                                    " " + Quote(program)),
            0);
  // The junk text does not start with the header the image format needs, so loading stops with
  // NotMz and the probe prints only the status line.
  EXPECT_EQ(RunProbe(program), std::string("status ") + PeStatusText(PeStatus::NotMz) + "\n");
  ASSERT_EQ(RunCommand(folder_, std::string(ZOV_OBJCOPY) + " --remove-section .zovres " + Quote(program)), 0);
  // With the section removed entirely, the probe reports NotFound instead.
  EXPECT_EQ(RunProbe(program), std::string("status ") + PeStatusText(PeStatus::NotFound) + "\n");
}

TEST_F(ResourceTest, FindFollowsTheResourceConventions) {
  WriteText(folder_ / "neutral.bin", "neutral");
  WriteText(folder_ / "german.bin", "german");
  WriteText(folder_ / "english.bin", "english");
  WriteText(folder_ / "empty.bin", "");
  // Names 1 to 3 carry different language sets so that each language rule is tested once: 1 has
  // only non-zero languages including 1033, 2 lists a language-0 entry after a 1031 one, and 3 has
  // a single language.
  const fs::path image = Pack("conventions.res",
                              "RT_RCDATA 1 1031 german.bin\n"
                              "RT_RCDATA 1 1033 english.bin\n"
                              "RT_RCDATA 2 1031 german.bin\n"
                              "RT_RCDATA 2 0 neutral.bin\n"
                              "RT_RCDATA 3 1031 german.bin\n"
                              "QUARLEX_FILE QUARLEX.GER 0 neutral.bin\n"
                              "\"#12x\" NAME 0 neutral.bin\n"
                              "BINARY EMPTY 0 empty.bin\n");
  PeStatus status;
  auto module = ResourceImage::FromFile(image.string(), &status);
  ASSERT_TRUE(module) << PeStatusText(status);
  // An image file read on its own starts at offset 0, unlike an image found inside a program's
  // section.
  EXPECT_EQ(module->fileOffset(), 0u);
  // Copies a resource's bytes out through LoadResource, LockResource and SizeofResource, or gives
  // "(none)" when the lookup returned null.
  auto text = [&](const ResourceInfo *r) {
    if (!r) return std::string("(none)");
    return std::string(static_cast<const char *>(LockResource(LoadResource(module.get(), r))),
                       SizeofResource(module.get(), r));
  };
  const char16_t *rcdata = MakeIntResource(kRtRcdata);
  EXPECT_EQ(text(FindResource(module.get(), MakeIntResource(1), rcdata)), "english");  // US English before others
  EXPECT_EQ(text(FindResource(module.get(), MakeIntResource(2), rcdata)), "neutral");  // neutral first
  EXPECT_EQ(text(FindResource(module.get(), MakeIntResource(3), rcdata)), "german");   // else the first
  EXPECT_EQ(text(FindResource(module.get(), u"#2", u"#10")), "neutral");              // "#n" is the number n
  // FindResourceEx asks for exactly one language: 1031 exists for name 1, while 0 does not, and it
  // returns null instead of falling back to another language.
  EXPECT_EQ(text(FindResourceEx(module.get(), MakeIntResource(1), rcdata, 1031)), "german");
  EXPECT_EQ(text(FindResourceEx(module.get(), MakeIntResource(1), rcdata, 0)), "(none)");
  // Type and name strings compare without regard to case, but the whole string must match, so a
  // type cut short by one letter finds nothing.
  EXPECT_EQ(text(FindResource(module.get(), u"quarlex.ger", u"Quarlex_File")), "neutral");
  EXPECT_EQ(text(FindResource(module.get(), u"QUARLEX.GER", u"QUARLEX_FIL")), "(none)");
  EXPECT_EQ(text(FindResource(module.get(), u"NAME", u"#12X")), "neutral");  // not digits: a string
  // "#12" is all digits after '#', so it asks for numeric type 12, which the list never defines.
  EXPECT_EQ(text(FindResource(module.get(), u"NAME", u"#12")), "(none)");
  EXPECT_EQ(text(FindResource(module.get(), MakeIntResource(4), rcdata)), "(none)");
  // A null name finds nothing rather than failing.
  EXPECT_EQ(FindResource(module.get(), nullptr, rcdata), nullptr);
  const ResourceInfo *empty = FindResource(module.get(), u"EMPTY", u"BINARY");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SizeofResource(module.get(), empty), 0u);
  // A zero-length resource still loads to a non-null pointer, so callers can tell it from a failed
  // lookup; null inputs give null and 0.
  EXPECT_NE(LoadResource(module.get(), empty), nullptr);
  EXPECT_EQ(LoadResource(module.get(), nullptr), nullptr);
  EXPECT_EQ(SizeofResource(module.get(), nullptr), 0u);

  // The same image from memory.
  const std::vector<uint8_t> bytes = ReadBytes(image);
  // FromBytes parses a byte vector instead of a file and must find the same entries; bytes() gives
  // back the whole image.
  auto inMemory = ResourceImage::FromBytes(bytes, &status);
  ASSERT_TRUE(inMemory);
  EXPECT_EQ(inMemory->resources().size(), module->resources().size());
  EXPECT_EQ(inMemory->bytes().size(), bytes.size());
  const std::vector<uint8_t> junk = {'M', 'Z', 0, 1};
  // Four bytes that start like the expected header but end early give Truncated, not NotMz.
  EXPECT_FALSE(ResourceImage::FromBytes(junk, &status));
  EXPECT_EQ(status, PeStatus::Truncated);
  // A path that does not exist gives Unreadable.
  EXPECT_FALSE(ResourceImage::FromFile((folder_ / "missing").string(), &status));
  EXPECT_EQ(status, PeStatus::Unreadable);
}

TEST_F(ResourceTest, PackerRefusesBadLists) {
  WriteText(folder_ / "a.bin", "a");
  struct Case {
    const char *list;
    const char *message;
  } cases[] = {
      {"BINARY NAME 0 missing.bin\n", "cannot open"},
      {"BINARY 65536 0 a.bin\n", "bad number"},
      {"BINARY NAME 0x10000 a.bin\n", "bad language"},
      {"BINARY NAME\n", "expected"},
      {"BINARY NAME 0\n", "expected"},
      {"\"BINARY NAME 0 a.bin\n", "unterminated"},
      {"BINARY \"\" 0 a.bin\n", "empty name"},
      {"BINARY NAME 0 a.bin\nbinary name 0 a.bin\n", "listed twice"},
  };
  // Each list holds one fault, and the packer must exit non-zero, name the fault in its error
  // output and prefix it with the list's file name. 65536 as a numeric name and 0x10000 as a
  // language are each one past 16 bits, and two names that differ only in case count as the same
  // entry.
  for (const Case &c : cases) {
    WriteText(folder_ / "bad.txt", c.list);
    const std::string out = (folder_ / "bad.out").string();
    // stderr is redirected into bad.out so the message can be read back; the exit status from
    // std::system only needs to be non-zero.
    const int rc = std::system((std::string(ZOV_RESPACK) + " -o " + Quote(folder_ / "bad.res") + " " +
                                Quote(folder_ / "bad.txt") + " 2>" + Quote(out)).c_str());
    EXPECT_NE(rc, 0) << c.list;
    const std::string message = ReadText(out);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.list << message;
    EXPECT_NE(message.find("bad.txt:"), std::string::npos) << message;  // names the list and line
  }
  // No case may leave an output image behind, not even a partial one.
  EXPECT_FALSE(fs::exists(folder_ / "bad.res"));
}

TEST_F(ResourceTest, ElfSectionLookupRefusesDamagedHeaders) {
  WriteText(folder_ / "a.bin", "abc");
  const fs::path image = Pack("small.res", "BINARY QUARLEX_FILE 0 a.bin\n");
  // Small ELF files that carry the image in a .zovres section.
  const fs::path elf64 = folder_ / "small64.o", elf32 = folder_ / "small32.o";
  // objcopy wraps small.res as raw data in a 64-bit and a 32-bit little-endian object and renames
  // its .data section to .zovres, giving minimal ELF files of both classes.
  for (const auto &[format, out] : {std::pair{"elf64-x86-64", elf64}, std::pair{"elf32-i386", elf32}})
    ASSERT_EQ(RunCommand(folder_, "cd " + Quote(folder_) + " && " + ZOV_OBJCOPY + " -I binary -O " + format +
                                      " --rename-section .data=.zovres small.res " + Quote(out)),
              0);
  // FromFile must find the image inside either class of ELF file and return the packed bytes
  // "abc".
  for (const fs::path &elf : {elf64, elf32}) {
    PeStatus status;
    auto module = ResourceImage::FromFile(elf.string(), &status);
    ASSERT_TRUE(module) << elf << ": " << PeStatusText(status);
    const ResourceInfo *r = FindResource(module.get(), u"QUARLEX_FILE", u"BINARY");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(LoadResource(module.get(), r)), SizeofResource(module.get(), r)),
              "abc");
  }

  // Places in the 64-bit file.
  const std::vector<uint8_t> base = ReadBytes(elf64);
  // These are ELF64 header fields: e_shoff at 0x28 locates the section header table, e_shnum at
  // 0x3C gives the count and e_shstrndx at 0x3E the index of the section-name table.
  const uint64_t shoff = Get(base, 0x28, 8);
  const uint64_t shnum = Get(base, 0x3C, 2), shstrndx = Get(base, 0x3E, 2);
  // Section headers are 64 bytes each in ELF64, and sh_offset sits 24 bytes into a header, so
  // strtab is where the name strings start in the file.
  const size_t strtabHeader = shoff + 64 * shstrndx;
  const uint64_t strtab = Get(base, strtabHeader + 24, 8);
  size_t zovres = 0;
  // sh_name, the first four bytes of each header, is an offset into that string table; the loop
  // records where the .zovres header starts. Offset 0 holds the ELF header, so 0 stands for not
  // found.
  for (uint64_t i = 0; i < shnum; ++i) {
    const char *name = reinterpret_cast<const char *>(&base[strtab + Get(base, shoff + 64 * i, 4)]);
    if (std::strcmp(name, ".zovres") == 0) zovres = shoff + 64 * i;
  }
  ASSERT_NE(zovres, 0u);

  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> apply;
  };
  // Each case breaks one rule of the format, and both FindElfSection and FromFile must refuse the
  // result, FindElfSection also filling in an error message.
  const Case cases[] = {
      {"no ELF magic", [](auto &b) { b[1] = 'X'; }},
      {"unknown class", [](auto &b) { b[4] = 3; }},
      {"big-endian", [](auto &b) { b[5] = 2; }},
      {"section headers past the end", [](auto &b) { Set(b, 0x28, 8, b.size() + 10); }},
      {"section headers at a huge offset", [](auto &b) { Set(b, 0x28, 8, ~0ull - 8); }},
      {"no section headers", [](auto &b) { Set(b, 0x28, 8, 0); }},
      {"entries too small", [](auto &b) { Set(b, 0x3A, 2, 8); }},
      {"huge section count", [](auto &b) { Set(b, 0x3C, 2, 0xFFFE); }},
      {"extended count that does not fit", [&](auto &b) {
         // An e_shnum of 0 means the real count is in section 0's sh_size, 32 bytes into its
         // header; 2^40 headers cannot fit.
         Set(b, 0x3C, 2, 0);
         Set(b, shoff + 32, 8, 1ull << 40);
       }},
      {"name table index out of range", [&](auto &b) { Set(b, 0x3E, 2, shnum); }},
      {"extended name table index out of range", [&](auto &b) {
         // 0xFFFF in e_shstrndx sends the reader to section 0's sh_link at byte 40, which is set
         // far past the section count here.
         Set(b, 0x3E, 2, 0xFFFF);
         Set(b, shoff + 40, 4, 0xFFFFFF);
       }},
      {"name table past the end", [&](auto &b) { Set(b, strtabHeader + 24, 8, b.size()); }},
      {"huge name table", [&](auto &b) { Set(b, strtabHeader + 32, 8, 1ull << 62); }},
      {"name offset past the table", [&](auto &b) { Set(b, zovres, 4, 0xFFFFFFF); }},
      {"section data past the end", [&](auto &b) { Set(b, zovres + 24, 8, b.size() + 1); }},
      {"section longer than the file", [&](auto &b) { Set(b, zovres + 32, 8, ~0ull); }},
      {"section without data", [&](auto &b) { Set(b, zovres + 4, 4, 8); }},
      {"file cut in the header", [](auto &b) { b.resize(40); }},
      {"file cut in the section headers", [&](auto &b) { b.resize(shoff + 10); }},
  };
  const fs::path damaged = folder_ / "damaged.o";
  for (const Case &c : cases) {
    std::vector<uint8_t> b = base;
    c.apply(b);
    WriteBytes(damaged, b.data(), b.size());
    uint64_t offset, size;
    std::string error;
    EXPECT_FALSE(FindElfSection(damaged.string(), ".zovres", &offset, &size, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    PeStatus status;
    EXPECT_FALSE(ResourceImage::FromFile(damaged.string(), &status)) << c.what;
  }

  // Random damage to the headers, with a fixed seed.
  std::mt19937 random(77);
  // Each of the 400 rounds changes three bytes, either in the 64-byte ELF header or anywhere from
  // the section table to the end of the file; seed 77 keeps every run the same.
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> b = base;
    for (int e = 0; e < 3; ++e) {
      const bool inTable = random() & 1;
      // b.size() - shoff is never zero, because the section table lies inside the file.
      const size_t at = inTable ? shoff + random() % (b.size() - shoff) : random() % 64;
      b[at] = static_cast<uint8_t>(random());
    }
    WriteBytes(damaged, b.data(), b.size());
    uint64_t offset, size;
    std::string error;
    // Damage may still leave a valid file; the only demand then is that the reported section stays
    // inside the file.
    if (FindElfSection(damaged.string(), ".zovres", &offset, &size, &error)) {
      ASSERT_LE(offset + size, b.size());
    }
    PeStatus status;
    // The result is ignored: FromFile only has to return without crashing on every damaged file.
    ResourceImage::FromFile(damaged.string(), &status);
  }
}

}  // namespace
