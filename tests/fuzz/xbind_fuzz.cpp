// The XML binding run time on any bytes: the document is loaded, the own
// schema's getters read every member they reach, and so do the ISO and FGDC
// readers along the user-metadata paths; the tree is changed through the
// accessors and saved; the value types parse the same bytes as text.  Only
// the run time's own exceptions may come out.  The loaded document's text
// from the binding's own writer equals libxml2's saver's, byte for byte.
#include <cstdlib>

#include "fuzz_support.h"
#include "schemas/xbind_local.h"
#include "schemas/fgdc/fgdc.h"
#include "schemas/iso/gmd.h"
#include "schemas/zov/zovmeta.h"

namespace {

using namespace zovmeta::zov;

// Only xbind::Error and xbind::DomError are swallowed. Any other exception leaves the run and ends
// the fuzzer, which is how the harness holds that only the run time's exceptions come out.
template <typename F>
void Guarded(F &&call) {
  try {
    call();
  } catch (const xbind::Error &) {
  } catch (const xbind::DomError &) {
  }
}

// Each coordinate gets its own guard, so a failing X does not stop the reads of Y and Z. The three
// use different conversions (string, double, int), so each converter is reached.
void ReadPoint(const CPoint3d_Type &point) {
  Guarded([&] { point.GetX().ToString(); });
  Guarded([&] { point.GetY().AsDouble(); });
  Guarded([&] { point.GetZ().AsInt(); });
}

void ReadWarp(CWarp_Type &warp) {
  Guarded([&] { warp.GetType(); });
  Guarded([&] { warp.GetLogx().ToBool(); });
  // The matrix is fetched once. If that throws, the four point reads are skipped; otherwise each
  // point is guarded on its own.
  Guarded([&] {
    CMatrix_Type matrix = warp.GetMatrix();
    for (int i = 0; i < 4; ++i) Guarded([&] { matrix.GetPoint4dAt(i).GetD(); });
  });
  // The count is read again on each pass and capped at 64, so a document with many points cannot
  // slow a run down.
  for (int i = 0; i < warp.GetWarp_pointCount() && i < 64; ++i)
    Guarded([&] { warp.GetWarp_pointAt(i).GetOy().ToString(); });
  for (int i = 0; i < warp.GetCoefficientCount() && i < 64; ++i) Guarded([&] { ReadPoint(warp.GetCoefficientAt(i)); });
}

void ReadProjection(CProjection_Type &p) {
  Guarded([&] { p.GetType(); });
  Guarded([&] { p.GetOrder(); });
  Guarded([&] { p.GetName().ToString(); });
  Guarded([&] { p.GetRadius().ToString(); });
  Guarded([&] { p.GetParameters().GetLat_origin().ToString(); });
  Guarded([&] { ReadPoint(p.GetShift()); });
  Guarded([&] { p.GetUnits().GetUnit_scale(); });
  // The orientation is fetched once; each of its members is then read under its own guard.
  Guarded([&] {
    COrientation_Type o = p.GetOrientation();
    Guarded([&] { o.GetType(); });
    Guarded([&] { ReadPoint(o.GetOrigin()); });
    Guarded([&] { o.GetOrientation_parameter().GetOrient3d().GetType(); });
    Guarded([&] { o.GetOrientation_parameter().GetSection().GetSwing(); });
  });
  Guarded([&] {
    CWarp_Type warp = p.GetWarp();
    ReadWarp(warp);
  });
}

// Processes and sources are each capped at 16. Called below with depth 0, so every source that
// holds a lineage has it removed. A throw inside one process skips the rest of that process's
// sources.
void ReadLineage(const CLineage_Type &lineage, int depth) {
  for (int i = 0; i < lineage.GetProcessCount() && i < 16; ++i)
    Guarded([&] {
      CLineageProcess_Type process = lineage.GetProcessAt(i);
      for (int k = 0; k < process.GetSourceCount() && k < 16; ++k) {
        CLineageSource_Type source = process.GetSourceAt(k);
        if (source.HasLineage() && depth < 4) source.RemoveLineage();
      }
    });
}

namespace gmd = metadataEntity::gmd;
namespace gco = metadataEntity::gco;
namespace fgdc = fgdc_std_001_1998_ann;

void ReadName(const gmd::CCI_ResponsibleParty_PropertyType &contact) {
  Guarded([&] { contact.GetCI_ResponsibleParty().GetIndividualName().GetCharacterString().ToString(); });
}

// The ISO paths of user metadata, read and then written over.
void UseIso(gmd::CMD_Metadata_Type &root) {
  // Contacts 0 to 3 are each read under their own guard, so an absent index only ends that one
  // read.
  for (int i = 0; i < 4; ++i) Guarded([&] { ReadName(root.GetContactAt(i)); });
  Guarded([&] { root.GetDateStamp().GetDate().ToString(); });
  Guarded([&] {
    gmd::CMD_DataIdentification_Type data = root.GetIdentificationInfo().GetMD_DataIdentification();
    Guarded([&] {
      gmd::CCI_Citation_Type citation = data.GetCitation().GetCI_Citation();
      Guarded([&] { citation.GetTitle().GetCharacterStringAt(0).ToString(); });
      Guarded([&] { citation.GetCollectiveTitle().GetCharacterString(); });
      Guarded([&] { citation.GetDate().GetCI_Date().GetDate().GetDateAt(0); });
      // The date is read first, then removed, and the first title is replaced. These changes reach
      // the text saved later.
      Guarded([&] { citation.GetDate().RemoveCI_Date(); });
      Guarded([&] { citation.GetTitle().ReplaceCharacterStringAt(u"t", 0); });
    });
    Guarded([&] { ReadName(data.GetPointOfContact()); });
    Guarded([&] { data.GetResourceFormat().GetMD_Format().GetName().GetCharacterString(); });
    // Any existing geographic elements are removed. One new element is then added that holds a
    // bounding box with a longitude of -12.5.
    Guarded([&] {
      gmd::CEX_Extent_Type extent = data.GetExtent().GetEX_Extent();
      extent.RemoveGeographicElement();
      gmd::CEX_GeographicExtent_PropertyType element = extent.NewGeographicElement();
      extent.AddGeographicElement(element);
      gmd::CEX_GeographicBoundingBox_Type box = element.NewEX_GeographicBoundingBox();
      element.AddEX_GeographicBoundingBox(box);
      gco::CDecimal_PropertyType west = box.NewEastBoundLongitude();
      west.AddDecimal(xbind::SchemaDecimal(-12.5));
      box.AddWestBoundLongitude(west);
    });
  });
  Guarded([&] {
    gmd::CLI_Lineage_Type lineage =
        root.GetDataQualityInfo().GetDQ_DataQuality().GetLineage().GetLI_Lineage();
    // A new process step is added with type "simple".
    gmd::CLI_ProcessStep_PropertyType step = lineage.NewProcessStep();
    lineage.AddProcessStep(step);
    step.AddType(u"simple");
  });
  // The removals come last, so the reads above see the document as loaded.
  Guarded([&] { root.RemoveReferenceSystemInfo(); });
  Guarded([&] { root.RemoveDateStamp(); });
}

// The FGDC paths of user metadata, read and then written over.
void UseFgdc(fgdc::CmetadataType &root) {
  Guarded([&] {
    fgdc::CidinfoType idinfo = root.GetIdinfo();
    Guarded([&] { idinfo.GetCitation().GetCiteinfo().GetTitle().ToString(); });
    Guarded([&] { idinfo.GetDescript().GetPurpose(); });
    Guarded([&] { idinfo.GetTimeperd().GetTimeinfo().GetSngdate().GetCaldate(); });
    Guarded([&] { idinfo.GetPtcontac().GetCntinfo().GetCntperp().GetCntper(); });
    // Replaces the first west bound with -180.
    Guarded([&] { idinfo.GetSpdom().GetBounding().ReplaceWestbcAt(fgdc::CwestbcType(-180.0), 0); });
  });
  Guarded([&] { root.GetMetainfo().GetMetd(); });
  // Index 1 asks for a second person; if it is absent, the throw stays in this guard.
  Guarded([&] { root.GetMetainfo().GetMetc().GetCntinfo().GetCntperp().GetCntperAt(1); });
  Guarded([&] { root.GetDistinfo().GetStdorder().GetDigform().GetDigtinfo().GetFormname(); });
  Guarded([&] { root.GetDataqual().RemoveLineage(); });
  Guarded([&] { root.RemoveSpref(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Runs on every input, not only once at start-up.
  fuzz::Attach();
  std::string bytes(reinterpret_cast<const char *>(data), size);
  // Each byte is widened unchanged to one char16_t, not decoded as UTF-8, so bytes above 0x7F
  // become U+0080 to U+00FF.
  std::u16string text(bytes.begin(), bytes.end());
  // Each value type parses the same text in its constructor; a parse failure is swallowed by its
  // own guard.
  Guarded([&] { xbind::SchemaDouble value(text); });
  Guarded([&] { xbind::SchemaDateTime value(text); });
  Guarded([&] { xbind::SchemaTime value(text); });
  Guarded([&] { xbind::SchemaDate(text).ToString(); });
  Guarded([&] { CProjection_Enumeration value(text); });
  Guarded([&] { fgdc::CgeogunitType value(text.c_str()); });
  Guarded([&] { fgdc::CsemiaxisType(text).ToString(); });
  Guarded([&] { xbind::SchemaDecimal(text).ToString(); });

  // A failed load throws and skips both checks. The binding's writer is compared with libxml2's
  // text only when WriteDocument succeeds, but DocumentText must always match it.
  Guarded([&] {
    xbind::Doc plain;
    xbind::Document loaded = plain.LoadMemory(bytes, "plain.xml");
    std::string written, library = xbind::detail::LibraryText(loaded->Doc());
    if (xbind::detail::WriteDocument(loaded->Doc(), &written) && written != library) std::abort();
    // Reserved for the length of the text it was read from.
    if (xbind::DocumentText(loaded, false) != library) std::abort();
  });

  // Each schema has its own document object, so each load starts fresh, whatever an earlier load
  // left behind.
  zovmeta::CzovmetaDoc doc;
  Guarded([&] {
    // If the load throws, everything in this guard is skipped, including the save.
    CmetadataType root(doc.LoadMemory(bytes, "fuzz.xml"));
    Guarded([&] {
      CDataset_Type dataset = root.GetQuarlex().GetDataset();
      Guarded([&] { dataset.GetTitle(); });
      Guarded([&] { dataset.GetData_creation_date().Year(); });
      Guarded([&] {
        CgeoreferenceType g = dataset.GetGeoreference();
        Guarded([&] { g.GetDataextents().GetExtent2d().GetMaxy(); });
        Guarded([&] {
          CProjection_Type p = g.GetProjection();
          ReadProjection(p);
        });
      });
      Guarded([&] { ReadLineage(dataset.GetLineage(), 0); });
      // The dataset's lineage is added again as a copy, which grows the tree before it is saved.
      Guarded([&] {
        CLineage_Type copy = dataset.GetLineage();
        dataset.AddLineage(copy);
      });
      Guarded([&] { dataset.ReplaceTitleAt(u"t", 0); });
    });
    Guarded([&] {
      // The root node itself is wrapped as a projection, so the projection getters also run on a
      // node that is not a projection element.
      CProjection_Type p(root.GetNode());
      ReadProjection(p);
    });
    // Removed only after all the reads, so the saved text no longer holds the quarlex element.
    Guarded([&] { root.RemoveQuarlex(); });
    // The parity of the input size chooses the second argument; even sizes pass true.
    doc.SaveToString(root, size % 2 == 0);
  });
  metadataEntity::CmetadataEntityDoc isoDoc;
  Guarded([&] {
    gmd::CMD_Metadata_Type root(isoDoc.LoadMemory(bytes, "iso.xml"));
    UseIso(root);
    // Saves the ISO tree after UseIso has changed it, with the flag chosen by size parity as
    // above.
    isoDoc.SaveToString(root, size % 2 == 0);
  });
  fgdc::Cfgdc_std_001_1998_annDoc fgdcDoc;
  Guarded([&] {
    fgdc::CmetadataType root(fgdcDoc.LoadMemory(bytes, "fgdc.xml"));
    UseFgdc(root);
    // The FGDC tree is saved in the same way after its changes.
    fgdcDoc.SaveToString(root, size % 2 == 0);
  });
  return 0;
}
