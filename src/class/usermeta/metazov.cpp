// usermeta: the platform's own block, one "zov:quarlex" under the root of
// either form, holding the properties as the object keeps them: texts,
// dates, extents and the complete coordinate system.
#include <schemas/zov/zovmeta.h>

#include <cmath>

#include "ap/ap.h"
#include "gs/gs_date.h"
#include "gs/gs_filename.h"
#include "gs/gs_string.h"
#include "gtl/extents.h"
#include "ipj/ipj_xml.h"
#include "schemas/xbind_report.h"
#include "sys/sys.h"
#include "trace.h"
#include "usermeta/usermeta.h"
#include "usermeta/usermeta_local.h"

namespace zov = zovmeta::zov;

namespace {

// The dummy date: a lineage record whose date or time equals it has no such value, and
// WriteProcess writes no element for it.
constexpr double kDummy = -1.0e32;
constexpr const char16_t *kInvalidExtents = u"Invalid extents";

// One extents attribute as a finite number; "Invalid extents" for a
// missing attribute or one that is no number.
template <class Element, class Getter>
double Bound(const Element &element, Getter getter) {
  xbind::SchemaDouble value;
  // The getter of a missing attribute throws an xbind::Error; it is turned into the same "Invalid
  // extents" exception that a bad value raises, so callers see one error for both.
  try {
    value = (element.*getter)();
  } catch (const xbind::Error &) {
    throw xbind::XmlException(kInvalidExtents);
  }
  double number = value.AsDouble();
  // Both cases are refused: an attribute without a value, and one whose number is NaN or infinite.
  // Either would make a box that cannot be ordered or projected.
  if (!value.HasValue() || !std::isfinite(number)) throw xbind::XmlException(kInvalidExtents);
  return number;
}

// The decimal-year date of a date element's value; an element without
// text stands for today.  A year outside the platform's 0 to 9999 is a
// format error: it would be written back as another date.
double DateOf(const xbind::SchemaDate &value) {
  if (!value.HasValue()) return dNowDate_SYS();
  // Limiting the year to 0 to 9999 also keeps it inside int16_t before the narrowing casts below.
  if (value.Year() < 0 || value.Year() > 9999) throw xbind::Error(std::u16string(xbind::kFormatError));
  return dMakeDate_GS(static_cast<int16_t>(value.Year()), static_cast<int16_t>(value.Month()),
                      static_cast<int16_t>(value.Day()));
}

// Turns a decimal-year date back into year, month and day through sBreakDate_GS, for writing as a
// schema date. It is the writing side of DateOf.
xbind::SchemaDate DateValue(double date) {
  int16_t year = 0, month = 0, day = 0;
  sBreakDate_GS(date, &year, &month, &day);
  return xbind::SchemaDate(year, month, day);
}

}  // namespace

// A box read from a "zov:extent2d"; an unordered box or a bound that is no
// number is "Invalid extents", never an assertion.
gtl::extents2d ReadExtent2dXML(const zov::CExtent2d_Type &element) {
  // All four bounds are read and checked before the order test, so a missing or non-numeric bound
  // is reported ahead of an unordered box.
  double minX = Bound(element, &zov::CExtent2d_Type::GetMinx);
  double minY = Bound(element, &zov::CExtent2d_Type::GetMiny);
  double maxX = Bound(element, &zov::CExtent2d_Type::GetMaxx);
  double maxY = Bound(element, &zov::CExtent2d_Type::GetMaxy);
  if (!gtl::extents2d::ordered(minX, minY, maxX, maxY)) throw xbind::XmlException(kInvalidExtents);
  return gtl::extents2d(minX, minY, maxX, maxY);
}

// The same reading as the 2-D box, with the z bounds added. Every bound must be finite, and the
// six must pass gtl::extents3d::ordered.
gtl::extents3d ReadExtent3dXML(const zov::CExtent3d_Type &element) {
  double minX = Bound(element, &zov::CExtent3d_Type::GetMinx);
  double minY = Bound(element, &zov::CExtent3d_Type::GetMiny);
  double minZ = Bound(element, &zov::CExtent3d_Type::GetMinz);
  double maxX = Bound(element, &zov::CExtent3d_Type::GetMaxx);
  double maxY = Bound(element, &zov::CExtent3d_Type::GetMaxy);
  double maxZ = Bound(element, &zov::CExtent3d_Type::GetMaxz);
  if (!gtl::extents3d::ordered(minX, minY, minZ, maxX, maxY, maxZ)) throw xbind::XmlException(kInvalidExtents);
  return gtl::extents3d(minX, minY, minZ, maxX, maxY, maxZ);
}

// The bounds are written in their exact form, so that a box read back is
// the box that was saved.
zov::CExtent2d_Type MakeExtent2dXML(gtl::extents2d extents) {
  zov::CExtent2d_Type element;
  element.AddMinx(xbind::SchemaDouble::Exact(extents.min_x()));
  element.AddMiny(xbind::SchemaDouble::Exact(extents.min_y()));
  element.AddMaxx(xbind::SchemaDouble::Exact(extents.max_x()));
  element.AddMaxy(xbind::SchemaDouble::Exact(extents.max_y()));
  return element;
}

// Writes the bounds in the same min-then-max order the reader expects, each one exact like the 2-D
// box.
zov::CExtent3d_Type MakeExtent3dXML(gtl::extents3d extents) {
  zov::CExtent3d_Type element;
  element.AddMinx(xbind::SchemaDouble::Exact(extents.min_x()));
  element.AddMiny(xbind::SchemaDouble::Exact(extents.min_y()));
  element.AddMinz(xbind::SchemaDouble::Exact(extents.min_z()));
  element.AddMaxx(xbind::SchemaDouble::Exact(extents.max_x()));
  element.AddMaxy(xbind::SchemaDouble::Exact(extents.max_y()));
  element.AddMaxz(xbind::SchemaDouble::Exact(extents.max_z()));
  return element;
}

// Reads the own-schema block into the properties. A missing block or dataset gives 0 and leaves
// every property as it was. Any exception thrown inside the lambda, such as "Invalid extents" or a
// date format error, passes through CatchXml with the given label and message.
int16_t UserMeta::LoadZov() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::LoadZov", "Loading UserMeta XML", [&]() -> int16_t {
    zov::CmetadataType root(document_);
    if (!root.HasQuarlex()) return 0;
    zov::CQuarlex_Type quarlex = root.GetQuarlex();
    if (!quarlex.HasDataset()) return 0;
    zov::CDataset_Type dataset = quarlex.GetDataset();
    // The texts and dates are assigned through the property objects, so the bound setters raise
    // each property's flag. A property whose element is absent keeps its value and its flag.
    if (dataset.HasTitle()) strTitle = dataset.GetTitle().Text();
    if (dataset.HasFile_format()) strFormat = dataset.GetFile_format().Text();
    if (dataset.HasProject_name()) strProject = dataset.GetProject_name().Text();
    if (dataset.HasData_created_by()) strDataCreator = dataset.GetData_created_by().Text();
    // An empty date element gives today's date (see DateOf), and the setter still raises the flag.
    if (dataset.HasData_creation_date()) dDataCreated = DateOf(dataset.GetData_creation_date());
    if (dataset.HasMetadata_created_by()) strMetaCreator = dataset.GetMetadata_created_by().Text();
    if (dataset.HasMetadata_creation_date()) dMetaCreated = DateOf(dataset.GetMetadata_creation_date());

    int16_t status = 0;
    // Without a georeference, the extents and the coordinate system stay as they were.
    if (!dataset.HasGeoreference()) return status;
    zov::CgeoreferenceType georeference = dataset.GetGeoreference();
    if (georeference.HasDataextents()) {
      // Both boxes may be read here; the loading constructor keeps the 3-D one.
      zov::CDataExtents_Type extents = georeference.GetDataextents();
      if (extents.HasExtent2d()) {
        // The boxes are stored in the members directly rather than through the setters. Each
        // setter lowers the other box's flag, so only this route can raise both flags.
        oExtents2D_ = ReadExtent2dXML(extents.GetExtent2d());
        flags_[kExtents2D] = 1;
      }
      if (extents.HasExtent3d()) {
        oExtents3D_ = ReadExtent3dXML(extents.GetExtent3d());
        flags_[kExtents3D] = 1;
      }
    }
    if (georeference.HasProjection()) {
      zov::CProjection_Type projection = georeference.GetProjection();
      // A coordinate system already held with its flag raised is reused, and the import overwrites
      // it. Otherwise a new empty one is made.
      if (!flags_[kIPJ] || !ipIPJ_) ipIPJ_ = IIPJ::ipShare(IIPJ::ipCreate());
      if (!ipIPJ_) {
        // The failure gives status 1 and leaves the kIPJ flag as it was. The texts, dates and
        // extents read above stay loaded.
        status = 1;
      } else if (sImportZovXML_IPJ(ipIPJ_->hGetIPJ(), projection) != 0) {
        status = 1;
      } else {
        flags_[kIPJ] = 1;
      }
    }
    return status;
  });
}

// Finds or creates the block and its dataset, then writes the version and each raised property. It
// then rebuilds the georeference from the current extents and coordinate system. Elements of
// properties whose flag is down are neither written nor removed.
int16_t UserMeta::SaveZov() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::SaveZov", "Loading UserMeta XML", [&]() -> int16_t {
    zov::CmetadataType root(document_);
    zov::CQuarlex_Type quarlex;
    if (root.HasQuarlex()) {
      quarlex = root.GetQuarlex();
    } else {
      quarlex = root.NewQuarlex();
      root.AddQuarlex(quarlex);
    }
    zov::CDataset_Type dataset;
    if (quarlex.HasDataset()) {
      dataset = quarlex.GetDataset();
    } else {
      dataset = quarlex.NewDataset();
      quarlex.AddDataset(dataset);
    }
    // The version is always set to 1.0, replacing the first existing version value.
    if (dataset.HasVersion())
      dataset.ReplaceVersionAt(xbind::SchemaDouble(u"1.0"), 0);
    else
      dataset.AddVersion(xbind::SchemaDouble(u"1.0"));

    // A property element that exists keeps its place.
#define USERMETA_ZOV(flag, Member, value)                  \
  if (flags_[flag]) {                                      \
    if (dataset.Has##Member())                             \
      dataset.Replace##Member##At((value), 0);             \
    else                                                   \
      dataset.Add##Member(value);                          \
  }
    USERMETA_ZOV(kTitle, Title, xbind::SchemaString(strTitle_))
    USERMETA_ZOV(kFormat, File_format, xbind::SchemaString(strFormat_))
    USERMETA_ZOV(kProject, Project_name, xbind::SchemaString(strProject_))
    USERMETA_ZOV(kDataCreator, Data_created_by, xbind::SchemaString(strDataCreator_))
    USERMETA_ZOV(kDataCreated, Data_creation_date, DateValue(dDataCreated_))
    USERMETA_ZOV(kMetaCreator, Metadata_created_by, xbind::SchemaString(strMetaCreator_))
    USERMETA_ZOV(kMetaCreated, Metadata_creation_date, DateValue(dMetaCreated_))
#undef USERMETA_ZOV

    if (dataset.HasGeoreference()) dataset.RemoveGeoreference();
    // The georeference was removed just above and is rebuilt on every save, so a box or system no
    // longer held does not survive. With no extents and no usable system, the dataset is left
    // without one.
    bool projection = flags_[kIPJ] && ipIPJ_;
    if (!flags_[kExtents2D] && !flags_[kExtents3D] && !projection) return 0;
    zov::CgeoreferenceType georeference = dataset.NewGeoreference();
    dataset.AddGeoreference(georeference);
    if (flags_[kExtents2D] || flags_[kExtents3D]) {
      zov::CDataExtents_Type extents = georeference.NewDataextents();
      georeference.AddDataextents(extents);
      if (flags_[kExtents2D]) {
        // Both boxes are written when both flags are raised, which only loading can bring about.
        zov::CExtent2d_Type box = MakeExtent2dXML(oExtents2D_);
        extents.AddExtent2d(box);
      }
      if (flags_[kExtents3D]) {
        zov::CExtent3d_Type box = MakeExtent3dXML(oExtents3D_);
        extents.AddExtent3d(box);
      }
    }
    if (projection) {
      zov::CProjection_Type element = georeference.NewProjection();
      georeference.AddProjection(element);
      // A failed export returns 1.
      if (sExportZovXML_IPJ(ipIPJ_->hGetIPJ(), element) != 0) return 1;
    }
    return 0;
  });
}

// Removes the whole own-schema block. The form's elements are left untouched.
int16_t UserMeta::RemoveZov() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::RemoveZov", "Clearing UserMeta XML", [&]() -> int16_t {
    zov::CmetadataType root(document_);
    if (root.HasQuarlex()) root.RemoveQuarlex();
    return 0;
  });
}

namespace {

// The block's dataset, the block and the dataset made as the root's last
// child when missing.
zov::CDataset_Type DatasetOf(zov::CmetadataType &root) {
  auto quarlex = USERMETA_CHILD(root, Quarlex);
  return USERMETA_CHILD(quarlex, Dataset);
}

}  // namespace

// Clearing goes through DatasetOf, so the block and its dataset are created when missing, even
// though only the lineage is removed.
int16_t UserMeta::ClearZovLineage() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::ClearZovLineage", "Clearing UserMeta XML", [&]() -> int16_t {
    zov::CmetadataType root(document_);
    zov::CDataset_Type dataset = DatasetOf(root);
    if (dataset.HasLineage()) dataset.RemoveLineage();
    return 0;
  });
}

// Only looks at existing elements and creates none. The lambda returns 2 only when the lineage is
// found, so an absent lineage (0) and any other status returned through CatchXml both give false.
bool UserMeta::GetZovLineage(zov::CLineage_Type &lineage) {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::GetZovLineage", "Reading Lineage XML", [&]() -> int16_t {
           zov::CmetadataType root(document_);
           if (!root.HasQuarlex()) return 0;
           zov::CQuarlex_Type quarlex = root.GetQuarlex();
           if (!quarlex.HasDataset()) return 0;
           zov::CDataset_Type dataset = quarlex.GetDataset();
           if (!dataset.HasLineage()) return 0;
           lineage = dataset.GetLineage();
           return 2;
         }) == 2;
}

// Creates the block, dataset and lineage when missing, then appends one process for the record at
// the end of the lineage.
int16_t UserMeta::SaveZovLineage(const StackLineage &record) {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::SaveZovLineage", "Add Lineage XML", [&]() -> int16_t {
    zov::CmetadataType root(document_);
    zov::CDataset_Type dataset = DatasetOf(root);
    auto lineage = USERMETA_CHILD(dataset, Lineage);
    zov::CLineageProcess_Type process = lineage.NewProcess();
    lineage.AddProcess(process);
    // A process that cannot be written whole is taken out again, so that
    // no half-written process reaches the file.
    try {
      WriteProcess(process, record);
    } catch (...) {
      // The new process was appended last, so it is the element at the last index. The exception
      // is rethrown for CatchXml to report.
      lineage.RemoveProcessAt(lineage.GetProcessCount() - 1);
      throw;
    }
    return 0;
  });
}

// The name is always written. The title, user and version are written only when not empty, and the
// date and time only when they are not the dummy.
void UserMeta::WriteProcess(zov::CLineageProcess_Type &process, const StackLineage &record) {
  process.AddName(xbind::SchemaString(record.wsName));
  if (!record.wsTitle.empty()) process.AddDisplaystring(xbind::SchemaString(record.wsTitle));
  // In test-system mode the description is left out.
  if (!record.wsDescription.empty() && !bTestSystemMode_SYS())
    process.AddDescription(xbind::SchemaString(record.wsDescription));
  if (!record.wsUser.empty()) process.AddUser(xbind::SchemaString(record.wsUser));
  if (!record.wsVersion.empty()) process.AddVersion(xbind::SchemaString(record.wsVersion));
  if (record.dDate != kDummy) process.AddDate(DateValue(record.dDate));
  if (record.dTime != kDummy) {
    // A time of day only: a negative time or one of a day or more is a
    // format error.
    if (!(record.dTime >= 0.0)) throw xbind::Error(std::u16string(xbind::kFormatError));
    int32_t hours = 0;
    int16_t minutes = 0, seconds = 0;
    BreakWholeSeconds(record.dTime, &hours, &minutes, &seconds);
    // Hours above 23 mean the time is a day or more.
    if (hours > 23) throw xbind::Error(std::u16string(xbind::kFormatError));
    process.AddTime(xbind::SchemaTime(hours, minutes, seconds));
  }
  for (const auto &[name, parameter] : record.mapParameters) {
    zov::CLineageParameter_Type element = process.NewParameter();
    process.AddParameter(element);
    std::u16string relative;
    // The parameter's value is written in the form GetLocalParameterName_GS gives it, not as it is
    // held in the record.
    GetLocalParameterName_GS(parameter.value, relative);
    element.AddName(xbind::SchemaString(name));
    element.AddValue(xbind::SchemaString(relative));
    element.AddType(xbind::SchemaString(LineageParameterTypeName(parameter.type)));
  }
  for (const auto &[file, kind] : record.mapSources) {
    zov::CLineageSource_Type source = process.NewSource();
    process.AddSource(source);
    // The source's file name is written in the relative form that GetRelLocalName_GS returns.
    source.AddName(xbind::SchemaString(GetRelLocalName_GS(file)));
    source.AddType(xbind::SchemaString(LineageDocumentKindName(kind)));
    if (!LineageCopiesSourceLineage(kind)) continue;
    // The companion is the source's name with ".xml" appended; for example "roads.shp" gives
    // "roads.shp.xml".
    std::u16string companion = file + u".xml";
    if (sFileExist_SYS(sFromWide_GS(companion).c_str()) != 1) continue;
    // A companion that does not load is passed over: its errors are taken
    // back off the stack and the process is written without its history.
    int16_t errors = sNumErrors_AP(ap_);
    // Source kind 0 makes Create read the companion as a file name.
    IUserMetaPtr loaded = IUserMeta::Create(0, companion);
    auto *meta = dynamic_cast<UserMeta *>(loaded.get());
    zov::CLineage_Type copied;
    // A companion that has no lineage also lands here. Trimming the error stack back to the
    // earlier count then removes nothing.
    if (meta == nullptr || !meta->GetZovLineage(copied)) {
      sClearErrTo_AP(ap_, errors);
      continue;
    }
    // One level only: the copied processes' sources lose their own
    // lineage, in the loaded object's memory.
    for (int p = 0; p < copied.GetProcessCount(); ++p) {
      zov::CLineageProcess_Type step = copied.GetProcessAt(p);
      for (int s = 0; s < step.GetSourceCount(); ++s) {
        zov::CLineageSource_Type inner = step.GetSourceAt(s);
        if (inner.HasLineage()) inner.RemoveLineage();
      }
    }
    // The copied lineage, with its inner lineage removed, goes under this source element.
    source.AddLineage(copied);
  }
}
