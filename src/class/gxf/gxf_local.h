// The instruction table the reader's code check and the type map share:
// by opcode, the least size in words and the map codes of its operands.
#pragma once
#include <array>
#include <cstdint>

namespace gxf_code {

// Map codes of the operands at bytes 4, 8 and 12 of an instruction and of
// the words after them (0: not marked).
struct Instr {
  uint8_t least;  // size in words at least; 0: no such opcode
  uint8_t at4, at8, at12, rest;
};

constexpr std::array<Instr, 256> MakeTable() {
  std::array<Instr, 256> t{};
  const uint8_t i = 0x12, d = 0x14, u = 0x11;
  t[0x00] = {1, 0, 0, 0, 0};
  t[0x01] = {2, 0, 0, 0, 0};
  t[0x02] = t[0x03] = {3, 0, i, 0, 0};
  t[0x04] = {3, 0, i, u, u};
  t[0x84] = {3, 0, d, u, u};
  t[0x05] = t[0x06] = t[0x08] = {3, i, i, 0, 0};
  t[0x07] = {3, i, d, 0, 0};
  t[0x85] = t[0x86] = {3, d, d, 0, 0};
  t[0x87] = {3, d, i, 0, 0};
  for (int op = 0x09; op <= 0x16; ++op) t[op] = {4, i, i, i, 0};
  for (int op = 0x8B; op <= 0x8F; ++op) t[op] = {4, d, d, d, 0};
  for (int op = 0x90; op <= 0x95; ++op) t[op] = {4, i, d, d, 0};
  return t;
}
inline constexpr std::array<Instr, 256> kTable = MakeTable();

}  // namespace gxf_code
