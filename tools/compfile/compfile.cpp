// compfile: packs a file into the compressed-file container, or unpacks one
// (-u).  Run at build time to pack the built-in message file.
//
//   compfile [-l level] input container
//   compfile -u container output
//
// The level is 0 to 4 (3 unless given).  On failure the output is removed
// and the platform's error messages go to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "sys/sys.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: compfile [-l level] input container\n       compfile -u container output\n");
  return 2;
}

void ReportErrors(AP *ap) {
  char text[4096];
  for (int16_t i = 0; i < sNumErrors_AP(ap); ++i)
    if (sGetErrorMessage_AP(ap, i, text, sizeof text) == 0) std::fprintf(stderr, "compfile: %s\n", text);
  ClearErr_AP(ap);
}

int Run(AP *ap, bool unpack, int32_t level, const char *inputName, const char *outputName) {
  IBF *input = IBF::ipCreate(inputName, kReadOnly_BF);
  if (!input) {
    std::fprintf(stderr, "compfile: cannot open %s\n", inputName);
    ReportErrors(ap);
    return 1;
  }
  IBF *output = IBF::ipCreate(outputName, kWriteNew_BF);
  if (!output) {
    std::fprintf(stderr, "compfile: cannot create %s\n", outputName);
    ReportErrors(ap);
    input->Destroy();
    return 1;
  }
  int16_t status = unpack ? input->sUnCompressFileDirect(output) : input->sCompressFileDirect(output, level);
  if (status != 0) {
    ReportErrors(ap);
    output->SetCloseMode(1);
  }
  output->Destroy();
  input->Destroy();
  return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  bool unpack = false;
  int32_t level = 3;
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; ++at) {
    if (std::strcmp(argv[at], "-u") == 0) {
      unpack = true;
    } else if (std::strcmp(argv[at], "-l") == 0 && at + 1 < argc) {
      const char *text = argv[++at];
      if (std::strlen(text) != 1 || text[0] < '0' || text[0] > '4') return Usage();
      level = text[0] - '0';
    } else {
      return Usage();
    }
  }
  if (argc - at != 2) return Usage();

  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  int rc = 1;
  if (AP *ap = hCreateSharedAP("compfile", "1")) {
    rc = Run(ap, unpack, level, argv[at], argv[at + 1]);
    ReleaseSharedAP(ap);
  } else {
    std::fprintf(stderr, "compfile: the platform cannot start\n");
  }
  sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  return rc;
}
