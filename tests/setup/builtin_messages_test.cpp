// The built setup program carries the platform's message file packed in the
// compressed-file container: the static-file service unpacks it from the
// program's own resource image, it equals the message file of the source
// tree, and error messages are looked up in it.
#include <gtest/gtest.h>

#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "isolated_fixture.h"
#include "port/port_resource.h"
#include "port/tool_runner.h"

using namespace tooltest;

using BuiltinMessages = IsolatedTest;

TEST_F(BuiltinMessages, TheProgramsPackedMessageFileIsUnpackedAndSearched) {
  const fs::path folder = Path("");
  const fs::path image = folder / "setrovin.res";
  ASSERT_EQ(RunCommand(folder, std::string(ZOV_OBJCOPY) + " --dump-section .zovres=" + Quote(image) + " " +
                                   Quote(ZOV_SETROVIN) + " /dev/null"),
            0);
  port::PeStatus status;
  auto resources = port::ResourceImage::FromFile(image.string(), &status);
  ASSERT_NE(resources, nullptr);
  const std::string source =
      ReadText(fs::path(ZOV_SETUP_FIXTURES) / ".." / ".." / ".." / "data" / "quarlex.ger");
  // Stored packed: the container's stream header, not the text.
  const port::ResourceInfo *info = port::FindResource(resources.get(), u"QUARLEX.GER", u"QUARLEX_FILE");
  ASSERT_NE(info, nullptr);
  const auto *packed = static_cast<const unsigned char *>(port::LockResource(port::LoadResource(resources.get(), info)));
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(packed), 4), std::string("\xFF\x00\xF0\x0F", 4));
  EXPECT_LT(port::SizeofResource(resources.get(), info), source.size());

  AP *ap = hCreateSharedAP("Builtin Messages Test", "1");
  ASSERT_NE(ap, nullptr);
  // The program's own resources are put back however the test ends.
  struct Restore {
    AP *ap;
    ~Restore() {
      ClearErr_AP(ap);
      CleanupStaticFileGS();
      SetStaticFileModule_GS(port::ProgramResources());
      ReleaseSharedAP(ap);
    }
  } restore{ap};
  CleanupStaticFileGS();
  SetStaticFileModule_GS(resources.get());
  char path[1040];
  ASSERT_EQ(sUseStaticFileGS(ap, "QUARLEX.GER", path, sizeof path), 0);
  EXPECT_EQ(ReadText(fs::path(path)), source);
  RegistErr_AP(ap, 25301, "BuiltinMessages");
  SetParmS_AP(ap, "%1", "Compressed File");
  char text[1000];
  ASSERT_EQ(sGetErrorMessage_AP(ap, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, " Invalid Compressed File Object header.");
}
