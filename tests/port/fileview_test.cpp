// Read-only views of files: the bytes a view shows, the refusals, and the
// identity that tells a holder whether the file behind a view changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "isolated_fixture.h"
#include "port/port_fileview.h"

namespace {

namespace fs = std::filesystem;

using PortFileViewTest = IsolatedTest;

std::string Bytes(size_t count, unsigned seed) {
  std::string text(count, '\0');
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>((i * 131 + seed) % 251);
  return text;
}

std::string Shown(const port::FileView &view) {
  return std::string(reinterpret_cast<const char *>(view.bytes), static_cast<size_t>(view.size));
}

TEST_F(PortFileViewTest, ViewsShowTheFirstBytesAskedFor) {
  // Sizes around page boundaries, whole files and prefixes.
  struct Case {
    size_t file;
    int64_t asked;
  } cases[] = {{1, 1}, {4095, 4095}, {4096, 4096}, {4097, 4097}, {100000, 100000}, {100000, 12345}, {8192, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.file) + " " + std::to_string(c.asked));
    const std::string path = Path("f.bin"), content = Bytes(c.file, static_cast<unsigned>(c.file));
    WriteFile(path, content);
    port::FileView view;
    ASSERT_TRUE(port::MapFileView(path, c.asked, &view));
    EXPECT_EQ(view.size, c.asked);
    EXPECT_EQ(Shown(view), content.substr(0, static_cast<size_t>(c.asked)));
    port::FileIdentity identity{};
    ASSERT_TRUE(port::FileIdentityOf(path, &identity));
    EXPECT_EQ(identity, view.identity);
    EXPECT_EQ(identity.size, static_cast<int64_t>(c.file));
    port::UnmapFileView(&view);
    EXPECT_EQ(view.bytes, nullptr);
    EXPECT_EQ(view.size, 0);
    port::UnmapFileView(&view);  // no view: nothing
  }
}

TEST_F(PortFileViewTest, RefusalsLeaveNoView) {
  const std::string file = Path("short.bin"), folder = Path("folder"), pipe = Path("pipe");
  WriteFile(file, Bytes(100, 1));
  fs::create_directory(folder);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // no writer: an open that waited would hang
  struct Case {
    std::string name;
    int64_t bytes;
  } cases[] = {{file, 101}, {file, 0}, {file, -1}, {Path("missing.bin"), 1}, {folder, 1}, {pipe, 1}, {"", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.bytes));
    port::FileView view;
    std::memset(&view, 0x5A, sizeof view);
    EXPECT_FALSE(port::MapFileView(c.name, c.bytes, &view));
    EXPECT_EQ(view.bytes, nullptr);
    EXPECT_EQ(view.size, 0);
  }
  port::FileIdentity identity{7, 7, 7, 7};
  for (const std::string &name : {Path("missing.bin"), folder, std::string()}) {
    EXPECT_FALSE(port::FileIdentityOf(name, &identity)) << name;
    EXPECT_EQ(identity, (port::FileIdentity{7, 7, 7, 7}));
  }
}

// A holder compares the identity by name with the view's: a file replaced,
// cut shorter or grown is another state; the view itself keeps showing the
// bytes it mapped, even after its file is gone.
TEST_F(PortFileViewTest, IdentityFollowsTheFileAndTheViewOutlivesItsName) {
  const std::string path = Path("entry.bin"), other = Path("other.bin");
  const std::string content = Bytes(20000, 3);
  enum Change { Replaced, Cut, Grown, Removed };
  for (Change change : {Replaced, Cut, Grown, Removed}) {
    SCOPED_TRACE(static_cast<int>(change));
    WriteFile(path, content);
    port::FileView view;
    ASSERT_TRUE(port::MapFileView(path, 20000, &view));
    port::FileIdentity now{};
    ASSERT_TRUE(port::FileIdentityOf(path, &now));
    EXPECT_EQ(now, view.identity);
    switch (change) {
      case Replaced:
        WriteFile(other, Bytes(20000, 4));
        fs::rename(other, path);
        break;
      case Cut:
        fs::resize_file(path, 10000);
        break;
      case Grown:
        fs::resize_file(path, 30000);
        break;
      case Removed:
        fs::remove(path);
        break;
    }
    const bool found = port::FileIdentityOf(path, &now);
    EXPECT_EQ(found, change != Removed);
    if (found) {
      EXPECT_NE(now, view.identity);
    }
    // Only the cut file lost bytes under the view; the others still show
    // every byte mapped.
    if (change != Cut) {
      EXPECT_EQ(Shown(view), content);
    }
    port::UnmapFileView(&view);
  }
}

}  // namespace
