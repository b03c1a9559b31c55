// Layer documents: opening up to the component's first call, the report of
// failed component calls and the names of messages.
#include "arcobjects/arclyr.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "ap/ap.h"
#include "gs/gs_filename.h"
#include "gs/gs_format_value.h"
#include "gs/gs_string.h"
#include "mview/mview_old.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "zovbase/zovbase.h"

namespace {

// The document class and its interface.
constexpr port::com::GUID kCLSID_Document = {0x2FE5E68E, 0x3DA5, 0x4BDA,
                                             {0xBA, 0xF1, 0x10, 0x3C, 0x55, 0x11, 0x5A, 0x1C}};
constexpr port::com::GUID kIID_Document = {0x5366451C, 0xA001, 0x4179,
                                           {0xB8, 0xCB, 0xE8, 0xF0, 0x14, 0x62, 0x8A, 0x44}};
// 7AB90999-A9F5-4B55-A6E8-C0DC8AFF11E4
constexpr port::com::GUID kClassId = {0x7AB90999, 0xA9F5, 0x4B55, {0xA6, 0xE8, 0xC0, 0xDC, 0x8A, 0xFF, 0x11, 0xE4}};

// The component's document object of the class for the interface, started:
// this system registers no component classes, so the reference stays empty.
port::com::IUnknown *CreateComponent(const port::com::GUID &, const port::com::GUID &) { return nullptr; }

// Opens the file in the document (document method 9).  A call through an
// empty reference fails as such a call does.
port::com::HRESULT OpenDocument(port::com::IUnknown *document, const std::u16string &) {
  return document ? port::com::kE_NOINTERFACE : port::com::kE_POINTER;
}

// The built-in layer document: the constructor runs Open once and keeps its result in status_,
// which OpenBuiltIn checks before handing the object out; every drawing, extent and saving call
// then fails through Unavailable.
class ArcLYR final : public IArcLYR, public ZovBase {
public:
  ArcLYR(const char *fileName, IDataLinkD *ownerLink, MVIEW *ownerView, const char *viewName, const char *groupName)
      : ZovBase("ArcLYR"), ownerLink_(ownerLink), ownerView_(ownerView) {
    TRACE_FRAME();
    // Names longer than their room are cut to it; a null view or group name leaves that default
    // empty.
    strcpy_GS(document_name_, fileName, kFileNameSize_ARCLYR);
    if (viewName) strcpy_GS(defaultView_, viewName, kViewNameSize_ARCLYR);
    if (groupName) strcpy_GS(defaultGroup_, groupName, kGroupNameSize_ARCLYR);
    char folder[kFileNameSize_ARCLYR] = "";
    // The work folder is put back after Open only when it could be read first, so ipCreate leaves
    // it as it was.
    const bool haveFolder = sGetWorkDir_SYS(folder, kFileNameSize_ARCLYR) == 0;
    status_ = Open();
    if (haveFolder) sSetWorkDir_SYS(folder);
  }
  // Zeroing classId_ makes Check assert on any later call through a pointer to the destroyed
  // layer.
  ~ArcLYR() override {
    Check();
    if (document_) document_->Release();
    std::memset(&classId_, 0, sizeof classId_);
  }

  int16_t Status() const { return status_; }

  // The view, group and file names of messages about this layer: the
  // owner view's name and the group that holds the owner link, else the
  // defaults.
  void GetErrorInfo(char *view, char *group, char *file) const {
    Check();
    Assert_SYS(view != nullptr && group != nullptr && file != nullptr);
    // Filled only when OwnerGroup_ARCLYR finds the group; otherwise null goes on and the default
    // group stands in.
    char owning[kGroupNameSize_ARCLYR];
    const bool found = OwnerGroup_ARCLYR(ownerView_, ownerLink_, owning);
    MessageNames_ARCLYR(document_name_, ownerView_ ? szGetName_MVIEW(ownerView_) : nullptr, found ? owning : nullptr,
                        defaultView_, defaultGroup_, view, group, file);
  }

  port::com::IUnknown *ipGetLayer() override {
    Check();
    return nullptr;
  }
  int16_t bIsValid() override {
    Check();
    return 1;
  }
  // The reference is released even though replacing always fails here, as the interface requires
  // of every call.
  int16_t sReplaceContents(port::com::IUnknown *layer) override {
    Check();
    if (layer) layer->Release();
    return 1;
  }
  void Destroy() override {
    Check();
    // The object deletes itself; the caller's pointer is dangling afterwards.
    delete this;
  }
  int16_t sSaveAs(const char *) override { return Unavailable(); }
  int16_t sGetIPJ(IIPJ *) override { return Unavailable(); }
  int16_t sGetAOI(double *, IIPJ *) override { return Unavailable(); }
  int16_t sPaint(port::draw::Bitmap *, const double *, IIPJ *, double) override { return Unavailable(); }
  int16_t bSupportIdentify() override {
    Check();
    return 0;
  }
  void Identify(const double *, IIPJ *, FeatureList_DATALINKD *features) override {
    Check();
    features->clear();
  }
  void Identify(const double *, IIPJ *, double, FeatureList_DATALINKD *features) override {
    Check();
    features->clear();
  }

private:
  void Check() const { Assert_SYS(classId_ == kClassId); }
  // An opened document needs the component for everything else; none is
  // ever opened here.
  int16_t Unavailable() {
    // Each unavailable operation records error 10000 with E_POINTER, the result of a call through
    // an empty reference.
    Check();
    ReportComError(ap_, port::com::kE_POINTER, "ArcLYR", "Using ArcGIS document");
    return 1;
  }
  int16_t Open() {
    // The component is asked for first, then the file is checked; a missing file is 12002 naming
    // only its file part, and an existing one reaches OpenDocument with the empty reference and
    // comes back as 10000.
    document_ = CreateComponent(kCLSID_Document, kIID_Document);
    if (!sFileExist_SYS(document_name_)) {
      RegistErr_AP(ap_, 12002, "ArcLYR::ArcLYR");
      SetParmS_AP(ap_, "%1", pcFileName_GS(static_cast<const char *>(document_name_)));
      return 1;
    }
    const port::com::HRESULT hr = OpenDocument(document_, wsFromUTF8_GS(document_name_));
    if (hr != port::com::kS_OK) {
      ReportComError(ap_, hr, "ArcLYR::ArcLYR", "Opening ArcGIS document");
      return 1;
    }
    return 0;
  }

  // Stays 1 until Open returns, so a layer is failed unless Open says otherwise.
  int16_t status_ = 1;
  port::com::IUnknown *document_ = nullptr;
  char document_name_[kFileNameSize_ARCLYR] = {};
  // The owner link is only compared, never followed: with the owner view
  // it finds the group of messages.
  IDataLinkD *ownerLink_;
  MVIEW *ownerView_;
  char defaultView_[kViewNameSize_ARCLYR] = {};
  char defaultGroup_[kGroupNameSize_ARCLYR] = {};
  port::com::GUID classId_ = kClassId;
};

// On a failed open the object is destroyed but the errors Open recorded stay on the application's
// stack for the caller.
IArcLYR *OpenBuiltIn(const char *fileName, IDataLinkD *ownerLink, MVIEW *ownerView, const char *viewName,
                     const char *groupName) {
  auto *layer = new (std::nothrow) ArcLYR(fileName, ownerLink, ownerView, viewName, groupName);
  if (!layer) return nullptr;
  if (layer->Status() != 0) {
    layer->Destroy();
    return nullptr;
  }
  return layer;
}

// Atomic so an opener can be installed while layers are being created; null selects OpenBuiltIn.
std::atomic<Opener_ARCLYR> g_opener{nullptr};

}  // namespace

void SetOpener_ARCLYR(Opener_ARCLYR opener) { g_opener.store(opener); }

IArcLYR *IArcLYR::ipCreate(const char *fileName, IDataLinkD *ownerLink, MVIEW *ownerView, const char *viewName,
                           const char *groupName) {
  TRACE_FRAME();
  Assert_SYS(fileName != nullptr);
  // Loaded once so a single call uses one opener even if another is installed meanwhile.
  const Opener_ARCLYR opener = g_opener.load();
  return (opener ? opener : &OpenBuiltIn)(fileName, ownerLink, ownerView, viewName, groupName);
}

void ReportComError(AP *ap, port::com::HRESULT hr, const char *function, const char *operation) {
  Assert_SYS(ap != nullptr && function != nullptr && operation != nullptr);
  char hex[32];
  // The result is formatted as a 32-bit value; both buffers are filled with bounded copies, so a
  // long text is cut at 80 bytes.
  const int32_t value = hr;
  sFormatStr_GS(hex, sizeof hex, &value, kLong_GS, 6, 0);
  char reason[80];
  strcpy_GS(reason, "COM error with hResult=0x", sizeof reason);
  strcat_GS(reason, hex, sizeof reason);
  RegistErr_AP(ap, 10000, function);
  SetParmS_AP(ap, "%1", operation);
  SetParmS_AP(ap, "%2", reason);
}

bool OwnerGroup_ARCLYR(MVIEW *view, const IDataLinkD *link, char *group) {
  Assert_SYS(group != nullptr);
  if (!view || !link) return false;
  // The lookup needs both a view and a link; without either, group is left untouched.
  const int32_t groups = lNumGroups_MVIEW(view);
  // Entries past the end of a cache shorter than the group table hold
  // nothing.
  const int32_t cached = view->hCacheVV ? Len_VV(view->hCacheVV) : 0;
  // Only groups the cache covers are checked: 5 groups with a cache of 3 entries test groups 0 to
  // 2.
  for (int32_t i = 0; i < groups && i < cached; ++i) {
    if (!sIsGroupDataLinkD_MVIEW(view, i) || static_cast<IDataLinkD *>(hGetCachedDatalinkIfExistsMVIEW(view, i)) != link)
      continue;
    // The first matching group decides; false when its name cannot be read.
    return sGroupName_MVIEW(view, i, group, kGroupNameSize_ARCLYR) == 0;
  }
  return false;
}

void MessageNames_ARCLYR(const char *documentName, const char *ownerViewName, const char *ownerGroupName,
                         const char *defaultView, const char *defaultGroup, char *view, char *group, char *file) {
  Assert_SYS(documentName != nullptr && view != nullptr && group != nullptr && file != nullptr);
  strcpy_GS(view, "<unknown>", kViewNameSize_ARCLYR);
  strcpy_GS(group, "<unknown>", kGroupNameSize_ARCLYR);
  // The same "_zovtmp." test that marks the data link's own temporary copies, so their file name
  // is never shown.
  const bool temporary = std::strstr(pcFileName_GS(documentName), "_zovtmp.") != nullptr;
  strcpy_GS(file, temporary ? "" : documentName, kFileNameSize_ARCLYR);
  if (ownerViewName) {
    strcpy_GS(view, ownerViewName, kViewNameSize_ARCLYR);
  } else if (defaultView && *defaultView) {
    strcpy_GS(view, defaultView, kViewNameSize_ARCLYR);
  }
  if (ownerGroupName) strcpy_GS(group, ownerGroupName, kGroupNameSize_ARCLYR);
  // The default group applies whenever the group still reads "<unknown>": with no owner group and
  // a default of "Roads", group ends as "Roads".
  if (std::strcmp(group, "<unknown>") == 0 && defaultGroup && *defaultGroup)
    strcpy_GS(group, defaultGroup, kGroupNameSize_ARCLYR);
}
