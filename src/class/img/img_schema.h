// The metadata schema of grids and images.
#pragma once
#include <cstdint>

struct META;

// Positions in the image-schema token array (29 tokens, kGridTokens_IMG).
enum ImgSchemaToken : int32_t {
  kImgGrid = 0, kImgLocation, kImgStatistics, kImgDisplay, kImgTypes,
  kImgITR, kImgDOCU,
  kImgElementTypeEnum, kImgStorageSenseEnum, kImgDisplayModeEnum,
  kImgDataUnit, kImgXDimension, kImgYDimension, kImgElementType, kImgStorage, kImgNativeType,
  kImgXOrigin, kImgYOrigin, kImgXSeparation, kImgYSeparation, kImgRotation,
  kImgDummies, kImgMinimum, kImgMaximum, kImgMean, kImgDeviation, kImgCompression,
  kImgColourTransform, kImgDisplayAttribute,
  kImgSchemaCount
};
static_assert(kImgSchemaCount == 29);

// Finds or creates the schema in meta (after the core and spatial-data
// schemas it rests on) and fills the 29 tokens; registering again answers
// the same tokens.  1 when a step fails: the tokens made so far are kept,
// the rest stay -1, and the store keeps the nodes made.  A null store or
// array is a fatal assertion.
int16_t sIMG_SCHEMA(META *meta, int32_t *tokens);
