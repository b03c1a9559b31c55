// Portability layer: a text writer over storage the caller provides, for
// the reports made where only async-signal-safe steps may run (in a fault
// handler, or while a fatal report holds the other threads parked).  It
// allocates nothing, takes no lock and calls only memcpy, memset, strlen,
// strnlen and write(2).
//
// The storage always holds a terminated text.  What does not fit is cut at
// the capacity, byte for byte as if the whole had been written and then cut
// (a number too long for the room leaves its first digits), and the writer
// remembers that it cut; later appends still fill whatever room is left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "port/port_fdio.h"

namespace port {

class SigSafeWriter {
public:
  // An empty text in the capacity bytes at storage, the terminator
  // included.  Without room (null storage or capacity 0) nothing is kept
  // and every append counts as cut.
  SigSafeWriter(char *storage, size_t capacity) noexcept
      : data_(capacity ? storage : nullptr), capacity_(data_ ? capacity : 0) {
    if (data_) data_[0] = 0;
  }
  template <size_t N>
  explicit SigSafeWriter(char (&storage)[N]) noexcept : SigSafeWriter(storage, N) {}

  // Goes on after the text the storage already holds.  Storage with no
  // terminator within the capacity is cut at its last byte.
  static SigSafeWriter After(char *storage, size_t capacity) noexcept { return SigSafeWriter(storage, capacity, 0); }

  // Two writers over the same storage would each believe they own its end.
  SigSafeWriter(const SigSafeWriter &) = delete;
  SigSafeWriter &operator=(const SigSafeWriter &) = delete;

  // A terminated text; null appends nothing.
  SigSafeWriter &Text(const char *text) noexcept { return text ? Text(text, std::strlen(text)) : *this; }
  // Exactly length bytes of text.
  SigSafeWriter &Text(const char *text, size_t length) noexcept {
    length = Clip(text ? length : 0);
    if (length) std::memcpy(data_ + used_, text, length);
    return Advance(length);
  }
  SigSafeWriter &Char(char c) noexcept { return Text(&c, 1); }
  SigSafeWriter &Repeat(char c, size_t count) noexcept {
    count = Clip(count);
    if (count) std::memset(data_ + used_, c, count);
    return Advance(count);
  }

  // Numbers take at least width characters, padded with zeros after the
  // sign (as "%0*d" does); a width of 0 gives the fewest digits.
  SigSafeWriter &Decimal(int64_t value, int width = 0) noexcept {
    uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return Number(magnitude, 10, value < 0, width);
  }
  SigSafeWriter &Unsigned(uint64_t value, int width = 0) noexcept { return Number(value, 10, false, width); }
  // Upper-case digits, no prefix.
  SigSafeWriter &Hex(uint64_t value, int width = 0) noexcept { return Number(value, 16, false, width); }
  // As the platform's formatter prints "%p": every hexadecimal digit of
  // the address, upper case, no prefix.
  SigSafeWriter &Pointer(const void *address) noexcept {
    return Hex(reinterpret_cast<uintptr_t>(address), 2 * sizeof(void *));
  }

  // All of the length bytes or none: false, and counted as cut, when they
  // do not fit the room left.
  bool Whole(const char *text, size_t length) noexcept {
    if (length > Room()) {
      truncated_ = true;
      return false;
    }
    Text(text, length);
    return true;
  }

  const char *Data() const noexcept { return data_ ? data_ : ""; }
  size_t Size() const noexcept { return used_; }
  // How many more characters fit before the terminator.
  size_t Room() const noexcept { return capacity_ ? capacity_ - 1 - used_ : 0; }
  // Whether anything was cut or refused since the writer was made.
  bool Truncated() const noexcept { return truncated_; }

  // Writes the text (without its terminator) to a descriptor, through
  // interruptions and short writes; false when a write fails.
  bool WriteTo(int fd) const noexcept { return WriteAll(fd, Data(), used_); }

private:
  SigSafeWriter(char *storage, size_t capacity, int) noexcept
      : data_(capacity ? storage : nullptr), capacity_(data_ ? capacity : 0) {
    if (!data_) return;
    used_ = strnlen(data_, capacity_);
    if (used_ == capacity_) {
      used_ = capacity_ - 1;
      data_[used_] = 0;
      truncated_ = true;
    }
  }

  // The part of n characters that fits; the rest counts as cut.
  size_t Clip(size_t n) noexcept {
    if (n <= Room()) return n;
    truncated_ = true;
    return Room();
  }
  // Takes n characters written after the text and terminates it again.
  SigSafeWriter &Advance(size_t n) noexcept {
    if (n) {
      used_ += n;
      data_[used_] = 0;
    }
    return *this;
  }

  SigSafeWriter &Number(uint64_t magnitude, unsigned base, bool negative, int width) noexcept {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[20];  // 2^64 - 1 has 20 decimal digits
    size_t n = 0;
    do {
      digits[sizeof digits - ++n] = kDigits[magnitude % base];
      magnitude /= base;
    } while (magnitude);
    if (negative) Char('-');
    size_t taken = n + (negative ? 1 : 0);
    if (width > 0 && static_cast<size_t>(width) > taken) Repeat('0', static_cast<size_t>(width) - taken);
    return Text(digits + sizeof digits - n, n);
  }

  char *data_;
  size_t capacity_;
  size_t used_ = 0;
  bool truncated_ = false;
};

}  // namespace port
