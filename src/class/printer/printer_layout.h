// The two blocks of a printer selection in the layouts that stored
// set-ups carry: the device mode (wide-character form, 220 bytes without
// driver data) and the device names (four 16-bit offsets, counted in wide
// characters from the start of the block, to terminated wide texts).
// Every field is little-endian at a fixed byte offset.
#pragma once
#include <cstdint>

namespace printer_layout {

// Device mode.
constexpr int32_t kDeviceName = 0;        // 32 wide characters, terminated
constexpr int32_t kDeviceNameChars = 32;
constexpr int32_t kSpecVersion = 64;      // 16-bit
constexpr int32_t kSize = 68;             // 16-bit: the public part's size
constexpr int32_t kDriverExtra = 70;      // 16-bit: driver bytes after it
constexpr int32_t kFields = 72;           // 32-bit: which fields are set
constexpr int32_t kOrientation = 76;      // 16-bit: 1 portrait, 2 landscape
constexpr int32_t kPaperSize = 78;        // 16-bit: paper number, 0 custom
constexpr int32_t kPaperLength = 80;      // 16-bit: tenths of a millimetre
constexpr int32_t kPaperWidth = 82;       // 16-bit: tenths of a millimetre
constexpr int32_t kFormName = 102;        // 32 wide characters, terminated
constexpr int32_t kDeviceModeSize = 220;
constexpr uint16_t kSpecVersionValue = 0x0401;

constexpr uint32_t kFieldOrientation = 0x1;
constexpr uint32_t kFieldPaperSize = 0x2;
constexpr uint32_t kFieldPaperLength = 0x4;
constexpr uint32_t kFieldPaperWidth = 0x8;
constexpr uint32_t kFieldFormName = 0x10000;

constexpr int16_t kPortrait = 1;
constexpr int16_t kLandscape = 2;
constexpr int16_t kPaperLetter = 1;
constexpr int16_t kPaperA4 = 9;

// Device names.
constexpr int32_t kDriverOffset = 0;  // 16-bit, in wide characters
constexpr int32_t kDeviceOffset = 2;
constexpr int32_t kOutputOffset = 4;
constexpr int32_t kDefault = 6;       // 16-bit: 1 when this is the default printer
constexpr int32_t kNamesHeader = 8;

}  // namespace printer_layout
