// Fixture of the interpolation and gap-filling tests: vectors from tables
// with D for the dummy, kernels run on cursors, results compared with
// dummies exact and values within a tolerance, and python3 with numpy and
// scipy as an independent oracle.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../vv_fixture.h"
#include "gs/gs.h"
#include "vv/vv.h"
#include "vv/vv_interp.h"
#include "vv/vv_kernel.h"
#include "vv/vvv.h"

constexpr double D = GS_R8DM;

using KernelFn = int16_t (*)(VVV *, VVV *, VVV *, int32_t, double, double, double, double);

class InterpTest : public VectorOpsTest {
public:
  // Runs a kernel on Double data and returns its n outputs.
  std::vector<double> RunKernel(KernelFn kernel, const std::vector<double> &xs, const std::vector<double> &ys,
                                int32_t n, double x0, double dx, double gap, double ext) {
    VV *x = From<double>(kDouble_GS, xs);
    VV *y = From<double>(kDouble_GS, ys);
    VV *out = Make(kDouble_GS, n);
    VVV *xc = hCreat_VVV(x, 0), *yc = hCreat_VVV(y, 0), *oc = hCreat_VVV(out, 1);
    EXPECT_EQ(kernel(xc, yc, oc, n, x0, dx, gap, ext), 0);
    Destr_VVV(oc);
    Destr_VVV(yc);
    Destr_VVV(xc);
    std::vector<double> values = Values<double>(out, kDouble_GS);
    for (VV *v : {x, y, out}) Destr_VV(v);
    return values;
  }

  // Dummies must match exactly, values within tolerance (relative above 1).
  static void ExpectValues(const std::vector<double> &got, const std::vector<double> &want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (want[i] == D || got[i] == D) {
        EXPECT_EQ(got[i], want[i]) << "at " << i;
      } else {
        double scale = std::fabs(want[i]) > 1 ? std::fabs(want[i]) : 1.0;
        EXPECT_NEAR(got[i], want[i], tolerance * scale) << "at " << i;
      }
    }
  }

  // Strictly increasing random abscissas with uneven spacing, and values.
  static void RandomData(std::mt19937 &random, int32_t m, std::vector<double> *xs, std::vector<double> *ys) {
    std::uniform_real_distribution<double> step(0.05, 2.0), value(-10.0, 10.0);
    xs->resize(m);
    ys->resize(m);
    double at = value(random);
    for (int32_t i = 0; i < m; ++i) {
      at += step(random);
      (*xs)[i] = at;
      (*ys)[i] = value(random);
    }
  }
};

namespace scipy_oracle {

// Packs int32 counts then arrays of doubles, the form the scripts unpack.
inline std::string Pack(const std::vector<int32_t> &counts, const std::vector<std::vector<double>> &arrays) {
  std::string out = numpy_oracle::Pack(counts);
  for (const auto &a : arrays) out += numpy_oracle::Pack(a);
  return out;
}

}  // namespace scipy_oracle
