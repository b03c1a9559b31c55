// The snapshot reader on any bytes: a refused stream leaves the byte file
// where it was and no PNG behind; a snapshot that reads is drawn into small
// targets in its own and in another coordinate system (its picture read as
// a colour grid), written again, and that stream reads back with the same
// sizes, extents and PNG bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ap/ap.h"
#include "cache/cache.h"
#include "ipj/ipj_class.h"
#include "port/draw/draw_xpd.h"
#include "fuzz_support.h"
#include "maps_fuzz.h"
#include "snpsht/snpsht.h"

namespace {

std::string PngOf(ISnapShot *snapshot) {
  std::string name = snapshot->pcGetImageName();
  name = name.substr(0, name.find("(IMG;"));
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Same(ISnapShot *a, ISnapShot *b) {
  int32_t ax, ay, bx, by;
  a->GetPixels(&ax, &ay);
  b->GetPixels(&bx, &by);
  double ea[4], eb[4];
  a->sGetExtents(ea);
  b->sGetExtents(eb);
  return ax == bx && ay == by && std::memcmp(ea, eb, sizeof ea) == 0 && PngOf(a) == PngOf(b);
}

// Whether the picture is a PNG of at most 256 x 256 pixels: larger ones
// (a few bytes of compressed white can declare millions of pixels) would
// spend the run's time in decoding and re-projecting, not in the reader.
bool SmallPng(const std::string &png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  auto word = [&](size_t at) {
    return uint32_t{static_cast<uint8_t>(png[at])} << 24 | uint32_t{static_cast<uint8_t>(png[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(png[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(png[at + 3])};
  };
  return word(16) <= 256 && word(20) <= 256;
}

// Drawn over its extents in its own system and over the whole earth in
// WGS 84: either may be refused, neither may crash.
void Draw(AP *ap, ISnapShot *snapshot) {
  if (!SmallPng(PngOf(snapshot))) return;
  double extents[4];
  snapshot->sGetExtents(extents);
  const double earth[4] = {-180, -90, 180, 90};
  IIPJ *wgs84 = IIPJ::ipCreate();
  wgs84->MakeWGS84();
  IIPJ *own = snapshot->ipGetIPJ()->ipDup();
  port::draw::Status status;
  for (int pass = 0; pass < 2; ++pass) {
    auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", 16, 12, pass ? earth : extents,
                                          0xFFFFFFFFu, &status);
    if (target) {
      snapshot->sRenderXPD(target.get(), pass ? wgs84 : own);
      target->Finish();
    }
  }
  own->Destroy();
  wgs84->Destroy();
  // Each picture is a grid of its own in the application's cache.
  if (ap->cache) Destr_CACHE(ap->cache);
  ap->cache = nullptr;
}

int TempPngs() {
  int count = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(fuzz::Folder()))
    if (entry.path().filename().string().find("_zovtmp.png") != std::string::npos) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  fuzz::PictureMetadata();
  IBF *file = fuzz::MemoryFile(data, size);
  const int before = TempPngs();
  ISnapShot *snapshot = ISnapShot::ipCreate(file);
  if (!snapshot) {
    if (file->xTell() != 0 || TempPngs() != before) std::abort();
  } else {
    Draw(ap, snapshot);
    const std::string bytes = fuzz::Written([&](IBF *out) { return snapshot->sSerial(out); });
    IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
    ISnapShot *again = ISnapShot::ipCreate(in);
    if (!again || !Same(again, snapshot)) std::abort();
    again->Destroy();
    in->Destroy();
    snapshot->Destroy();
    if (TempPngs() != before) std::abort();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
