// Keeps an image handle's metadata cache in step with the image
// (img_meta.cpp).
#pragma once
#include <cstdint>

struct IMG;

// Makes the handle's metadata on first need (read from its implementation,
// with the grid and spatial-data schema tokens registered in the handle),
// then writes the image's name, size, element type, storage order,
// location, projection, extents, boundary, display mode and cached
// statistics into it.  Direction 0 writes the image's state; direction 1
// first applies the location and projection the metadata holds to the
// image.  A name or keywords the metadata holds already are never
// overwritten.  flag is accepted and not used.  0, or 1 with the records
// of the failing service.
int16_t sUpdateMETAIMG(IMG *img, int16_t direction, int16_t flag);
