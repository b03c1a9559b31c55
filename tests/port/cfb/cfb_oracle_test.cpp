// The compound-file engine against outside readers and writers:
// python3-olefile, libgsf's gsf tool, and Windows Installer packages made by
// wixl and read by msitools.
#include <gtest/gtest.h>

#include <sstream>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

// Each case is written through our engine, closed at the inner brace, then read back by olefile.
// The result is compared with Digest of the tree because the olefile dump abbreviates contents
// above 64 KiB.
TEST(CfbOracle, OlefileReadsWhatWeWrite) {
  TempFolder dir;
  struct Case {
    const char *file;
    uint32_t mode;
    Tree tree;
  } cases[] = {
      {"direct.cfb", 0, SampleTree()},
      {"transacted.cfb", kStgmTransacted, SampleTree()},
      {"index.cfb", 0, Tree{{"huge", Pattern(8 << 20, 1)}, {"small", Pattern(10, 2)}}},  // index sectors
      {"empty.cfb", 0, Tree{}},
  };
  for (Case &c : cases) {
    fs::path file = dir.path / c.file;
    {
      // The root is released at the closing brace, so olefile sees the file only after the engine
      // has let it go.
      auto root = CreateFile(file, c.mode);
      WriteTree(*root, c.tree);
      // Transacted changes reach the file only through Commit; the direct cases write straight
      // through.
      if (c.mode) {
        ASSERT_EQ(root->Commit(), S_OK);
      }
    }
    EXPECT_EQ(DumpOlefile(dir.path, file), Digest(c.tree)) << c.file;
  }
}

// One transacted root is edited over five rounds, and olefile reads the file after each commit.
TEST(CfbOracle, OlefileReadsFilesAfterEditsAndConsolidation) {
  TempFolder dir;
  fs::path file = dir.path / "edited.cfb";
  Tree tree = SampleTree();
  {
    auto root = CreateFile(file, kStgmTransacted);
    WriteTree(*root, tree);
    ASSERT_EQ(root->Commit(), S_OK);
    for (int round = 0; round < 5; ++round) {
      // Round 0 adds r0 of 3000 bytes and an empty Sub/n0; round 4 adds r4 of 11000 bytes and
      // Sub/n4 of 200. Sub already exists, so WriteTree opens it instead of creating it.
      Tree more{{"r" + std::to_string(round), Pattern(3000 + 2000 * round, round)},
                {"Sub/n" + std::to_string(round), Pattern(50 * round, round + 9)}};
      WriteTree(*root, more);
      tree.insert(more.begin(), more.end());
      // Round 0 removes s1 and round 1 removes s4096. Rounds 2 to 4 ask for s4096 again, which is
      // gone, so they expect STG_E_FILENOTFOUND.
      ASSERT_EQ(root->DestroyElement(U("s" + std::to_string(round == 0 ? 1 : 4096))), round < 2 ? S_OK : STG_E_FILENOTFOUND);
      if (round < 2) tree.erase("s" + std::to_string(round == 0 ? 1 : 4096));
      // Only round 0 finds s20000 and renames it to t0; every later round finds nothing to rename.
      ASSERT_EQ(root->RenameElement(u"s20000", U("t" + std::to_string(round))), round == 0 ? S_OK : STG_E_FILENOTFOUND);
      if (round == 0) {
        // The bytes are copied to t0 before s20000 is erased, keeping the expected tree in step
        // with the file.
        tree["t0"] = tree["s20000"];
        tree.erase("s20000");
      }
      // Only the last round passes kStgcConsolidate, so its olefile check covers the file that
      // such a commit leaves.
      ASSERT_EQ(root->Commit(round == 4 ? kStgcConsolidate : kStgcDefault), S_OK);
      // No Digest is needed because every stream here stays under 64 KiB; the largest is 20000
      // bytes.
      EXPECT_EQ(DumpOlefile(dir.path, file), tree) << "round " << round;
    }
  }
  // Once the root is released, a fresh open through our engine must see the same tree.
  EXPECT_EQ(DumpFile(file), tree);
}

TEST(CfbOracle, GsfListsAndCatsWhatWeWrite) {
  TempFolder dir;
  fs::path file = dir.path / "ours.cfb";
  Tree tree = SampleTree();
  { WriteTree(*CreateFile(file), tree); }
  std::string listing = RunTool(dir.path, "gsf list " + tooltest::Quote(file));
  // This is a substring search of the listing: it shows each name appears, not how gsf formats it.
  for (const char *name : {"s0", "s4097", "Sub", "inner", "Deeper", "big", "EmptyStorage"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  for (const char *path : {"s63", "s4096", "s20000", "Sub/Deeper/big", "Sub/Deeper/tiny"}) {
    std::string text = RunTool(dir.path, "gsf cat " + tooltest::Quote(file) + " " + path);
    // gsf cat prints raw bytes, so the full contents are compared without Digest.
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), tree[path]) << path;
  }
}

TEST(CfbOracle, WeReadWhatGsfWrites) {
  TempFolder dir;
  Tree tree;
  std::string files;
  // The sizes straddle the 4096-byte cut-off, and 70000 is above the 64 KiB digest limit.
  const size_t sizes[] = {0, 5, 4095, 4096, 70000};
  for (size_t size : sizes) {
    std::string name = "f" + std::to_string(size);
    auto bytes = Pattern(size, static_cast<uint32_t>(size));
    tooltest::WriteBytes(dir.path / name, bytes.data(), bytes.size());
    tree[name] = bytes;
    files += " " + name;
  }
  fs::path file = dir.path / "gsf.ole";
  // gsf runs inside the folder with bare names, so the entries are named f0, f5 and so on rather
  // than by path.
  RunTool(dir.path, "cd " + tooltest::Quote(dir.path) + " && gsf createole gsf.ole" + files);
  Tree ours = DumpFile(file);
  EXPECT_EQ(ours, tree);
  // Both readers must agree; our full bytes are digested to match olefile's abbreviated 70000-byte
  // stream.
  EXPECT_EQ(Digest(ours), DumpOlefile(dir.path, file));
}

// A small package made by wixl in the test's folder.
fs::path MakePackage(const fs::path &dir) {
  tooltest::WriteText(dir / "readme.txt", "A file inside the package.\n");
  tooltest::WriteText(dir / "p.wxs",
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
                      " <Product Id=\"*\" Name=\"Probe\" Language=\"1033\" Version=\"1.0.0.0\" Manufacturer=\"Probe\"\n"
                      "   UpgradeCode=\"0C2B6F1E-3D4A-4B5C-8D6E-7F8091A2B3C4\">\n"
                      "  <Package InstallerVersion=\"200\" Compressed=\"yes\"/>\n"
                      "  <Media Id=\"1\" Cabinet=\"p.cab\" EmbedCab=\"yes\"/>\n"
                      "  <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">\n"
                      "   <Directory Id=\"ProgramFilesFolder\"><Directory Id=\"INSTALLDIR\" Name=\"Probe\">\n"
                      "    <Component Id=\"C\" Guid=\"1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D\">\n"
                      "     <File Id=\"F\" Name=\"readme.txt\" Source=\"readme.txt\" KeyPath=\"yes\"/>\n"
                      "    </Component>\n"
                      "   </Directory></Directory>\n"
                      "  </Directory>\n"
                      "  <Feature Id=\"All\" Level=\"1\"><ComponentRef Id=\"C\"/></Feature>\n"
                      " </Product>\n"
                      "</Wix>\n");
  // wixl runs in the folder so that the Source attribute "readme.txt" resolves against it.
  RunTool(dir, "cd " + tooltest::Quote(dir) + " && wixl -o p.msi p.wxs");
  return dir / "p.msi";
}

TEST(CfbOracle, PackagesReadAsOlefileSeesThem) {
  TempFolder dir;
  fs::path msi = MakePackage(dir.path);
  Tree ours = DumpFile(msi);
  // More than ten entries shows that a real package came out of wixl, not an empty file.
  EXPECT_GT(ours.size(), 10u);
  // Our engine and olefile must list the same entries with the same contents.
  EXPECT_EQ(Digest(ours), DumpOlefile(dir.path, msi));
}

TEST(CfbOracle, ChangedPackagesStillReadByMsitools) {
  TempFolder dir;
  fs::path msi = MakePackage(dir.path);
  // The table listing is captured before any edit, so the check at the end can show that adding
  // streams left the tables alone.
  const std::string tablesBefore = RunTool(dir.path, "msiinfo tables " + tooltest::Quote(msi));
  Tree before = DumpFile(msi);
  // The first pass adds Added, 300 bytes, in direct mode. The second adds AddedTx, 5000 bytes, in
  // transacted mode, which needs the Commit.
  for (uint32_t mode : {0u, kStgmTransacted}) {
    std::string name = mode ? "AddedTx" : "Added";
    auto content = Pattern(mode ? 5000 : 300, mode + 3);
    {
      auto root = OpenFile(msi, kStgmReadWrite | kStgmShareExclusive | mode);
      std::shared_ptr<Stream> s;
      ASSERT_EQ(root->CreateStream(U(name), kStgmReadWrite | kStgmShareExclusive, &s), S_OK);
      ASSERT_EQ(s->Write(content.data(), static_cast<uint32_t>(content.size()), nullptr), S_OK);
      // The stream is released before Commit and before the root closes at the brace.
      s.reset();
      if (mode) {
        ASSERT_EQ(root->Commit(), S_OK);
      }
    }
    // The expected tree gets each new stream, so the final dumps compare against the whole
    // package.
    before[name] = content;
  }
  std::string streams = RunTool(dir.path, "msiinfo streams " + tooltest::Quote(msi));
  // The newline keeps this search from being satisfied by "AddedTx".
  EXPECT_NE(streams.find("Added\n"), std::string::npos) << streams;
  EXPECT_NE(streams.find("AddedTx\n"), std::string::npos) << streams;
  EXPECT_NE(streams.find("p.cab"), std::string::npos) << streams;
  EXPECT_EQ(RunTool(dir.path, "msiinfo tables " + tooltest::Quote(msi)), tablesBefore);
  // Extracting through msiinfo must give back the exact 300 bytes written in direct mode.
  std::string extracted = RunTool(dir.path, "msiinfo extract " + tooltest::Quote(msi) + " Added");
  EXPECT_EQ(std::vector<uint8_t>(extracted.begin(), extracted.end()), before["Added"]);
  EXPECT_EQ(DumpFile(msi), before);
  EXPECT_EQ(DumpOlefile(dir.path, msi), Digest(before));
}

}  // namespace

namespace {

// Checks, through olefile's view of the raw directory entries, that every
// storage's children form a red-black tree ordered by length, then by the
// upper-cased name.
TEST(CfbOracle, DirectoryTreesAreOrderedRedBlackTrees) {
  TempFolder dir;
  fs::path file = dir.path / "tree.cfb";
  Tree tree = SampleTree();
  // 7919 and 1000 share no factor, so i*7919 % 1000 gives 100 distinct names in scrambled order:
  // i=1 gives n919 and i=2 gives n838.
  for (int i = 0; i < 100; ++i) tree["Many/n" + std::to_string(i * 7919 % 1000)] = Pattern(i, i);
  tree["Many/"] = {};
  // Storages Few1 to Few9 hold 1 to 9 children named a, b, c…, so every small tree size up to nine
  // is checked.
  for (int count = 1; count <= 9; ++count) {
    tree["Few" + std::to_string(count) + "/"] = {};
    for (int i = 0; i < count; ++i) tree["Few" + std::to_string(count) + "/" + std::string(1, char('a' + i))] = {};
  }
  { WriteTree(*CreateFile(file), tree); }
  // walk returns the black height, counting an empty link as 1 and color 1 as black. It appends
  // keys in order so the caller can check sorting. Only entries of type 1 or 5 that have a child
  // are walked.
  tooltest::WriteText(dir.path / "rb.py",
                      "import olefile, sys\n"
                      "ole = olefile.OleFileIO(sys.argv[1])\n"
                      "d = ole.direntries\n"
                      "def key(e): return (len(e.name), e.name.upper())\n"
                      "def walk(sid, out):\n"
                      "    if sid == olefile.NOSTREAM: return 1\n"
                      "    e = d[sid]\n"
                      "    if e.color == 0:\n"
                      "        for c in (e.sid_left, e.sid_right):\n"
                      "            assert c == olefile.NOSTREAM or d[c].color == 1, 'red under red'\n"
                      "    lh = walk(e.sid_left, out); out.append(key(e)); rh = walk(e.sid_right, out)\n"
                      "    assert lh == rh, 'black heights differ'\n"
                      "    return lh + e.color\n"
                      "trees = 0\n"
                      "for e in d:\n"
                      "    if e is None or e.entry_type not in (1, 5) or e.sid_child == olefile.NOSTREAM: continue\n"
                      "    out = []\n"
                      "    walk(e.sid_child, out)\n"
                      "    assert out == sorted(out), 'order'\n"
                      "    assert d[e.sid_child].color == 1, 'red root'\n"
                      "    trees += 1\n"
                      "print(trees)\n");
  // The root, Sub, Sub/Deeper, the CJK-named storage, Many and Few1 to Few9
  // have children.
  EXPECT_EQ(RunTool(dir.path, "/usr/bin/python3 " + tooltest::Quote(dir.path / "rb.py") + " " + tooltest::Quote(file)), "14\n");
}

}  // namespace
