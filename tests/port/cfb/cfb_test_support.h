// Helpers of the compound-file tests: names, whole-tree dumps through the
// engine and through python3-olefile, raw images to change, files in the
// test's own folder and the outside tools run there.
#pragma once
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port/cfb/cfb.h"
#include "port/port_bytes.h"
#include "../tool_runner.h"

namespace cfbtest {

using namespace port::cfb;
namespace fs = std::filesystem;

// UTF-8 (of the basic plane) to UTF-16 and back.
inline std::u16string U(const std::string &s) {
  // The lead byte picks the length: below 0x80 one byte, below 0xE0 two, otherwise three. For
  // example, "\xc3\x84" becomes ((0xC3&0x1F)<<6)|(0x84&0x3F) = 0xC4.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      i += 1;
    } else if (c < 0xE0) {
      out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
      i += 2;
    } else {
      out.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)));
      i += 3;
    }
  }
  return out;
}
// This is the inverse of U. For example, 0xC4 becomes 0xC0|(0xC4>>6) = 0xC3, followed by
// 0x80|(0xC4&0x3F) = 0x84.
inline std::string A(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The generator is deterministic, so a test can rebuild the expected contents from (size, seed)
// alone. Each byte is bits 16 to 23 of the linear congruential state, and a size of 0 gives an
// empty vector.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  // The seed is scrambled first, so neighbouring seeds start from far-apart states.
  uint32_t x = seed * 2654435761u + 1;
  for (auto &b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Every stream of a file: "storage/stream" (UTF-8) to its bytes; storages
// appear with a trailing "/" and no bytes.
using Tree = std::map<std::string, std::vector<uint8_t>>;

// The dump recurses depth-first. Each storage is recorded under its name plus "/" with no bytes,
// and each stream is read whole at the size its StatStg reports. A failed ASSERT returns from the
// current call only.
inline void DumpStorage(Storage &storage, const std::string &prefix, Tree *out) {
  std::vector<StatStg> list;
  ASSERT_EQ(storage.EnumElements(&list), S_OK);
  for (const StatStg &e : list) {
    std::string path = prefix + A(e.name);
    if (e.type == kStgTyStorage) {
      (*out)[path + "/"];
      std::shared_ptr<Storage> sub;
      ASSERT_EQ(storage.OpenStorage(e.name, kStgmRead | kStgmShareExclusive, &sub), S_OK) << path;
      DumpStorage(*sub, path + "/", out);
    } else {
      std::shared_ptr<Stream> s;
      ASSERT_EQ(storage.OpenStream(e.name, kStgmRead | kStgmShareExclusive, &s), S_OK) << path;
      std::vector<uint8_t> bytes(e.size);
      uint32_t got = 0;
      ASSERT_EQ(s->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &got), S_OK);
      ASSERT_EQ(got, e.size) << path;
      (*out)[path] = bytes;
    }
  }
}

// The bytes are opened read-only with deny-write. If the open fails, root stays null and the tree
// comes back empty, with the failure already recorded.
inline Tree DumpBytes(std::shared_ptr<LockBytes> bytes) {
  Tree tree;
  std::shared_ptr<Storage> root;
  HRESULT hr = StgOpenStorageOnILockBytes(bytes, kStgmRead | kStgmShareDenyWrite, &root);
  EXPECT_EQ(hr, S_OK);
  if (root) DumpStorage(*root, "", &tree);
  return tree;
}

inline Tree DumpFile(const fs::path &path) {
  HRESULT hr;
  auto bytes = OpenFileLockBytes(path.string(), false, false, &hr);
  EXPECT_EQ(hr, S_OK) << path;
  // A file that can't be opened yields an empty tree after the failure is recorded.
  if (!bytes) return {};
  return DumpBytes(bytes);
}

// The same view of a file, through python3-olefile.
inline Tree DumpOlefile(const fs::path &folder, const fs::path &file) {
  // The script is written into the folder on each call. It prints one line per entry: the path, a
  // tab, then the contents as hex, or "length:crc32" above 65536 bytes. Storages end in "/" with
  // nothing after the tab.
  const fs::path script = folder / "olefile_dump.py";
  tooltest::WriteText(script,
                      "import olefile, sys, zlib\n"
                      "ole = olefile.OleFileIO(sys.argv[1])\n"
                      "out = []\n"
                      "for entry in ole.listdir(streams=True, storages=True):\n"
                      "    path = '/'.join(entry)\n"
                      "    if ole.get_type(entry) == olefile.STGTY_STORAGE:\n"
                      "        out.append(path + '/\\t')\n"
                      "    else:\n"
                      "        data = ole.openstream(entry).read()\n"
                      "        text = data.hex() if len(data) <= 65536 else '%d:%08x' % (len(data), zlib.crc32(data))\n"
                      "        out.append(path + '\\t' + text)\n"
                      "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode('utf-8'))\n");
  std::string output;
  int rc = tooltest::RunCommand(folder, "/usr/bin/python3 " + tooltest::Quote(script) + " " + tooltest::Quote(file),
                                &output);
  EXPECT_EQ(rc, 0) << output;
  Tree tree;
  size_t pos = 0;
  // Lines without a tab are skipped. An empty file prints only "\n", which yields no entries.
  while (pos < output.size()) {
    size_t nl = output.find('\n', pos);
    if (nl == std::string::npos) nl = output.size();
    std::string line = output.substr(pos, nl - pos);
    pos = nl + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<uint8_t> bytes;
    std::string text = line.substr(tab + 1);
    // Hex never holds a colon, so a colon marks the digest form. It is kept as its own text so it
    // matches what Digest produces.
    if (text.find(':') != std::string::npos) {
      bytes.assign(text.begin(), text.end());
    } else {
      // Each two hex digits become one byte. Empty text gives no bytes, the same for storages and
      // empty streams.
      for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    tree[line.substr(0, tab)] = bytes;
  }
  return tree;
}

// Contents above 64 KiB become "length:crc32", as the olefile dump gives them.
inline Tree Digest(Tree tree) {
  for (auto &[path, bytes] : tree) {
    if (bytes.size() <= 65536) continue;
    char text[40];
    snprintf(text, sizeof text, "%zu:%08lx", bytes.size(), crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    bytes.assign(text, text + strlen(text));
  }
  return tree;
}

// Writes a tree (as above) into a storage.
inline void WriteTree(Storage &root, const Tree &tree) {
  // Every segment before a '/' is opened, or created if missing. For "Sub/Deeper/big" that means
  // Sub, then Deeper, then a stream named big.
  for (const auto &[path, bytes] : tree) {
    Storage *at = &root;
    // keep holds each opened storage alive while at points into it through a raw pointer.
    std::vector<std::shared_ptr<Storage>> keep;
    size_t start = 0;
    for (;;) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) break;
      std::u16string part = U(path.substr(start, slash - start));
      std::shared_ptr<Storage> sub;
      if (at->OpenStorage(part, kStgmReadWrite | kStgmShareExclusive, &sub) != S_OK) {
        ASSERT_EQ(at->CreateStorage(part, kStgmReadWrite | kStgmShareExclusive, &sub), S_OK) << path;
      }
      keep.push_back(sub);
      at = sub.get();
      start = slash + 1;
    }
    // A key ending in "/" names only storages, so no stream is made for it.
    if (start == path.size()) continue;
    std::shared_ptr<Stream> s;
    // With kStgmCreate, an existing stream of that name is replaced rather than rejected.
    ASSERT_EQ(at->CreateStream(U(path.substr(start)), kStgmReadWrite | kStgmShareExclusive | kStgmCreate, &s), S_OK);
    uint32_t written = 0;
    ASSERT_EQ(s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
  }
}

// A file of ours, with the means to find and change its structures.
struct Image {
  // The raw bytes of the compound file, in 512-byte sectors.
  std::vector<uint8_t> b;

  // The file is built in memory. The root is released at the inner brace, before the bytes are
  // taken.
  static Image Make(const Tree &tree) {
    auto bytes = std::make_shared<MemoryLockBytes>();
    {
      std::shared_ptr<Storage> root;
      EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive, &root), S_OK);
      WriteTree(*root, tree);
    }
    return Image{bytes->Bytes()};
  }
  uint32_t Get(size_t at) const { return port::Le32(b.data() + at); }
  void Put(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // The first 512 bytes are the header, so sector s starts at (s+1)*512, and sector 0 starts at
  // 512.
  static size_t Sector(uint32_t s) { return (static_cast<size_t>(s) + 1) * 512; }
  // Where the allocation-table entry of a sector lies (header-listed tables).
  size_t FatAt(uint32_t s) const { return Sector(Get(76 + 4 * (s / 128))) + 4 * (s % 128); }
  // For sector 300, FatAt uses the table sector listed at header offset 84 (300/128 = 2), and the
  // entry lies 176 bytes into it (300%128 = 44).
  uint32_t Fat(uint32_t s) const { return Get(FatAt(s)); }
  // The offset of a directory entry, found by its name.
  size_t Entry(const std::u16string &name) const {
    // The directory chain starts at the sector in header offset 48 and follows the table until a
    // value of 0xFFFFFFFA or above. Each sector holds four entries of 128 bytes.
    for (uint32_t s = Get(48); s < 0xFFFFFFFA; s = Fat(s)) {
      for (size_t e = Sector(s); e < Sector(s) + 512; e += 128) {
        // The stored length is in bytes and includes the terminator: "big" is stored as 8, which
        // gives 4 units.
        size_t units = port::Le16(b.data() + e + 64) / 2;
        if (units == name.size() + 1) {
          std::u16string got;
          for (size_t i = 0; i + 1 < units; ++i) got.push_back(port::Le16(b.data() + e + 2 * i));
          if (got == name) return e;
        }
      }
    }
    // A missing name records a failure and gives offset 0.
    ADD_FAILURE() << "no entry " << A(name);
    return 0;
  }
  uint32_t IdOf(size_t entry) const {
    uint32_t index = 0;
    // Each sector passed on the chain adds 4 ids. For example, an entry 256 bytes into the second
    // directory sector has id 4 + 2 = 6. An offset outside the chain gives 0.
    for (uint32_t s = Get(48); s < 0xFFFFFFFA; s = Fat(s), index += 4)
      if (entry >= Sector(s) && entry < Sector(s) + 512) return index + static_cast<uint32_t>((entry - Sector(s)) / 128);
    return 0;
  }
};

// A compound file created, or opened, on a file of the folder.
inline std::shared_ptr<Storage> CreateFile(const fs::path &path, uint32_t extra = 0) {
  HRESULT hr;
  auto bytes = OpenFileLockBytes(path.string(), true, true, &hr);
  EXPECT_EQ(hr, S_OK);
  std::shared_ptr<Storage> root;
  // extra is ORed into the mode, so a caller can pass kStgmTransacted.
  EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive | extra, &root), S_OK);
  return root;
}

inline std::shared_ptr<Storage> OpenFile(const fs::path &path, uint32_t mode) {
  HRESULT hr;
  // The second flag is set when either of the two low bits of mode is set.
  auto bytes = OpenFileLockBytes(path.string(), (mode & 3) != 0, false, &hr);
  EXPECT_EQ(hr, S_OK);
  std::shared_ptr<Storage> root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(bytes, mode, &root), S_OK);
  return root;
}

// Runs an outside tool that must succeed; its output.
inline std::string RunTool(const fs::path &folder, const std::string &command) {
  std::string out;
  // A nonzero exit is recorded with the command and its output. The output is still returned, so
  // the test goes on.
  EXPECT_EQ(tooltest::RunCommand(folder, command, &out), 0) << command << "\n" << out;
  return out;
}

// A temporary folder of the test, removed at the end.
struct TempFolder {
  fs::path path = tooltest::MakeTempFolder("cfb");
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload lets a failed removal pass without throwing from the destructor.
    fs::remove_all(path, ec);
  }
};

// A tree with the cases that matter for the layout: empty, mini-stream
// sizes, the cut-off on both sides, several sectors, nested storages.
inline Tree SampleTree() {
  Tree t;
  // The sizes sit on both sides of 64 and of 4096, and 20000 spans several sectors. The seeds run
  // from 1 to 9.
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 20000};
  int k = 0;
  for (size_t size : sizes) t[std::string("s") += std::to_string(size)] = Pattern(size, ++k);
  t["Sub/"] = {};
  t["Sub/inner"] = Pattern(100, 77);
  t["Sub/Deeper/"] = {};
  t["Sub/Deeper/big"] = Pattern(9000, 78);
  t["Sub/Deeper/tiny"] = Pattern(3, 79);
  t["EmptyStorage/"] = {};
  t["\xc3\x84rger"] = Pattern(30, 80);             // a Latin-1 letter
  t["\xe5\x90\x8d\xe5\x89\x8d/"] = {};                // CJK
  t["\xe5\x90\x8d\xe5\x89\x8d/\xce\xb1\xce\xb2"] = Pattern(5000, 81);  // Greek
  return t;
}

}  // namespace cfbtest
