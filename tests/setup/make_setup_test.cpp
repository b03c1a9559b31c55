// Repackaging a built setup program with tools/setupres/make-setup.sh: the
// product's configuration and package replace the built-in ones, and every
// other resource of the program stays byte for byte (python3-pefile reads
// both images).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "port/tool_runner.h"

using namespace tooltest;

namespace {

// "type/name/language" -> digest of the data, for every resource of an image.
const char *kDigestLister = R"PY(
import hashlib, sys, pefile
pe = pefile.PE(sys.argv[1])
def label(e):
    return str(e.name) if e.name is not None else str(e.id)
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for n in t.directory.entries:
        for l in n.directory.entries:
            d = l.data.struct
            data = pe.get_data(d.OffsetToData, d.Size)
            print('%s/%s/%d %s' % (label(t), label(n), l.id, hashlib.sha256(data).hexdigest()))
)PY";

std::map<std::string, std::string> Resources(const fs::path &folder, const fs::path &program) {
  const fs::path image = folder / (program.filename().string() + ".res");
  RunCommand(folder, std::string(ZOV_OBJCOPY) + " --dump-section .zovres=" + Quote(image) + " " + Quote(program) +
                         " /dev/null");
  WriteText(folder / "digests.py", kDigestLister);
  std::string out;
  RunCommand(folder, std::string(ZOV_PYTHON3) + " " + Quote(folder / "digests.py") + " " + Quote(image), &out);
  std::map<std::string, std::string> resources;
  std::istringstream lines(out);
  for (std::string key, digest; lines >> key >> digest;) resources[key] = digest;
  return resources;
}

std::string Digest(const fs::path &folder, const fs::path &file) {
  std::string out;
  RunCommand(folder, "sha256sum " + Quote(file), &out);
  return out.substr(0, 64);
}

}  // namespace

TEST(MakeSetup, KeepsEveryResourceItDoesNotReplace) {
  const fs::path folder = MakeTempFolder("zovmakesetup");
  const fs::path script = fs::path(ZOV_SETUP_FIXTURES) / ".." / ".." / ".." / "tools" / "setupres" / "make-setup.sh";
  // A configuration already in UTF-16 is taken as it is; the package is any file.
  const std::string configuration = std::string("\xFF\xFE<\0c\0/\0>\0", 10);
  WriteText(folder / "configuration.xml", configuration);
  WriteText(folder / "product.msi", "a product's package");
  const fs::path output = folder / "product-setup";
  RunCommand(folder, "bash " + Quote(script) + " -r " + Quote(ZOV_RESPACK) + " " + Quote(ZOV_SETROVIN) + " " +
                         Quote(folder / "configuration.xml") + " " + Quote(folder / "product.msi") + " " +
                         Quote(output));

  std::map<std::string, std::string> expected = Resources(folder, ZOV_SETROVIN);
  ASSERT_TRUE(expected.count("QUARLEX_FILE/QUARLEX.GER/1033")) << "the built program has its message file";
  ASSERT_TRUE(expected.count("CUSTOM/RES_CONFIGURATION/1033"));
  ASSERT_TRUE(expected.count("BINARY/QUARLEX_FILE/1033"));
  expected["CUSTOM/RES_CONFIGURATION/1033"] = Digest(folder, folder / "configuration.xml");
  expected["BINARY/QUARLEX_FILE/1033"] = Digest(folder, folder / "product.msi");
  EXPECT_EQ(Resources(folder, output), expected);
  fs::remove_all(folder);
}
