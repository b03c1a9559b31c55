/*
 * Moves records described by a field table between memory and a stream buffer, or codes them into
 * a memory block. Record walks the table up to its zero-count entry, skips kinds of size zero,
 * hands each field to a move callback, stops at the first field that fails and returns the bytes
 * of the fields moved whole, clamped to the int32 range. ReadField and WriteField copy
 * native-order fields as one block and reversed fields element by element. They work directly in
 * the buffer's area when a whole element fits, and fall back to byte calls otherwise. Filler bytes
 * are skipped on reading and written as zeros; PackField does the same coding into memory.
 */
#include "iob/iobfdr.h"

#include <cstring>
#include <limits>

#include "iob/iob.h"
#include "sys/sys.h"

namespace {

// Copies one element of 2, 4 or 8 bytes with its bytes reversed.
inline void Reverse(uint8_t *to, const uint8_t *from, int32_t size) {
  // Any size other than 2 or 4 is handled as 8; the callers send size 1 to plain copies before
  // reaching here.
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, from, 2);
    v = __builtin_bswap16(v);
    std::memcpy(to, &v, 2);
  } else if (size == 4) {
    uint32_t v;
    std::memcpy(&v, from, 4);
    v = __builtin_bswap32(v);
    std::memcpy(to, &v, 4);
  } else {
    uint64_t v;
    std::memcpy(&v, from, 8);
    v = __builtin_bswap64(v);
    std::memcpy(to, &v, 8);
  }
}

// The bytes of a field moved as one block, or -1 when its size does not fit
// one transfer.
int32_t BlockSize(const FDR &field, int32_t size) {
  // The product is formed in 64 bits, so 600 million 8-byte elements (4.8e9 bytes) give -1 instead
  // of a wrapped int32.
  int64_t bytes = static_cast<int64_t>(field.count) * size;
  return bytes > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(bytes);
}

// Moves one field from the stream into memory; true when it moved whole.
bool ReadField(IOB *iob, uint8_t *at, const FDR &field, int32_t size, bool reversed) {
  if (field.kind == kFiller_FDR) {
    // Filler bytes are taken and discarded one at a time; the record's memory at the field's
    // offset is never written.
    for (int32_t i = 0; i < field.count; ++i)
      if (iGetC_IOB(iob) == -1) return false;
    return true;
  }
  if (!reversed || size == 1) {
    int32_t bytes = BlockSize(field, size);
    return bytes >= 0 && lGetN_IOB(iob, at, bytes) == bytes;
  }
  // Stored byte b of an element receives stream byte size-1-b, so a 4-byte element arriving as 11
  // 22 33 44 lands as 44 33 22 11.
  for (int32_t e = 0; e < field.count; ++e, at += size) {
    // A whole element in the get area is reversed in one step.
    if (iob->getEnd - iob->getPos >= size) {
      Reverse(at, iob->getPos, size);
      iob->getPos += size;
      continue;
    }
    // The element straddles the end of the get area: its bytes are taken one by one, filling from
    // the last backwards, so that underflow can refill between them.
    for (int32_t b = size - 1; b >= 0; --b) {
      int32_t c = iGetC_IOB(iob);
      // Bytes of the element already stored stay in memory, but the whole field counts as failed.
      if (c == -1) return false;
      at[b] = static_cast<uint8_t>(c);
    }
  }
  return true;
}

// Moves one field from memory into the stream; true when it moved whole.
bool WriteField(IOB *iob, const uint8_t *at, const FDR &field, int32_t size, bool reversed) {
  if (field.kind == kFiller_FDR) {
    for (int32_t i = 0; i < field.count; ++i)
      if (iPutC_IOB(iob, 0) == -1) return false;
    return true;
  }
  if (!reversed || size == 1) {
    int32_t bytes = BlockSize(field, size);
    return bytes >= 0 && lPutN_IOB(iob, at, bytes) == bytes;
  }
  for (int32_t e = 0; e < field.count; ++e, at += size) {
    if (iob->putEnd - iob->putPos >= size) {
      Reverse(iob->putPos, at, size);
      iob->putPos += size;
      continue;
    }
    // The same straddling case on output, last byte first, so overflow can flush between bytes.
    for (int32_t b = size - 1; b >= 0; --b)
      if (iPutC_IOB(iob, at[b]) == -1) return false;
  }
  return true;
}

template <typename Move>
int32_t Record(const void *record, const FDR *table, Move move) {
  Assert_SYS(record != nullptr && table != nullptr);
  int64_t total = 0;
  // The table ends at the first entry whose count is 0.
  for (const FDR *field = table; field->count != 0; ++field) {
    // A negative count is no field a record can have.
    Assert_SYS(field->count > 0);
    int32_t size = lKindSize_FDR(field->kind);
    // Kinds of size 0 move nothing and add nothing to the total.
    if (size == 0) continue;
    // A failing field adds none of its bytes, even if part of it moved, which is why a short
    // result means that the later fields were not touched.
    if (!move(field, size)) break;
    total += static_cast<int64_t>(field->count) * size;
  }
  // With several large fields the sum can pass int32 and is then clamped to its maximum.
  return total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(total);
}

int32_t ReadFields(IOB *iob, void *record, const FDR *table, bool reversed) {
  Assert_SYS(iob != nullptr);
  auto *base = static_cast<uint8_t *>(record);
  return Record(record, table, [&](const FDR *field, int32_t size) {
    return ReadField(iob, base + field->offset, *field, size, reversed);
  });
}

int32_t WriteFields(IOB *iob, const void *record, const FDR *table, bool reversed) {
  Assert_SYS(iob != nullptr);
  const auto *base = static_cast<const uint8_t *>(record);
  return Record(record, table, [&](const FDR *field, int32_t size) {
    return WriteField(iob, base + field->offset, *field, size, reversed);
  });
}

// Codes one field into memory as WriteField puts it in a stream.
void PackField(uint8_t *to, const uint8_t *at, const FDR &field, int32_t size, bool reversed) {
  if (field.kind == kFiller_FDR) {
    std::memset(to, 0, static_cast<size_t>(field.count));
  } else if (!reversed || size == 1) {
    std::memcpy(to, at, static_cast<size_t>(field.count) * static_cast<size_t>(size));
  } else {
    for (int32_t e = 0; e < field.count; ++e, at += size, to += size) Reverse(to, at, size);
  }
}

}  // namespace

int32_t lPackFieldsIOB(void *block, int32_t room, const void *record, const FDR *table, int16_t reversed) {
  Assert_SYS(block != nullptr && room >= 0);
  auto *to = static_cast<uint8_t *>(block);
  const auto *base = static_cast<const uint8_t *>(record);
  int64_t used = 0;
  return Record(record, table, [&](const FDR *field, int32_t size) {
    const int64_t bytes = static_cast<int64_t>(field->count) * size;
    // A field that does not fit stops the coding: with room 10 and fields of 8 and 4 bytes, only
    // the first is coded and 8 is returned.
    if (bytes > room - used) return false;
    PackField(to + used, base + field->offset, *field, size, reversed != 0);
    used += bytes;
    return true;
  });
}

// The option word is ignored; these four entry points only choose the direction and the byte
// order.
int32_t lReadFieldsIOB(IOB *iob, void *record, const FDR *table, int16_t) {
  return ReadFields(iob, record, table, false);
}

int32_t lReadFieldsRevIOB(IOB *iob, void *record, const FDR *table, int16_t) {
  return ReadFields(iob, record, table, true);
}

int32_t lWriteFieldsIOB(IOB *iob, const void *record, const FDR *table, int16_t) {
  return WriteFields(iob, record, table, false);
}

int32_t lWriteFieldsRevIOB(IOB *iob, const void *record, const FDR *table, int16_t) {
  return WriteFields(iob, record, table, true);
}
