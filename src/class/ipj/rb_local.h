// Robinson's table and the natural cubic splines through it, shared by
// both directions of the method.
#pragma once

struct RBBlock {
  double R, lambda0, fe, fn;
  double plen2[19], pdfe2[19], lat2[19];  // second derivatives of P, Q and Q'
};

namespace rb_detail {

// Latitudes 0, 5, ..., 90 degrees; parallel lengths; distances of the
// parallels from the equator.
constexpr double kLatitude[19] = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90};
constexpr double kPlen[19] = {1.0000, 0.9986, 0.9954, 0.9900, 0.9822, 0.9730, 0.9600, 0.9427, 0.9216, 0.8962,
                              0.8679, 0.8350, 0.7986, 0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
constexpr double kPdfe[19] = {0.0000, 0.0620, 0.1240, 0.1860, 0.2480, 0.3100, 0.3720, 0.4340, 0.4958, 0.5571,
                              0.6176, 0.6769, 0.7346, 0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0000};
constexpr double kEasting = 0.014812609361675876;  // 0.8487 times pi/180
constexpr double kNorthing = 1.3523;
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;

}  // namespace rb_detail
