// usermeta: the FGDC-STD-001-1998 form, the twin of the ISO form with its
// values held as the leaf elements' own content, and the date and time
// texts both forms write.
#include <schemas/fgdc/fgdc.h>

#include <cmath>

#include "gs/gs_date.h"
#include "gs/gs_filename.h"
#include "gs/gs_number.h"
#include "gs/gs_string.h"
#include "gtl/extents.h"
#include "ipj/ipj_isofgdc.h"
#include "schemas/xbind_report.h"
#include "trace.h"
#include "usermeta/usermeta.h"
#include "usermeta/usermeta_local.h"

namespace fgdc = fgdc_std_001_1998_ann;

namespace {

// Sentinel for a missing value: WStringToDate returns it for text that is no date, and a lineage
// record's date or time holds it when the record has none. Callers compare against it to decide
// whether to change a property or write an element.
constexpr double kDummy = -1.0e32;

}  // namespace

// ------------------------------------------------------------------ dates and times
std::u16string DateToWString(double date) {
  // sBreakDate_GS splits the date into calendar year, month and day. The three numbers are joined
  // by hyphens, the form that WStringToDate splits apart again when the document is loaded.
  int16_t year = 0, month = 0, day = 0;
  sBreakDate_GS(date, &year, &month, &day);
  return wsFromShort_GS(year) + u"-" + wsFromShort_GS(month) + u"-" + wsFromShort_GS(day);
}

// BreakWholeSeconds splits decimal hours into hours, minutes and seconds. The hour part is an
// int32_t and is written as it comes, so this text is not held to one day. LineageDateTime in the
// ISO form refuses an hour above 23.
std::u16string TimeToWString(double hours) {
  int32_t whole = 0;
  int16_t minutes = 0, seconds = 0;
  BreakWholeSeconds(hours, &whole, &minutes, &seconds);
  return wsFromLong_GS(whole) + u":" + wsFromShort_GS(minutes) + u":" + wsFromShort_GS(seconds);
}

// The text must give exactly three hyphen-separated numbers. "2021-3-9" gives the parts 2021, 3
// and 9 and so a date. "20210309" gives one token and so the sentinel. Any part that sAtol_GS
// reports an error for also gives the sentinel.
double WStringToDate(const std::u16string &text) {
  std::vector<std::u16string> tokens;
  TokenizeWString(tokens, text, u"-");
  if (tokens.size() != 3) return kDummy;
  int32_t parts[3];
  for (int i = 0; i < 3; ++i)
    if (sAtol_GS(sFromWide_GS(tokens[i]).c_str(), &parts[i]) != 0) return kDummy;
  // A year outside the platform's 0 to 9999 would be written back as
  // another date; parts beyond a 16-bit integer are no calendar date.
  if (parts[0] < 0 || parts[0] > 9999) return kDummy;
  // These checks come before the int16_t casts below, which would otherwise turn a part such as
  // 70000 silently into another number.
  for (int32_t part : parts)
    if (part < -32768 || part > 32767) return kDummy;
  return dMakeDate_GS(static_cast<int16_t>(parts[0]), static_cast<int16_t>(parts[1]), static_cast<int16_t>(parts[2]));
}

// Tokens are appended to whatever the vector already holds. Empty text adds nothing. Text made
// only of delimiters adds one more empty token than it has delimiters, so "--" gives three.
void TokenizeWString(std::vector<std::u16string> &tokens, const std::u16string &text, const std::u16string &delimiters) {
  if (text.empty()) return;
  size_t position = 0;
  // Each delimiter before the first token stands for an empty token.
  while (position < text.size() && delimiters.find(text[position]) != std::u16string::npos) {
    tokens.emplace_back();
    ++position;
  }
  if (position == text.size()) {
    tokens.emplace_back();
    return;
  }
  // After the first token, a run of delimiters separates just once and trailing delimiters add
  // nothing. With "-" as the delimiter, "-a--b-" gives "", "a" and "b".
  while (position < text.size()) {
    size_t end = text.find_first_of(delimiters, position);
    if (end == std::u16string::npos) end = text.size();
    tokens.push_back(text.substr(position, end - position));
    // find_first_not_of skips the whole run of delimiters; npos means the text ends in delimiters.
    position = text.find_first_not_of(delimiters, end);
    if (position == std::u16string::npos) break;
  }
}

// ------------------------------------------------------------------ FGDC
int16_t UserMeta::LoadFGDC() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::LoadFGDC", "Loading FGDC XML", [&]() -> int16_t {
    fgdc::CmetadataType root(document_);
    // Each property's path is walked inside a lambda of its own that is called at once. A return
    // from inside one lambda ends only that property's read, and the next property is still read.
    [&] {
      USERMETA_STEP(idinfo, root, Idinfo);
      USERMETA_STEP(citation, idinfo, Citation);
      USERMETA_STEP(citeinfo, citation, Citeinfo);
      USERMETA_STEP(title, citeinfo, Title);
      // The element's own text content is the value, with no wrapper element as in the ISO form.
      strTitle = title.Text();
    }();
    [&] {
      USERMETA_STEP(distinfo, root, Distinfo);
      USERMETA_STEP(stdorder, distinfo, Stdorder);
      USERMETA_STEP(digform, stdorder, Digform);
      USERMETA_STEP(digtinfo, digform, Digtinfo);
      USERMETA_STEP(formname, digtinfo, Formname);
      strFormat = formname.Text();
    }();
    [&] {
      USERMETA_STEP(idinfo, root, Idinfo);
      USERMETA_STEP(descript, idinfo, Descript);
      USERMETA_STEP(purpose, descript, Purpose);
      strProject = purpose.Text();
    }();
    [&] {
      USERMETA_STEP(idinfo, root, Idinfo);
      USERMETA_STEP(ptcontac, idinfo, Ptcontac);
      USERMETA_STEP(cntinfo, ptcontac, Cntinfo);
      USERMETA_STEP(cntperp, cntinfo, Cntperp);
      USERMETA_STEP(cntper, cntperp, Cntper);
      strDataCreator = cntper.Text();
    }();
    [&] {
      USERMETA_STEP(idinfo, root, Idinfo);
      USERMETA_STEP(timeperd, idinfo, Timeperd);
      USERMETA_STEP(timeinfo, timeperd, Timeinfo);
      USERMETA_STEP(sngdate, timeinfo, Sngdate);
      USERMETA_STEP(caldate, sngdate, Caldate);
      // A text that is no date (an eight-digit calendar date, say) leaves
      // the property as it was, and the element stays as it is.
      if (double date = WStringToDate(caldate.Text()); date != kDummy) dDataCreated = date;
    }();
    [&] {
      USERMETA_STEP(metainfo, root, Metainfo);
      USERMETA_STEP(metc, metainfo, Metc);
      USERMETA_STEP(cntinfo, metc, Cntinfo);
      USERMETA_STEP(cntperp, cntinfo, Cntperp);
      USERMETA_STEP(cntper, cntperp, Cntper);
      strMetaCreator = cntper.Text();
    }();
    [&] {
      USERMETA_STEP(metainfo, root, Metainfo);
      USERMETA_STEP(metd, metainfo, Metd);
      if (double date = WStringToDate(metd.Text()); date != kDummy) dMetaCreated = date;
    }();
    // The result is 0 whichever properties were found. A property whose assignment is not reached
    // keeps the value it had before.
    return 0;
  });
}

int16_t UserMeta::SaveFGDC() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::SaveFGDC", "Saving FGDC XML", [&]() -> int16_t {
    fgdc::CmetadataType root(document_);
    // Idinfo is fetched inside each block that needs it rather than once up front. No block
    // depends on another having run, and flags that need nothing under Idinfo never call this.
    auto idinfo = [&] { return USERMETA_CHILD(root, Idinfo); };
    // Only properties whose flag is set are written. The values of the others stay in the document
    // as they were.
    if (flags_[kTitle]) {
      auto info = idinfo();
      auto citation = USERMETA_CHILD(info, Citation);
      auto citeinfo = USERMETA_CHILD(citation, Citeinfo);
      USERMETA_LEAF(citeinfo, Title, fgdc::CtitleType(strTitle_));
    }
    if (flags_[kFormat]) {
      auto distinfo = USERMETA_CHILD(root, Distinfo);
      auto stdorder = USERMETA_CHILD(distinfo, Stdorder);
      auto digform = USERMETA_CHILD(stdorder, Digform);
      auto digtinfo = USERMETA_CHILD(digform, Digtinfo);
      USERMETA_LEAF(digtinfo, Formname, fgdc::CformnameType(strFormat_));
    }
    if (flags_[kProject]) {
      auto info = idinfo();
      auto descript = USERMETA_CHILD(info, Descript);
      USERMETA_LEAF(descript, Purpose, fgdc::CpurposeType(strProject_));
    }
    if (flags_[kDataCreator]) {
      auto info = idinfo();
      auto ptcontac = USERMETA_CHILD(info, Ptcontac);
      auto cntinfo = USERMETA_CHILD(ptcontac, Cntinfo);
      auto cntperp = USERMETA_CHILD(cntinfo, Cntperp);
      USERMETA_LEAF(cntperp, Cntper, fgdc::CcntperType(strDataCreator_));
    }
    if (flags_[kDataCreated]) {
      auto info = idinfo();
      auto timeperd = USERMETA_CHILD(info, Timeperd);
      auto timeinfo = USERMETA_CHILD(timeperd, Timeinfo);
      auto sngdate = USERMETA_CHILD(timeinfo, Sngdate);
      // The date is written with DateToWString, so WStringToDate in LoadFGDC reads it back.
      USERMETA_LEAF(sngdate, Caldate, fgdc::CcaldateType(DateToWString(dDataCreated_)));
    }
    if (flags_[kMetaCreator]) {
      auto metainfo = USERMETA_CHILD(root, Metainfo);
      auto metc = USERMETA_CHILD(metainfo, Metc);
      auto cntinfo = USERMETA_CHILD(metc, Cntinfo);
      auto cntperp = USERMETA_CHILD(cntinfo, Cntperp);
      // The metadata contact follows the same Cntinfo, Cntperp and Cntper path as the data
      // creator, under Metc instead of Ptcontac.
      USERMETA_LEAF(cntperp, Cntper, fgdc::CcntperType(strMetaCreator_));
    }
    if (flags_[kMetaCreated]) {
      auto metainfo = USERMETA_CHILD(root, Metainfo);
      USERMETA_LEAF(metainfo, Metd, fgdc::CmetdType(DateToWString(dMetaCreated_)));
    }
    gtl::extents2d box;
    // West must lie below 180 in this form: a box starting at the
    // antimeridian leaves the bounding coordinates as they were.
    if (GetValidWGS84Extents(box) && box.min_x() < 180.0) {
      // All four bounding coordinates come from the same box: west and south from its minimums,
      // east and north from its maximums.
      auto info = idinfo();
      auto spdom = USERMETA_CHILD(info, Spdom);
      auto bounding = USERMETA_CHILD(spdom, Bounding);
      USERMETA_LEAF(bounding, Westbc, fgdc::CwestbcType(box.min_x()));
      USERMETA_LEAF(bounding, Eastbc, fgdc::CeastbcType(box.max_x()));
      USERMETA_LEAF(bounding, Southbc, fgdc::CsouthbcType(box.min_y()));
      USERMETA_LEAF(bounding, Northbc, fgdc::CnorthbcType(box.max_y()));
    }
    // The whole Spref is replaced: any old one is removed and a new one is appended before
    // sExportFGDCXML_IPJ fills it. An export error makes the save return 1, and the new Spref has
    // already been added by then.
    if (flags_[kIPJ] && ipIPJ_) {
      if (root.HasSpref()) root.RemoveSpref();
      auto spref = root.NewSpref();
      root.AddSpref(spref);
      if (sExportFGDCXML_IPJ(ipIPJ_->hGetIPJ(), spref) != 0) return 1;
    }
    return 0;
  });
}

int16_t UserMeta::ClearFGDCLineage() {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::ClearFGDCLineage", "Clear FGDC Lineage XML", [&]() -> int16_t {
    fgdc::CmetadataType root(document_);
    auto dataqual = USERMETA_CHILD(root, Dataqual);
    // When Dataqual has no Lineage, nothing is removed. A Lineage that is present goes with all
    // its process steps.
    if (dataqual.HasLineage()) dataqual.RemoveLineage();
    return 0;
  });
}

int16_t UserMeta::SaveFGDCLineage(const StackLineage &record) {
  TRACE_FRAME();
  return CatchXml(ap_, "UserMeta::SaveFGDCLineage", "Save FGDC Lineage XML", [&]() -> int16_t {
    fgdc::CmetadataType root(document_);
    auto dataqual = USERMETA_CHILD(root, Dataqual);
    auto lineage = USERMETA_CHILD(dataqual, Lineage);
    // The step is appended before its children are written. The catch below relies on this step
    // being the last Procstep of the lineage.
    auto step = lineage.NewProcstep();
    lineage.AddProcstep(step);
    // A step that cannot be written whole is taken out again.
    try {
      step.AddProcdesc(fgdc::CprocdescType(record.wsName));
      // The date and the time are each written only when they are not the sentinel, independently
      // of each other, so a step may carry a time without a date.
      if (record.dDate != kDummy) step.AddProcdate(fgdc::CprocdateType(DateToWString(record.dDate)));
      if (record.dTime != kDummy) step.AddProctime(fgdc::CproctimeType(TimeToWString(record.dTime)));
      // The contact chain down to Cntper is built only for a record that names a user.
      if (!record.wsUser.empty()) {
        auto contact = step.NewProccont();
        step.AddProccont(contact);
        auto info = contact.NewCntinfo();
        contact.AddCntinfo(info);
        auto person = info.NewCntperp();
        info.AddCntperp(person);
        person.AddCntper(fgdc::CcntperType(record.wsUser));
      }
      // Texts of the form kind:name=value, nothing quoted or escaped.
      for (const auto &[name, parameter] : record.mapParameters) {
        std::u16string relative;
        // The parameter's value is first turned into its relative name. A parameter named cell
        // whose value gives the relative name grid.bin is written as "Parameter:cell=grid.bin".
        GetLocalParameterName_GS(parameter.value, relative);
        step.AddSrcused(fgdc::CsrcciteaType(u"Parameter:" + name + u"=" + relative));
      }
      // Sources give "Data:", then the kind's name from LineageDocumentKindName, then "=" and the
      // file's relative local name.
      for (const auto &[file, kind] : record.mapSources)
        step.AddSrcused(
            fgdc::CsrcciteaType(u"Data:" + LineageDocumentKindName(kind) + u"=" + GetRelLocalName_GS(file)));
    } catch (...) {
      // Removing the last Procstep takes out exactly the step appended above, so no half-written
      // step stays. The exception then goes on to CatchXml.
      lineage.RemoveProcstepAt(lineage.GetProcstepCount() - 1);
      throw;
    }
    return 0;
  });
}
