// col: colour values and the four colour models.
//
// A colour is four bytes in memory order.  Its model says what they mean:
//   0 CMYK  cyan, magenta, yellow, black
//   1 HSV   hue (a full turn is 255; 255 on input means 0), saturation,
//           255 minus the brightness (0 is full brightness), unused
//   2 RGB   red, green, blue, unused
//   3 CMY   cyan, magenta, yellow (each 255 minus the RGB byte), unused
// Conversions into HSV, RGB and CMY write bytes 0-2 only.
//
// A packed colour (COL_ANY) is one 32-bit value: bytes 0-2 are the channels
// and the top byte the model, where 0 means no colour (CMYK cannot be
// packed).  A packed colour is stored as its four bytes, byte 0 first.
//
// Nothing here pushes error records.  A model that a program chooses (a
// target model) above 3 is a fatal assertion; a model that comes with a
// stored colour above 3 is taken as no colour.
#pragma once
#include <cstdint>

struct XML;

// Colour model codes.
constexpr uint16_t kCMYK_COL = 0;
constexpr uint16_t kHSV_COL = 1;
constexpr uint16_t kRGB_COL = 2;
constexpr uint16_t kCMY_COL = 3;

// A colour in any of the four models.
struct COL {
  uint8_t colour[4];
  int16_t model;
};

using COL_ANY = uint32_t;

// dst bytes 0-2 = 255 - src bytes 0-2; dst byte 3 is not written.  src and
// dst may be the same.  Returns dst.
uint8_t *InvertCOL(const uint8_t *src, uint8_t *dst);
// Black extraction: the smallest of c, m and y moves into byte 3.  Returns
// the black byte.
uint8_t CMYtoCMYK_COL(const uint8_t *cmy, uint8_t *cmyk);
// Black merge: k is added to c, m and y (saturating at 255); byte 3 becomes
// 0.  Returns dst.
uint8_t *CMYKtoCMY_COL(const uint8_t *cmyk, uint8_t *cmy);
void RGBtoHSV_COL(const uint8_t *rgb, uint8_t *hsv);
void HSVtoRGB_COL(const uint8_t *hsv, uint8_t *rgb);
// Converts four colour bytes from one model to another.  A from-model
// above 3 gives the colour 0.
void sConvertCOL(const uint8_t *src, uint8_t *dst, uint16_t from, uint16_t to);
// Converts the record in place into model to.
void sConvertTypeCOL(COL *col, uint16_t to);
// Converts a packed colour in place: no colour takes the target's model
// and keeps its channels; the target 0 gives 0; otherwise the channels are
// converted and the model byte becomes the target.  A packed model above 3
// is no colour.
void ConvertCOLANY_COL(COL_ANY *colour, uint16_t to);

// Adds the colour's attributes to the start tag that stands open: its
// "colortype" and, for a colour model, its three channels.  A model byte
// above 3 writes "None" like the value 0.  Returns 0.
int16_t sWriteXML_COL(uint32_t colour, XML *xml);
