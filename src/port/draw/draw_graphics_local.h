// The inside of a graphics, shared by its drawing and text files.
#pragma once
#include <cairo.h>

#include <array>
#include <vector>

#include "draw_graphics.h"

namespace port::draw {

// One level of state: the whole graphics is the first frame, each container
// one more.  A frame's transform and clip apply on top of its base (the
// enclosing frame's effective transform) and the clips of the frames below.
struct Graphics::Frame {
  uint32_t container = 0;
  cairo_matrix_t base;   // the enclosing frame's effective transform
  cairo_matrix_t world;  // this frame's world transform
  double page_scale = 1.0;
  // Clip polygons in device pixels, all intersected.
  std::vector<std::array<double, 8>> clips;
  SmoothingMode smoothing = SmoothingMode::None;
  TextRenderingHint text_hint = TextRenderingHint::SystemDefault;
};

// cairo's source colour from an ARGB word.
inline void SetSourceArgb(cairo_t *cr, Argb color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        (color >> 24) / 255.0);
}

}  // namespace port::draw
