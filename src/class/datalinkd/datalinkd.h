// datalinkd: data links, the ties of view groups to sources that live
// outside the map.  A link is kept in the serial stream "DataLinkD" with
// its name, a snapshot of its source (snpsht.h) and the part of its
// concrete class; every operation asks the concrete link whether its
// source is usable and otherwise answers from the snapshot, so that a map
// still shows, places and describes a source it cannot open.
//
// Concrete classes register a maker under their class identifier; reading
// a link makes the class its stream names, and an identifier no class has
// registered is refused.
//
// Statuses are 16-bit: 0 success, 1 failure with the cause on the error
// stack.  A damaged link and null required arguments are fatal assertions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "port/port_com.h"
#include "zovbase/zovbase.h"

class IBF;
class IIPJ;
class ISnapShot;
struct MVIEW;
struct SR;
struct XML;
namespace port::draw {
class Xpd;
}

// Room of a link name, its terminating zero included.
constexpr int32_t kNameSize_DATALINKD = 1040;

// The identifier every link record starts with,
// 63728E68-6896-4043-8974-322A88D10F8D.
constexpr port::com::GUID kClassId_DATALINKD = {0x63728E68, 0x6896, 0x4043,
                                                {0x89, 0x74, 0x32, 0x2A, 0x88, 0xD1, 0x0F, 0x8D}};

// Results of feature-attribute queries: features in order, each a name
// and its (name, value) attributes in order, all UTF-16.
struct FeatureAttribute_DATALINKD {
  std::u16string name, value;
};
struct Feature_DATALINKD {
  std::u16string name;
  std::vector<FeatureAttribute_DATALINKD> attributes;
};
using FeatureList_DATALINKD = std::vector<Feature_DATALINKD>;

class IDataLinkD {
public:
  // The link read from the "DataLinkD" stream at the byte file's position,
  // made by the class its record names; null with the file back where it
  // was.  A stream that is no link's, a name count outside 1 to 1040, past
  // the bytes left or without its zero, and a class nobody registered are
  // 25301 "DataLinkD".
  static IDataLinkD *ipCreate(IBF *bf, MVIEW *view, const char *viewName, const char *groupName);

  virtual ~IDataLinkD() = default;
  // The source's own object, counted for the caller; none by default.
  virtual void ipGetLinkedObject(port::com::IUnknown **out) {
    if (out) *out = nullptr;
  }
  // Replaces the source's contents by the object, whose reference the
  // operation releases; by default nothing is replaced.
  virtual int16_t sReplaceContents(port::com::IUnknown *object) {
    if (object) object->Release();
    return 0;
  }
  virtual int16_t bIsValid() = 0;
  virtual const char *pcGetLinkName() = 0;
  virtual int16_t sSerial(IBF *bf) = 0;
  virtual void Destroy() = 0;
  // The source's coordinate system into ipj.
  virtual int16_t sGetIPJ(IIPJ *ipj) = 0;
  // The source's extent (minimum x, minimum y, maximum x, maximum y) in ipj.
  virtual int16_t sGetAOI(double *extent, IIPJ *ipj) = 0;
  // Draws the source into the target (in ipj) at the resolution in dots per
  // inch (or the dummy).
  virtual int16_t sRenderXPD(port::draw::Xpd *target, IIPJ *ipj, double resolution) = 0;
  virtual int16_t bSupportGetFeatureAttributes() = 0;
  // The features within radius of the point; the list is emptied first.
  virtual void GetFeatureAttributesFromPoint(const double *point, IIPJ *ipj, double radius,
                                             FeatureList_DATALINKD *list) = 0;
  // The features within the extent; the list is emptied first.
  virtual void GetFeatureAttributesFromExtents(const double *extent, IIPJ *ipj, FeatureList_DATALINKD *list) = 0;
  // The report "DataLinkD".
  virtual int16_t sWriteXML(XML *xml) = 0;
};

// The base of concrete links: name, view, snapshot, stream and serial form.
class DataLinkD : public IDataLinkD, public ZovBase {
public:
  // Takes over the stream (positioned inside its first block, after the
  // name) and reads the snapshot from the byte file; the construction
  // fails when it cannot.  className names the concrete class.
  DataLinkD(const char *className, SR *stream, IBF *bf, MVIEW *view);
  ~DataLinkD() override;
  DataLinkD(const DataLinkD &) = delete;
  DataLinkD &operator=(const DataLinkD &) = delete;

  bool Failed() const { return word_ != 0; }

  int16_t bIsValid() override;
  const char *pcGetLinkName() override;
  int16_t sSerial(IBF *bf) override;
  void Destroy() override;
  int16_t sGetIPJ(IIPJ *ipj) override;
  int16_t sGetAOI(double *extent, IIPJ *ipj) override;
  int16_t sRenderXPD(port::draw::Xpd *target, IIPJ *ipj, double resolution) override;
  int16_t sWriteXML(XML *xml) override;

  // A new snapshot from a usable source replaces the old one; 1 when the
  // source gave none (the old one stays), 0 without a usable source.
  int16_t sRefreshSnapShot();
  // The snapshot, owned by the link; null when it has none.
  ISnapShot *ipGetSnapShot() const { return snapshot_; }
  void SetLinkName(const char *name);

protected:
  virtual void GetClassID(port::com::GUID *id) = 0;
  virtual int16_t bSubIsValid() = 0;
  // Writes the concrete part after the snapshot and ends the block (and
  // adds any further blocks).
  virtual int16_t sSubSerial(IBF *bf) = 0;
  virtual int16_t sSubGetIPJ(IIPJ *ipj) = 0;
  virtual int16_t sSubGetAOI(double *extent, IIPJ *ipj) = 0;
  virtual int16_t sSubRenderXPD(port::draw::Xpd *target, IIPJ *ipj, double resolution) = 0;
  virtual ISnapShot *ipSubGetSnapShot() = 0;
  virtual int16_t sSubWriteXML(XML *xml) = 0;

  void Check() const;
  SR *stream_ = nullptr;  // read from, reused for writing: newer writers' data
  MVIEW *view_ = nullptr;
  ISnapShot *snapshot_ = nullptr;
  char name_[kNameSize_DATALINKD] = {};

private:
  friend class IDataLinkD;
  port::com::GUID classId_;
};

// Makes a concrete link from its stream (inside the first block, after the
// base part) and the view; the link owns the stream from then on, also when
// it failed.  Null only when no object could be made (the stream is then
// the caller's).
using Maker_DATALINKD = DataLinkD *(*)(SR *stream, IBF *bf, MVIEW *view, const char *viewName,
                                       const char *groupName);
// Registers a concrete class's maker under its identifier (a second maker
// for the identifier replaces the first); a null maker removes the entry.
void RegisterClass_DATALINKD(const port::com::GUID &id, Maker_DATALINKD maker);
