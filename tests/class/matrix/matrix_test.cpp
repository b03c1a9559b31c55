// Matrices: setters, states, products, determinants and inverses against
// numpy, and the point transforms with their selector.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../gu/numeric_oracle.h"
#include "../hash/container_fixture.h"
#include "matrix/matrix.h"

namespace {

constexpr double kDummy = -1.0e32;
using MatrixTest = ContainerTest;

MATRIX Identity() {
  MATRIX m;
  SetEmpty_MATRIX(&m);
  return m;
}

// Row vector times matrix with the perspective division: the definition of
// what a matrix does to a point, written out independently of the forms.
std::array<double, 3> Apply(const MATRIX &m, double x, double y, double z) {
  double v[4] = {x, y, z, 1};
  double r[4] = {};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) r[c] += v[k] * m.m[k][c];
  return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
}

MATRIX Random(std::mt19937_64 &random, bool perspective) {
  std::uniform_real_distribution<double> unit(-2.0, 2.0);
  MATRIX m;
  for (auto &row : m.m)
    for (double &e : row) e = unit(random);
  if (!perspective) m.m[0][3] = m.m[1][3] = m.m[2][3] = 0, m.m[3][3] = 1;
  return m;
}

TEST_F(MatrixTest, SettersStartFromTheIdentity) {
  MATRIX m;
  SetScale_MATRIX(&m, 2, 3, 4);
  const MATRIX scale = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}};
  EXPECT_EQ(std::memcmp(&m, &scale, sizeof m), 0);
  SetTran_MATRIX(&m, 5, 6, 7);
  const MATRIX tran = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
  EXPECT_EQ(std::memcmp(&m, &tran, sizeof m), 0);
  EXPECT_TRUE(sIsNormal_MATRIX(&m));
  EXPECT_FALSE(sIsEmpty_MATRIX(&m));
  SetRotation_MATRIX(&m, 0, 0, 0);
  MATRIX identity = Identity();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], identity.m[r][c]) << r << c;
  EXPECT_TRUE(sIsEmpty_MATRIX(&m));
}

// The rotation equals Ry(ay) Rx(ax) Rz(az) built from the elementary turns.
TEST_F(MatrixTest, RotationIsTheProductOfTheAxisTurns) {
  auto turn = [](int axis, double degrees) {
    double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    MATRIX m = Identity();
    int i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2;
    m.m[i][i] = c, m.m[j][j] = c;
    // Rx and Rz: m[i][j] = -sin; Ry: m[0][2] = -sin, m[2][0] = sin.
    m.m[i][j] = -s, m.m[j][i] = s;
    return m;
  };
  const double angles[][3] = {{90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {30, -45, 60}, {-170, 12.5, 200}};
  for (const auto &a : angles) {
    SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
    MATRIX got, yx, yxz;
    SetRotation_MATRIX(&got, a[0], a[1], a[2]);
    MATRIX ry = turn(1, a[1]), rx = turn(0, a[0]), rz = turn(2, a[2]);
    Multiply_MATRIX(&ry, &rx, &yx);
    Multiply_MATRIX(&yx, &rz, &yxz);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], yxz.m[r][c], 1e-15) << r << c;
  }
  // A quarter turn about z leaves rounding noise on the diagonal: full.
  MATRIX z90;
  SetRotation_MATRIX(&z90, 0, 0, 90);
  EXPECT_NE(z90.m[0][0], 0.0);
  EXPECT_NEAR(z90.m[0][0], 0.0, 1e-16);
  EXPECT_FALSE(sIsNormal_MATRIX(&z90));
  EXPECT_FALSE(sIsEmpty_MATRIX(&z90));
  EXPECT_EQ(pGet_3D_3D_MATRIX(&z90), &_3D_3D_FULL_MATRIX);
}

TEST_F(MatrixTest, StatesAndTolerance) {
  struct Case {
    int r, c;
    double value;
    bool equal, normal;
  };
  const Case cases[] = {
      {0, 1, 1e-9, true, false},   {0, 1, 2e-9, false, false}, {3, 0, 1e-10, true, true},
      {3, 3, 2.0, false, true},    {2, 3, 1e-12, true, false}, {1, 1, 1 + 5e-10, true, true},
      {1, 1, 1 + 3e-9, false, true},
  };
  MATRIX identity = Identity();
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.r << k.c << " = " << k.value);
    MATRIX m = Identity();
    m.m[k.r][k.c] = k.value;
    EXPECT_EQ(sEqual_MATRIX(&m, &identity), k.equal ? 1 : 0);
    EXPECT_EQ(sIsEmpty_MATRIX(&m), k.equal ? 1 : 0);
    EXPECT_EQ(sIsNormal_MATRIX(&m), k.normal ? 1 : 0);
  }
  MATRIX m = Identity();
  ConstMul_MATRIX(&m, -2.5, &m);
  EXPECT_EQ(m.m[2][2], -2.5);
  EXPECT_EQ(m.m[3][3], -2.5);
  EXPECT_EQ(m.m[2][1], 0.0);
}

// A point through a and then b lands where a b takes it.
TEST_F(MatrixTest, ProductAppliesTheFirstFactorFirst) {
  std::mt19937_64 random(77);
  for (int round = 0; round < 20; ++round) {
    MATRIX a = Random(random, round % 2 == 1), b = Random(random, round % 3 == 1), ab;
    Multiply_MATRIX(&a, &b, &ab);
    std::array<double, 3> step = Apply(a, 0.5, -1.25, 2.0);
    std::array<double, 3> twice = Apply(b, step[0], step[1], step[2]);
    std::array<double, 3> once = Apply(ab, 0.5, -1.25, 2.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(once[i], twice[i], 1e-9 * std::max(1.0, std::fabs(twice[i])));
  }
}

// Determinants, adjugates and inverses of random matrices against numpy.
TEST_F(MatrixTest, DeterminantAndInverseAgreeWithNumpy) {
  std::mt19937_64 random(4242);
  std::vector<MATRIX> matrices;
  std::vector<double> input;
  for (int i = 0; i < 30; ++i) {
    matrices.push_back(Random(random, i % 2 == 0));
    const double *e = &matrices.back().m[0][0];
    input.insert(input.end(), e, e + 16);
  }
  std::vector<double> expected = numeric_oracle::Run(Path("."), R"(
for m in data.reshape(-1, 4, 4):
    d = np.linalg.det(m)
    inv = np.linalg.inv(m)
    out.write(np.array([d]).astype('<f8').tobytes())
    out.write((inv / inv[3, 3]).astype('<f8').tobytes())
)", input);
  ASSERT_EQ(expected.size(), matrices.size() * 17);
  for (size_t i = 0; i < matrices.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "matrix " << i);
    const MATRIX &m = matrices[i];
    double det = dDeterminant_MATRIX(&m);
    EXPECT_NEAR(det, expected[17 * i], 1e-12 * std::max(1.0, std::fabs(det)));
    MATRIX adj, product;
    Adjoint_MATRIX(&m, &adj);
    Multiply_MATRIX(&m, &adj, &product);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? det : 0.0, 1e-12) << r << c;
    if (std::fabs(det * det * det) < 1e-14) continue;
    MATRIX inv;
    ASSERT_EQ(sInvert_MATRIX(&m, &inv), 0);
    const double *want = &expected[17 * i + 1];
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR((&inv.m[0][0])[k], want[k], 1e-9 * std::max(1.0, std::fabs(want[k]))) << k;
  }
}

TEST_F(MatrixTest, InversionEdges) {
  // The normal path ignores m[3][3] and makes three divisions.
  MATRIX m, inv;
  SetScale_MATRIX(&m, 2, 4, 8);
  m.m[3][0] = 6, m.m[3][1] = 8, m.m[3][2] = -16, m.m[3][3] = 2;
  ASSERT_EQ(sInvert_MATRIX(&m, &inv), 0);
  const MATRIX want = {{{0.5, 0, 0, 0}, {0, 0.25, 0, 0}, {0, 0, 0.125, 0}, {-3, -2, 2, 1}}};
  EXPECT_EQ(std::memcmp(&inv, &want, sizeof inv), 0);
  // A zero on the diagonal of a normal matrix makes it singular, on each
  // axis: refused, rather than infinities answered as its inverse.
  for (int axis = 0; axis < 3; ++axis) {
    SetScale_MATRIX(&m, 2, 4, 8);
    m.m[3][0] = 6;
    m.m[axis][axis] = 0.0;
    EXPECT_EQ(sInvert_MATRIX(&m, &inv), 1) << axis;
  }
  // An all-zero row: singular, the adjugate left behind.
  SetRotation_MATRIX(&m, 10, 20, 30);
  m.m[1][0] = m.m[1][1] = m.m[1][2] = m.m[1][3] = 0;
  MATRIX adj;
  Adjoint_MATRIX(&m, &adj);
  EXPECT_EQ(sInvert_MATRIX(&m, &inv), 1);
  EXPECT_EQ(std::memcmp(&inv, &adj, sizeof inv), 0);
  // det(m) = 1e-5 is refused: its cube lies below 1e-14.
  SetRotation_MATRIX(&m, 0, 0, 30);
  ConstMul_MATRIX(&m, std::cbrt(1e-5), &m);
  m.m[3][3] = 1;
  ASSERT_NEAR(dDeterminant_MATRIX(&m), 1e-5, 1e-18);
  EXPECT_EQ(sInvert_MATRIX(&m, &inv), 1);
  // A perspective matrix: the inverse scaled to inv[3][3] = 1 undoes it.
  SetRotation_MATRIX(&m, 15, 25, 35);
  m.m[0][3] = 0.1, m.m[3][3] = 2, m.m[3][0] = 3;
  ASSERT_EQ(sInvert_MATRIX(&m, &inv), 0);
  EXPECT_DOUBLE_EQ(inv.m[3][3], 1.0);
  std::array<double, 3> there = Apply(m, 1, 2, 3);
  std::array<double, 3> back = Apply(inv, there[0], there[1], there[2]);
  EXPECT_NEAR(back[0], 1, 1e-12);
  EXPECT_NEAR(back[1], 2, 1e-12);
  EXPECT_NEAR(back[2], 3, 1e-12);
  // Standardising a matrix whose [3][3] is about zero leaves it.
  MATRIX flat = Identity();
  flat.m[3][3] = 1e-15;
  MATRIX kept = flat;
  Standardize_MATRIX(&flat, &flat);
  EXPECT_EQ(std::memcmp(&flat, &kept, sizeof flat), 0);
  EXPECT_EQ(dDeter3x3_MATRIX(1, 2, 3, 4, 5, 6, 7, 8, 10), -3.0);
}

TEST_F(MatrixTest, PointTransformsAndTheirSelector) {
  MATRIX m = Identity();
  m.m[3][0] = 1e-10;
  EXPECT_EQ(pGet_3D_3D_MATRIX(&m), &_3D_3D_DIRECT_MATRIX);
  SetScale_MATRIX(&m, 2, 3, 4);
  m.m[3][0] = 10, m.m[3][1] = 20, m.m[3][2] = 30;
  EXPECT_EQ(pGet_3D_3D_MATRIX(&m), &_3D_3D_NORM_MATRIX);
  const double in[3] = {1, -2, 0.5};
  double norm[3], full[3];
  _3D_3D_NORM_MATRIX(&m, in, norm);
  _3D_3D_FULL_MATRIX(&m, in, full);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(norm[i], full[i]);
  EXPECT_EQ(norm[0], 12.0);
  EXPECT_EQ(norm[1], 14.0);
  EXPECT_EQ(norm[2], 32.0);
  // With m[3][3] = 2 the normal form still does not divide; the full does.
  m.m[3][3] = 2;
  _3D_3D_NORM_MATRIX(&m, in, norm);
  _3D_3D_FULL_MATRIX(&m, in, full);
  EXPECT_EQ(norm[0], 12.0);
  EXPECT_EQ(full[0], 6.0);
  // The normal form may work in place.
  double p[3] = {1, -2, 0.5};
  _3D_3D_NORM_MATRIX(&m, p, p);
  EXPECT_EQ(p[2], 32.0);
  // A dummy coordinate gives three dummies, except through the direct form.
  const double holes[][3] = {{kDummy, 1, 2}, {1, kDummy, 2}, {1, 2, kDummy}};
  for (const auto &h : holes) {
    double out[3] = {};
    for (PFN_3D_3D_MATRIX form : {&_3D_3D_NORM_MATRIX, &_3D_3D_FULL_MATRIX}) {
      form(&m, h, out);
      EXPECT_EQ(out[0], kDummy);
      EXPECT_EQ(out[1], kDummy);
      EXPECT_EQ(out[2], kDummy);
    }
    _3D_3D_DIRECT_MATRIX(&m, h, out);
    EXPECT_EQ(std::memcmp(out, h, sizeof out), 0);
  }
  // The full form against the definition on a rotation.
  SetRotation_MATRIX(&m, 30, 40, 50);
  m.m[3][1] = 7;
  _3D_3D_FULL_MATRIX(&m, in, full);
  std::array<double, 3> want = Apply(m, in[0], in[1], in[2]);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(full[i], want[i], 1e-14);
}

// The 2-D families: selector, dummies, z of the array form, a zero or
// non-finite weight, and the direct form's plain copy.
TEST_F(MatrixTest, TwoDimensionalFormsAndTheirSelectors) {
  MATRIX m = Identity();
  m.m[3][0] = 1e-10;
  EXPECT_EQ(pGet_2D_2D_MATRIX(&m), &_2D_2D_DIRECT_MATRIX);
  EXPECT_EQ(pGet_2D_3D_N_MATRIX(&m), &_2D_3D_N_DIRECT_MATRIX);
  const double p2[2] = {1.5, -2.5};
  double o2[2];
  _2D_2D_DIRECT_MATRIX(&m, p2, o2);
  EXPECT_EQ(o2[0], 1.5);
  EXPECT_EQ(o2[1], -2.5);

  SetScale_MATRIX(&m, 2, 3, 4);
  m.m[3][0] = 10, m.m[3][1] = 20, m.m[3][2] = 30;
  m.m[3][3] = 2;  // still normal; the normal forms do not divide by it
  EXPECT_EQ(pGet_2D_2D_MATRIX(&m), &_2D_2D_NORM_MATRIX);
  EXPECT_EQ(pGet_2D_3D_N_MATRIX(&m), &_2D_3D_N_NORM_MATRIX);
  _2D_2D_NORM_MATRIX(&m, p2, o2);
  EXPECT_EQ(o2[0], 13.0);
  EXPECT_EQ(o2[1], 12.5);
  double in2[2] = {1.5, -2.5};
  _2D_2D_NORM_MATRIX(&m, in2, in2);  // in place
  EXPECT_EQ(in2[0], 13.0);

  // Arrays: the third point has a dummy y; the others go through.
  const double pts[] = {1, 2, 3, 4, 5, kDummy, 7, 8};
  double out[12];
  _2D_3D_N_DIRECT_MATRIX(&m, pts, out, 4);
  EXPECT_EQ(out[5], 0.0);
  EXPECT_EQ(out[7], kDummy) << "the direct form copies a dummy as it is";
  _2D_3D_N_NORM_MATRIX(&m, pts, out, 4);
  for (int i : {0, 1, 3}) EXPECT_EQ(out[3 * i + 2], 30.0) << "z is m[3][2]";
  EXPECT_EQ(out[0], 12.0);
  EXPECT_EQ(out[1], 26.0);
  for (int k = 6; k < 9; ++k) EXPECT_EQ(out[k], kDummy);

  SetRotation_MATRIX(&m, 10, 20, 30);
  m.m[0][3] = 0.01, m.m[1][3] = -0.02, m.m[3][0] = 4;
  EXPECT_EQ(pGet_2D_2D_MATRIX(&m), &_2D_2D_FULL_MATRIX);
  EXPECT_EQ(pGet_2D_3D_N_MATRIX(&m), &_2D_3D_N_FULL_MATRIX);
  _2D_3D_N_FULL_MATRIX(&m, pts, out, 4);
  for (int i : {0, 1, 3}) {
    std::array<double, 3> want = Apply(m, pts[2 * i], pts[2 * i + 1], 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[3 * i + k], want[k], 1e-13) << i << k;
  }
  for (int k = 6; k < 9; ++k) EXPECT_EQ(out[k], kDummy);

  // (dummy, 5) and (5, dummy) give two dummies through the normal and full
  // forms, also in place.
  for (const auto &hole : {std::array<double, 2>{kDummy, 5}, std::array<double, 2>{5, kDummy}}) {
    for (PFN_2D_2D_MATRIX form : {&_2D_2D_NORM_MATRIX, &_2D_2D_FULL_MATRIX}) {
      form(&m, hole.data(), o2);
      EXPECT_EQ(o2[0], kDummy);
      EXPECT_EQ(o2[1], kDummy);
    }
    std::array<double, 2> in_place = hole;
    _2D_2D_NORM_MATRIX(&m, in_place.data(), in_place.data());
    EXPECT_EQ(in_place[0], kDummy);
    EXPECT_EQ(in_place[1], kDummy);
  }
  const double hole[2] = {kDummy, 5};
  _2D_2D_DIRECT_MATRIX(&m, hole, o2);
  EXPECT_EQ(o2[0], kDummy);
  EXPECT_EQ(o2[1], 5.0);

  // m[0][3] = 1, m[3][3] = 0: (2, 3) has w = 2.
  m = Identity();
  m.m[0][3] = 1, m.m[3][3] = 0, m.m[1][0] = 1;
  const double p23[2] = {2, 3};
  _2D_2D_FULL_MATRIX(&m, p23, o2);
  EXPECT_EQ(o2[0], 2.5);
  EXPECT_EQ(o2[1], 1.5);
  // A weight of zero, infinity or NaN gives dummies in every full form.
  const double p0[3] = {0, 3, 0};
  double o3[3];
  for (double poison : {0.0, HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(poison);
    m.m[3][3] = poison;
    _2D_2D_FULL_MATRIX(&m, p0, o2);
    EXPECT_EQ(o2[0], kDummy);
    EXPECT_EQ(o2[1], kDummy);
    _2D_3D_N_FULL_MATRIX(&m, p0, o3, 1);
    for (double v : o3) EXPECT_EQ(v, kDummy);
    _3D_3D_FULL_MATRIX(&m, p0, o3);
    for (double v : o3) EXPECT_EQ(v, kDummy);
  }
}

// The array forms work two points at a time; an array gives, bit for bit,
// what each of its points gives alone (the single-point path), whichever
// lane of a pair holds a dummy, a NaN or a point of zero or infinite weight,
// at even and odd lengths and at any 8-byte offset of the output.
TEST_F(MatrixTest, ArrayFormsMatchTheirPointsBitForBit) {
  std::mt19937_64 random(212);
  std::uniform_real_distribution<double> coord(-1e3, 1e3);
  std::uniform_int_distribution<int> pick(0, 19);
  constexpr int32_t kCount = 4001;
  std::vector<double> in(2 * size_t{kCount});
  for (double &v : in) {
    switch (pick(random)) {
      case 0: v = kDummy; break;
      case 1: v = std::nan(""); break;
      case 2: v = 0.0; break;  // x = 0 makes w = 0 in the matrix below
      case 3: v = HUGE_VAL; break;
      default: v = coord(random);
    }
  }
  MATRIX normal, full, zero_weight;
  SetScale_MATRIX(&normal, 2.5, -1.5, 7);
  normal.m[3][0] = 100, normal.m[3][1] = -200, normal.m[3][2] = -0.0;
  full = Random(random, true);
  zero_weight = Random(random, false);
  zero_weight.m[0][3] = 1, zero_weight.m[1][3] = 0, zero_weight.m[3][3] = 0;
  const struct {
    const char *name;
    PFN_2D_3D_N_MATRIX form;
    const MATRIX *m;
  } rows[] = {{"direct", &_2D_3D_N_DIRECT_MATRIX, &normal},
              {"normal", &_2D_3D_N_NORM_MATRIX, &normal},
              {"full", &_2D_3D_N_FULL_MATRIX, &full},
              {"full, w = x", &_2D_3D_N_FULL_MATRIX, &zero_weight}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<double> one(3 * size_t{kCount});
    for (int32_t i = 0; i < kCount; ++i) row.form(row.m, &in[2 * size_t(i)], &one[3 * size_t(i)], 1);
    for (int32_t n : {kCount, kCount - 1}) {
      for (size_t shift : {0, 1}) {
        std::vector<double> all(3 * size_t{kCount} + 1, 1.0);
        row.form(row.m, in.data(), all.data() + shift, n);
        EXPECT_EQ(std::memcmp(all.data() + shift, one.data(), 3 * sizeof(double) * n), 0) << n << " " << shift;
        EXPECT_EQ(all[shift == 0 ? 3 * size_t(n) : 0], 1.0) << "nothing written outside the points";
      }
    }
  }
}

// The full forms against numpy's homogeneous product over w, on random
// affine and perspective matrices and points.
TEST_F(MatrixTest, FullFormsAgreeWithNumpy) {
  std::mt19937_64 random(211);
  std::uniform_real_distribution<double> unit(-2.0, 2.0), small(-0.2, 0.2);
  constexpr int kCount = 10000;
  std::vector<MATRIX> matrices(kCount);
  std::vector<double> input;
  for (int i = 0; i < kCount; ++i) {
    MATRIX &m = matrices[i];
    m = Random(random, false);
    if (i % 2 == 1) {
      // Perspective terms that keep w between 1 and 3 over the points used.
      m.m[0][3] = small(random), m.m[1][3] = small(random), m.m[2][3] = small(random);
      m.m[3][3] = 2 + small(random);
    }
    const double *e = &m.m[0][0];
    input.insert(input.end(), e, e + 16);
    for (int k = 0; k < 3; ++k) input.push_back(unit(random));
  }
  std::vector<double> expected = numeric_oracle::Run(Path("."), R"(
rows = data.reshape(-1, 19)
m = rows[:, :16].reshape(-1, 4, 4)
p = rows[:, 16:19]
one = np.ones((len(p), 1))
zero = np.zeros((len(p), 1))
p2 = np.einsum('ni,nij->nj', np.hstack([p[:, :2], zero, one]), m)
p3 = np.einsum('ni,nij->nj', np.hstack([p, one]), m)
res = np.hstack([p2[:, :3] / p2[:, 3:], p3[:, :3] / p3[:, 3:]])
out.write(res.astype('<f8').tobytes())
)", input);
  ASSERT_EQ(expected.size(), size_t{kCount} * 6);
  int64_t bad = 0;
  for (int i = 0; i < kCount; ++i) {
    const double *pt = &input[size_t{19} * i + 16];
    const double *want = &expected[size_t{6} * i];
    double o2[2], o23[3], o3[3];
    _2D_2D_FULL_MATRIX(&matrices[i], pt, o2);
    _2D_3D_N_FULL_MATRIX(&matrices[i], pt, o23, 1);
    _3D_3D_FULL_MATRIX(&matrices[i], pt, o3);
    auto off = [](double got, double w) { return std::fabs(got - w) > 1e-12 * std::max(1.0, std::fabs(w)); };
    for (int k = 0; k < 3; ++k) {
      if (k < 2 && off(o2[k], want[k])) ++bad;
      if (off(o23[k], want[k]) || off(o3[k], want[3 + k])) {
        if (++bad <= 5) ADD_FAILURE() << "matrix " << i << " coordinate " << k;
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

struct DConvCase {
  double src[4], dst[4];
  uint16_t mode;
  double sx, sy, tx, ty;
};

TEST_F(MatrixTest, RectangleTransformEdges) {
  const DConvCase cases[] = {
      {{0, 0, 10, 20}, {0, 0, 100, 100}, 0, 10, 5, 0, 0},
      {{0, 0, 10, 20}, {0, 0, 100, 100}, 1, 5, 5, 0, 0},
      {{0, 0, 10, 20}, {0, 0, 100, 100}, 2, 5, 5, 25, 0},
      // A flipped destination keeps a negative y scale in every mode.
      {{0, 0, 10, 20}, {0, 100, 100, 0}, 0, 10, -5, 0, 100},
      {{0, 0, 10, 20}, {0, 100, 100, 0}, 1, 5, -5, 0, 100},
      {{0, 0, 10, 20}, {0, 100, 100, 0}, 2, 5, -5, 25, 100},
      // An empty source width counts as 1e-6.
      {{3, 0, 3, 1}, {0, 0, 2, 1}, 0, 2e6, 1, -6e6, 0},
      {{3, 0, 3, 1}, {0, 0, 2, 1}, 1, 1, 1, -3, 0},
      // Both empty: 1e-6 over 1e-6.
      {{1, 1, 1, 2}, {5, 5, 5, 6}, 2, 1, 1, 4, 4},
  };
  for (const DConvCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " src " << c.src[0] << "," << c.src[1] << ","
                                    << c.src[2] << "," << c.src[3] << " dst y " << c.dst[1] << "," << c.dst[3]);
    MATRIX m;
    SetTran_MATRIX(&m, 9, 9, 9);
    EXPECT_EQ(sMakeDConv_MATRIX(c.src, c.dst, c.mode, &m), 0);
    MATRIX want = Identity();
    want.m[0][0] = c.sx, want.m[1][1] = c.sy, want.m[3][0] = c.tx, want.m[3][1] = c.ty;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(m.m[r][k], want.m[r][k], 1e-9 * std::fabs(want.m[r][k])) << r << k;
    EXPECT_TRUE(sIsNormal_MATRIX(&m));
  }
}

// On rectangles the test did not choose: mode 0 takes both corners onto
// the destination's, mode 1 the first corner, mode 2 the centre, and the
// uniform modes keep the image inside the destination on both axes.
TEST_F(MatrixTest, RectangleTransformMapsCornersAndCentres) {
  std::mt19937_64 random(210);
  std::uniform_real_distribution<double> coord(-1e3, 1e3);
  for (int n = 0; n < 2000; ++n) {
    double src[4], dst[4];
    for (double &v : src) v = coord(random);
    for (double &v : dst) v = coord(random);
    for (uint16_t mode = 0; mode <= 2; ++mode) {
      MATRIX m;
      sMakeDConv_MATRIX(src, dst, mode, &m);
      auto p0 = Apply(m, src[0], src[1], 0), p1 = Apply(m, src[2], src[3], 0);
      const double tol = 1e-9 * 1e3;
      if (mode == 0) {
        EXPECT_NEAR(p1[0], dst[2], tol);
        EXPECT_NEAR(p1[1], dst[3], tol);
      }
      if (mode != 2) {
        EXPECT_NEAR(p0[0], dst[0], tol);
        EXPECT_NEAR(p0[1], dst[1], tol);
      } else {
        EXPECT_NEAR((p0[0] + p1[0]) / 2, (dst[0] + dst[2]) / 2, tol);
        EXPECT_NEAR((p0[1] + p1[1]) / 2, (dst[1] + dst[3]) / 2, tol);
      }
      EXPECT_GT(m.m[0][0] * (src[2] - src[0]) * (dst[2] - dst[0]), 0) << "x keeps its orientation";
      EXPECT_GT(m.m[1][1] * (src[3] - src[1]) * (dst[3] - dst[1]), 0) << "y keeps its orientation";
      if (mode != 0) {
        EXPECT_EQ(std::fabs(m.m[0][0]), std::fabs(m.m[1][1]));
        EXPECT_LE(std::fabs(p1[0] - p0[0]), std::fabs(dst[2] - dst[0]) * (1 + 1e-12));
        EXPECT_LE(std::fabs(p1[1] - p0[1]), std::fabs(dst[3] - dst[1]) * (1 + 1e-12));
      }
    }
  }
}

// The death tests run in three cases so that each stays well inside its
// time under the sanitizers.
TEST_F(MatrixTest, BrokenPreconditionsAreFatal) {
  MATRIX a = Identity(), b = Identity();
  EXPECT_EXIT(Multiply_MATRIX(&a, &b, &a), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Multiply_MATRIX(&a, &b, &b), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Adjoint_MATRIX(&a, &a), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sInvert_MATRIX(&a, &a), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(SetEmpty_MATRIX(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(MatrixTest, SelectorsAndRectangleModeRefuseBrokenPreconditions) {
  MATRIX a = Identity();
  EXPECT_EXIT(pGet_3D_3D_MATRIX(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(pGet_2D_2D_MATRIX(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(pGet_2D_3D_N_MATRIX(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  const double rect[4] = {0, 0, 1, 1};
  EXPECT_EXIT(sMakeDConv_MATRIX(rect, rect, 3, &a), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(MatrixTest, PointFormsRefuseBrokenPreconditions) {
  const MATRIX a = Identity();
  double pts[6] = {};
  EXPECT_EXIT(_2D_3D_N_NORM_MATRIX(&a, pts, pts, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(_2D_2D_NORM_MATRIX(nullptr, pts, pts), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(_2D_2D_NORM_MATRIX(&a, nullptr, pts), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(_2D_2D_NORM_MATRIX(&a, pts, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
