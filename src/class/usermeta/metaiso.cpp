// usermeta: the ISO 19139 form.  The properties live in the first element
// of each name along fixed paths under gmd:MD_Metadata; loading reads the
// paths that are there, saving makes what is missing and replaces the
// values it owns, and nothing else in the document changes.
#include <schemas/iso/gmd.h>

#include <cstdio>

#include "gs/gs_date.h"
#include "gs/gs_filename.h"
#include "gs/gs_string.h"
#include "gtl/extents.h"
#include "ipj/ipj_isofgdc.h"
#include "schemas/xbind_report.h"
#include "sys/sys.h"
#include "trace.h"
#include "usermeta/usermeta.h"
#include "usermeta/usermeta_local.h"

namespace gmd = metadataEntity::gmd;
namespace gco = metadataEntity::gco;

namespace {

// The same sentinel as in the FGDC form. It stands for no date, no time, or a date text that could
// not be read.
constexpr double kDummy = -1.0e32;

// The text of the gco:CharacterString of a property element; false when it
// has none.
bool ReadString(const gco::CCharacterString_PropertyType &element, std::u16string *text) {
  // An element without a CharacterString leaves *text as it was. Callers assign a property only
  // when this returns true, so a text left over from an earlier property is never stored.
  if (!element.HasCharacterString()) return false;
  *text = element.GetCharacterString().Text();
  return true;
}

// The first gco:CharacterString of a property element gets the text, or a
// new one is appended.
void WriteString(gco::CCharacterString_PropertyType element, const std::u16string &text) {
  USERMETA_LEAF(element, CharacterString, xbind::SchemaString(text));
}

// The dateTime of a decimal-year date and decimal hours (midnight for the
// dummy time), without a time zone; "Format error" for a time of day that
// is no dateTime.
xbind::SchemaDateTime LineageDateTime(double date, double hours) {
  int16_t year = 0, month = 0, day = 0;
  sBreakDate_GS(date, &year, &month, &day);
  int32_t hour = 0;
  int16_t minute = 0, second = 0;
  // For the dummy time, hour, minute and second stay zero, which gives midnight.
  if (hours != kDummy) {
    // The test is written as !(hours >= 0.0) so that NaN is refused as well as negative hours.
    if (!(hours >= 0.0)) throw xbind::Error(std::u16string(xbind::kFormatError));
    BreakWholeSeconds(hours, &hour, &minute, &second);
    // An hour count of a day or more is refused here instead of being carried into the date.
    if (hour > 23) throw xbind::Error(std::u16string(xbind::kFormatError));
  }
  char text[64];  // room for whatever values the fields hold
  // For 9 March 2021 and 13.5 hours this gives "2021-03-09T13:30:00", with no time zone.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  xbind::SchemaDateTime value(wsFromUTF8_GS(text));
  // The date fields are not range-checked above, so a text that the dateTime type does not accept
  // as a value is refused here.
  if (!value.HasValue()) throw xbind::Error(std::u16string(xbind::kFormatError));
  return value;
}

// The date of the gco:Date of a date element, or the dummy when it has none
// or its text is no date.
double ReadDate(const gco::CDate_PropertyType &element) {
  // Both a missing gco:Date and a text that WStringToDate rejects come back as the sentinel, so
  // callers test a single value.
  if (!element.HasDate()) return kDummy;
  return WStringToDate(element.GetDate().Text());
}

// One process step of a lineage record: the step's XLink attributes, then
// description, date and time, processor, the parameters and the data
// sources, each an XLink source.
void WriteProcessStep(gmd::CLI_ProcessStep_PropertyType &step, const StackLineage &record) {
  // The step element carries a fixed type text and the record's name as its XLink attributes. The
  // content goes into the LI_ProcessStep appended next.
  step.AddType(xbind::SchemaString(u"Quarlex Process"));
  step.AddTitle(xbind::SchemaString(record.wsName));
  auto process = step.NewLI_ProcessStep();
  step.AddLI_ProcessStep(process);
  // In test system mode the description is left out, whatever the record holds.
  if (!bTestSystemMode_SYS() && !record.wsDescription.empty()) {
    auto description = process.NewDescription();
    process.AddDescription(description);
    WriteString(description, record.wsDescription);
  }
  // The date and time are written only when the record has a date. Its time may still be the
  // sentinel, and then the step is stamped at midnight.
  if (record.dDate != kDummy) {
    auto when = process.NewDateTime();
    process.AddDateTime(when);
    when.AddDateTime(LineageDateTime(record.dDate, record.dTime));
  }
  if (!record.wsUser.empty()) {
    auto processor = process.NewProcessor();
    process.AddProcessor(processor);
    auto party = USERMETA_CHILD(processor, CI_ResponsibleParty);
    WriteString(USERMETA_CHILD(party, IndividualName), record.wsUser);
  }
  // Each source is appended with an empty LI_Source and is described only by its XLink type, role
  // and title. For a parameter these are its name and its relative value; for a data source, the
  // kind's name and the file's relative local name.
  auto source = [&](const char16_t *type, const std::u16string &role, const std::u16string &title) {
    auto element = process.NewSource();
    process.AddSource(element);
    auto empty = element.NewLI_Source();
    element.AddLI_Source(empty);
    element.AddType(xbind::SchemaString(type));
    element.AddRole(xbind::SchemaNormalizedString(role));
    element.AddTitle(xbind::SchemaString(title));
  };
  for (const auto &[name, parameter] : record.mapParameters) {
    std::u16string relative;
    GetLocalParameterName_GS(parameter.value, relative);
    source(u"Data Parameter", name, relative);
  }
  for (const auto &[file, kind] : record.mapSources)
    source(u"Data Source", LineageDocumentKindName(kind), GetRelLocalName_GS(file));
}

}  // namespace

int16_t UserMeta::LoadIso() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::LoadIso", "Loading ISO19115 XML", [&]() -> int16_t {
    gmd::CMD_Metadata_Type root(document_);
    std::u16string text;
    // These helpers take the code to run once the path's element is reached. Each call walks its
    // path again from the root, so every property finds its own elements, and a missing element on
    // one path leaves the other properties to be read.
    auto identification = [&](auto &&then) {
      USERMETA_STEP(info, root, IdentificationInfo);
      USERMETA_STEP(data, info, MD_DataIdentification);
      then(data);
    };
    auto citation = [&](auto &&then) {
      identification([&](gmd::CMD_DataIdentification_Type &data) {
        USERMETA_STEP(property, data, Citation);
        USERMETA_STEP(cited, property, CI_Citation);
        then(cited);
      });
    };
    // text is shared by all the reads. ReadString assigns it only on success, and each property is
    // set only then.
    citation([&](gmd::CCI_Citation_Type &cited) {
      USERMETA_STEP(title, cited, Title);
      if (ReadString(title, &text)) strTitle = text;
    });
    identification([&](gmd::CMD_DataIdentification_Type &data) {
      USERMETA_STEP(property, data, ResourceFormat);
      USERMETA_STEP(format, property, MD_Format);
      USERMETA_STEP(name, format, Name);
      if (ReadString(name, &text)) strFormat = text;
    });
    citation([&](gmd::CCI_Citation_Type &cited) {
      USERMETA_STEP(project, cited, CollectiveTitle);
      if (ReadString(project, &text)) strProject = text;
    });
    identification([&](gmd::CMD_DataIdentification_Type &data) {
      USERMETA_STEP(contact, data, PointOfContact);
      USERMETA_STEP(party, contact, CI_ResponsibleParty);
      USERMETA_STEP(name, party, IndividualName);
      if (ReadString(name, &text)) strDataCreator = text;
    });
    citation([&](gmd::CCI_Citation_Type &cited) {
      // Only the first CI_Date entry of the citation is read; this is the entry SaveIso replaces.
      USERMETA_STEP(date, cited, Date);
      USERMETA_STEP(entry, date, CI_Date);
      USERMETA_STEP(value, entry, Date);
      // A text that is no date leaves the property as it was.
      if (double read = ReadDate(value); read != kDummy) dDataCreated = read;
    });
    [&] {
      USERMETA_STEP(contact, root, Contact);
      USERMETA_STEP(party, contact, CI_ResponsibleParty);
      USERMETA_STEP(name, party, IndividualName);
      if (ReadString(name, &text)) strMetaCreator = text;
    }();
    [&] {
      // DateStamp is read directly under the root. A stamp without a readable gco:Date leaves
      // dMetaCreated as it was.
      USERMETA_STEP(stamp, root, DateStamp);
      if (double read = ReadDate(stamp); read != kDummy) dMetaCreated = read;
    }();
    return 0;
  });
}

int16_t UserMeta::SaveIso() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::SaveIso", "Saving ISO19115 XML", [&]() -> int16_t {
    gmd::CMD_Metadata_Type root(document_);
    // Like the loader's helpers, these fetch their path anew for each property, so no block
    // depends on another block having run.
    auto data = [&] {
      auto info = USERMETA_CHILD(root, IdentificationInfo);
      return USERMETA_CHILD(info, MD_DataIdentification);
    };
    auto citation = [&] {
      auto identification = data();
      auto property = USERMETA_CHILD(identification, Citation);
      return USERMETA_CHILD(property, CI_Citation);
    };
    // Only properties whose flag is set are written. The values of the others stay in the document
    // as they were.
    if (flags_[kTitle]) {
      auto cited = citation();
      WriteString(USERMETA_CHILD(cited, Title), strTitle_);
    }
    if (flags_[kFormat]) {
      auto identification = data();
      auto property = USERMETA_CHILD(identification, ResourceFormat);
      auto format = USERMETA_CHILD(property, MD_Format);
      WriteString(USERMETA_CHILD(format, Name), strFormat_);
    }
    if (flags_[kProject]) {
      auto cited = citation();
      WriteString(USERMETA_CHILD(cited, CollectiveTitle), strProject_);
    }
    if (flags_[kDataCreator]) {
      auto identification = data();
      auto contact = USERMETA_CHILD(identification, PointOfContact);
      auto party = USERMETA_CHILD(contact, CI_ResponsibleParty);
      WriteString(USERMETA_CHILD(party, IndividualName), strDataCreator_);
    }
    if (flags_[kDataCreated]) {
      // The first date entry of the citation is replaced, never added to.
      auto cited = citation();
      auto date = USERMETA_CHILD(cited, Date);
      // Removing the old CI_Date drops its whole entry. The new entry holds the date alone.
      if (date.HasCI_Date()) date.RemoveCI_Date();
      auto entry = USERMETA_CHILD(date, CI_Date);
      auto value = USERMETA_CHILD(entry, Date);
      value.AddDate(gco::CDate_Type(DateToWString(dDataCreated_)));
    }
    if (flags_[kMetaCreator]) {
      auto contact = USERMETA_CHILD(root, Contact);
      auto party = USERMETA_CHILD(contact, CI_ResponsibleParty);
      WriteString(USERMETA_CHILD(party, IndividualName), strMetaCreator_);
    }
    if (flags_[kMetaCreated]) {
      // The DateStamp is replaced whole rather than edited, so only the freshly written date
      // remains in it.
      if (root.HasDateStamp()) root.RemoveDateStamp();
      auto stamp = root.NewDateStamp();
      root.AddDateStamp(stamp);
      stamp.AddDate(gco::CDate_Type(DateToWString(dMetaCreated_)));
    }
    gtl::extents2d box;
    // Unlike the FGDC form, the west bound is not checked here. An existing GeographicElement is
    // removed before the new one is appended, so repeated saves do not pile up bounding boxes.
    if (GetValidWGS84Extents(box)) {
      auto identification = data();
      auto property = USERMETA_CHILD(identification, Extent);
      auto extent = USERMETA_CHILD(property, EX_Extent);
      if (extent.HasGeographicElement()) extent.RemoveGeographicElement();
      auto element = extent.NewGeographicElement();
      extent.AddGeographicElement(element);
      auto bounds = element.NewEX_GeographicBoundingBox();
      element.AddEX_GeographicBoundingBox(bounds);
      // Each bound is built as a decimal property holding the value, then added under its own name
      // below.
      auto decimal = [&](double value) {
        gco::CDecimal_PropertyType number = bounds.NewEastBoundLongitude();
        number.AddDecimal(xbind::SchemaDecimal(value));
        return number;
      };
      auto west = decimal(box.min_x());
      bounds.AddWestBoundLongitude(west);
      auto east = decimal(box.max_x());
      bounds.AddEastBoundLongitude(east);
      auto south = decimal(box.min_y());
      bounds.AddSouthBoundLatitude(south);
      auto north = decimal(box.max_y());
      bounds.AddNorthBoundLatitude(north);
    }
    // ReferenceSystemInfo is replaced before sExportISOXML_IPJ fills it. An export error makes the
    // save return 1, and the new element has already been added by then.
    if (flags_[kIPJ] && ipIPJ_) {
      if (root.HasReferenceSystemInfo()) root.RemoveReferenceSystemInfo();
      auto system = root.NewReferenceSystemInfo();
      root.AddReferenceSystemInfo(system);
      if (sExportISOXML_IPJ(ipIPJ_->hGetIPJ(), system) != 0) return 1;
    }
    return 0;
  });
}

int16_t UserMeta::ClearISOLineage() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::ClearISOLineage", "Clear ISO Lineage XML", [&]() -> int16_t {
    gmd::CMD_Metadata_Type root(document_);
    auto info = USERMETA_CHILD(root, DataQualityInfo);
    auto quality = USERMETA_CHILD(info, DQ_DataQuality);
    // The whole Lineage goes, with every process step that SaveISOLineage appended. Nothing
    // happens when there is none.
    if (quality.HasLineage()) quality.RemoveLineage();
    return 0;
  });
}

int16_t UserMeta::SaveISOLineage(const StackLineage &record) {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::SaveISOLineage", "Save ISO Lineage XML", [&]() -> int16_t {
    gmd::CMD_Metadata_Type root(document_);
    auto info = USERMETA_CHILD(root, DataQualityInfo);
    auto quality = USERMETA_CHILD(info, DQ_DataQuality);
    auto property = USERMETA_CHILD(quality, Lineage);
    auto lineage = USERMETA_CHILD(property, LI_Lineage);
    // Each call appends one ProcessStep written by WriteProcessStep. Earlier steps stay until
    // ClearISOLineage removes the lineage.
    USERMETA_APPEND_WHOLE(lineage, ProcessStep, [&](auto &step) { WriteProcessStep(step, record); });
    return 0;
  });
}
