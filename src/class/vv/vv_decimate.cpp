// Decimation of a vector in place through a read and a write cursor.
#include <cstdint>
#include <cstring>

#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_class.h"
#include "vv/vv_local.h"
#include "vv/vvv.h"

int16_t sDecimate_VV(VV *vv, int32_t n) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(n >= 1);
  const int32_t length = Len_VV(vv);
  if (length == 0 || n == 1) return 0;

  VVV *reader = hCreat_VVV(vv, 0);
  if (!reader) return 1;
  VVV *writer = hCreat_VVV(vv, 1);
  if (!writer) {
    Destr_VVV(reader);
    return 1;
  }
  // Strings and records move at their element size; the widest numeric
  // element is 8 bytes.
  const size_t size = static_cast<size_t>(sESize_VV(vv));
  unsigned char small[16];
  unsigned char *element = small;
  unsigned char *large = nullptr;
  if (size > sizeof small) element = large = new unsigned char[size];

  int32_t kept = 0;
  int16_t status = sStartNext_VVV(writer, 0, 0);
  if (status == 0) {
    // Element i is read before anything at or after i is written, and
    // copied through a buffer, so the two cursors never see a half-moved
    // element.
    for (int64_t i = 0; i < length && status == 0; i += n) {
      const void *from = pPtr_VVV(reader, static_cast<int32_t>(i));
      if (!from) {
        status = 1;
        break;
      }
      std::memcpy(element, from, size);
      void *to = pNext_VVV(writer);
      if (!to) {
        status = 1;
        break;
      }
      std::memcpy(to, element, size);
      ++kept;
    }
    EndNext_VVV(writer);
    // A block that could not be had leaves the vector at its length, with
    // the elements moved so far at the front.
    if (status == 0) status = SetLn_VV(vv, kept) == 0 ? 0 : 1;
  } else {
    status = 1;
  }
  delete[] large;
  Destr_VVV(writer);
  Destr_VVV(reader);
  return status;
}
