// The pictures of object values: the program's icons by resource number,
// and the records that an object type's image and activation functions
// receive.  Every icon is a 16 x 16 picture of the program's own.
#pragma once
#include <cstdint>
#include <memory>

#include "port/ui/ui_types.h"
#include "zovutil.h"

// An icon: the resource number it was loaded by (0 for one made at run
// time, such as a file type's icon) and its picture.
struct ICON_GUI {
  int32_t id = 0;
  port::ui::Image image;
};

// The icon of a resource number, made once and kept for the life of the
// process (so the same number always gives the same handle); null for a
// number the program has no icon under.
const ICON_GUI *hLoadIcon_GUI(int32_t id);

// Icon resources of the object types, the browser's tree and its column
// kinds.
constexpr int32_t kIconDocument_GUI = 19116;
constexpr int32_t kIconIdentity_GUI = 19117;
constexpr int32_t kIconCoordinateSystem_GUI = 19118;
constexpr int32_t kIconColourTransform_GUI = 19119;
constexpr int32_t kIconMetadata_GUI = 19120;
constexpr int32_t kIconPolygons_GUI = 19121;

// What an image function fills: an icon, a text (copied into the caller's
// buffer, cut and always terminated), and for pictures a bitmap with an
// optional mask, each a packed device-independent bitmap (a 40-byte
// information header directly followed by the bits).
struct IMAGE_GUI {
  const ICON_GUI *icon = nullptr;
  char *text = nullptr;
  int32_t textSize = 0;
  const void *bitmap = nullptr;
  const void *mask = nullptr;
};

// What an activation function reads: the window to own what it shows, whether
// the value may be changed, and the caller's context word.
struct ACTIVATE_GUI {
  GUIWND parent = 0;
  uint16_t editable = 0;
  uint32_t context = 0;
};
