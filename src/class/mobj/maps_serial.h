// What the maps library's object streams share: the XDR coder over a byte
// file ended, a header of 32-bit words through it, and how many bytes a
// reader may still take for what a header counts.
#pragma once
#include <cstdint>

#include "bf/bf.h"
#include "sr/sr.h"
#include "xdr/xdr.h"

inline void EndCoder_MAPS(XDR *xdrs) { EndCoder_XDR(xdrs); }

// count header words through the coder (either way).
inline bool HeaderWords_MAPS(XDR *xdrs, int32_t *words, int count) {
  for (int i = 0; i < count; ++i)
    if (!xdr_GS_INT32(xdrs, &words[i])) return false;
  return true;
}

// Starts the coder's read-ahead (sReadAhead_XDR) over the rest of the
// stream's body from the byte file's position, or, read bare (stream null),
// over the rest of the file.  The reader calls SyncAhead_XDR before it uses
// the byte file or the stream directly.
inline void ReadAhead_MAPS(XDR *xdrs, SR *stream, IBF *bf) {
  const int64_t here = bf->xTell();
  if (here < 0) return;
  sReadAhead_XDR(xdrs, stream ? stream->readBodyStart + stream->readBodyLength - here : INT64_MAX);
}

// The bytes left from the byte file's position: to the end of the stream's
// block, or, read bare (stream null), to the end of the file; -1 when the
// file cannot be put back where it was.
inline int64_t xBytesLeft_MAPS(SR *stream, IBF *bf) {
  const int64_t here = bf->xTell();
  if (stream) return stream->readBlockStart + stream->readBlockLength - here;
  const int64_t end = bf->xSeek(static_cast<int64_t>(0), 2);
  return bf->xSeek(here, 0) == here ? end - here : -1;
}
