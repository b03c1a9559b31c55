// arcdatalinkd: the data link whose source is a layer document of the
// desktop GIS.  The link keeps a whole copy of the layer file in its
// stream; read back, the copy becomes a temporary layer file beside the
// map, opened when the named layer file cannot be found.  Without an open
// layer document the link answers from its snapshot.
#pragma once
#include <cstdint>
#include <memory>

#include "datalinkd/datalinkd.h"

class IArcLYR;
namespace port::draw {
class Bitmap;
}

// DF816662-8E51-4894-8703-AB986814FE64
constexpr port::com::GUID kClassId_ARCDATALINKD = {0xDF816662, 0x8E51, 0x4894,
                                                   {0x87, 0x03, 0xAB, 0x98, 0x68, 0x14, 0xFE, 0x64}};

class ArcDataLinkD final : public DataLinkD {
public:
  // Reads the snapshot and the concrete part (record, layer name, and the
  // layer copy of the second block, streamed into a new temporary file in
  // the byte file's folder), then opens the layer.  A concrete part that
  // cannot be read (a name count outside 1 to 1040, past the block or
  // without its zero; a copy size past the block) is 25301 "ArcDataLinkD"
  // and the link does not stand; a layer that cannot be opened leaves it
  // working from its snapshot.
  ArcDataLinkD(SR *stream, IBF *bf, MVIEW *view, const char *viewName, const char *groupName);
  ~ArcDataLinkD() override;

  // Opens the layer document of the file (the copy when that fails); 1
  // when neither opens.
  int16_t sInit(const char *fileName, int16_t temporary, const char *viewName, const char *groupName);
  // The layer file the link refers to (empty for a copy or a replaced
  // layer) and the temporary copy (empty when none).
  const char *pcLayerName() const { return layerName_; }
  const char *pcLayerCopy() const { return copy_; }

  void ipGetLinkedObject(port::com::IUnknown **out) override;
  int16_t sReplaceContents(port::com::IUnknown *layer) override;
  int16_t bSupportGetFeatureAttributes() override;
  void GetFeatureAttributesFromPoint(const double *point, IIPJ *ipj, double radius,
                                     FeatureList_DATALINKD *list) override;
  void GetFeatureAttributesFromExtents(const double *extent, IIPJ *ipj, FeatureList_DATALINKD *list) override;

protected:
  void GetClassID(port::com::GUID *id) override;
  int16_t bSubIsValid() override;
  int16_t sSubSerial(IBF *bf) override;
  int16_t sSubGetIPJ(IIPJ *ipj) override;
  int16_t sSubGetAOI(double *extent, IIPJ *ipj) override;
  int16_t sSubRenderXPD(port::draw::Xpd *target, IIPJ *ipj, double resolution) override;
  ISnapShot *ipSubGetSnapShot() override;
  int16_t sSubWriteXML(XML *xml) override;

private:
  void CheckArc() const;
  int16_t ReadPart(IBF *bf);
  void DropCache();

  IArcLYR *layer_ = nullptr;
  // The render cache: the layer painted for an extent at a resolution, in
  // a bitmap over a pool block.
  uint8_t *pixels_ = nullptr;
  std::unique_ptr<port::draw::Bitmap> bitmap_;
  bool cacheValid_ = false;
  double cachedResolution_ = -1.0e32;
  double cachedExtent_[4] = {-1.0e32, -1.0e32, -1.0e32, -1.0e32};
  char copy_[kNameSize_DATALINKD] = {};
  char layerName_[kNameSize_DATALINKD] = {};
  port::com::GUID arcClassId_ = kClassId_ARCDATALINKD;
};
