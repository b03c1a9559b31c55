// The data-link reader on any bytes, with a concrete class of the harness
// registered (its part one int32 after the snapshot) beside the library's
// layer-document links: a refused stream leaves the byte file where it
// was; a link that reads is written again (a layer-document link without
// a layer copy cannot be), and that stream reads back with the same name
// and part and writes the same bytes again.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "arcobjects/arcdatalinkd.h"
#include "datalinkd/datalinkd.h"
#include "fuzz_support.h"
#include "maps_fuzz.h"
#include "sr/sr.h"

namespace {

constexpr port::com::GUID kFuzzClass = {0x0D5E7A11, 0x1234, 0x4ABC, {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};

class FuzzLink : public DataLinkD {
public:
  FuzzLink(SR *stream, IBF *bf, MVIEW *view) : DataLinkD("FuzzLink", stream, bf, view) {
    if (!Failed() && (bf->sRead(&payload_, 4) != 0 || sEndReadBlock_SR(stream_) != 0)) word_ = 1;
  }
  static DataLinkD *Make(SR *stream, IBF *bf, MVIEW *view, const char *, const char *) {
    return new FuzzLink(stream, bf, view);
  }
  int32_t Payload() const { return payload_; }
  int16_t bSupportGetFeatureAttributes() override { return 0; }
  void GetFeatureAttributesFromPoint(const double *, IIPJ *, double, FeatureList_DATALINKD *list) override {
    list->clear();
  }
  void GetFeatureAttributesFromExtents(const double *, IIPJ *, FeatureList_DATALINKD *list) override { list->clear(); }

protected:
  void GetClassID(port::com::GUID *id) override { *id = kFuzzClass; }
  int16_t bSubIsValid() override { return 0; }
  int16_t sSubSerial(IBF *bf) override { return bf->sWrite(&payload_, 4) != 0 || sEndWriteBlock_SR(stream_) != 0; }
  int16_t sSubGetIPJ(IIPJ *) override { return 1; }
  int16_t sSubGetAOI(double *, IIPJ *) override { return 1; }
  int16_t sSubRenderXPD(port::draw::Xpd *, IIPJ *, double) override { return 1; }
  ISnapShot *ipSubGetSnapShot() override { return nullptr; }
  int16_t sSubWriteXML(XML *) override { return 0; }

private:
  int32_t payload_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool registered = [] {
    RegisterClass_DATALINKD(kFuzzClass, &FuzzLink::Make);
    return true;
  }();
  (void)registered;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  IDataLinkD *link = IDataLinkD::ipCreate(file, nullptr, "View", "Group");
  auto written = [](IDataLinkD *from, std::string *bytes) {
    IBF *out = fuzz::MemoryFile();
    const bool good = from->sSerial(out) == 0;
    bytes->assign(static_cast<size_t>(out->xTell()), '\0');
    out->xSeek(static_cast<int64_t>(0), 0);
    if (!bytes->empty() && out->sRead(bytes->data(), static_cast<int32_t>(bytes->size())) != 0) std::abort();
    out->Destroy();
    return good;
  };
  if (!link) {
    if (file->xTell() != 0) std::abort();
  } else {
    std::string bytes;
    auto *arc = dynamic_cast<ArcDataLinkD *>(link);
    if (!written(link, &bytes)) {
      if (!arc || arc->pcLayerCopy()[0]) std::abort();
    } else {
      IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
      IDataLinkD *again = IDataLinkD::ipCreate(in, nullptr, nullptr, nullptr);
      std::string second;
      if (!again || std::strcmp(again->pcGetLinkName(), link->pcGetLinkName()) != 0 || !written(again, &second) ||
          fuzz::Unstamped(second) != fuzz::Unstamped(bytes))
        std::abort();
      auto *mine = dynamic_cast<FuzzLink *>(link), *back = dynamic_cast<FuzzLink *>(again);
      if ((mine == nullptr) != (back == nullptr) || (mine && mine->Payload() != back->Payload())) std::abort();
      again->Destroy();
      in->Destroy();
    }
    link->Destroy();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
