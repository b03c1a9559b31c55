// The XML binding run time on any bytes: the document is loaded, the own
// schema's getters read every member they reach, the tree is changed
// through the accessors and saved; the value types parse the same bytes as
// text.  Only the run time's own exceptions may come out.
#include "fuzz_support.h"
#include "schemas/zov/zovmeta.h"

namespace {

using namespace zovmeta::zov;

template <typename F>
void Guarded(F &&call) {
  try {
    call();
  } catch (const xbind::Error &) {
  } catch (const xbind::DomError &) {
  }
}

void ReadPoint(const CPoint3d_Type &point) {
  Guarded([&] { point.GetX().ToString(); });
  Guarded([&] { point.GetY().AsDouble(); });
  Guarded([&] { point.GetZ().AsInt(); });
}

void ReadWarp(CWarp_Type &warp) {
  Guarded([&] { warp.GetType(); });
  Guarded([&] { warp.GetLogx().ToBool(); });
  Guarded([&] {
    CMatrix_Type matrix = warp.GetMatrix();
    for (int i = 0; i < 4; ++i) Guarded([&] { matrix.GetPoint4dAt(i).GetD(); });
  });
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Attach();
  std::string bytes(reinterpret_cast<const char *>(data), size);
  std::u16string text(bytes.begin(), bytes.end());
  Guarded([&] { xbind::SchemaDouble value(text); });
  Guarded([&] { xbind::SchemaDateTime value(text); });
  Guarded([&] { xbind::SchemaTime value(text); });
  Guarded([&] { xbind::SchemaDate(text).ToString(); });
  Guarded([&] { CProjection_Enumeration value(text); });

  zovmeta::CzovmetaDoc doc;
  Guarded([&] {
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
      Guarded([&] {
        CLineage_Type copy = dataset.GetLineage();
        dataset.AddLineage(copy);
      });
      Guarded([&] { dataset.ReplaceTitleAt(u"t", 0); });
    });
    Guarded([&] {
      CProjection_Type p(root.GetNode());
      ReadProjection(p);
    });
    Guarded([&] { root.RemoveQuarlex(); });
    doc.SaveToString(root, size % 2 == 0);
  });
  return 0;
}
