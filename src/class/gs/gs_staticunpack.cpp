// Unpacking of static files.  A static file packed in the compressed-file
// container starts with the serial block stream's magic; the container's
// reader belongs to the byte files, which are not part of this program yet,
// so such a file cannot be unpacked.  A file stored unpacked is copied as it
// is.
#include <cstring>

#include "gs/gs_static_local.h"
#include "port/port_file.h"
#include "sys/sys.h"

int16_t sUnCompressStaticFileGS(AP *, const void *block, int32_t length, const char *target) {
  static const unsigned char kContainerMagic[4] = {0xFF, 0x00, 0xF0, 0x0F};
  if (!block || length < 0 || !target) return 1;
  if (length >= 4 && std::memcmp(block, kContainerMagic, 4) == 0) return 1;
  return port::WriteNewFile(target, static_cast<const char *>(block), static_cast<size_t>(length)) ? 0 : 1;
}
