// The summary statistics cache of an image and its default colour transform
// (statimg.cpp, ditrimg.cpp), shared by every implementation of the handle.
//
// The cache is five parameters of the image's implementation: "NVPTS"
// (long, number of valid values), "ZMIN", "ZMAX", "ZMEA" and "ZVAR"
// (doubles: minimum, maximum, mean, variance).  A long of -2147483647 or a
// double of -1.0e32 marks an absent value.  For a file-backed image they
// are kept in its parameter block, so a grid opened again answers from the
// cache without reading its data.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

struct IMG;
struct ITR;

// The summary statistics of an image.  An absent count is GS_S8DM, an
// absent double GS_R8DM (-1.0e32).
struct IMG_STATS {
  int64_t valid;    // number of valid values
  int64_t dummies;  // number of dummies
  double minimum;
  double maximum;
  double mean;
  double deviation;  // standard deviation
};

// Forgets the cached statistics: "NVPTS" to the long dummy, the four
// doubles to -1.0e32.  Every write through sWriteV_IMG calls it.
void ResetStats_IMG(IMG *img);

// Fills stats.  Mode 0: from the cache when all five values are present,
// otherwise computed from every value of the image and cached; 1: always
// computed and cached; 2 and 3: from the cache alone, whatever it holds.
// Read from the cache, the dummy count is columns x rows minus "NVPTS", a
// minimum above the maximum gives 0, 1, mean 0.5, and a deviation below 0
// (absent included) gives 1.  A colour image (render mode 2) is never
// computed: the record keeps the dummies and whatever the cache gave.
// 0, or 1 with the statistics object's records when computing fails.  A
// mode above 3 or a null record is a fatal assertion.
int16_t sStatistics_IMG(IMG *img, IMG_STATS *stats, int32_t mode);

// Fills itr with the image's default colour transform: the one in its
// metadata ("Colour transform" of "Display"), else the driver's parameter
// "ITR".  0, or 1 when there is none or a step fails, with the error stack
// left as it was.  Builds the metadata first when the handle has none.
int16_t sGetDefITR_IMG(IMG *img, ITR *itr);

// Stores itr as the image's default colour transform in its metadata (which
// is then written back when the handle is destroyed) and hands it to the
// driver as parameter "ITR"; a driver that refuses it is no failure and
// leaves no records.  1 when the metadata cannot be built or the value not
// stored.
int16_t sSetDefITR_IMG(IMG *img, ITR *itr);
