// col: packed colours.  A colour value is four bytes: the three channels in
// the low, second and third bytes and the colour model in the top byte
// (0 none, 1 HSV, 2 RGB, 3 CMY).
#pragma once
#include <cstdint>

struct XML;

// Adds the colour's attributes to the start tag that stands open: its
// "colortype" and, for a colour model, its three channels.  A model above 3
// is a fatal assertion.  Returns 0.
int16_t sWriteXML_COL(uint32_t colour, XML *xml);
