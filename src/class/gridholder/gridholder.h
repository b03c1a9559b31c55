// gridholder: the multi-resolution colour grid and the colour transform
// as the drawing utility samples them, so that the drawing library, which
// lies below the image library, can make colour buffers of grids.  Each
// holder keeps the caller's handle; neither owns it.
#pragma once
#include <cstdint>

#include "drawutil/drawutil.h"

struct HGD;
struct ITR;

class HGDColourGrid final : public IColourGrid_DRAWUTIL {
public:
  explicit HGDColourGrid(HGD *grid) : grid_(grid) {}
  void *pCreateRequest(const double *extents, double cellSize, double value) override;
  int16_t sGetRequest(void *request, GridRequest_DRAWUTIL *plan) override;
  int16_t sGetElementType(int16_t *type) override;
  int16_t sGetData(void *request, void *buffer, IColourTransform_DRAWUTIL *transform, int16_t flip) override;
  void DestroyRequest(void *request) override;

private:
  HGD *grid_;
};

class ITRColourTransform final : public IColourTransform_DRAWUTIL {
public:
  explicit ITRColourTransform(ITR *itr) : itr_(itr) {}
  void InvertColors() override;
  ITR *hGetITR() override { return itr_; }

private:
  ITR *itr_;
};
