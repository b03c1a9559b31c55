// Unpacking of static files.  A static file is stored as a compressed-file
// container, which starts with the serial block stream's magic: its bytes
// are unpacked into the target, which is removed again when unpacking
// fails.  A file stored unpacked is copied as it is.
#include <cstring>

#include "bf/bf.h"
#include "gs/gs_platform.h"
#include "gs/gs_static_local.h"
#include "port/port_file.h"
#include "sys/sys.h"

int16_t sUnCompressStaticFileGS(AP *, const void *block, int32_t length, const char *target) {
  static const unsigned char kContainerMagic[4] = {0xFF, 0x00, 0xF0, 0x0F};
  if (!block || length < 0 || !target) return 1;
  if (length < 4 || std::memcmp(block, kContainerMagic, 4) != 0)
    return port::WriteNewFile(target, static_cast<const char *>(block), static_cast<size_t>(length)) ? 0 : 1;

  // The container is read from a memory byte file of its own, whatever pool
  // the caller's block came from.
  IBF *container = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!container) return 1;
  container->SetCloseMode(1);
  if (container->sWrite(block, length) != 0 || container->xSeek(static_cast<int64_t>(0), 0) != 0) {
    container->Destroy();
    return 1;
  }
  IBF *output = IBF::ipCreate(target, kWriteNew_BF);
  if (!output) {
    container->Destroy();
    return 1;
  }
  int16_t status = container->sUnCompressFileDirect(output);
  // A file that was not wholly unpacked goes with its byte file.
  if (status != 0) output->SetCloseMode(1);
  output->Destroy();
  container->Destroy();
  return status == 0 ? 0 : 1;
}

namespace {
struct Registrar {
  Registrar() { SetStaticFileUnpacker_GS(sUnCompressStaticFileGS); }
} g_registrar;
}  // namespace

// Referenced by the library's link options so that every program that links
// the byte-file library keeps the registrar above.
extern "C" void ZovLinkStaticUnpacker() {}
