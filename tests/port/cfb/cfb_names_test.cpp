// Element names beyond ASCII: the directory order is the simple Unicode
// upper case of each UTF-16 unit, so that readers that search the tree by
// name (rather than walking every link) find every element, and files of
// other writers and of the older, coarser order keep reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

const char kUnicodeData[] = "/usr/share/unicode/UnicodeData.txt";

// Names that the older order (ASCII, Latin-1, basic Greek and Cyrillic
// only) sorted differently: case pairs of Latin Extended-A and full-width
// letters, next to ASCII names.
const char *const kNames[] = {
    "\xc4\x8c" "b", "\xc4\x8d" "a",            // Čb ča
    "\xc5\x81" "b", "\xc5\x82" "a",            // Łb ła
    "\xc5\x90" "b", "\xc5\x91" "a",            // Őb őa
    "\xc4\x80" "b", "\xc4\x81" "a",            // Āb āa
    "\xef\xbc\xa1" "b", "\xef\xbd\x81" "a",    // Ａb ａa
    "\xc5\x82", "\xc5\x90", "\xc4\x81",        // ł Ő ā
    "\xef\xbd\x81", "\xef\xbc\xa2",            // ａ Ｂ
    "Z", "_", "alpha", "Beta", "s0",
};

Tree NamesTree(const std::string &prefix) {
  Tree t;
  uint32_t seed = 0;
  for (const char *name : kNames) {
    ++seed;
    t[prefix + name] = Pattern(seed == 3 ? 5000 : 10 + seed, seed);  // one stream above the mini-stream cut-off
  }
  return t;
}

// Walks every storage's children in a file through olefile's raw directory
// entries: first along all links, then, for each child, the search a reader
// makes from the tree's root by the order (length in UTF-16 units, then each
// unit's simple upper case, field 12 of the character database, read here on
// its own).  Prints each storage's children in tree order, "MISS name" for a
// child the search does not reach, and fails on a tree out of order.
std::string WalkTrees(const fs::path &folder, const fs::path &file) {
  tooltest::WriteText(folder / "walk.py",
                      "import olefile, sys\n"
                      "upper = {}\n"
                      "for line in open(sys.argv[2], encoding='utf-8'):\n"
                      "    f = line.split(';')\n"
                      "    if f[12]: upper[int(f[0], 16)] = int(f[12], 16)\n"
                      "def key(name):\n"
                      "    b = name.encode('utf-16-le')\n"
                      "    u = [b[i] | b[i + 1] << 8 for i in range(0, len(b), 2)]\n"
                      "    return (len(u), [upper.get(c, c) for c in u])\n"
                      "ole = olefile.OleFileIO(sys.argv[1])\n"
                      "d = ole.direntries\n"
                      "def inorder(sid, out, depth=0):\n"
                      "    if sid == olefile.NOSTREAM: return\n"
                      "    assert depth < 64\n"
                      "    e = d[sid]\n"
                      "    inorder(e.sid_left, out, depth + 1); out.append(e); inorder(e.sid_right, out, depth + 1)\n"
                      "def search(sid, k):\n"
                      "    while sid != olefile.NOSTREAM:\n"
                      "        e = d[sid]\n"
                      "        if key(e.name) == k: return e\n"
                      "        sid = e.sid_left if k < key(e.name) else e.sid_right\n"
                      "    return None\n"
                      "lines = []\n"
                      "for e in d:\n"
                      "    if e is None or e.entry_type not in (1, 5) or e.sid_child == olefile.NOSTREAM: continue\n"
                      "    out = []\n"
                      "    inorder(e.sid_child, out)\n"
                      "    assert [key(c.name) for c in out] == sorted(key(c.name) for c in out), 'order of ' + e.name\n"
                      "    for c in out:\n"
                      "        if search(e.sid_child, key(c.name)) is not c: lines.append('MISS ' + c.name)\n"
                      "    lines.append(e.name + ':' + '|'.join(c.name for c in out))\n"
                      "sys.stdout.buffer.write(('\\n'.join(lines) + '\\n').encode('utf-8'))\n");
  return RunTool(folder, "/usr/bin/python3 " + tooltest::Quote(folder / "walk.py") + " " + tooltest::Quote(file) + " " +
                             kUnicodeData);
}

// The line WalkTrees prints for the storage named storage.
std::string TreeLine(const std::string &walk, const std::string &storage) {
  std::istringstream in(walk);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(storage + ":", 0) == 0) return line.substr(storage.size() + 1);
  return "";
}

// The upper case of every unit of the basic plane, as field 12 of the
// character database gives it.
std::vector<char16_t> UpperFromDatabase() {
  std::vector<char16_t> upper(0x10000);
  for (uint32_t c = 0; c < upper.size(); ++c) upper[c] = static_cast<char16_t>(c);
  std::ifstream in(kUnicodeData);
  EXPECT_TRUE(in.good()) << kUnicodeData << " is missing (Debian package unicode-data)";
  size_t mapped = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string one; std::getline(fields, one, ';');) f.push_back(one);
    if (f.size() < 13 || f[12].empty()) continue;
    uint32_t from = std::stoul(f[0], nullptr, 16), to = std::stoul(f[12], nullptr, 16);
    if (from > 0xFFFF) continue;
    EXPECT_LE(to, 0xFFFFu) << f[0];
    upper[from] = static_cast<char16_t>(to);
    ++mapped;
  }
  EXPECT_GT(mapped, 1000u);
  return upper;
}

TEST(CfbNames, OrderIsTheDatabaseSimpleUpperCaseOfEveryUnit) {
  // Sorted by the database's upper case (ties by unit), neighbours must
  // compare as their upper cases do: this pins the whole order of single
  // units, surrogates included.
  const std::vector<char16_t> upper = UpperFromDatabase();
  std::vector<char16_t> units(0x10000);
  for (uint32_t c = 0; c < units.size(); ++c) units[c] = static_cast<char16_t>(c);
  std::sort(units.begin(), units.end(), [&](char16_t a, char16_t b) {
    return upper[a] != upper[b] ? upper[a] < upper[b] : a < b;
  });
  size_t wrong = 0;
  for (size_t i = 0; i + 1 < units.size(); ++i) {
    const char16_t a = units[i], b = units[i + 1];
    const int want = upper[a] == upper[b] ? 0 : -1;
    const int got = CompareElementNames(std::u16string(1, a), std::u16string(1, b));
    if ((got > 0) - (got < 0) != want && ++wrong <= 10)
      ADD_FAILURE() << std::hex << "U+" << int(a) << " vs U+" << int(b) << ": " << got;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(CfbNames, CaseVariantsAreOneName) {
  struct Case {
    const char *made, *other;
  } cases[] = {
      {"\xc5\x81", "\xc5\x82"},          // Ł ł
      {"\xc5\x91", "\xc5\x90"},          // ő Ő
      {"\xc4\x80x", "\xc4\x81X"},        // Āx āX
      {"\xef\xbc\xa1", "\xef\xbd\x81"},  // Ａ ａ
      {"\xc4\x8d" "a", "\xc4\x8c" "A"},  // ča ČA
  };
  for (const Case &c : cases) {
    auto bytes = std::make_shared<MemoryLockBytes>();
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive, &root), S_OK);
    std::shared_ptr<Stream> s;
    ASSERT_EQ(root->CreateStream(U(c.made), kStgmReadWrite | kStgmShareExclusive, &s), S_OK);
    s.reset();
    EXPECT_EQ(root->CreateStream(U(c.other), kStgmReadWrite | kStgmShareExclusive, &s), STG_E_FILEALREADYEXISTS) << c.other;
    ASSERT_EQ(root->OpenStream(U(c.other), kStgmRead | kStgmShareExclusive, &s), S_OK) << c.other;
    StatStg st;
    ASSERT_EQ(s->Stat(&st), S_OK);
    EXPECT_EQ(A(st.name), c.made);
    s.reset();
    EXPECT_EQ(root->DestroyElement(U(c.other)), S_OK) << c.other;
    std::vector<StatStg> list;
    ASSERT_EQ(root->EnumElements(&list), S_OK);
    EXPECT_TRUE(list.empty()) << c.other;
  }
}

TEST(CfbNames, OutsideReadersFindEveryStream) {
  TempFolder dir;
  const fs::path file = dir.path / "names.cfb";
  Tree tree = NamesTree("");
  for (auto &[path, bytes] : NamesTree("\xc3\x9cnter/")) tree[path] = bytes;  // Ünter/
  tree["\xc3\x9cnter/"] = {};
  { WriteTree(*CreateFile(file), tree); }
  EXPECT_EQ(DumpFile(file), tree);

  // python3-olefile lists and reads every stream.
  EXPECT_EQ(DumpOlefile(dir.path, file), tree);

  // libgsf lists and reads every stream.
  const std::string listing = RunTool(dir.path, "gsf list " + tooltest::Quote(file));
  for (const auto &[path, bytes] : tree) {
    if (path.back() == '/') continue;
    EXPECT_NE(listing.find(" " + path.substr(path.find('/') + 1) + "\n"), std::string::npos) << path << "\n" << listing;
    const std::string text = RunTool(dir.path, "gsf cat " + tooltest::Quote(file) + " " + tooltest::Quote(path));
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), bytes) << path;
  }

  // A search from each tree's root by the order reaches every child.
  const std::string walk = WalkTrees(dir.path, file);
  EXPECT_EQ(walk.find("MISS"), std::string::npos) << walk;
  const std::string rootLine = TreeLine(walk, "Root Entry");
  EXPECT_EQ(TreeLine(walk, "\xc3\x9cnter"), rootLine.substr(0, rootLine.rfind('|'))) << walk;  // all but Ünter

  // libgsf's writer puts the same names in the same order.
  const fs::path sources = dir.path / "gsf";
  fs::create_directories(sources);
  std::string names;
  for (const char *name : kNames) {
    tooltest::WriteText(sources / name, name);
    names += " " + tooltest::Quote(name);
  }
  RunTool(sources, "cd " + tooltest::Quote(sources) + " && gsf createole ../gsf.cfb" + names);
  const std::string gsfWalk = WalkTrees(dir.path, dir.path / "gsf.cfb");
  EXPECT_EQ(gsfWalk.find("MISS"), std::string::npos) << gsfWalk;
  EXPECT_EQ(TreeLine(gsfWalk, "Root Entry"), TreeLine(walk, "\xc3\x9cnter")) << walk << gsfWalk;
}

TEST(CfbNames, FilesOfTheOlderOrderKeepReading) {
  // Swapping the names of "Čb" and "ča" leaves their tree in the older
  // order (Č, U+010C, before č, U+010D, whatever follows).
  const std::string big = "\xc4\x8c" "b", small = "\xc4\x8d" "a";
  Tree tree = NamesTree("");
  Image m = Image::Make(tree);
  const size_t first = m.Entry(U(big)), second = m.Entry(U(small));
  for (size_t i = 0; i < 4; ++i) std::swap(m.b[first + i], m.b[second + i]);
  std::swap(tree[big], tree[small]);
  auto bytes = std::make_shared<MemoryLockBytes>(m.b);
  EXPECT_EQ(DumpBytes(bytes), tree);

  // Changed and committed, the file is written in the current order.
  TempFolder dir;
  const fs::path file = dir.path / "older.cfb";
  tooltest::WriteBytes(file, m.b.data(), m.b.size());
  {
    auto root = OpenFile(file, kStgmReadWrite | kStgmShareExclusive);
    WriteTree(*root, Tree{{"added", Pattern(7, 7)}});
  }
  tree["added"] = Pattern(7, 7);
  EXPECT_EQ(DumpFile(file), tree);
  const std::string walk = WalkTrees(dir.path, file);
  EXPECT_EQ(walk.find("MISS"), std::string::npos) << walk;
}

TEST(CfbNames, SiblingsOtherWritersMadeCaseVariantsKeepTheirOwnNames) {
  // libgsf writes "Ł" beside "ł" (as the older order let us); both read,
  // each under its exact name, and the file takes changes and is written
  // back with both.
  TempFolder dir;
  const fs::path sources = dir.path / "gsf";
  fs::create_directories(sources);
  Tree tree;
  std::string names;
  uint32_t seed = 0;
  for (const char *name : {"\xc5\x81", "\xc5\x82", "\xc4\x80", "\xc4\x81", "\xef\xbc\xa1", "\xef\xbd\x81", "Q"}) {
    ++seed;
    tree[name] = Pattern(20 + seed, seed);
    tooltest::WriteBytes(sources / name, tree[name].data(), tree[name].size());
    names += " " + tooltest::Quote(name);
  }
  const fs::path file = dir.path / "variants.cfb";
  RunTool(sources, "cd " + tooltest::Quote(sources) + " && gsf createole ../variants.cfb" + names);
  EXPECT_EQ(DumpFile(file), tree);
  {
    auto root = OpenFile(file, kStgmReadWrite | kStgmShareExclusive | kStgmTransacted);
    std::shared_ptr<Stream> s;
    EXPECT_EQ(root->CreateStream(U("\xc5\x82"), kStgmReadWrite | kStgmShareExclusive, &s), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root->RenameElement(U("Q"), U("\xc4\x81")), STG_E_ACCESSDENIED);
    WriteTree(*root, Tree{{"added", Pattern(9, 9)}});
    ASSERT_EQ(root->Commit(), S_OK);
  }
  tree["added"] = Pattern(9, 9);
  EXPECT_EQ(DumpFile(file), tree);
  // olefile looks names up without case, so libgsf, which looks them up
  // exactly, reads the committed file back.
  for (const auto &[name, bytes] : tree) {
    const std::string text = RunTool(dir.path, "gsf cat " + tooltest::Quote(file) + " " + tooltest::Quote(name));
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), bytes) << name;
  }
}

}  // namespace
