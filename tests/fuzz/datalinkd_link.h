// Shared piece of the data-link harnesses: a concrete link class (its part
// one int32 after the snapshot, no usable source) registered once.
#pragma once
#include <cstdint>

#include "bf/bf.h"
#include "datalinkd/datalinkd.h"
#include "sr/sr.h"

namespace fuzz {

// Class identifier that GetClassID reports for each link and that RegisterFuzzLink registers with
// Make, tying written streams back to this class.
constexpr port::com::GUID kFuzzClass = {0x0D5E7A11, 0x1234, 0x4ABC, {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};

class FuzzLink : public DataLinkD {
public:
  FuzzLink(SR *stream, IBF *bf, MVIEW *view) : DataLinkD("FuzzLink", stream, bf, view) {
    // The four-byte part is read only when the base constructor succeeded; a short read or a
    // failed end of block sets word_ to 1.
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
  // Mirrors the constructor: four payload bytes, then the block end; yields 1 if either step
  // fails, else 0.
  int16_t sSubSerial(IBF *bf) override { return bf->sWrite(&payload_, 4) != 0 || sEndWriteBlock_SR(stream_) != 0; }
  // Returning 1 here and in the next two methods refuses projection, area and drawing.
  int16_t sSubGetIPJ(IIPJ *) override { return 1; }
  int16_t sSubGetAOI(double *, IIPJ *) override { return 1; }
  int16_t sSubRenderXPD(port::draw::Xpd *, IIPJ *, double) override { return 1; }
  ISnapShot *ipSubGetSnapShot() override { return nullptr; }
  int16_t sSubWriteXML(XML *) override { return 0; }

private:
  int32_t payload_ = 0;
};


// Registers the class for the rest of the run.
inline void RegisterFuzzLink() {
  // The static initializer registers once per process, though the harness calls this on every
  // input.
  static const bool registered = [] {
    RegisterClass_DATALINKD(kFuzzClass, &FuzzLink::Make);
    return true;
  }();
  (void)registered;
}

}  // namespace fuzz
