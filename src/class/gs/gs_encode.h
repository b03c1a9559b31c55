// Encoders and CRC (part of gs.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- encoders and CRC
// Five bits a character, eight characters for five bytes, no padding.
void BytetoBase32_GS(const unsigned char *bytes, int32_t count, char *text, int32_t size);
void BytetoHex_GS(const unsigned char *bytes, int32_t count, char *text, int32_t size);
// CRC-32 (reflected 0xEDB88320) without initial or final inversion.
uint32_t ulCRCUpdate_GS(uint32_t crc, const void *bytes, int32_t count);
uint32_t ulCRCBuff_GS(uint32_t crc, const void *bytes, int32_t count);
