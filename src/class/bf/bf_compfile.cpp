// The compressed-file container: a whole file packed into one compressed
// stream behind a small serial block stream "COMPFILE" that carries the
// stream's two lengths.  All compression goes through the compression
// layer pushed on the container's byte file.
#include <algorithm>
#include <cstdint>

#include "ap/ap.h"
#include "bf/bf.h"
#include "bf/bfobj.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

constexpr char kStreamName[] = "COMPFILE";
constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);
constexpr int32_t kTypeCode = static_cast<int32_t>(0xEBAC1355u);
constexpr int32_t kStreamHeader = 16;  // signature, method and level
constexpr int32_t kMaxLevel = 4;
// No body of the compressed-stream format gives more than this many bytes
// per byte (deflate's limit; the block method gives far fewer).
constexpr int64_t kMaxRatio = 1032;
// The reader copies in pieces so that the output never reserves room for
// more than one piece ahead of the data that really came.
constexpr int64_t kCopyPiece = int64_t{1} << 20;

void CheckClass(IBF *file) { Assert_SYS(dynamic_cast<BF *>(file) != nullptr); }

// A request that cannot be packed: error 10000 with the reason.
int16_t Refused(AP *ap, const char *what, const char *reason) {
  RegistErr_AP(ap, 10000, "BF::sCompressFileDirect");
  SetParmS_AP(ap, "%1", what);
  SetParmS_AP(ap, "%2", reason);
  return 1;
}

int16_t BadHeader(AP *ap) {
  RegistErr_AP(ap, 25301, "BF::sUnCompressFileDirect");
  SetParmS_AP(ap, "%1", "Compressed File");
  return 1;
}

// The stream, block and object header at the output's position.
int16_t WriteHeader(AP *ap, IBF *output, int32_t compressed, int32_t uncompressed) {
  SR *stream = hCreat_SR(ap, kStreamName);
  if (!stream) return 1;
  int16_t status = 1;
  if (sStartWrite_SR(stream, output) == 0) {
    if (sStartWriteBlock_SR(stream) == 0) {
      XDR xdrs;
      xdrBF_create(&xdrs, output, XDR_ENCODE_GS, 0);
      GS_HEADER4 header = {{kMarker, kTypeCode, compressed, uncompressed}};
      bool written = xdr_GS_HEADER4(&xdrs, &header) != 0;
      if (xdrs.x_ops && xdrs.x_ops->x_destroy) xdrs.x_ops->x_destroy(&xdrs);
      status = sEndWriteBlock_SR(stream) == 0 && written ? 0 : 1;
    }
    if (sEndWrite_SR(stream) != 0) status = 1;
  }
  Destr_SR(stream);
  return status;
}

// The object header, inside its stream when a handle can be made.
int16_t ReadHeader(AP *ap, IBF *container, GS_HEADER4 *header) {
  SR *stream = hCreat_SR(ap, kStreamName);
  if (stream) {
    if (sStartRead_SR(stream, container) != 0) {
      Destr_SR(stream);
      return 1;
    }
    if (sStartReadBlock_SR(stream) != 0) {
      Destr_SR(stream);
      return 1;
    }
  }
  XDR xdrs;
  int32_t flags = stream && lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS;
  xdrBF_create(&xdrs, container, XDR_DECODE_GS, flags);
  bool read = xdr_GS_HEADER4(&xdrs, header) != 0;
  if (xdrs.x_ops && xdrs.x_ops->x_destroy) xdrs.x_ops->x_destroy(&xdrs);
  if (!read || header->v[0] != kMarker || header->v[1] != kTypeCode) {
    if (stream) Destr_SR(stream);
    return BadHeader(ap);
  }
  if (!stream) return 0;
  int16_t status = sEndReadBlock_SR(stream);
  if (sEndRead_SR(stream) != 0) status = 1;
  Destr_SR(stream);
  return status;
}

}  // namespace

int16_t IBF::sCompressFileDirect(IBF *output, int32_t level) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(output != nullptr);
  AP *ap = hGethAP();
  if (level < 0 || level > kMaxLevel) return Refused(ap, "Packing a file", "the compression level is not 0 to 4");
  if (xSeek(static_cast<int64_t>(0), 2) < 0) return 1;
  int64_t length = xTell();
  if (length < 0 || xSeek(static_cast<int64_t>(0), 0) != 0) return 1;
  if (length > INT32_MAX) return Refused(ap, "Packing a file", "the file is 2 GB or longer");
  auto uncompressed = static_cast<int32_t>(length);

  if (WriteHeader(ap, output, 0, uncompressed) != 0) return 1;
  int64_t start = output->xTell();
  if (start < 0) return 1;
  if (output->sInheritComp() != 0 || output->sSetLevelComp(level) != 0 || output->sStartWriteComp() != 0) return 1;
  if (sCopy(output, uncompressed) != 0) return 1;
  if (output->sEndComp() != 0) return 1;
  int64_t compressed = output->xTell() - start;
  // Stored data of nearly 2 GB grows past the 32-bit count by its header.
  if (compressed < kStreamHeader || compressed > INT32_MAX)
    return Refused(ap, "Packing a file", "the packed data is 2 GB or longer");

  if (output->xSeek(static_cast<int64_t>(0), 0) != 0) return 1;
  if (WriteHeader(ap, output, static_cast<int32_t>(compressed), uncompressed) != 0) return 1;
  // The container must have begun at offset 0.
  Assert_SYS(output->xTell() == start);
  return 0;
}

int16_t IBF::sUnCompressFileDirect(IBF *output) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(output != nullptr);
  AP *ap = hGethAP();
  GS_HEADER4 header;
  if (ReadHeader(ap, this, &header) != 0) return 1;
  int32_t compressed = header.v[2];
  int32_t uncompressed = header.v[3];

  // The counts come from outside: they must fit the data that is there.
  int64_t position = xTell();
  if (position < 0) return 1;
  int64_t end = xSeek(static_cast<int64_t>(0), 2);
  if (end < 0 || xSeek(position, 0) != position) return 1;
  if (compressed < kStreamHeader || compressed > end - position || uncompressed < 0 ||
      uncompressed > (static_cast<int64_t>(compressed) - kStreamHeader) * kMaxRatio)
    return BadHeader(ap);

  if (sInheritComp() != 0) return 1;
  // An empty file: nothing to decompress.
  if (uncompressed == 0) return 0;
  if (sStartReadDecomp(compressed, uncompressed) != 0) return 1;
  for (int64_t left = uncompressed; left > 0;) {
    int64_t piece = std::min(left, kCopyPiece);
    if (sCopy(output, piece) != 0) return 1;
    left -= piece;
  }
  return 0;
}
