// Fuzz harness for user-metadata documents: the input is the document's text
// read with IUserMeta::Create(1, text).  Every read either gives an object
// or fails with its error records; an object that was read is saved with
// its own block (a save that fails leaves a record too), and a companion
// that was saved reads back as an object equal to the one that wrote it.

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "gs/gs_string.h"
#include "usermeta/usermeta.h"

namespace {

AP *g_ap = nullptr;
std::u16string g_output;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("usermeta fuzz", "1");
  g_output = wsFromUTF8_GS((fuzz::Folder() + "/output.xml").c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  ClearErr_AP(g_ap);
  IUserMetaPtr meta = IUserMeta::Create(1, wsFromUTF8_GS(text.c_str()));
  if (!meta) {
    if (sNumErrors_AP(g_ap) == 0) __builtin_trap();
  } else if (meta->SaveFile(g_output, true) == 0) {
    IUserMetaPtr back = IUserMeta::Create(0, g_output);
    if (!back || !meta->Compare(back)) __builtin_trap();
  } else if (sNumErrors_AP(g_ap) == 0) {
    __builtin_trap();
  }
  ClearErr_AP(g_ap);
  return 0;
}
