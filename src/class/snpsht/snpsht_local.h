// The snapshot class behind ISnapShot.
#pragma once
#include <cstdint>

#include "snpsht/snpsht.h"
#include "zovbase/zovbase.h"

struct AGG;
struct SR;

namespace snpsht {

class SnapShot : public ISnapShot, public ZovBase {
public:
  // Reads the "SnapShot" stream at the byte file's position; Failed() when
  // it could not.
  explicit SnapShot(IBF *bf);
  // Paints the layer into a new picture of n pixels on one side; Failed()
  // when it could not.
  SnapShot(IArcLYR *layer, int32_t n);
  ~SnapShot() override;

  bool Failed() const { return word_ != 0; }

  int16_t sSerial(IBF *bf) override;
  void Destroy() override;
  IIPJ *ipGetIPJ() override;
  int16_t sGetExtents(double *extents) override;
  int16_t sRenderXPD(port::draw::Xpd *target, IIPJ *targetIPJ) override;
  int16_t sWriteXML(XML *xml) override;
  const char *pcGetImageName() override;
  void GetPixels(int32_t *pixelsX, int32_t *pixelsY) override;

private:
  void Check() const;
  // The PNG file's name: the image name without its decoration (file holds
  // kNameSize_SNPSHT bytes).
  void PngFile(char *file) const;
  static void RemovePicture(const char *file);
  int16_t Read(IBF *bf);
  int16_t FromLayer(IArcLYR *layer, int32_t n);
  // Decorates the image name and opens the PNG as an image, which writes
  // its placement beside it.
  int16_t sSetupIMG();
  // The aggregate whose one layer is the picture, made on first use and
  // kept; 1 when it cannot be made.
  int16_t sMakeAggregate();

  SR *stream_ = nullptr;  // the stream last read or written: newer writers' data
  AGG *agg_ = nullptr;    // the picture as a layer: made on first use, kept
  IIPJ *ipj_ = nullptr;
  double extents_[4] = {0, 0, 0, 0};
  int32_t pixelsX_ = 0, pixelsY_ = 0;
  char image_[kNameSize_SNPSHT] = {};
  uint8_t classId_[16];
};

}  // namespace snpsht
