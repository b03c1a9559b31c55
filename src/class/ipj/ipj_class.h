// ipj_class: the class face of the coordinate system.
//
// IIPJ is the interface that class-based code uses; the implementation
// class ipjclass::IPJ owns (or borrows) one coordinate-system handle and
// forwards every operation to the function of the ipj module named beside
// it, returning its result unchanged (statuses 0 on success, 1 with the
// cause on the calling thread's error stack).
//
// Texts: the narrow operations take and give UTF-8; the wide overloads take
// and give UTF-16 (std::u16string), converted to and from UTF-8 around the
// call.  The wide getters assign their results whatever the status.
//
// Objects are handed around as plain pointers (released with Destroy) or
// in gtl::shared_ptr<IIPJ>, whose deleter calls Destroy when the last
// reference goes.
#pragma once
#include <cstdint>
#include <string>

#include "gtl/shared_ptr.h"
#include "ipj/ipj.h"
#include "zovbase/zovbase.h"

class IBF;
class IIPJ;
namespace ipjclass {
class IPJ;
}

using IIPJPtr = gtl::shared_ptr<IIPJ>;

// The operations are declared in their fixed slot order (0 the destructor,
// 1 to 48 the others); code built against this face relies on that order.
// In each pair of text overloads the wide form comes first.
class IIPJ {
public:
  // A new empty coordinate system on the process application object; null
  // when the handle cannot be made.
  static IIPJ *ipCreate();
  // A coordinate system read from an "IPJ" stream at the byte file's
  // position; null (the file back where it was) when none can be read.
  static IIPJ *ipCreateS(IBF *bf);
  // The object around an existing handle; it destroys the handle only when
  // owns is not 0.  Null for a null handle.
  static IIPJ *ipCreate(::IPJ *handle, int16_t owns);
  // A new object on a duplicate of the source's coordinate system; empty
  // when the source is empty or the duplicate cannot be made.
  static IIPJPtr ipCreate(IIPJPtr source);
  // The shared pointer that owns an object through its Destroy operation;
  // empty for null.
  static IIPJPtr ipShare(IIPJ *object);

  virtual ~IIPJ() = default;                                                        // 0
  // Deletes the object (and the handle it owns).
  virtual void Destroy() = 0;                                                       // 1
  virtual void Clear() = 0;                                                         // 2
  virtual ::IPJ *hGetIPJ() = 0;                                                     // 3
  virtual int16_t sSerial(IBF *bf) = 0;                                             // 4
  virtual int32_t eSourceType() = 0;                                                // 5
  virtual void MakeWGS84() = 0;                                                     // 6
  // This system becomes a copy of the other.
  virtual int16_t sCopy(IIPJPtr other) = 0;                                         // 7
  virtual int16_t sCopy(IIPJ &other) = 0;                                           // 8
  // An owning object on a duplicate of the system; null on failure.
  virtual IIPJ *ipDup() = 0;                                                        // 9
  // 1 when the systems are the same to digits significant digits; the
  // forms without digits compare exactly.
  virtual int16_t fCompare(IIPJPtr other, int32_t digits) = 0;                      // 10
  virtual int16_t fCompare(IIPJPtr other) = 0;                                      // 11
  virtual int16_t fCompare(ipjclass::IPJ &other, int32_t digits) = 0;               // 12
  virtual int16_t fCompare(ipjclass::IPJ &other) = 0;                               // 13
  virtual int16_t fCompPCS(IIPJPtr other, int32_t digits) = 0;                      // 14
  virtual int16_t fCompPCS(IIPJPtr other) = 0;                                      // 15
  virtual int16_t fCompPCS(ipjclass::IPJ &other, int32_t digits) = 0;               // 16
  virtual int16_t fCompPCS(ipjclass::IPJ &other) = 0;                               // 17
  virtual int16_t fCompDtm(IIPJ &other) = 0;                                        // 18
  virtual uint32_t ulGetCRC() = 0;                                                  // 19
  // The five GXF records: name, datum, projection, units, datum transform.
  virtual void GetGXF(std::u16string &name, std::u16string &datum, std::u16string &projection,  // 20
                      std::u16string &units, std::u16string &datumTrf) = 0;
  virtual void GetGXF(char *name, char *datum, char *projection, char *units, char *datumTrf,  // 21
                      int32_t size) = 0;
  virtual int16_t sSetGXF(const std::u16string &name, const std::u16string &datum,  // 22
                          const std::u16string &projection, const std::u16string &units,
                          const std::u16string &datumTrf) = 0;
  virtual int16_t sSetGXF(const char *name, const char *datum, const char *projection,  // 23
                          const char *units, const char *datumTrf) = 0;
  virtual int16_t sScanESRI(const std::u16string &text) = 0;                        // 24
  virtual int16_t sScanESRI(const char *text) = 0;                                  // 25
  // The ESRI projection string, searched in the "esri_cs" table first.
  virtual int16_t GetESRI(std::u16string &text) = 0;                                // 26
  virtual int16_t GetESRI(char *text, int32_t size) = 0;                            // 27
  virtual void GetUnits(IPJ_UNITS *units) = 0;                                      // 28
  virtual void SetUnits(const IPJ_UNITS *units) = 0;                                // 29
  virtual void GetDef(IPJDEF *def) = 0;                                             // 30
  virtual void SetDef(const IPJDEF *def) = 0;                                       // 31
  virtual int16_t sGenDisplayText(char *text, int32_t size) = 0;                    // 32
  // A WMS code, with its box (may be null) in the code's unit.
  virtual int16_t sScanWMSCoordString(const char *text, double *box) = 0;           // 33
  virtual int32_t eProjType() = 0;                                                  // 34
  virtual void GetName(int32_t kind, std::u16string &text) = 0;                     // 35
  virtual void GetName(int32_t kind, char *text, int32_t size) = 0;                 // 36
  virtual double dGetParm(int32_t index) = 0;                                       // 37
  virtual bool fHasOrientWarp() = 0;                                                // 38
  virtual bool fEmpty() = 0;                                                        // 39
  virtual int16_t sGetOrientation(IPJ_ORIENTATION *orientation) = 0;                // 40
  virtual int16_t sClearOrientWarp() = 0;                                           // 41
  // Rectangles {xmin, ymin, xmax, ymax} between oriented coordinates and
  // the same system without its orientation.
  virtual int16_t sOrientationTo2D(double rect[4]) = 0;                             // 42
  virtual int16_t s2DToOrientation(double rect[4], const double extent[4]) = 0;     // 43
  // The XML forms: the own schema in and out, FGDC and ISO out.
  virtual int16_t sImportZovXML(const char *text) = 0;                              // 44
  virtual int16_t sExportZovXML(const char *text) = 0;                              // 45
  virtual int16_t sExportFGDCXML(const char *text) = 0;                             // 46
  virtual int16_t sExportISOXML(const char *text) = 0;                              // 47
  virtual ::IPJ *hIPJ() = 0;                                                        // 48
};

namespace ipjclass {

class IPJ : public IIPJ, public ZovBase {
public:
  // A new owned empty system; a system read from a byte file; a borrowed
  // or owned existing handle.  The failure flag (iStatus) is set when no
  // handle was had.
  IPJ();
  explicit IPJ(IBF *bf);
  IPJ(::IPJ *handle, int16_t owns);
  ~IPJ() override;
  IPJ(const IPJ &) = delete;
  IPJ &operator=(const IPJ &) = delete;

  int16_t iStatus() const { return word_; }

  void Destroy() override;
  void Clear() override;
  ::IPJ *hGetIPJ() override;
  int16_t sSerial(IBF *bf) override;
  int32_t eSourceType() override;
  void MakeWGS84() override;
  int16_t sCopy(IIPJPtr other) override;
  int16_t sCopy(IIPJ &other) override;
  IIPJ *ipDup() override;
  int16_t fCompare(IIPJPtr other, int32_t digits) override;
  int16_t fCompare(IIPJPtr other) override;
  int16_t fCompare(IPJ &other, int32_t digits) override;
  int16_t fCompare(IPJ &other) override;
  int16_t fCompPCS(IIPJPtr other, int32_t digits) override;
  int16_t fCompPCS(IIPJPtr other) override;
  int16_t fCompPCS(IPJ &other, int32_t digits) override;
  int16_t fCompPCS(IPJ &other) override;
  int16_t fCompDtm(IIPJ &other) override;
  uint32_t ulGetCRC() override;
  void GetGXF(std::u16string &name, std::u16string &datum, std::u16string &projection, std::u16string &units,
              std::u16string &datumTrf) override;
  void GetGXF(char *name, char *datum, char *projection, char *units, char *datumTrf, int32_t size) override;
  int16_t sSetGXF(const std::u16string &name, const std::u16string &datum, const std::u16string &projection,
                  const std::u16string &units, const std::u16string &datumTrf) override;
  int16_t sSetGXF(const char *name, const char *datum, const char *projection, const char *units,
                  const char *datumTrf) override;
  int16_t sScanESRI(const std::u16string &text) override;
  int16_t sScanESRI(const char *text) override;
  int16_t GetESRI(std::u16string &text) override;
  int16_t GetESRI(char *text, int32_t size) override;
  void GetUnits(IPJ_UNITS *units) override;
  void SetUnits(const IPJ_UNITS *units) override;
  void GetDef(IPJDEF *def) override;
  void SetDef(const IPJDEF *def) override;
  int16_t sGenDisplayText(char *text, int32_t size) override;
  int16_t sScanWMSCoordString(const char *text, double *box) override;
  int32_t eProjType() override;
  void GetName(int32_t kind, std::u16string &text) override;
  void GetName(int32_t kind, char *text, int32_t size) override;
  double dGetParm(int32_t index) override;
  bool fHasOrientWarp() override;
  bool fEmpty() override;
  int16_t sGetOrientation(IPJ_ORIENTATION *orientation) override;
  int16_t sClearOrientWarp() override;
  int16_t sOrientationTo2D(double rect[4]) override;
  int16_t s2DToOrientation(double rect[4], const double extent[4]) override;
  // The XML slots live in ipj_class_xml.cpp.
  int16_t sImportZovXML(const char *text) override;
  int16_t sExportZovXML(const char *text) override;
  int16_t sExportFGDCXML(const char *text) override;
  int16_t sExportISOXML(const char *text) override;
  ::IPJ *hIPJ() override;

private:
  int16_t owns_;
  ::IPJ *handle_;
};

}  // namespace ipjclass
