// The coordinate-system object: one handle, owned or borrowed, every
// operation a forward to the ipj module.
#include "ipj/ipj_class.h"

#include <cstdint>
#include <string>

#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "trace.h"

namespace {

// Wide texts pass through buffers of this size where the module function
// writes into a caller's buffer.
constexpr int32_t kTextSize = 1040;

// The deleter of every shared pointer to an object.
void DestroyObject(IIPJ *object) {
  // A null pointer is skipped. Otherwise Destroy deletes the object, and with it the handle when
  // the object owns one.
  if (object) object->Destroy();
}

// The object of a factory, or null (and the object deleted) when its
// construction failed.
IIPJ *Checked(ipjclass::IPJ *object) {
  // iStatus is the failure flag that each constructor sets when it ends up with no handle. The
  // delete goes through the IIPJ base, whose destructor is virtual, so ~IPJ runs. It finds no
  // handle to release.
  if (object->iStatus() != 0) {
    delete static_cast<IIPJ *>(object);
    return nullptr;
  }
  return object;
}

// The handle of another object given by shared pointer; null for an empty
// pointer, which the module functions refuse as a broken precondition.
::IPJ *HandleOf(const IIPJPtr &other) { return other ? other->hIPJ() : nullptr; }

}  // namespace

IIPJ *IIPJ::ipCreate() {
  BasicTraceFrame<false> traceFrame_("IIPJ::ipCreate", __FILE__, __LINE__);
  // The object is null when hCreat_IPJ gives no handle on ap_. Otherwise the caller owns a plain
  // pointer and releases it with Destroy or hands it to ipShare.
  return Checked(new ipjclass::IPJ());
}

IIPJ *IIPJ::ipCreateS(IBF *bf) {
  BasicTraceFrame<false> traceFrame_("IIPJ::ipCreateS", __FILE__, __LINE__);
  return Checked(new ipjclass::IPJ(bf));
}

IIPJ *IIPJ::ipCreate(::IPJ *handle, int16_t owns) {
  BasicTraceFrame<false> traceFrame_("IIPJ::ipCreate", __FILE__, __LINE__);
  return Checked(new ipjclass::IPJ(handle, owns));
}

IIPJPtr IIPJ::ipCreate(IIPJPtr source) {
  BasicTraceFrame<false> traceFrame_("IIPJ::ipCreate", __FILE__, __LINE__);
  // An empty source gives an empty pointer without calling the module.
  if (!source) return IIPJPtr();
  ::IPJ *copy = hDup_IPJ(source->hGetIPJ());
  // When hDup_IPJ fails, nothing has been made, so there is nothing to release.
  if (!copy) return IIPJPtr();
  // The object owns the copy from here on, and destroys it if it fails.
  return ipShare(Checked(new ipjclass::IPJ(copy, 1)));
}

IIPJPtr IIPJ::ipShare(IIPJ *object) {
  // A null object gives an empty pointer rather than a pointer that carries a deleter.
  if (!object) return IIPJPtr();
  // The last reference to go calls DestroyObject, which calls Destroy.
  return IIPJPtr(object, DestroyObject);
}

namespace ipjclass {

// The object owns the new handle. Checked reads word_ right after construction to detect a handle
// that could not be made.
IPJ::IPJ() : ZovBase("IPJ"), owns_(1), handle_(nullptr) {
  handle_ = hCreat_IPJ(ap_);
  if (!handle_) word_ = 1;
}

IPJ::IPJ(IBF *bf) : ZovBase("IPJ"), owns_(1), handle_(nullptr) {
  // The object owns a system read from the byte file at its position.
  handle_ = hCreatS_IPJ(bf);
  if (!handle_) word_ = 1;
}

// Any nonzero owns counts as owning. With 0, the handle stays the caller's and must outlive this
// object.
IPJ::IPJ(::IPJ *handle, int16_t owns) : ZovBase("IPJ"), owns_(owns), handle_(handle) {
  if (!handle_) word_ = 1;
}

IPJ::~IPJ() {
  // Only a non-null, owned handle is destroyed. A borrowed handle is left untouched.
  if (handle_ && owns_) Destr_IPJ(handle_);
}

// The object must have come from new, as the factories make it. It must not be used after this
// call.
void IPJ::Destroy() { delete this; }

void IPJ::Clear() { Clear_IPJ(handle_); }

::IPJ *IPJ::hGetIPJ() { return handle_; }

int16_t IPJ::sSerial(IBF *bf) { return sSerial_IPJ(handle_, bf); }

int32_t IPJ::eSourceType() { return eSourceType_IPJ(handle_); }

void IPJ::MakeWGS84() { MakeWGS84_IPJ(handle_); }

// The shared pointer is a copy taken by value: it is released on return.
int16_t IPJ::sCopy(IIPJPtr other) { return sCopy_IPJ(handle_, HandleOf(other)); }

// The handle comes through the virtual hIPJ, so any IIPJ implementation can be the source.
int16_t IPJ::sCopy(IIPJ &other) { return sCopy_IPJ(handle_, other.hIPJ()); }

IIPJ *IPJ::ipDup() {
  ::IPJ *copy = hDup_IPJ(handle_);
  if (!copy) return nullptr;
  // The new object owns the duplicate. hDup_IPJ gave a non-null copy, so the flag is not set here.
  return Checked(new IPJ(copy, 1));
}

int16_t IPJ::fCompare(IIPJPtr other, int32_t digits) { return fCompare_IPJ(handle_, HandleOf(other), digits); }

// The forms without digits pass 0 to the module.
int16_t IPJ::fCompare(IIPJPtr other) { return fCompare_IPJ(handle_, HandleOf(other), 0); }

int16_t IPJ::fCompare(IPJ &other, int32_t digits) { return fCompare_IPJ(handle_, other.handle_, digits); }

int16_t IPJ::fCompare(IPJ &other) { return fCompare_IPJ(handle_, other.handle_, 0); }

int16_t IPJ::fCompPCS(IIPJPtr other, int32_t digits) { return fCompPCS_IPJ(handle_, HandleOf(other), digits); }

int16_t IPJ::fCompPCS(IIPJPtr other) { return fCompPCS_IPJ(handle_, HandleOf(other), 0); }

int16_t IPJ::fCompPCS(IPJ &other, int32_t digits) { return fCompPCS_IPJ(handle_, other.handle_, digits); }

int16_t IPJ::fCompPCS(IPJ &other) { return fCompPCS_IPJ(handle_, other.handle_, 0); }

int16_t IPJ::fCompDtm(IIPJ &other) { return fCompDtm_IPJ(handle_, other.hIPJ()); }

uint32_t IPJ::ulGetCRC() { return ulGetCRC_IPJ(handle_); }

void IPJ::GetGXF(std::u16string &name, std::u16string &datum, std::u16string &projection, std::u16string &units,
                 std::u16string &datumTrf) {
  // The five buffers are zeroed, so a buffer the module leaves unwritten converts to an empty
  // string. Each buffer is kTextSize bytes, the size handed to the module.
  char texts[5][kTextSize] = {};
  GetGXF_IPJ(handle_, texts[0], texts[1], texts[2], texts[3], texts[4], kTextSize);
  // The outputs are assigned whatever happened in the call, since GetGXF_IPJ reports no status
  // here.
  name = wsFromUTF8_GS(texts[0]);
  datum = wsFromUTF8_GS(texts[1]);
  projection = wsFromUTF8_GS(texts[2]);
  units = wsFromUTF8_GS(texts[3]);
  datumTrf = wsFromUTF8_GS(texts[4]);
}

void IPJ::GetGXF(char *name, char *datum, char *projection, char *units, char *datumTrf, int32_t size) {
  GetGXF_IPJ(handle_, name, datum, projection, units, datumTrf, size);
}

int16_t IPJ::sSetGXF(const std::u16string &name, const std::u16string &datum, const std::u16string &projection,
                     const std::u16string &units, const std::u16string &datumTrf) {
  // Each converted UTF-8 string is a temporary that lives to the end of the full expression. That
  // keeps every c_str pointer valid for the whole call.
  return sSetGXF_IPJ(handle_, sFromWide_GS(name).c_str(), sFromWide_GS(datum).c_str(),
                     sFromWide_GS(projection).c_str(), sFromWide_GS(units).c_str(), sFromWide_GS(datumTrf).c_str());
}

int16_t IPJ::sSetGXF(const char *name, const char *datum, const char *projection, const char *units,
                     const char *datumTrf) {
  return sSetGXF_IPJ(handle_, name, datum, projection, units, datumTrf);
}

// The wide text goes to the module as it is, with no conversion here.
int16_t IPJ::sScanESRI(const std::u16string &text) { return sScanESRI_IPJ(handle_, text); }

int16_t IPJ::sScanESRI(const char *text) { return sScanESRI_IPJ(handle_, text); }

// The wide form takes the string whole, however long: a fixed buffer would
// refuse the longer table strings.
int16_t IPJ::GetESRI(std::u16string &text) {
  std::u16string result;
  // The module fills a local string. It is then assigned to text whatever the status, so text is
  // overwritten even on failure.
  const int16_t status = sGetESRI_IPJ(handle_, &result);
  text = result;
  return status;
}

int16_t IPJ::GetESRI(char *text, int32_t size) { return sGetESRI_IPJ(handle_, text, size); }

void IPJ::GetUnits(IPJ_UNITS *units) { GetUnits_IPJ(handle_, units); }

void IPJ::SetUnits(const IPJ_UNITS *units) { SetUnits_IPJ(handle_, units); }

void IPJ::GetDef(IPJDEF *def) { GetDef_IPJ(handle_, def); }

void IPJ::SetDef(const IPJDEF *def) { SetDef_IPJ(handle_, def); }

int16_t IPJ::sGenDisplayText(char *text, int32_t size) { return sGenDisplayText_IPJ(handle_, text, size); }

int16_t IPJ::sScanWMSCoordString(const char *text, double *box) {
  return sScanWMSCoordString_IPJ(handle_, text, box);
}

int32_t IPJ::eProjType() { return eProjType_IPJ(handle_); }

void IPJ::GetName(int32_t kind, std::u16string &text) {
  // The text comes from a zeroed buffer of kTextSize bytes, so an unwritten buffer gives an empty
  // string.
  char buffer[kTextSize] = {};
  GetName_IPJ(handle_, kind, buffer, kTextSize);
  text = wsFromUTF8_GS(buffer);
}

void IPJ::GetName(int32_t kind, char *text, int32_t size) { GetName_IPJ(handle_, kind, text, size); }

double IPJ::dGetParm(int32_t index) { return dGetParm_IPJ(handle_, index); }

// Only a module result of exactly 1 gives true. Any other value gives false.
bool IPJ::fHasOrientWarp() { return fHasOrientWarp_IPJ(handle_) == 1; }

// As with fHasOrientWarp, only exactly 1 gives true.
bool IPJ::fEmpty() { return fEmpty_IPJ(handle_) == 1; }

int16_t IPJ::sGetOrientation(IPJ_ORIENTATION *orientation) { return sGetOrientation_IPJ(handle_, orientation); }

int16_t IPJ::sClearOrientWarp() { return sClearOrientWarp_IPJ(handle_); }

// The module is given rect to work on in place.
int16_t IPJ::sOrientationTo2D(double rect[4]) { return sOrientationTo2D_IPJ(handle_, rect); }

int16_t IPJ::s2DToOrientation(double rect[4], const double extent[4]) {
  // The module is given rect to work on in place, together with the read-only extent.
  return s2DToOrientation_IPJ(handle_, rect, extent);
}

::IPJ *IPJ::hIPJ() { return handle_; }

}  // namespace ipjclass
