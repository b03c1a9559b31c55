// The raster-rectangle re-projection object behind IRECTPJ.
#pragma once
#include <cstdint>

#include "rectpj/rectpj.h"
#include "zovbase/zovbase.h"

class RECTPJ : public IRECTPJ, public ZovBase {
 public:
  RECTPJ(AP *ap, IPJ *in, IPJ *out, int16_t value, int32_t nx, int32_t ny, double x0, double y0, double dx, double dy,
         int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX, double *DY, int32_t flags);
  // The same on the process application object.
  RECTPJ(IPJ *in, IPJ *out, int16_t value, int32_t nx, int32_t ny, double x0, double y0, double dx, double dy,
         int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX, double *DY, int32_t flags);
  ~RECTPJ() override;

  void Destroy() override;
  int16_t sSampleLine(int32_t row, double *X, double *Y) override;
  void SampleColors(const uint32_t *colours, int32_t n, const double *X, const double *Y, uint32_t *out) override;
  void SampleColors(const uint32_t *colours, int32_t n, const double *X, const double *Y, uint32_t *out) const override;

  int16_t status() const { return status_; }
  // The control grid: steps in output cells and control columns and rows.
  int32_t stepX() const { return stepX_; }
  int32_t stepY() const { return stepY_; }
  int32_t controlColumns() const { return cx_; }
  int32_t controlRows() const { return cy_; }
  // Number of points converted from the output into the input system.
  int64_t convertedPoints() const { return int64_t{cx_} * cy_; }

 private:
  // The construction both constructors share, after the arguments are
  // stored; status_ stays 1 when it fails.
  void Build(IPJ *in, IPJ *out, int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX, double *DY);
  int16_t sCompute();
  // Frees a pool block and clears its pointer.
  template <class T>
  void Release(T *&block);
  // A pool block of count elements of size bytes; null when the size does
  // not fit the pool's 32-bit sizes or the pool cannot supply it.
  void *Alloc(int64_t count, int64_t size, int32_t line);

  int16_t status_ = 0;
  PJ *pj_ = nullptr;  // output system to input system, owned
  int16_t flip_ = 0;
  [[maybe_unused]] int16_t value_ = 0;  // kept as given; no computation reads it
  int32_t flags_ = 0;
  int32_t maxStep_ = 10, divisor_ = 32;
  // Input raster: first cell centre, cell sizes, columns and rows.
  double x0_, y0_, dx_, dy_;
  int32_t nx_, ny_;
  // Output grid.
  double X0_ = 0.0, Y0_ = 0.0, DX_ = 0.0, DY_ = 0.0;
  int32_t NX_ = 0, NY_ = 0;
  // One control row, interpolated between two control rows (cx_ * stepX_
  // doubles each).
  double *rowX_ = nullptr, *rowY_ = nullptr;
  // Control points in the input system, cx_ * cy_, row by row.
  double *gridX_ = nullptr, *gridY_ = nullptr;
  // Per control row: its longitudes were shifted by 360 to run on.
  int16_t *changed_ = nullptr;
  int32_t stepX_ = 1, stepY_ = 1, cx_ = 0, cy_ = 0;
  uint8_t classId_[16];
};
