// The data-link reader on any bytes, with a concrete class of the harness
// registered (its part one int32 after the snapshot): a refused stream
// leaves the byte file where it was; a link that reads is written again,
// and that stream reads back with the same name and part.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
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
  auto *link = static_cast<FuzzLink *>(IDataLinkD::ipCreate(file, nullptr, "View", "Group"));
  if (!link) {
    if (file->xTell() != 0) std::abort();
  } else {
    const std::string bytes = fuzz::Written([&](IBF *out) { return link->sSerial(out); });
    IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
    auto *again = static_cast<FuzzLink *>(IDataLinkD::ipCreate(in, nullptr, nullptr, nullptr));
    if (!again || std::strcmp(again->pcGetLinkName(), link->pcGetLinkName()) != 0 ||
        again->Payload() != link->Payload() ||
        fuzz::Unstamped(fuzz::Written([&](IBF *out) { return again->sSerial(out); })) != fuzz::Unstamped(bytes))
      std::abort();
    again->Destroy();
    in->Destroy();
    link->Destroy();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
