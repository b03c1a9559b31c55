// Every save that puts a new file in place by rename, and the file copy,
// against targets that are not plain files: a device node, a named pipe, a
// symbolic link to a regular file and a symbolic link to a device.  Devices
// and pipes keep their type, mode and device number; links stay links, and
// a link's regular file is what gets saved.  These saves live in every layer
// up to the user metadata, so the table lives in the program that links
// them all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <boost/any.hpp>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "id/id.h"
#include "meta/meta.h"
#include "port/port_file.h"
#include "port/port_registry.h"
#include "usermeta_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int16_t kNotRegular = 20620;
constexpr struct timespec kLongAgo[2] = {{1, 0}, {1, 0}};

class SaveTargetTest : public UserMetaTest {
public:
  // What the table's saves reach.
  std::string At(const std::string &relative) const { return Path(relative); }
  static void Write(const std::string &path, const std::string &content) { WriteFile(path, content); }
  // The settings store is read again by the next save, as another program
  // would read it.
  bool FlushSettings(int times) {
    bool ok = sSetParm_AP(ap_, "DRAVIK.SAVE_TARGET_TEST", "value") == 0;
    for (int i = 0; i < times; ++i) ok = sFlushSettingsMETA_AP(ap_) == 0 && ok;
    DestrSettings_AP(ap_);
    return ok;
  }
  META *meta_ = nullptr;
  ID *id_ = nullptr;

protected:
  void SetUp() override {
    UserMetaTest::SetUp();
    const char *saved = pcGetEnvOverride_SYS("QUARLEX2");
    savedUser_ = saved ? saved : "";
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
    id_ = hCreat_ID(ap_);
    ASSERT_NE(id_, nullptr);
  }
  void TearDown() override {
    DestrSettings_AP(ap_);
    Destr_ID(id_);
    Destr_META(meta_);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, savedUser_.c_str());
    UserMetaTest::TearDown();
  }

  bool HasRecord(int16_t number) {
    APTLS *block = pGetTLS_AP(ap_);
    for (int i = 0; block && i < block->errorCount; ++i)
      if (block->errors[i].number == number) return true;
    return false;
  }

  std::string savedUser_;
};

struct SavePath {
  const char *name;
  // The name the save replaces, inside the test's folder.
  const char *target;
  // Saves; true when the save reports success.
  std::function<bool(SaveTargetTest &)> save;
  // Whether a refusal leaves an error record (the port layer's own calls
  // answer with their status alone).
  bool records;
  // Whether the save puts a new file in place (a copy writes into the
  // file it finds).
  bool byRename;
};

struct FileState {
  bool present = false;
  mode_t mode = 0;  // type and permission bits
  dev_t device = 0;
  ino_t inode = 0;
  std::string link;  // where a symbolic link leads
};

FileState StateOf(const std::string &path) {
  FileState state;
  struct stat facts{};
  if (lstat(path.c_str(), &facts) != 0) return state;
  state.present = true;
  state.mode = facts.st_mode;
  state.device = facts.st_rdev;
  state.inode = facts.st_ino;
  if (S_ISLNK(facts.st_mode)) {
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n > 0) state.link.assign(buffer, static_cast<size_t>(n));
  }
  return state;
}

bool SameState(const FileState &a, const FileState &b) {
  return a.present == b.present && a.mode == b.mode && a.device == b.device && a.inode == b.inode &&
         a.link == b.link;
}

// Names in the folders that a save may have left behind.
std::vector<std::string> Leftovers(const std::string &folder) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto &entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".temp") != std::string::npos || name.find("_zovtmp") != std::string::npos)
      found.push_back(entry.path().string());
  }
  return found;
}

const std::vector<SavePath> &Paths() {
  static const std::vector<SavePath> paths = {
      {"store file", "store.meta",
       [](SaveTargetTest &t) { return sSaveFile_META(t.meta_, t.At("store.meta").c_str(), nullptr) == 0; },
       true, true},
      {"store file's kept copy", "store.meta.old",
       [](SaveTargetTest &t) {
         const std::string file = t.At("store.meta");
         if (!fs::exists(file) && sSaveFile_META(t.meta_, file.c_str(), nullptr) != 0) return false;
         return sSaveFile_META(t.meta_, file.c_str(), t.At("store.meta.old").c_str()) == 0;
       },
       true, true},
      {"settings file", "user/ini/zovsettings.meta", [](SaveTargetTest &t) { return t.FlushSettings(1); }, true, true},
      {"settings file's kept copy", "user/ini/zovsettings.meta.old",
       [](SaveTargetTest &t) { return t.FlushSettings(2); }, true, true},
      {"metadata companion", "grid.grd.xml",
       [](SaveTargetTest &) {
         return IUserMeta::SaveFile(u"grid.grd.xml", IIPJPtr(), boost::any(), false, true, false) == 0;
       },
       true, true},
      {"identity file", "User.quarlex_id",
       [](SaveTargetTest &t) { return sSaveFile_ID(t.id_, t.At("User.quarlex_id").c_str()) == 0; }, true,
       true},
      {"registry hive", "registry/HKEY_LOCAL_MACHINE.reg",
       [](SaveTargetTest &) {
         port::RegKey key;
         const std::vector<uint8_t> value = {1, 0, 0, 0};
         return port::RegCreateKey(port::RegRoot::LocalMachine, "Software\\SaveTarget", &key) ==
                    port::RegStatus::Ok &&
                port::RegSetValue(key, "Value", port::kRegDword, value) == port::RegStatus::Ok;
       },
       false, true},
      {"file copy", "copy.bin",
       [](SaveTargetTest &t) {
         const std::string source = t.At("source.bin");
         if (!fs::exists(source)) t.Write(source, "copied bytes");
         chmod(source.c_str(), 0755);
         return port::CopyFile(source, t.At("copy.bin"));
       },
       false, false},
  };
  return paths;
}

// A character device with the null device's numbers: writing to it, should
// a save get through, harms nothing.
bool MakeDevice(const std::string &path) {
  return mknod(path.c_str(), S_IFCHR | 0640, makedev(1, 3)) == 0;
}

TEST_F(SaveTargetTest, DevicesAndPipesAreNeverReplacedAndLinksStayLinks) {
  const std::string devices = Path("devices");
  fs::create_directories(devices);
  if (!MakeDevice(devices + "/probe")) GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);

  enum Kind { kDevice, kPipe, kLinkToFile, kLinkToDevice };
  const char *kKindNames[] = {"device", "pipe", "link to a file", "link to a device"};
  for (const SavePath &path : Paths()) {
    for (int kind = kDevice; kind <= kLinkToDevice; ++kind) {
      SCOPED_TRACE(std::string(path.name) + " onto a " + kKindNames[kind]);
      // Each case starts from a folder of its own, so no case sees
      // another's files or cached state.
      fs::remove_all(Path("user"));
      fs::remove_all(Path("registry"));
      for (const char *name : {"store.meta", "store.meta.old", "grid.grd.xml", "User.quarlex_id", "copy.bin"})
        fs::remove(Path(name));
      ClearErr_AP(ap_);

      const std::string target = Path(path.target);
      fs::create_directories(fs::path(target).parent_path());
      const std::string device = devices + "/node" + std::to_string(kind);
      const std::string real = Path("elsewhere/") + fs::path(target).filename().string();
      fs::remove(device);
      fs::remove_all(Path("elsewhere"));
      fs::create_directories(Path("elsewhere"));
      switch (kind) {
        case kDevice:
          ASSERT_TRUE(MakeDevice(target));
          break;
        case kPipe:
          ASSERT_EQ(mkfifo(target.c_str(), 0620), 0);
          break;
        case kLinkToFile:
          // The file the link leads to is a whole file of the save's own
          // kind, made by the save itself and moved aside.
          ASSERT_TRUE(path.save(*this));
          fs::rename(target, real);
          fs::create_symlink(real, target);
          if (!path.byRename) WriteFile(real, "old");
          // Dated long ago: a file saved there now carries the time of the
          // save (inode numbers are no mark: a freed one is soon reused).
          ASSERT_EQ(utimensat(AT_FDCWD, real.c_str(), kLongAgo, 0), 0);
          break;
        case kLinkToDevice:
          ASSERT_TRUE(MakeDevice(device));
          fs::create_symlink(device, target);
          break;
      }
      ClearErr_AP(ap_);
      const FileState before = StateOf(target), deviceBefore = StateOf(device);

      const bool saved = path.save(*this);

      const FileState after = StateOf(target);
      EXPECT_TRUE(SameState(before, after)) << "the name was replaced or changed";
      EXPECT_TRUE(SameState(deviceBefore, StateOf(device)));
      if (kind == kLinkToFile) {
        EXPECT_TRUE(saved);
        const FileState realAfter = StateOf(real);
        EXPECT_TRUE(S_ISREG(realAfter.mode));
        struct stat facts{};
        ASSERT_EQ(stat(real.c_str(), &facts), 0);
        EXPECT_GT(facts.st_mtim.tv_sec, 1) << "nothing was saved to the link's file";
        if (!path.byRename) {
          EXPECT_EQ(ReadFile(real), "copied bytes");
          EXPECT_EQ(realAfter.mode & 07777, 0755u);
        }
      } else {
        EXPECT_FALSE(saved);
        if (path.records) {
          EXPECT_TRUE(HasRecord(kNotRegular)) << "a refusal without its record";
        }
      }
      EXPECT_EQ(Leftovers(root_), std::vector<std::string>());
    }
  }
  ClearErr_AP(ap_);
}

}  // namespace
