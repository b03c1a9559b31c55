/*
 * Tests the service that extracts files stored in a program image under the resource type
 * QUARLEX_FILE to temporary files and returns their paths. SetUp packs eighteen numbered files, a
 * message file and one resource of another type into an image with the ZOV_RESPACK tool, registers
 * the image, builds a bare AP with error stack, error lock and pool, and installs an unpack hook
 * that counts its calls in g_unpacks. Tests then check the returned paths, the contents, the
 * unpack count and the temporary files in the test folder. TearDown drops the extracted files,
 * hook and image before freeing the pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "foundation_testing.h"
#include "gs/gs.h"
#include "gs/gs_static_local.h"
#include "isolated_fixture.h"
#include "mp/mp.h"
#include "port/port_resource.h"
#include "port/port_sync.h"
#include "sync/sync.h"

namespace {

namespace fs = std::filesystem;

// Atomic because ConcurrentRequestsRecordOneFile runs the hook on four threads at once. SetUp sets
// it to zero after installing the hook, so each test counts from zero.
std::atomic<int32_t> g_unpacks{0};

// Stands in for the container: "unpacks" by writing the bytes with a mark.
int16_t UnpackWithMark(AP *, const void *container, int32_t size, const char *target) {
  ++g_unpacks;
  // The prefix shows that the bytes went through this hook: the resource "messages" comes out as
  // "unpacked:messages".
  std::string text = "unpacked:" + std::string(static_cast<const char *>(container), static_cast<size_t>(size));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << text;
  return 0;
}

// Writes part of the file, then fails.
int16_t UnpackAndFail(AP *, const void *, int32_t, const char *target) {
  ++g_unpacks;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << "partial";
  // A nonzero result reports failure after a partial target already exists, so the service has to
  // remove that file itself.
  return 1;
}

// A program image with static files, a bare application object with its
// pool, and the container unpacked through a stand-in.
class StaticFileTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    fs::create_directories(Path("res"));
    std::string list;
    // Eighteen files, so SixteenFilesAreRemembered can ask for more files than the table holds.
    for (int i = 0; i < 18; ++i) {
      // Builds "f3.bin" for i = 3. The names inside the image are file<i>.dat, and the files on
      // disk are f<i>.bin.
      std::string file = std::string("f") += std::to_string(i) + ".bin";
      WriteFile(Path("res/" + file), "content " + std::to_string(i));
      // Each list line gives the resource type, the name in the image, 0 and the source file under
      // res.
      list += "QUARLEX_FILE file" + std::to_string(i) + ".dat 0 " + file + "\n";
    }
    WriteFile(Path("res/ger.bin"), "messages");
    list += "QUARLEX_FILE quarlex.ger 0 ger.bin\n";
    list += "RT_RCDATA other.dat 0 ger.bin\n";  // another type: not a static file
    WriteFile(Path("res/list.txt"), list);
    // The paths are quoted for the shell because the test folder may contain spaces.
    std::string command = std::string(ZOV_RESPACK) + " -o '" + Path("res/image") + "' '" + Path("res/list.txt") + "'";
    // An ASSERT in SetUp stops the test before its body runs, so no test runs without an image.
    ASSERT_EQ(std::system(command.c_str()), 0);
    port::PeStatus status;
    image_ = port::ResourceImage::FromFile(Path("res/image"), &status);
    ASSERT_NE(image_, nullptr);
    // From here on the service searches this image; TearDown unregisters it before image_ is
    // destroyed.
    SetStaticFileModule_GS(image_.get());

    ap_.tag = kTag_AP;
    // The TLS slot creates and destroys the per-thread error stack through the two callbacks.
    ap_.tls = hCreatTLS_SYS(hCreatErrStack_AP, DestrErrStack_AP, nullptr);
    ap_.errorLock = hCreat_SYNC();
    ap_.mp = hCreat_MP(&ap_);
    ASSERT_NE(ap_.mp, nullptr);
    // The hook is installed before the counter is reset, so every test starts at zero unpacks.
    UseUnpacker(UnpackWithMark);
    g_unpacks = 0;
  }
  void TearDown() override {
    // Clean-up runs first, while the hook, image and pool are still valid, so extracted files are
    // deleted and their records freed before the pool checks for leaks.
    CleanupStaticFileGS();
    SetStaticFileTestHook_GS(nullptr);
    SetStaticFileModule_GS(nullptr);
    Destr_MP(ap_.mp);  // a block left behind would be reported as a leak
    DestrTLS_SYS(ap_.tls);
    Destr_SYNC(ap_.errorLock);
    IsolatedTest::TearDown();
  }

  void UseUnpacker(int16_t (*unpack)(AP *, const void *, int32_t, const char *)) {
    // Builds a hook record that holds only the unpack function and hands its address to the
    // service.
    STATICFILETEST_GS hook = {unpack};
    SetStaticFileTestHook_GS(&hook);
  }
  // Wraps sUseStaticFileGS with an output buffer of size bytes. The buffer starts zeroed, so a
  // call that writes nothing returns "". The result is the text up to the first terminator.
  std::string Use(const std::string &name, int16_t *status, int32_t size = 1040) {
    std::vector<char> out(static_cast<size_t>(size), '\0');
    *status = sUseStaticFileGS(&ap_, name.c_str(), out.data(), size);
    return out.data();
  }
  // Temporary files in the test's folder.
  size_t TempFiles() {
    // Counts entries in root_ whose names contain "_zovtmp", the mark the tests use to recognize
    // extracted copies.
    size_t n = 0;
    for (const auto &entry : fs::directory_iterator(root_))
      if (entry.path().filename().string().find("_zovtmp") != std::string::npos) ++n;
    return n;
  }

  // Owns the image that SetUp registers; TearDown unregisters it before this pointer frees it.
  std::unique_ptr<port::ResourceImage> image_;
  AP ap_{};
};

TEST_F(StaticFileTest, ExtractedOnceAndFoundAgainByName) {
  int16_t status = -1;
  std::string path = Use("quarlex.ger", &status);
  ASSERT_EQ(status, 0);
  // rfind with position 0 tests for a prefix: the copy must lie directly in the test's folder.
  EXPECT_EQ(path.rfind(root_ + "/", 0), 0u);
  EXPECT_EQ(ReadFile(path), "unpacked:messages");
  // The lookup ignores case and returns the recorded path; the count stays at one.
  EXPECT_EQ(Use("QUARLEX.Ger", &status), path);  // the same file, not unpacked again
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_unpacks, 1);
  EXPECT_EQ(TempFiles(), 1u);
  // Clean-up deletes the copy and forgets it, so the next request unpacks again under a new path.
  CleanupStaticFileGS();
  EXPECT_FALSE(Exists(path));
  EXPECT_NE(Use("quarlex.ger", &status), path);  // a new extraction after the clean-up
  EXPECT_EQ(g_unpacks, 2);
}

TEST_F(StaticFileTest, WhatIsNotAStaticFile) {
  struct Case {
    std::string name;
    int32_t size;
  } cases[] = {
      {"missing.ger", 1040},
      {"other.dat", 1040},  // a resource of another type
      {"", 1040},
      {std::string(260, 'a'), 1040},  // longer than a resource name
      {"quarlex.ger", 8},              // the name of the file would not fit
  };
  for (const Case &c : cases) {
    int16_t status = -1;
    // Only the first 16 characters go into the failure message, which keeps the 260-character name
    // short.
    EXPECT_EQ(Use(c.name, &status, c.size), "") << c.name.substr(0, 16);
    EXPECT_EQ(status, 1) << c.name.substr(0, 16);
  }
  // With no image registered, every request fails with status 1, even after a clean-up.
  SetStaticFileModule_GS(nullptr);  // the test program carries no static files
  int16_t status = -1;
  CleanupStaticFileGS();
  Use("quarlex.ger", &status);
  EXPECT_EQ(status, 1);
}

TEST_F(StaticFileTest, AFailedExtractionLeavesNothing) {
  UseUnpacker(UnpackAndFail);
  int16_t status = -1;
  EXPECT_EQ(Use("quarlex.ger", &status), "");
  EXPECT_EQ(status, 1);
  // The partial file written by the failing hook is removed, so no temporary file remains.
  EXPECT_EQ(TempFiles(), 0u);
  UseUnpacker(UnpackWithMark);  // nothing was recorded by the failure
  // The failure left no record, so the working hook runs and its marked output is returned.
  EXPECT_EQ(ReadFile(Use("quarlex.ger", &status)), "unpacked:messages");
}

TEST_F(StaticFileTest, ContainersAreUnpackedAndFilesStoredUnpackedCopied) {
  // Calls the real unpack routine directly, with a shared application object instead of ap_.
  AP *shared = hCreateSharedAP("Static File Test", "1");
  ASSERT_NE(shared, nullptr);
  std::string text;
  // 3000 numbered message lines, so the packed form is a real multi-block container.
  for (int i = 0; i < 3000; ++i) text += std::string("#") + std::to_string(20000 + i) + "\r\n! message " + std::to_string(i) + "\r\n";
  IBF *source = IBF::ipCreateMP(nullptr, kFull_BF);
  IBF *packed = IBF::ipCreateMP(nullptr, kFull_BF);
  ASSERT_TRUE(source && packed);
  ASSERT_EQ(source->sWrite(text.data(), static_cast<int32_t>(text.size())), 0);
  ASSERT_EQ(source->sCompressFileDirect(packed, 3), 0);
  // Seeking to the end with origin 2 returns the packed size, which sizes the string. Seeking back
  // to 0 then lets all of it be read.
  std::string container(static_cast<size_t>(packed->xSeek(static_cast<int64_t>(0), 2)), '\0');
  ASSERT_EQ(packed->xSeek(static_cast<int64_t>(0), 0), 0);
  ASSERT_EQ(packed->sRead(container.data(), static_cast<int32_t>(container.size())), 0);
  for (IBF *file : {source, packed}) {
    file->SetCloseMode(1);
    file->Destroy();
  }

  struct Case {
    const char *what;
    std::string bytes;
    int16_t status;
    std::string content;  // of the target when it is kept
  } cases[] = {
      {"container", container, 0, text},
      {"stored", "#20003\n text\n", 0, "#20003\n text\n"},
      {"stored empty", "", 0, ""},
      {"cut container", container.substr(0, container.size() - 7), 1, ""},
      {"damaged header", [&] { std::string c = container; c[70] ^= 1; return c; }(), 1, ""},
      {"damaged body", [&] { std::string c = container; c[container.size() / 2] ^= 0x55; return c; }(), 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = Path("target.ger");
    // The target exists before each call, so the failure cases show that a failed unpack deletes
    // an existing target.
    WriteFile(target, "");
    EXPECT_EQ(sUnCompressStaticFileGS(shared, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), target.c_str()),
              c.status);
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(target), c.content);
    } else {
      EXPECT_FALSE(Exists(target));
    }
    // Clears the error left by a failing case, so the next case starts without one.
    ClearErr_AP(shared);
  }
  ReleaseSharedAP(shared);
}

// The real unpacker behind the service: a packed resource comes out as the
// file that was packed.
TEST_F(StaticFileTest, APackedResourceIsUnpackedByTheService) {
  // Removing the hook makes the service use its real unpacker.
  SetStaticFileTestHook_GS(nullptr);
  AP *shared = hCreateSharedAP("Static File Test", "1");
  ASSERT_NE(shared, nullptr);
  std::string text(50000, 'm');
  // Every 37th byte is set to a changing letter, so the text is not one repeated byte.
  for (size_t i = 0; i < text.size(); i += 37) text[i] = static_cast<char>('a' + i % 26);
  IBF *source = IBF::ipCreateMP(nullptr, kFull_BF);
  IBF *packed = IBF::ipCreate(Path("res/packed.bin").c_str(), kWriteNew_BF);
  ASSERT_TRUE(source && packed);
  ASSERT_EQ(source->sWrite(text.data(), static_cast<int32_t>(text.size())), 0);
  ASSERT_EQ(source->sCompressFileDirect(packed, 3), 0);
  source->SetCloseMode(1);
  source->Destroy();
  packed->Destroy();
  // Replaces the list with one upper-case entry. It is requested below in lower case.
  WriteFile(Path("res/list.txt"), "QUARLEX_FILE PACKED.TXT 0 packed.bin\n");
  std::string command = std::string(ZOV_RESPACK) + " -o '" + Path("res/image2") + "' '" + Path("res/list.txt") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  port::PeStatus status;
  auto image = port::ResourceImage::FromFile(Path("res/image2"), &status);
  ASSERT_NE(image, nullptr);
  // Replaces image_ as the registered image; it is unregistered before this local image is freed.
  SetStaticFileModule_GS(image.get());
  int16_t used = -1;
  std::string path = Use("packed.txt", &used);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(ReadFile(path), text);
  CleanupStaticFileGS();
  SetStaticFileModule_GS(nullptr);
  ReleaseSharedAP(shared);
}

TEST_F(StaticFileTest, SixteenFilesAreRemembered) {
  int16_t status = -1;
  std::vector<std::string> paths;
  // Sixteen requests fill the table, one unpack each.
  for (int i = 0; i < 16; ++i) paths.push_back(Use("file" + std::to_string(i) + ".dat", &status));
  EXPECT_EQ(g_unpacks, 16);
  std::string first = Use("file16.dat", &status);
  // The table is full, so neither file16.dat request is recorded and each one unpacks a new copy:
  // the count goes from 16 to 18.
  std::string second = Use("file16.dat", &status);  // the seventeenth: extracted again
  EXPECT_EQ(status, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadFile(second), "unpacked:content 16");
  EXPECT_EQ(g_unpacks, 18);
  // Earlier entries are still found and not unpacked again.
  EXPECT_EQ(Use("file3.dat", &status), paths[3]);
  CleanupStaticFileGS();
  for (const std::string &path : paths) EXPECT_FALSE(Exists(path));
  // Clean-up deletes only recorded copies; the two unrecorded ones stay until CleanTempFiles_SYS.
  EXPECT_TRUE(Exists(first));  // left to the temporary-file clean-up
  EXPECT_TRUE(Exists(second));
  CleanTempFiles_SYS(0);
  EXPECT_FALSE(Exists(first));
}

// Four threads request the same file through the same application object. All must get the same
// path, and only one copy may exist afterwards.
TEST_F(StaticFileTest, ConcurrentRequestsRecordOneFile) {
  struct Request {
    AP *ap;
    char out[1040];
    int16_t status;
  } requests[4];
  HTHREAD_SYS threads[4];
  // The threads join the platform and leave it again, ending their
  // thread-local values.
  SetThreadCallbacks_SYS([] { sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0); },
                         [] { sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0); });
  for (int i = 0; i < 4; ++i) {
    requests[i].ap = &ap_;
    int32_t id = 0;
    ASSERT_EQ(sCreateThread_SYS(0, &requests[i],
                                [](void *argument) {
                                  auto *r = static_cast<Request *>(argument);
                                  r->status = sUseStaticFileGS(r->ap, "file7.dat", r->out, sizeof r->out);
                                },
                                &id, &threads[i]),
              0);
  }
  for (HTHREAD_SYS thread : threads) {
    // Every thread is joined before the callbacks are removed and the results are read.
    sWaitThread_SYS(thread, port::kInfinite);
    CloseThread_SYS(thread);
  }
  SetThreadCallbacks_SYS(nullptr, nullptr);
  for (const Request &r : requests) {
    EXPECT_EQ(r.status, 0);
    EXPECT_STREQ(r.out, requests[0].out);
  }
  EXPECT_EQ(TempFiles(), 1u);
}

TEST_F(StaticFileTest, BuiltInFilesComeFirstInTheSearch) {
  // QUARLEX points the installed-file search at inst, where inst/ger holds a plain copy.
  SetVar("QUARLEX", Path("inst").c_str());
  fs::create_directories(Path("inst/ger"));
  WriteFile(Path("inst/ger/quarlex.ger"), "installed");
  char out[1040];
  ASSERT_EQ(sFindG_GS("quarlex.ger", "", 1, 3, 0, out, sizeof out), 0);
  // Without a shared application object the static files are not searched, so the installed copy
  // is returned.
  EXPECT_EQ(std::string(out), Path("inst/ger/quarlex.ger"));  // no application object
  std::unique_ptr<AP, void (*)(AP *)> shared(hCreateSharedAP("Setup", "1"), DestrSharedAP);
  ASSERT_NE(shared, nullptr);
  // Once a shared object exists, the static file is found before the installed copy.
  ASSERT_EQ(sFindG_GS("quarlex.ger", "", 1, 3, 0, out, sizeof out), 0);
  EXPECT_EQ(ReadFile(out), "unpacked:messages");
  // The static files are asked for the name as given: with qualifiers the
  // installed copy is found.
  ASSERT_EQ(sFindG_GS("quarlex.ger(Q)", "", 1, 3, 0, out, sizeof out), 0);
  // The qualified name matches no static file, so the installed path is returned with the
  // qualifier kept.
  EXPECT_EQ(std::string(out), Path("inst/ger/quarlex.ger") + "(Q)");
  ASSERT_EQ(sFindG_GS("/nowhere/QUARLEX.GER", "", 1, 3, 0, out, sizeof out), 0);  // absolute: by file name
  EXPECT_EQ(ReadFile(out), "unpacked:messages");
  WriteFile(Path("quarlex.ger"), "in the work folder");
  // With 0 as the third argument, a file in the work folder is returned under the name as given.
  ASSERT_EQ(sFindG_GS("quarlex.ger", "", 0, 3, 0, out, sizeof out), 0);  // as given comes first
  EXPECT_STREQ(out, "quarlex.ger");
}

TEST_F(StaticFileTest, TeardownOfTheApplicationObjectForgetsTheFiles) {
  std::unique_ptr<AP, void (*)(AP *)> shared(hCreateSharedAP("Setup", "1"), DestrSharedAP);
  ASSERT_NE(shared, nullptr);
  char out[1040];
  ASSERT_EQ(sUseStaticFileGS(shared.get(), "quarlex.ger", out, sizeof out), 0);
  std::string path = out;
  // Destroying the shared object deletes its extracted copy.
  shared.reset();
  EXPECT_FALSE(Exists(path));
  // The table was emptied with the files: the file is extracted anew, not
  // handed out under the name of the deleted copy.
  int16_t status = -1;
  // ap_ unpacks again and does not reuse the deleted path, so the count reaches two.
  EXPECT_EQ(ReadFile(Use("quarlex.ger", &status)), "unpacked:messages");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_unpacks, 2);
}

TEST_F(StaticFileTest, BrokenPreconditionsAreFatal) {
  char out[64];
  // Each broken argument (null object, null name, null buffer, zero size) ends the process with
  // code 1 and the assertion message.
  EXPECT_EXIT(sUseStaticFileGS(nullptr, "quarlex.ger", out, 64), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sUseStaticFileGS(&ap_, nullptr, out, 64), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sUseStaticFileGS(&ap_, "quarlex.ger", nullptr, 64), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sUseStaticFileGS(&ap_, "quarlex.ger", out, 0), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
