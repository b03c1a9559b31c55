// The grid and transform holders of the drawing utility over the image
// library's grid requests and colour transforms.
#include "gridholder/gridholder.h"

#include "hgd/hgd.h"
#include "itr/itr.h"
#include "sys/sys.h"

// Asserts that the holder has a grid, then asks the image library for a request over the extents
// at that cell size; DestroyRequest releases it.
void *HGDColourGrid::pCreateRequest(const double *extents, double cellSize, double value) {
  Assert_SYS(grid_ != nullptr);
  return hCreateRequest_HGD(grid_, extents, cellSize, value);
}

// Copies the request's info into the plan field by field; gives 1 and leaves the plan untouched
// when the info cannot be read.
int16_t HGDColourGrid::sGetRequest(void *request, GridRequest_DRAWUTIL *plan) {
  HGDRequestInfo info{};
  if (sGetInfo_HGD_REQUEST(static_cast<HGD_REQUEST *>(request), &info) != 0) return 1;
  *plan = {info.valid, info.xMin, info.yMin, info.xMax, info.yMax, info.cellSize, info.columns, info.rows};
  return 0;
}

// The type is set only when the grid's info is read.
int16_t HGDColourGrid::sGetElementType(int16_t *type) {
  HGDInfo info{};
  if (sGetInfo_HGD(grid_, &info) != 0) return 1;
  *type = info.elementType;
  return 0;
}

// A null transform passes a null ITR handle to the sampler.
int16_t HGDColourGrid::sGetData(void *request, void *buffer, IColourTransform_DRAWUTIL *transform, int16_t flip) {
  return sGetDataBuffer_HGD_REQUEST(static_cast<HGD_REQUEST *>(request), buffer,
                                    transform ? transform->hGetITR() : nullptr, flip);
}

void HGDColourGrid::DestroyRequest(void *request) { Destr_HGD_REQUEST(static_cast<HGD_REQUEST *>(request)); }

void ITRColourTransform::InvertColors() { InvertColors_ITR(itr_); }
