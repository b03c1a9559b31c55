// usermeta: the user-metadata object, its properties with their set flags,
// its factories, equality and the WGS 84 box of its extents.
#include "usermeta/usermeta.h"

#include <cmath>

#include "pj/pj_class.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// The dummy for an unset date: both creation dates start with it.
constexpr double kDummy = -1.0e32;
// The bounds of the default boxes that a new object holds before any extents are set.
constexpr double kExtentsMin = -9.0e31;
constexpr double kExtentsMax = 1.0e32;

// The deleter of every shared pointer Share makes. It ends the object through Destroy rather than
// a plain delete.
void DestroyUserMeta(IUserMeta *object) {
  if (object != nullptr) object->Destroy();
}

// The shared pointer of a constructed object; empty, the object deleted,
// when its construction failed.
IUserMetaPtr Share(UserMeta *object) {
  // The constructors set word_ to 1 when making or reading the document fails. Such an object is
  // destroyed here, and the caller receives an empty pointer.
  if (object->iStatus() != 0) {
    object->Destroy();
    return IUserMetaPtr();
  }
  return IUserMetaPtr(object, DestroyUserMeta);
}

bool Finite(const gtl::extents2d &box) {
  return std::isfinite(box.min_x()) && std::isfinite(box.min_y()) && std::isfinite(box.max_x()) &&
         std::isfinite(box.max_y());
}

}  // namespace

// ------------------------------------------------------------------ factories
IUserMetaPtr IUserMeta::Create() {
  BasicTraceFrame<false> traceFrame_("IUserMeta::Create", __FILE__, __LINE__);
  return Share(new UserMeta());
}

IUserMetaPtr IUserMeta::Create(int32_t sourceKind, const std::u16string &text) {
  BasicTraceFrame<false> traceFrame_("IUserMeta::Create", __FILE__, __LINE__);
  return Share(new UserMeta(sourceKind, text));
}

// ------------------------------------------------------------------ object
UserMeta::UserMeta(Defaults)
    : ZovBase("UserMeta"),
      dDataCreated_(kDummy),
      dMetaCreated_(kDummy),
      oExtents2D_(kExtentsMin, kExtentsMin, kExtentsMax, kExtentsMax),
      oExtents3D_(kExtentsMin, kExtentsMin, kExtentsMin, kExtentsMax, kExtentsMax, kExtentsMax),
      eFormat_(USERMETA_ISO),
      flags_{} {
  // Init runs inside the delegated constructor, before the bodies that call Create or Read.
  // Loading assigns through the property objects, so their setters must already be bound.
  Init();
}

UserMeta::UserMeta() : UserMeta(Defaults{}) {
  // A failure is recorded in word_, and Share turns it into an empty pointer.
  if (Create() != 0) word_ = 1;
}

UserMeta::UserMeta(int32_t sourceKind, const std::u16string &text) : UserMeta(Defaults{}) {
  if (Read(sourceKind, text) != 0) word_ = 1;
}

UserMeta::~UserMeta() {
  // The document goes before the coordinate system and the strings.
  document_.reset();
  ipIPJ_.reset();
}

// The object deletes itself, so it must have been made with new, as both factories do.
void UserMeta::Destroy() { delete this; }

void UserMeta::Init() {
  // Each lambda captures this, so a bound property works only while the object lives. The property
  // classes forbid copying, which keeps them from outliving it.
  strTitle.Get = [this]() -> const std::u16string & { return Get_strTitle(); };
  strTitle.Set = [this](const std::u16string &v) { Set_strTitle(v); };
  strFormat.Get = [this]() -> const std::u16string & { return Get_strFormat(); };
  strFormat.Set = [this](const std::u16string &v) { Set_strFormat(v); };
  strProject.Get = [this]() -> const std::u16string & { return Get_strProject(); };
  strProject.Set = [this](const std::u16string &v) { Set_strProject(v); };
  strDataCreator.Get = [this]() -> const std::u16string & { return Get_strDataCreator(); };
  strDataCreator.Set = [this](const std::u16string &v) { Set_strDataCreator(v); };
  dDataCreated.Get = [this]() -> const double & { return Get_dDataCreated(); };
  dDataCreated.Set = [this](const double &v) { Set_dDataCreated(v); };
  strMetaCreator.Get = [this]() -> const std::u16string & { return Get_strMetaCreator(); };
  strMetaCreator.Set = [this](const std::u16string &v) { Set_strMetaCreator(v); };
  dMetaCreated.Get = [this]() -> const double & { return Get_dMetaCreated(); };
  dMetaCreated.Set = [this](const double &v) { Set_dMetaCreated(v); };
  oExtents2D.Get = [this]() -> const gtl::extents2d & { return Get_oExtents2D(); };
  oExtents2D.Set = [this](const gtl::extents2d &v) { Set_oExtents2D(v); };
  oExtents3D.Get = [this]() -> const gtl::extents3d & { return Get_oExtents3D(); };
  oExtents3D.Set = [this](const gtl::extents3d &v) { Set_oExtents3D(v); };
  ipIPJ.Get = [this]() { return Get_ipIPJ(); };
  ipIPJ.Set = [this](const IIPJPtr &v) { Set_ipIPJ(v); };
  eFormat.Get = [this]() -> const USERMETA_FORMAT & { return Get_eFormat(); };
}

// Any assignment raises the flag, even one that sets an empty text or the same value again.
void UserMeta::SetText(std::u16string &field, Flag flag, const std::u16string &value) {
  field = value;
  flags_[flag] = 1;
}

void UserMeta::Set_dDataCreated(const double &value) {
  dDataCreated_ = value;
  flags_[kDataCreated] = 1;
}

void UserMeta::Set_dMetaCreated(const double &value) {
  dMetaCreated_ = value;
  flags_[kMetaCreated] = 1;
}

// Through the setters only one box is held at a time. Setting a 3-D box and then a 2-D box leaves
// only kExtents2D raised, so a save writes only the extent2d element.
void UserMeta::Set_oExtents2D(const gtl::extents2d &value) {
  oExtents2D_ = value;
  flags_[kExtents2D] = 1;
  flags_[kExtents3D] = 0;
}

void UserMeta::Set_oExtents3D(const gtl::extents3d &value) {
  oExtents3D_ = value;
  flags_[kExtents3D] = 1;
  flags_[kExtents2D] = 0;
}

IIPJPtr UserMeta::Get_ipIPJ() {
  TRACE_FRAME();
  // A duplicate of the held system, so changes to the returned object do not reach this one.
  if (flags_[kIPJ] && ipIPJ_) return IIPJ::ipCreate(ipIPJ_);
  return IIPJ::ipShare(IIPJ::ipCreate());
}

void UserMeta::Set_ipIPJ(const IIPJPtr &source) {
  TRACE_FRAME();
  Assert_SYS(source);
  if (flags_[kIPJ] && ipIPJ_) {
    // When the copy fails, the method returns early and the flag is left as it was.
    if (ipIPJ_->sCopy(*source) != 0) return;
  } else {
    IIPJPtr copy = IIPJ::ipCreate(source);
    // Without a copy the flag stays as it was: a raised flag always has an
    // object behind it.
    if (!copy) return;
    ipIPJ_ = copy;
  }
  flags_[kIPJ] = 1;
}

// The flags are compared first as booleans. Values are then compared only for raised flags, so two
// objects that differ only in unset values compare equal. Dates and boxes are compared with ==, so
// a NaN date never matches.
bool UserMeta::Compare(IUserMetaPtr other) {
  TRACE_FRAME();
  auto *that = dynamic_cast<UserMeta *>(other.get());
  if (that == nullptr) return false;
  for (int i = 0; i < kFlagCount; ++i)
    if ((flags_[i] != 0) != (that->flags_[i] != 0)) return false;
  if (flags_[kTitle] && strTitle_ != that->strTitle_) return false;
  if (flags_[kFormat] && strFormat_ != that->strFormat_) return false;
  if (flags_[kProject] && strProject_ != that->strProject_) return false;
  if (flags_[kDataCreator] && strDataCreator_ != that->strDataCreator_) return false;
  if (flags_[kDataCreated] && !(dDataCreated_ == that->dDataCreated_)) return false;
  if (flags_[kMetaCreator] && strMetaCreator_ != that->strMetaCreator_) return false;
  if (flags_[kMetaCreated] && !(dMetaCreated_ == that->dMetaCreated_)) return false;
  if (flags_[kExtents2D] && !(oExtents2D_ == that->oExtents2D_)) return false;
  if (flags_[kExtents3D] && !(oExtents3D_ == that->oExtents3D_)) return false;
  if (flags_[kIPJ]) {
    // A raised kIPJ flag needs an object on both sides, and they match only when fCompare returns
    // 1.
    if (!ipIPJ_ || !that->ipIPJ_) return false;
    if (ipIPJ_->fCompare(that->ipIPJ_) != 1) return false;
  }
  return true;
}

bool UserMeta::GetValidWGS84Extents(gtl::extents2d &extents) {
  TRACE_FRAME();
  if ((!flags_[kExtents2D] && !flags_[kExtents3D]) || !flags_[kIPJ] || !ipIPJ_) return false;
  // When both flags are raised, the 3-D box is used.
  if (flags_[kExtents3D]) {
    const gtl::extents3d &box = oExtents3D_;
    // An unordered box has no 2-D box; the setters store it unchecked.
    if (!gtl::extents2d::ordered(box.min_x(), box.min_y(), box.max_x(), box.max_y())) return false;
    extents = box.xy();
  } else {
    extents = oExtents2D_;
  }
  // Infinite or NaN bounds are refused before any projection is tried.
  if (!Finite(extents)) return false;

  IIPJPtr wgs84 = IIPJ::ipShare(IIPJ::ipCreate());
  if (!wgs84) return false;
  wgs84->MakeWGS84();
  // A system that already compares equal to WGS 84 skips the transform, and the box is used as it
  // is.
  if (wgs84->fCompare(ipIPJ_) != 1) {
    IPJ_Ptr transform = IPJ_::ipCreate(ipIPJ_, wgs84);
    if (!transform) return false;
    // sProjBoundingRect replaces the box with its bounding rectangle in WGS 84.
    if (transform->sProjBoundingRect(extents) != 0) return false;
  }
  if (ipIPJ_->eProjType() == 0) return false;
  if (!Finite(extents)) return false;
  if (!gtl::extents2d::ordered(extents.min_x(), extents.min_y(), extents.max_x(), extents.max_y())) return false;
  // The limits are inclusive: a longitude of 180.0 passes, and one of 180.1 fails.
  auto within = [](double v, double limit) { return v >= -limit && v <= limit; };
  return within(extents.min_x(), 180.0) && within(extents.max_x(), 180.0) && within(extents.min_y(), 90.0) &&
         within(extents.max_y(), 90.0);
}
