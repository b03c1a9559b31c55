// The projected image's per-type resampling: the edge cases of both
// families for every element type, the rounding and dummy rules, the 4 x 4
// kernel's weights and its reproduction of quadratic fields; and, on random
// grids with dummies and random positions, both families against an
// independent model (resample_model.py: scipy.ndimage.map_coordinates for
// the bilinear value, a numpy tensor product for the 4 x 4 kernel).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../pg/pg_fixture.h"
#include "gs/gs_convert.h"
#include "gs/gs_types.h"
#include "pjimg/pjimg_compute.h"

namespace {

// Stands for the dummy throughout these tests. Put writes the pager type's own dummy for it, and
// Run returns it wherever an output element is that type's dummy, whatever the element type.
constexpr double D = GS_R8DM;

// Fixture that builds projected images over PagerTest pagers, fills them with values converted to
// the element type, and runs a compute function on positions given in source cells.
class ResampleTest : public PagerTest {
protected:
  // Only the source fields are set, with rotation 0; the rest stay zero from the
  // value-initialisation. Run relies on node (row, column) lying at x0 + column dx, y0 + row dy.
  PJIMG Image(PG *pager, double dx, double dy, double x0, double y0, int16_t render = 0) {
    PJIMG pj{};
    pj.sourcePager = pager;
    pj.sourceColumns = pager->columns;
    pj.sourceRows = pager->rows;
    pj.sourceGeometry = {dx, dy, x0, y0, 0.0};
    pj.renderFlag = render;
    pj.tag = kTag_PJIMG;
    return pj;
  }
  // Writes v, converted to the pager's type (or its dummy for D).
  void Put(PG *pager, int32_t row, int32_t column, double v) {
    // Eight bytes hold the widest element types, double and the 64-bit integers.
    unsigned char bytes[8];
    if (v == D)
      Dummy_GS(bytes, pager->elementType);
    else
      ConvertValue(v, pager->elementType, bytes);
    // An ASSERT in a void helper ends only Put, so a failed write shows as a failure while the
    // test goes on.
    ASSERT_EQ(PutE_PG(pager, row, column, bytes), 0);
  }
  // Plain C++ casts with no range check, so callers keep v within the type's range. The default
  // branch writes an unsigned 64-bit value; kUXLong_GS, which has no case of its own, lands there.
  static void ConvertValue(double v, GS_TYPE type, void *out) {
    switch (type) {
      case kChar_GS: *static_cast<int8_t *>(out) = static_cast<int8_t>(v); break;
      case kUShort_GS: *static_cast<uint16_t *>(out) = static_cast<uint16_t>(v); break;
      case kShort_GS: *static_cast<int16_t *>(out) = static_cast<int16_t>(v); break;
      case kLong_GS: *static_cast<int32_t *>(out) = static_cast<int32_t>(v); break;
      case kFloat_GS: *static_cast<float *>(out) = static_cast<float>(v); break;
      case kDouble_GS: *static_cast<double *>(out) = v; break;
      case kUChar_GS: *static_cast<uint8_t *>(out) = static_cast<uint8_t>(v); break;
      case kULong_GS: *static_cast<uint32_t *>(out) = static_cast<uint32_t>(v); break;
      case kXLong_GS: *static_cast<int64_t *>(out) = static_cast<int64_t>(v); break;
      default: *static_cast<uint64_t *>(out) = static_cast<uint64_t>(v); break;
    }
  }
  // Runs a family over positions given in source cells (u, v); D stays D.
  // Outputs as doubles (D for the type's dummy); status in *status.
  std::vector<double> Run(PJIMG *pj, int32_t method, const std::vector<std::pair<double, double>> &uv,
                          int16_t *status = nullptr) {
    // Converts cell positions to map coordinates. With x0 = 100 and dx = 2, u = 1.5 gives x = 103.
    // A D coordinate is passed on unchanged so the compute function sees a dummy input.
    std::vector<double> x, y;
    for (auto [u, v] : uv) {
      x.push_back(u == D ? D : pj->sourceGeometry.x0 + u * pj->sourceGeometry.dx);
      y.push_back(v == D ? D : pj->sourceGeometry.y0 + v * pj->sourceGeometry.dy);
    }
    const GS_TYPE type = pj->sourcePager->elementType;
    const int32_t size = lElementSize_GS(type);
    std::vector<unsigned char> out(uv.size() * size + 1, 0xA5);
    // pComputeFunc_PJIMG picks the function for the family (0 bilinear, 1 the 4 x 4 kernel) and
    // the element type. It then converts all positions in one call.
    const int16_t s = pComputeFunc_PJIMG(method, type)(pj, x.data(), y.data(), out.data(),
                                                       static_cast<int32_t>(uv.size()), 0, 0);
    if (status) *status = s;
    EXPECT_EQ(out.back(), 0xA5) << "written past the run";
    std::vector<double> values;
    for (size_t i = 0; i < uv.size(); ++i) {
      const unsigned char *p = out.data() + i * size;
      // Decodes each element back to double so that every type can be compared with the same
      // expected numbers.
      values.push_back(sCheckDummy_GS(p, type) ? D : dConvert_GS(p, type));
    }
    return values;
  }
  // A computed value as the type stores it (truncated toward zero,
  // rounded to float, or unchanged).
  static double Stored(double v, GS_TYPE type) {
    if (type == kDouble_GS) return v;
    if (type == kFloat_GS) return static_cast<float>(v);
    return std::trunc(v);
  }
};

// ---------------------------------------------------------------- edges

TEST_F(ResampleTest, PositionsAtAndBeyondTheEdgesForEveryType) {
  // Grid 5 x 4, node (r, c) = 10 r + c + 1; cells 2 wide and 3 high.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Expected values follow from the node values 10 r + c + 1. At (3.5, 1) the nodes (1, 3) = 14
  // and (1, 4) = 15 give 14.5. At (1, 2.5) the nodes (2, 1) = 22 and (3, 1) = 32 give 27. At the
  // centre of the first cell the four corners 1, 2, 11 and 12 average to 6.5. The last column and
  // row (u = 4, v = 3) already count as outside.
  struct Case {
    const char *name;
    double u, v, expected;
  } cases[] = {
      {"X dummy", D, 1.0, D},
      {"Y dummy", 1.0, D, D},
      {"first column and row: the node", 0.0, 0.0, 1.0},
      {"u = nx - 1: the dummy", 4.0, 1.0, D},
      {"v = ny - 1: the dummy", 1.0, 3.0, D},
      {"u = nx - 1.5: between the last two columns", 3.5, 1.0, 14.5},
      {"v = ny - 1.5", 1.0, 2.5, 27.0},
      {"u just below 0", -1e-9, 1.0, D},
      {"v just below 0", 1.0, -1e-9, D},
      {"fx = 0.25, fy = 0", 1.25, 2.0, 22.25},
      {"centre of the first cell", 0.5, 0.5, 6.5},
      {"NaN", nan, 1.0, D},
      {"huge", 1e300, 1.0, D},
      {"huge negative", 1.0, -1e300, D},
  };
  // Type codes 0 to 9 cover every element type. Pager takes rows before columns, so this is 4 rows
  // of 5 columns.
  for (GS_TYPE type = 0; type <= 9; ++type) {
    PG *pager = Pager(1, 4, 5, type);
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 5; ++c) Put(pager, r, c, 10.0 * r + c + 1);
    PJIMG pj = Image(pager, 2.0, 3.0, 100.0, 50.0);
    std::vector<std::pair<double, double>> uv;
    for (const Case &k : cases) uv.push_back({k.u, k.v});
    // Both families must give the same values here. Each position is either outside or too near an
    // edge for a full 4 x 4 neighbourhood, and a bilinear field is reproduced by both anyway.
    for (int32_t method : {0, 1}) {
      const std::vector<double> out = Run(&pj, method, uv);
      for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(out[i], cases[i].expected == D ? D : Stored(cases[i].expected, type))
            << "type " << type << " method " << method << ": " << cases[i].name;
    }
    Destr_PG(pager);
  }
}

// The value at v = 0 is z00 + fx (z10 - z00). For Short, -3 + 0.5 · 1 = -2.5 stores as -2. For
// ULong, 10 + 0.5 · (-5) = 7.5 stores as 7.
TEST_F(ResampleTest, RoundingAndTheDummyOfEachType) {
  // Corners z00, z10 (z01 = z00, z11 = z10) at fx, fy = 0.
  struct Case {
    const char *name;
    GS_TYPE type;
    double z00, z10, fx, expected;
  } cases[] = {
      {"Short -2.5 truncates toward zero", kShort_GS, -3, -2, 0.5, -2},
      {"Char -127 would be the dummy: one unit inward", kChar_GS, -128, -126, 0.5, -126},
      {"ULong 7.5 gives 7", kULong_GS, 10, 5, 0.5, 7},
      {"Long at the dummy steps inward", kLong_GS, -2147483648.0, -2147483646.0, 0.5, -2147483646},
      {"UShort 65533.5 gives 65533", kUShort_GS, 65534, 65533, 0.5, 65533},
      {"XLong near the dummy never wraps", kXLong_GS, -9223372036854774784.0, -9223372036854774784.0, 0.5,
       -9223372036854774784.0},
      {"UXLong near the top never wraps", kUXLong_GS, 18446744073709549568.0, 18446744073709549568.0, 0.3,
       18446744073709549568.0},
      {"Float rounds to the nearest float", kFloat_GS, 1.0, 2.0, 1.0 / 3.0, static_cast<float>(1.0 + 1.0 / 3.0)},
      {"Float at the dummy steps to the next float", kFloat_GS, -2.0e32f, 0.0, 0.5, std::nextafter(GS_R4DM, 0.0f)},
      {"Double at the dummy steps to the next double", kDouble_GS, -2.0e32, 0.0, 0.5, std::nextafter(GS_R8DM, 0.0)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PG *pager = Pager(1, 2, 2, k.type);
    // Column 0 holds z00 and column 1 holds z10 in both rows, so the row fraction cannot change
    // the result.
    Put(pager, 0, 0, k.z00);
    Put(pager, 1, 0, k.z00);
    Put(pager, 0, 1, k.z10);
    Put(pager, 1, 1, k.z10);
    PJIMG pj = Image(pager, 1.0, 1.0, 0.0, 0.0);
    // With unit cells at origin 0, the position (fx, 0) is u = fx, v = 0 directly.
    EXPECT_EQ(Run(&pj, 0, {{k.fx, 0.0}})[0], k.expected);
    Destr_PG(pager);
  }
}

// Row 0 holds 1 and 2 and row 1 holds 3 and the dummy. Within 0.00005 of a valid node the result
// is that node's value even though the cell has a missing corner. Any other point in the cell, and
// any point near the missing node, gives D.
TEST_F(ResampleTest, DummyCornersRenderImagesAndTheNearCornerRule) {
  for (GS_TYPE type = 0; type <= 9; ++type) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    // 2 x 2 with z11 missing: z00 = 1, z10 = 2, z01 = 3.
    PG *pager = Pager(1, 2, 2, type);
    Put(pager, 0, 0, 1);
    Put(pager, 0, 1, 2);
    Put(pager, 1, 0, 3);
    Put(pager, 1, 1, D);
    PJIMG pj = Image(pager, 1.0, 1.0, 0.0, 0.0);
    for (int32_t method : {0, 1}) {
      const std::vector<double> out =
          Run(&pj, method, {{0.00005, 0.99995}, {0.5, 0.99995}, {0.00005, 0.00005}, {0.99995, 0.00005},
                            {0.99995, 0.99995}, {0.5, 0.5}});
      EXPECT_EQ(out, (std::vector<double>{3, D, 1, 2, D, D})) << "method " << method;
    }
    // Render image: the nearest node, copied even when it is the dummy.
    pj.renderFlag = 1;
    for (int32_t method : {0, 1}) {
      const std::vector<double> out =
          Run(&pj, method, {{0.5, 0.4999}, {0.4999, 0.5}, {0.5, 0.5}, {0.4999, 0.4999}});
      EXPECT_EQ(out, (std::vector<double>{2, 3, D, 1})) << "method " << method;
    }
    Destr_PG(pager);
  }
}

// ---------------------------------------------------------------- 4 x 4 kernel

TEST_F(ResampleTest, TheQuinticKernelsWeightsAtOneHalf) {
  // A field that is 1 in one column and 0 elsewhere gives that column's
  // weight (the row weights at fy = 0 sum to 1 within 1e-9).
  const double expected[4] = {-0.0625, 0.5625, 0.5625, -0.0625};
  // At u = 2.5 the neighbourhood is columns 1 to 4, so setting column 1 + k to 1 isolates weight
  // k. The four expected weights sum to exactly 1.
  for (int k = 0; k < 4; ++k) {
    PG *pager = Pager(1, 6, 6, kDouble_GS);
    for (int32_t r = 0; r < 6; ++r)
      for (int32_t c = 0; c < 6; ++c) Put(pager, r, c, c == 1 + k ? 1.0 : 0.0);
    PJIMG pj = Image(pager, 1.0, 1.0, 0.0, 0.0);
    EXPECT_NEAR(Run(&pj, 1, {{2.5, 2.0}})[0], expected[k], 1e-9) << k;
    Destr_PG(pager);
  }
}

// Position (2, 2) is a node, yet a constant 100 comes back just below 100 within 1e-6. Integer
// truncation therefore stores 99, while float rounding restores 100.
TEST_F(ResampleTest, AConstantFieldComesBackJustLowAndIntegerTypesStore99) {
  for (GS_TYPE type = 0; type <= 9; ++type) {
    PG *pager = Pager(1, 6, 6, type);
    for (int32_t r = 0; r < 6; ++r)
      for (int32_t c = 0; c < 6; ++c) Put(pager, r, c, 100.0);
    PJIMG pj = Image(pager, 1.0, 1.0, 0.0, 0.0);
    const double v = Run(&pj, 1, {{2.0, 2.0}})[0];
    if (type == kDouble_GS) {
      EXPECT_LT(v, 100.0);
      EXPECT_NEAR(v, 100.0, 1e-6);
    } else if (type == kFloat_GS) {
      EXPECT_FLOAT_EQ(v, 100.0f);
    } else {
      EXPECT_EQ(v, 99.0) << type;
    }
    Destr_PG(pager);
  }
}

TEST_F(ResampleTest, TheQuinticKernelFallsBackToBilinearAtEdgesAndDummies) {
  // A curved field: the 4 x 4 value differs from the bilinear one inside.
  PG *pager = Pager(1, 7, 7, kDouble_GS);
  for (int32_t r = 0; r < 7; ++r)
    for (int32_t c = 0; c < 7; ++c) Put(pager, r, c, 0.3 * c * c * c + r * r);
  PJIMG pj = Image(pager, 1.0, 1.0, 0.0, 0.0);
  const std::vector<std::pair<double, double>> edges = {{0.4, 2.3}, {2.3, 0.4}, {5.4, 2.3}, {2.3, 5.4}};
  EXPECT_EQ(Run(&pj, 1, edges), Run(&pj, 0, edges));
  EXPECT_NE(Run(&pj, 1, {{2.4, 2.3}}), Run(&pj, 0, {{2.4, 2.3}}));
  // An outer node missing: the bilinear value of the inner four.
  Put(pager, 1, 4, D);
  EXPECT_EQ(Run(&pj, 1, {{2.4, 2.3}}), Run(&pj, 0, {{2.4, 2.3}}));
  Destr_PG(pager);
}

TEST_F(ResampleTest, BothKernelsReproduceTheirPolynomials) {
  // Bilinear fields for the bilinear family, bi-quadratic ones for the 4 x 4
  // kernel, exactly up to the rounding of its constants; random
  // coefficients, a grid shifted by fractions of a cell, random positions.
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> coefficient(-3.0, 3.0), unit(0.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    double a[6];
    for (double &x : a) x = coefficient(random);
    const double x0 = 1000.0 + unit(random), y0 = -500.0 + unit(random), dx = 0.5 + unit(random),
                 dy = 0.5 + unit(random);
    auto quadratic = [&](double x, double y) {
      return a[0] + a[1] * x + a[2] * y + a[3] * x * x + a[4] * x * y + a[5] * y * y;
    };
    auto bilinear = [&](double x, double y) { return a[0] + a[1] * x + a[2] * y + a[4] * x * y; };
    PG *pq = Pager(1, 12, 14, kDouble_GS), *pl = Pager(1, 12, 14, kDouble_GS);
    for (int32_t r = 0; r < 12; ++r)
      for (int32_t c = 0; c < 14; ++c) {
        Put(pq, r, c, quadratic(x0 + c * dx - 1000.0, y0 + r * dy + 500.0));
        Put(pl, r, c, bilinear(x0 + c * dx - 1000.0, y0 + r * dy + 500.0));
      }
    PJIMG jq = Image(pq, dx, dy, x0, y0), jl = Image(pl, dx, dy, x0, y0);
    std::vector<std::pair<double, double>> uv;
    // u in [1, 11) and v in [1, 9) keep the whole 4 x 4 neighbourhood inside the 14 columns and 12
    // rows, so the kernel never falls back.
    for (int i = 0; i < 50; ++i) uv.push_back({1.0 + 10.0 * unit(random), 1.0 + 8.0 * unit(random)});
    const std::vector<double> q = Run(&jq, 1, uv), l = Run(&jl, 0, uv);
    for (size_t i = 0; i < uv.size(); ++i) {
      const double x = x0 + uv[i].first * dx - 1000.0, y = y0 + uv[i].second * dy + 500.0;
      const double scale = 1.0 + std::fabs(quadratic(x, y));
      EXPECT_NEAR(q[i], quadratic(x, y), 1e-8 * scale) << trial << " " << i;
      EXPECT_NEAR(l[i], bilinear(x, y), 1e-12 * (1.0 + std::fabs(bilinear(x, y)))) << trial << " " << i;
    }
    Destr_PG(pq);
    Destr_PG(pl);
  }
}

TEST_F(ResampleTest, TheQuinticKernelAgreesWithGdalwarpCubicOnQuadraticFields) {
  // A bi-quadratic field on a north-up grid, warped by GDAL (cubic, exact
  // transformer) onto a grid of smaller cells shifted by fractions of a
  // cell, in the same coordinate system; interior cells must agree.
  std::mt19937 random(977);
  std::uniform_real_distribution<double> coefficient(-2.0, 2.0), unit(0.0, 1.0);
  const int32_t nx = 40, ny = 30;
  // dy is negative, so rows run downward as in a north-up raster.
  const double dx = 10.0 + unit(random), dy = -(10.0 + unit(random));
  const double x0 = 500000.0 + unit(random) * 100.0, y0 = 4000000.0 + unit(random) * 100.0;
  double a[6];
  for (double &c : a) c = coefficient(random);
  auto field = [&](double x, double y) {
    const double u = (x - 500000.0) / 100.0, v = (y - 4000000.0) / 100.0;
    return a[0] + a[1] * u + a[2] * v + a[3] * u * u + a[4] * u * v + a[5] * v * v;
  };
  PG *pager = Pager(1, ny, nx, kDouble_GS);
  std::string grid;
  for (int32_t r = 0; r < ny; ++r)
    for (int32_t c = 0; c < nx; ++c) {
      const double z = field(x0 + c * dx, y0 + r * dy);
      Put(pager, r, c, z);
      grid.append(reinterpret_cast<const char *>(&z), sizeof z);
    }
  WriteFile(Path("grid.bin"), grid);
  // The target: cells 0.7 and 0.8 of the source's, its first node a
  // fraction of a cell inside the source's interior.
  const double tdx = 0.7 * dx, tdy = 0.8 * dy;
  // The target's first node lies 2 to 3 source cells inside the source on each axis.
  const double tx0 = x0 + (2.0 + unit(random)) * dx, ty0 = y0 + (2.0 + unit(random)) * dy;
  const int32_t tnx = 40, tny = 25;
  std::ostringstream args;
  args.precision(17);
  args << "'" << Path("grid.bin") << "' '" << Path("warped.bin") << "' " << nx << " " << ny << " " << x0 << " " << y0
       << " " << dx << " " << dy << " " << tnx << " " << tny << " " << tx0 << " " << ty0 << " " << tdx << " " << tdy;
  // GDAL's geotransform starts at a cell corner while the image's x0, y0 is a node. Both
  // geotransforms therefore step back half a cell. Source and target share one projected system,
  // so the warp is a resampling only.
  Python(
      "import sys\n"
      "import numpy as np\n"
      "from osgeo import gdal, osr\n"
      "src, out = sys.argv[1], sys.argv[2]\n"
      "nx, ny, x0, y0, dx, dy, tnx, tny, tx0, ty0, tdx, tdy = (float(v) for v in sys.argv[3:15])\n"
      "srs = osr.SpatialReference()\n"
      "srs.ImportFromEPSG(32633)\n"
      "mem = gdal.GetDriverByName('MEM')\n"
      "s = mem.Create('', int(nx), int(ny), 1, gdal.GDT_Float64)\n"
      "s.SetGeoTransform([x0 - dx / 2, dx, 0, y0 - dy / 2, 0, dy])\n"
      "s.SetProjection(srs.ExportToWkt())\n"
      "s.GetRasterBand(1).WriteArray(np.fromfile(src, dtype=np.float64).reshape(int(ny), int(nx)))\n"
      "t = mem.Create('', int(tnx), int(tny), 1, gdal.GDT_Float64)\n"
      "t.SetGeoTransform([tx0 - tdx / 2, tdx, 0, ty0 - tdy / 2, 0, tdy])\n"
      "t.SetProjection(srs.ExportToWkt())\n"
      "gdal.Warp(t, s, resampleAlg='cubic', errorThreshold=0)\n"
      "t.GetRasterBand(1).ReadAsArray().astype(np.float64).tofile(out)\n",
      args.str());
  const std::string warped = ReadFile(Path("warped.bin"));
  ASSERT_EQ(warped.size(), static_cast<size_t>(tnx) * tny * sizeof(double));
  PJIMG pj = Image(pager, dx, dy, x0, y0);
  std::vector<std::pair<double, double>> uv;
  for (int32_t j = 0; j < tny; ++j)
    for (int32_t i = 0; i < tnx; ++i) uv.push_back({(tx0 + i * tdx - x0) / dx, (ty0 + j * tdy - y0) / dy});
  const std::vector<double> ours = Run(&pj, 1, uv);
  int32_t compared = 0;
  for (size_t k = 0; k < uv.size(); ++k) {
    // Interior: the whole 4 x 4 neighbourhood inside the source.
    if (uv[k].first < 1.0 || uv[k].first >= nx - 3.0 || uv[k].second < 1.0 || uv[k].second >= ny - 3.0) continue;
    double theirs;
    std::memcpy(&theirs, warped.data() + k * sizeof(double), sizeof theirs);
    EXPECT_NEAR(ours[k], theirs, 1e-8 * (1.0 + std::fabs(theirs))) << k;
    ++compared;
  }
  // Of the 1000 target nodes, more than 500 must have been compared so the check cannot pass
  // vacuously.
  EXPECT_GT(compared, 500);
  Destr_PG(pager);
}

// ---------------------------------------------------------------- against the model

class ResampleModelTest : public ResampleTest {
protected:
  // Random grid values of the type: about 5 % dummies, the rest spread
  // over the type's range (64-bit types within 2^40, so that their doubles
  // are exact).
  static void RandomValue(std::mt19937_64 &random, GS_TYPE type, unsigned char *out) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Dummies are written directly with Dummy_GS, so the grid holds the type's exact dummy bit
    // pattern.
    if (unit(random) < 0.05) {
      Dummy_GS(out, type);
      return;
    }
    const double w = unit(random);
    switch (type) {
      // Char values run from -126 to 127; w < 1 keeps the floor at most 127.
      case kChar_GS: ConvertValue(std::floor(-126 + w * 254), type, out); break;
      case kUShort_GS: ConvertValue(std::floor(w * 65535), type, out); break;
      case kShort_GS: ConvertValue(std::floor(-32766 + w * 65534), type, out); break;
      case kLong_GS: ConvertValue(std::floor(-2147483646.0 + w * 4294967294.0), type, out); break;
      case kFloat_GS: ConvertValue(-1e6 + w * 2e6, type, out); break;
      case kDouble_GS: ConvertValue(-1e6 + w * 2e6, type, out); break;
      case kUChar_GS: ConvertValue(std::floor(w * 255), type, out); break;
      case kULong_GS: ConvertValue(std::floor(w * 4294967295.0), type, out); break;
      case kXLong_GS: ConvertValue(std::floor((w - 0.5) * 2199023255552.0), type, out); break;
      default: ConvertValue(std::floor(w * 1099511627776.0), type, out); break;
    }
  }

  // One element type, family and render flag. The folder holds grid.bin and xy.bin from MakeJob,
  // and expected.bin and value.bin from the model script.
  struct Job {
    std::string folder;
    GS_TYPE type;
    int32_t method;
    int16_t render;
    PG *pager;
    PJIMG pj;
    std::vector<double> xy;
  };

  // The script runs once for all jobs. Each jobs.txt line gives folder, type, method, columns,
  // rows, then dx, dy, x0, y0 and the render flag at 17 digits so the doubles read back exactly.
  void Compare(std::vector<Job> &jobs) {
    std::ostringstream list;
    for (Job &job : jobs) {
      list << job.folder << " " << job.type << " " << job.method << " " << job.pager->columns << " "
           << job.pager->rows;
      list.precision(17);
      const PJIMG_GEOMETRY &g = job.pj.sourceGeometry;
      list << " " << g.dx << " " << g.dy << " " << g.x0 << " " << g.y0 << " " << job.render << "\n";
    }
    WriteFile(Path("jobs.txt"), list.str());
    Python(ReadFile(std::string(ZOV_FIXTURE_DIR) + "/../class/pjimg/resample_model.py"), "'" + Path("jobs.txt") + "'");
    for (Job &job : jobs) {
      SCOPED_TRACE(testing::Message() << "type " << job.type << " method " << job.method << " render " << job.render);
      const int32_t size = lElementSize_GS(job.type);
      const size_t n = job.xy.size() / 2;
      const std::string expected = ReadFile(job.folder + "/expected.bin");
      const std::string valueBytes = ReadFile(job.folder + "/value.bin");
      ASSERT_EQ(expected.size(), n * size);
      ASSERT_EQ(valueBytes.size(), n * sizeof(double));
      std::vector<double> x(n), y(n);
      for (size_t i = 0; i < n; ++i) {
        x[i] = job.xy[2 * i];
        y[i] = job.xy[2 * i + 1];
      }
      std::vector<unsigned char> out(n * size);
      const int16_t status = pComputeFunc_PJIMG(job.method, job.type)(&job.pj, x.data(), y.data(), out.data(),
                                                                       static_cast<int32_t>(n), 0, 0);
      EXPECT_EQ(status, 0);
      int32_t sampled = 0, mismatches = 0;
      // Checking a job stops after 10 mismatches to keep failure output short.
      for (size_t i = 0; i < n && mismatches < 10; ++i) {
        double v;
        std::memcpy(&v, valueBytes.data() + i * sizeof(double), sizeof v);
        const unsigned char *ours = out.data() + i * size;
        const unsigned char *theirs = reinterpret_cast<const unsigned char *>(expected.data()) + i * size;
        sampled += !sCheckDummy_GS(theirs, job.type);
        // Identical bytes pass at once; otherwise a near match is accepted only between two
        // non-dummy values with a finite model value.
        if (std::memcmp(ours, theirs, size) == 0) continue;
        bool close = false;
        if (!std::isnan(v) && !sCheckDummy_GS(ours, job.type) && !sCheckDummy_GS(theirs, job.type)) {
          const double a = dConvert_GS(ours, job.type), b = dConvert_GS(theirs, job.type);
          if (job.type == kDouble_GS)
            close = std::fabs(a - b) <= 1e-12 * (1.0 + std::fabs(b));
          else if (job.type == kFloat_GS)
            close = std::fabs(a - b) <= 1e-6 * (1.0 + std::fabs(b));
          else  // truncation may go either way where the value is an integer up to rounding
            close = std::fabs(a - b) <= 1.0 && std::fabs(v - std::round(v)) <= 1e-12 * std::fabs(v) + 1e-9;
        }
        if (!close) {
          ++mismatches;
          ADD_FAILURE() << "position " << i << " (" << x[i] << ", " << y[i] << "): ours "
                        << oracle_hex(ours, size) << " model " << oracle_hex(theirs, size) << " value " << v;
        }
      }
      // Enough positions were sampled for the comparison to mean something.
      EXPECT_GT(sampled, static_cast<int32_t>(n / 2));
    }
  }
  // Prints bytes from the last to the first, so on a little-endian host the most significant digit
  // comes first.
  static std::string oracle_hex(const unsigned char *p, int32_t size) {
    std::ostringstream s;
    for (int32_t i = size - 1; i >= 0; --i) s << std::hex << (p[i] >> 4) << (p[i] & 15);
    return s.str();
  }

  // The grid bytes that go into the pager are also written to grid.bin, so our code and the model
  // read the same values.
  Job MakeJob(GS_TYPE type, int32_t method, int16_t render, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Job job;
    job.folder = Path("job_" + std::to_string(type) + "_" + std::to_string(method) + "_" + std::to_string(render));
    std::filesystem::create_directories(job.folder);
    job.type = type;
    job.method = method;
    job.render = render;
    // 23 to 82 columns and 17 to 76 rows.
    const int32_t columns = 23 + static_cast<int32_t>(unit(random) * 60);
    const int32_t rows = 17 + static_cast<int32_t>(unit(random) * 60);
    job.pager = Pager(1, rows, columns, type);
    const int32_t size = lElementSize_GS(type);
    std::string grid(static_cast<size_t>(rows) * columns * size, '\0');
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        unsigned char *p = reinterpret_cast<unsigned char *>(grid.data()) + (static_cast<size_t>(r) * columns + c) * size;
        RandomValue(random, type, p);
        EXPECT_EQ(PutE_PG(job.pager, r, c, p), 0);
      }
    WriteFile(job.folder + "/grid.bin", grid);
    // Either sign and a magnitude from 0.1 to 30.1 on each axis, with the origin within ±5e5.
    const double dx = (unit(random) < 0.5 ? -1 : 1) * (0.1 + unit(random) * 30.0);
    const double dy = (unit(random) < 0.5 ? -1 : 1) * (0.1 + unit(random) * 30.0);
    const double x0 = (unit(random) - 0.5) * 1e6, y0 = (unit(random) - 0.5) * 1e6;
    job.pj = Image(job.pager, dx, dy, x0, y0, render);
    for (int i = 0; i < 3000; ++i) {
      // u runs from -2 to columns + 1 and v from -2 to rows + 1, so positions fall beyond both
      // ends of each axis.
      double u = -2.0 + unit(random) * (columns + 3.0), v = -2.0 + unit(random) * (rows + 3.0);
      // Some positions on nodes and near them, where the corner rules act.
      const double kind = unit(random);
      // Ten percent of u land exactly on a node column, and 5 % within ±0.00015 of one.
      if (kind < 0.1) u = std::round(u);
      else if (kind < 0.15) u = std::round(u) + (unit(random) - 0.5) * 0.0003;
      if (unit(random) < 0.1) v = std::round(v);
      double x = x0 + u * dx, y = y0 + v * dy;
      // The conditional picks x or y as the target, so about 2 % of positions get one dummy
      // coordinate.
      if (unit(random) < 0.02) (unit(random) < 0.5 ? x : y) = D;
      job.xy.push_back(x);
      job.xy.push_back(y);
    }
    std::string xy(job.xy.size() * sizeof(double), '\0');
    std::memcpy(xy.data(), job.xy.data(), xy.size());
    WriteFile(job.folder + "/xy.bin", xy);
    return job;
  }

  void RunFamily(int32_t method, int16_t render) {
    std::vector<Job> jobs;
    for (GS_TYPE type = 0; type <= 9; ++type)
      jobs.push_back(MakeJob(type, method, render, 1000u * static_cast<uint64_t>(method) + 100u * render + type + 7u));
    Compare(jobs);
    for (Job &job : jobs) Destr_PG(job.pager);
  }
};

TEST_F(ResampleModelTest, TheBilinearFamilyMatchesMapCoordinates) { RunFamily(0, 0); }
TEST_F(ResampleModelTest, TheQuinticFamilyMatchesTheTensorProductModel) { RunFamily(1, 0); }
// Only the bilinear family is run with the render flag; the edge test shows both families give the
// nearest node there.
TEST_F(ResampleModelTest, RenderImagesTakeTheNearestNode) { RunFamily(0, 1); }

}  // namespace
