// snpsht: snapshots, georeferenced pictures of a linked source.  A snapshot
// is a PNG file in the temporary folder with the extents and coordinate
// system that place it; it is written into the serial stream "SnapShot"
// together with the PNG bytes and read back from it into a fresh temporary
// PNG, which lives as long as the snapshot.
//
// Statuses are 16-bit: 0 success, 1 failure with the cause on the error
// stack.  A damaged object, null arguments and sizes below 1 are fatal
// assertions.
#pragma once
#include <cstdint>

class IArcLYR;
class IBF;
class IIPJ;
struct XML;
namespace port::draw {
class Xpd;
}

// The class identifier of snapshots, C36D1E22-3DF7-4270-A233-5E425848CD75.
constexpr uint8_t kClassId_SNPSHT[16] = {0x22, 0x1E, 0x6D, 0xC3, 0xF7, 0x3D, 0x70, 0x42,
                                         0xA2, 0x33, 0x5E, 0x42, 0x58, 0x48, 0xCD, 0x75};
// The decoration that opens a snapshot's PNG as an image: PNG type, white
// its dummy colour.
constexpr const char *kImageDecoration_SNPSHT = "(IMG;t=png;DUMMY=255,255,255)";
// Room of the image name, decoration included.
constexpr int32_t kNameSize_SNPSHT = 1040;

class ISnapShot {
public:
  // A snapshot read from the "SnapShot" stream at the byte file's position;
  // null with the file back where it was and no PNG left behind.  A stream
  // that is no snapshot's, or whose sizes, extents or PNG byte count cannot
  // be right, is 25301 "SnapShot".
  static ISnapShot *ipCreate(IBF *bf);
  // A new snapshot of the layer document, n pixels (at least 1) on its
  // width or height (SnapShotPixels_SNPSHT): the layer painted at 96 dots
  // per inch over white for its extent in its own coordinate system, saved
  // as a temporary PNG placed by that extent and system.  Null with the
  // cause on the error stack (none for an extent without width or height).
  static ISnapShot *ipCreateFromArcLYR(IArcLYR *layer, int32_t n);

  // Releases what the snapshot holds and deletes its PNG file.
  virtual ~ISnapShot() = default;
  // Writes the "SnapShot" stream at the byte file's position; on failure 1
  // with the file back where the write began.
  virtual int16_t sSerial(IBF *bf) = 0;
  virtual void Destroy() = 0;
  // The snapshot's coordinate system, owned by the snapshot.
  virtual IIPJ *ipGetIPJ() = 0;
  // Minimum x, minimum y, maximum x, maximum y; always 0.
  virtual int16_t sGetExtents(double *extents) = 0;
  // Draws the picture into the target, re-projected from the snapshot's
  // coordinate system into the target's.
  virtual int16_t sRenderXPD(port::draw::Xpd *target, IIPJ *targetIPJ) = 0;
  // The element "SnapShot": extents, pixel counts and coordinate system.
  virtual int16_t sWriteXML(XML *xml) = 0;
  // The decorated name of the PNG file.
  virtual const char *pcGetImageName() = 0;
  virtual void GetPixels(int32_t *pixelsX, int32_t *pixelsY) = 0;
};

// The pixel size of a snapshot of a source of extent dx × dy (both above
// 0) at n pixels (at least 1): a source wider than high but less than twice
// as wide gets n pixels on its height, any other n on its width; the other
// side is scaled and rounded, at least 1.
void SnapShotPixels_SNPSHT(double dx, double dy, int32_t n, int32_t *pixelsX, int32_t *pixelsY);
// The bytes of one row of 24-bit pixels padded to a multiple of 4,
// computed in 64 bits.
int64_t xRowBytes24_SNPSHT(int32_t pixelsX);
