// Date and time kernels of the expression functions over the date
// services.  Arguments that must become integers give the dummy when they
// are not finite or do not fit; a long dummy from a service becomes the
// double dummy.
#include <algorithm>
#include <cstdint>

#include "expr/expr_local.h"
#include "gs/gs.h"

namespace expr {

namespace {

int16_t Held16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

}  // namespace

double DATE(double y, double m, double d) {
  int32_t iy, im, id;
  if (!Trunc32(y, &iy) || !Trunc32(m, &im) || !Trunc32(d, &id)) return D;
  // The date service holds month and day within their ranges and negative
  // years at 0; beyond 16 bits the same holding applies.
  return dMakeDate_GS(Held16(iy), Held16(im), Held16(id));
}

double DATE_FROM_LONG(double j) {
  int32_t day;
  return Trunc32(j, &day) ? dLongtoDate_GS(day) : D;
}

double DATE_TO_LONG(double date) { return LongResult(lDatetoLong_GS(date)); }

double DATE_YEAR(double date) {
  int16_t y, m, d;
  sBreakDate_GS(date, &y, &m, &d);
  return y;
}

double DATE_MONTH(double date) {
  int16_t y, m, d;
  sBreakDate_GS(date, &y, &m, &d);
  return m;
}

double DATE_DAY(double date) {
  int16_t y, m, d;
  sBreakDate_GS(date, &y, &m, &d);
  return d;
}

double TIME(double h, double m, double s) {
  int32_t ih, im;
  if (!Trunc16(h, &ih) || !Trunc16(m, &im)) return D;
  return dMakeTime_GS(ih, im, s);
}

double TIME_FROM_LONG(double s) {
  int32_t seconds;
  return Trunc32(s, &seconds) ? dLongtoTime_GS(seconds) : D;
}

double TIME_TO_LONG(double t) { return LongResult(lTimetoLong_GS(t)); }

double TIME_FROM_SECONDS(double s) { return dSecondstoTime_GS(s); }

double TIME_TO_SECONDS(double t) {
  double seconds = dTimetoSeconds_GS(t);
  return seconds == static_cast<double>(GS_S4DM) ? D : seconds;
}

double TIME_HOUR(double t) {
  int32_t h;
  int16_t m, s;
  double f;
  sBreakTime_GS(t, &h, &m, &s, &f);
  return h;
}

double TIME_MIN(double t) {
  int32_t h;
  int16_t m, s;
  double f;
  sBreakTime_GS(t, &h, &m, &s, &f);
  return m;
}

double TIME_SEC(double t) {
  int32_t h;
  int16_t m, s;
  double f;
  sBreakTime_GS(t, &h, &m, &s, &f);
  return s + f;
}

}  // namespace expr
