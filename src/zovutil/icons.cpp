// The program's icons: each a 16 x 16 picture drawn here, a rounded tile in
// the icon's colour with a letter in white, so that the tree, the grid and
// the object values tell their kinds apart at a glance.
#include <array>
#include <map>
#include <mutex>

#include "objimage.h"

namespace {

struct IconDesign {
  int32_t id;
  char letter;
  uint8_t red, green, blue;
};

// Column kinds (19068-19075), tree nodes (19108-19112) and object types
// (19116-19121).
constexpr IconDesign kDesigns[] = {
    {19068, 'B', 120, 120, 120}, {19069, 'E', 150, 90, 200},  {19070, 'I', 40, 120, 200},
    {19072, 'O', 200, 120, 40},  {19073, 'R', 40, 160, 140},  {19074, 'S', 60, 150, 60},
    {19075, 'U', 70, 90, 170},   {19108, 'A', 180, 140, 30},  {19109, 'C', 200, 170, 60},
    {19110, 'T', 170, 80, 60},   {19111, 'I', 90, 130, 180},  {19112, 'Y', 110, 110, 150},
    {19116, 'D', 90, 110, 140},  {19117, 'U', 60, 130, 170},  {19118, 'P', 40, 140, 100},
    {19119, 'X', 200, 80, 140},  {19120, 'M', 50, 100, 180},  {19121, 'G', 180, 110, 40},
};

// Letters of three by five dots, one row a byte (the low three bits, the
// leftmost dot highest).
std::array<uint8_t, 5> Glyph(char letter) {
  switch (letter) {
    case 'A': return {2, 5, 7, 5, 5};
    case 'B': return {6, 5, 6, 5, 6};
    case 'C': return {3, 4, 4, 4, 3};
    case 'D': return {6, 5, 5, 5, 6};
    case 'E': return {7, 4, 6, 4, 7};
    case 'G': return {3, 4, 5, 5, 3};
    case 'I': return {7, 2, 2, 2, 7};
    case 'M': return {5, 7, 7, 5, 5};
    case 'O': return {2, 5, 5, 5, 2};
    case 'P': return {6, 5, 6, 4, 4};
    case 'R': return {6, 5, 6, 5, 5};
    case 'S': return {3, 4, 2, 1, 6};
    case 'T': return {7, 2, 2, 2, 2};
    case 'U': return {5, 5, 5, 5, 7};
    case 'X': return {5, 5, 2, 5, 5};
    case 'Y': return {5, 5, 2, 2, 2};
    default: return {0, 0, 0, 0, 0};
  }
}

void Draw(const IconDesign &design, port::ui::Image *image) {
  constexpr int32_t kSize = 16;
  image->width = kSize;
  image->height = kSize;
  image->bgra.assign(kSize * kSize * 4, 0);
  auto put = [&](int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t *p = &image->bgra[static_cast<size_t>((y * kSize + x) * 4)];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 255;
  };
  // The tile: one pixel of margin, its corners cut.
  for (int32_t y = 1; y < kSize - 1; ++y)
    for (int32_t x = 1; x < kSize - 1; ++x) {
      bool corner = (x == 1 || x == kSize - 2) && (y == 1 || y == kSize - 2);
      if (corner) continue;
      bool edge = x == 1 || y == 1 || x == kSize - 2 || y == kSize - 2;
      uint8_t shade = edge ? 60 : 0;
      put(x, y, static_cast<uint8_t>(design.red > shade ? design.red - shade : 0),
          static_cast<uint8_t>(design.green > shade ? design.green - shade : 0),
          static_cast<uint8_t>(design.blue > shade ? design.blue - shade : 0));
    }
  // The letter, each dot two by two pixels, centred.
  std::array<uint8_t, 5> rows = Glyph(design.letter);
  for (int32_t row = 0; row < 5; ++row)
    for (int32_t column = 0; column < 3; ++column) {
      if (!(rows[static_cast<size_t>(row)] & (4 >> column))) continue;
      for (int32_t dy = 0; dy < 2; ++dy)
        for (int32_t dx = 0; dx < 2; ++dx) put(5 + column * 2 + dx, 3 + row * 2 + dy, 255, 255, 255);
    }
}

}  // namespace

const ICON_GUI *hLoadIcon_GUI(int32_t id) {
  static std::mutex lock;
  static std::map<int32_t, ICON_GUI> icons;  // nodes never move: the handles stay valid
  std::lock_guard<std::mutex> hold(lock);
  auto found = icons.find(id);
  if (found != icons.end()) return &found->second;
  for (const IconDesign &design : kDesigns) {
    if (design.id != id) continue;
    ICON_GUI &icon = icons[id];
    icon.id = id;
    Draw(design, &icon.image);
    return &icon;
  }
  return nullptr;
}
