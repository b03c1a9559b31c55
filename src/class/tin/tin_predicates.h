// Exact geometric signs for the triangulation.  Each answer is the sign of
// a polynomial in the input coordinates, evaluated first in floating point
// with a bound on its rounding error, and, only when the result lies within
// that bound (or the magnitudes overflow or underflow), again in integer
// arithmetic on the doubles' exact values.  The signs are therefore those
// of the real numbers the doubles stand for, 0 included.
#pragma once

namespace tin_exact {

struct Point {
  double x, y;
};

// 1 when a, b, c turn counter-clockwise (y upwards), -1 clockwise, 0 when
// they are collinear.
int Orient(Point a, Point b, Point c);

// For a, b, c counter-clockwise: 1 when d lies strictly inside their
// circle, -1 strictly outside, 0 on it (signs reversed when a, b, c run
// clockwise; 0 for collinear a, b, c only when d is on their line).
int InCircle(Point a, Point b, Point c, Point d);

// The beach line of a sweep upwards in y, the sweep line through p: of the
// parabolas (points as far from the site as from the sweep line) of the
// sites s0 and s1, both at or below p's y, 1 when s1's lies higher above
// x = p.x, -1 when s0's does, 0 when they meet there.  A site on the sweep
// line and off p's x has no parabola above p (it counts as lowest).
int HigherArc(Point p, Point s0, Point s1);

// Where the site p comes in a sweep upwards in y against the top of the
// circle through a, b, c (counter-clockwise, not collinear): -1 before it
// (p.y below the top, or level with it and p.x left of the centre), 1
// after it, 0 when p is that top point.
int AgainstCircleTop(Point p, Point a, Point b, Point c);

}  // namespace tin_exact
