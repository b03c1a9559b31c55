// agg: an ordered stack of up to 25 raster layers rendered together into
// one image of 32-bit pixels, with the colour model of its output lines
// and the render mode that says how the layers' colours combine.  Layers
// register themselves as they are made and unregister as they go; the
// aggregate destroys its layers with itself.
//
// Stream "AGGI" (4-byte little-endian words), inside a serial stream "AGG"
// or bare (older writers):
//   block 1: marker 0xFFCC1A00, tag "AGGI", version 0, layer count, colour
//            model 1 to 3; the layers ("LAY1") in table order;
//   block 2 (optional, wrapped only): the render mode, clamped to 0..2.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the calling
// thread's error stack unless said otherwise.  A null handle, a handle
// whose tag is not "AGGI", or a broken precondition is a fatal assertion.
#pragma once
#include <cstdint>

class IBF;
struct AP;
struct IPJ;
struct LAY;
struct MP;
struct SR;
struct XML;

// "AGGI" as a four-character constant.
constexpr uint32_t kTag_AGG = 0x49474741;
// Layers an aggregate holds at most.
constexpr int16_t kMaxLayers_AGG = 25;

struct AGG_LAYER {
  LAY *lay;
  int32_t model;  // the layer's colour model for the current rendering
};

struct AGG {
  AP *ap;
  MP *pool;
  SR *stream;          // owned: the stream the aggregate was read from
  int16_t model;       // output colour model: 1 HSV, 2 RGB, 3 CMY
  int16_t layerCount;
  AGG_LAYER layers[kMaxLayers_AGG];
  int16_t rendering;
  int32_t renderMode;  // 0, 1 or 2; only read from the stream
  int32_t width;
  uint32_t *composite;
  uint32_t *accumulator;
  uint32_t *layerLine;
  uint32_t tag;
};

// An empty aggregate: colour model RGB, render mode 0; null when the
// allocation fails.
AGG *hCreat_AGG(AP *ap);
void Destr_AGG(AGG *agg);
AP *hGethAP_AGG(AGG *agg);
// The layer at index, or null without a record when out of range.
LAY *hGetLayer_AGG(AGG *agg, int16_t index);
// model must be 1, 2 or 3.
void SetModel_AGG(AGG *agg, int16_t model);

// Called by a layer's creator and destroyer.  A 26th layer is refused with
// 25300; removing moves the last layer into the freed place and gives 1
// without a record for a layer the aggregate does not hold.
int16_t sAddLayer_AGG(AGG *agg, LAY *lay);
int16_t sRemoveLayer_AGG(AGG *agg, LAY *lay);

// The layers' extents {xmin, ymin, xmax, ymax} in target; all 0 without a
// layer or when no layer reports one.
int16_t sQuerySize_AGG(AGG *agg, double rect[4], IPJ *target);

int16_t sWriteXML_AGG(AGG *agg, XML *xml);

// One aggregate read from the byte file; mapName and altBf are handed on
// to the band reader.  Null with the byte file back at its position on
// failure (25301 for a bad header, 25321 for a damaged render mode).
AGG *hCreatSEx_AGG(AP *ap, IBF *bf, const char *mapName, IBF *altBf);
AGG *hCreatS_AGG(AP *ap, IBF *bf, const char *mapName);
