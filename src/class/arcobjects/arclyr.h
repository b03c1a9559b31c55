// arclyr: the handle on one layer document of the desktop GIS, through its
// component object model.  This system has no such component: creating its
// document object gives an empty reference, so that opening a document that
// exists fails as a call through an empty reference does (E_POINTER,
// reported as error 10000) and the links that hold layer documents answer
// from their snapshots.  What needs no component is here: the interface,
// the opening steps up to the component's first call, the report of a
// failed component call, the names used in messages about a layer, and the
// arithmetic of painting.
#pragma once
#include <cstdint>

#include "datalinkd/datalinkd.h"
#include "port/port_com.h"

struct AP;
struct MVIEW;
struct WARP;
struct IPJ_ORIENTATION;
class IIPJ;
namespace port::draw {
class Bitmap;
}

// Room of the message names: view, group, file.
constexpr int32_t kViewNameSize_ARCLYR = 32;
constexpr int32_t kGroupNameSize_ARCLYR = 32;
constexpr int32_t kFileNameSize_ARCLYR = 1040;

class IArcLYR {
public:
  // The layer document of the file for the link in the view (view and
  // group names are the defaults of messages; both may be null); null with
  // the errors of the attempt on the stack: 12002 naming the file part for
  // a file that does not exist, 10000 for a failed component call.  The
  // work folder is as it was afterwards.
  static IArcLYR *ipCreate(const char *fileName, IDataLinkD *ownerLink, MVIEW *ownerView, const char *viewName,
                           const char *groupName);

  virtual ~IArcLYR() = default;
  // The layer, counted for the caller.
  virtual port::com::IUnknown *ipGetLayer() = 0;
  virtual int16_t bIsValid() = 0;
  // Replaces the contents by the layer, whose reference is released.
  virtual int16_t sReplaceContents(port::com::IUnknown *layer) = 0;
  virtual void Destroy() = 0;
  virtual int16_t sSaveAs(const char *fileName) = 0;
  virtual int16_t sGetIPJ(IIPJ *ipj) = 0;
  // Minimum x, minimum y, maximum x, maximum y in the system of ipj.
  virtual int16_t sGetAOI(double *extent, IIPJ *ipj) = 0;
  // Paints the layer into the image for the extent in ipj.
  virtual int16_t sPaint(port::draw::Bitmap *image, const double *extent, IIPJ *ipj, double resolution) = 0;
  virtual int16_t bSupportIdentify() = 0;
  virtual void Identify(const double *extent, IIPJ *ipj, FeatureList_DATALINKD *features) = 0;
  virtual void Identify(const double *point, IIPJ *ipj, double radius, FeatureList_DATALINKD *features) = 0;
};

// What IArcLYR::ipCreate opens layer documents with.  A program that has
// a layer component (and the tests, with layers of their own) installs its
// opener; null puts back the built-in one, which has no component.
using Opener_ARCLYR = IArcLYR *(*)(const char *fileName, IDataLinkD *ownerLink, MVIEW *ownerView,
                                   const char *viewName, const char *groupName);
void SetOpener_ARCLYR(Opener_ARCLYR opener);

// Error 10000 for a failed component call, in the name of the function:
// "%1" the operation, "%2" "COM error with hResult=0x" and the result in
// lower-case hexadecimal ("*" for 0x80000001).
void ReportComError(AP *ap, port::com::HRESULT hr, const char *function, const char *operation);

// The names that messages about a layer use.  The view and group names
// start as "<unknown>"; the file is the document's name, empty for the
// platform's own temporary copies (a file part holding "_zovtmp.").  The
// owner view's name and the group that holds the owner link (null when
// there is none) come first; the default view name stands in when there is
// no owner view, the default group name while the group is unknown.
void MessageNames_ARCLYR(const char *documentName, const char *ownerViewName, const char *ownerGroupName,
                         const char *defaultView, const char *defaultGroup, char *view, char *group, char *file);

// The name of the first group of the view that holds the link as its
// cached data link, into group (kGroupNameSize_ARCLYR bytes); false, group
// untouched, when there is none (no view, no link, or no such group).
bool OwnerGroup_ARCLYR(MVIEW *view, const IDataLinkD *link, char *group);

// Painting.  The rotation of the drawing for a requested system with the
// forward warp (null for none) and orientation: a warp must be a pure
// rotation (two-pair type, cos and sin in place), a plan orientation adds
// its angle; *theta in radians.  True when the system cannot be drawn
// rotated so (the orientation warning is due); *theta then holds what was
// found so far.
bool PaintRotation_ARCLYR(const WARP *forward, const IPJ_ORIENTATION &orientation, double *theta);
// Where the layer's full extent (layer) falls in an image of width × height
// pixels showing the extent, at the image's scale across: left, top,
// right, bottom in whole pixels.
void PaintDeviceRect_ARCLYR(int32_t width, int32_t height, const double extent[4], const double layer[4],
                            int32_t rect[4]);
// The whole-number resolution handed to the drawing: the nearest whole
// number above 1, else 1.
int32_t lPaintResolution_ARCLYR(double resolution);
