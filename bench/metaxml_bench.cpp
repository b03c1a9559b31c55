// The user-data XML form of a store of 100,000 items with five values each
// (a whole number, a real, a name, an unsigned number and a note holding
// markup characters), written into memory, against libxml2's xmlTextWriter
// writing the same elements, attributes and texts into a memory buffer with
// the same indentation.  Both sides take their names and texts from the
// store by the same calls, so the difference is the writing itself.  Items
// per second are store items per second.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "meta/meta.h"
#include "wa/wa.h"
#include "xml/xml.h"

namespace {

AP *g_ap = nullptr;
constexpr int kItems = 100000;
META *g_store = nullptr;

META *Store() {
  if (!g_store) g_store = [] {
    META *m = hCreat_META(g_ap);
    if (!m) std::abort();
    int32_t cls = hCreateClass_META(m, "Parcels", m->tokens[kPdBase]);
    const int32_t types[5] = {m->tokens[kPdI4], m->tokens[kPdR8], m->tokens[kPdString], m->tokens[kPdU4],
                              m->tokens[kPdString]};
    const char *names[5] = {"Whole", "Real", "Name", "Count", "Note"};
    int32_t attrs[5];
    for (int a = 0; a < 5; ++a) attrs[a] = hCreateAttribute_META(m, names[a], cls, types[a]);
    char name[32], note[64];
    for (int i = 0; i < kItems; ++i) {
      std::snprintf(name, sizeof name, "p%d", i);
      std::snprintf(note, sizeof note, "parcel <%d> & \"note\"", i);
      int32_t whole = i * 7;
      double real = i * 0.25;
      uint32_t count = static_cast<uint32_t>(i) * 2654435761u;
      int32_t item = hCreateItem_META(m, name, cls);
      if (item == -1 || hCreateData_META(m, item, attrs[0], &whole, 4) == -1 ||
          hCreateData_META(m, item, attrs[1], &real, 8) == -1 ||
          hCreateData_META(m, item, attrs[2], name, static_cast<int32_t>(std::strlen(name)) + 1) == -1 ||
          hCreateData_META(m, item, attrs[3], &count, 4) == -1 ||
          hCreateData_META(m, item, attrs[4], note, static_cast<int32_t>(std::strlen(note)) + 1) == -1)
        std::abort();
    }
    return m;
  }();
  return g_store;
}

void BM_UserDataForm_Ours(benchmark::State &state) {
  META *meta = Store();
  int64_t bytes = 0;
  for (auto _ : state) {
    IBF *file = IBF::ipCreateMP(nullptr, 1);
    if (!file) std::abort();
    file->SetCloseMode(1);
    WA *writer = hCreatBF_WA(g_ap, file, 1);
    XML *xml = writer ? hCreatWAXML(g_ap, writer, 0) : nullptr;
    if (!xml || sWriteXMLEx_META(meta, xml) != 0) std::abort();
    Destr_XML(xml);
    bytes = file->xTell();
    file->Destroy();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_UserDataForm_Ours)->Unit(benchmark::kMillisecond);

// The same document through xmlTextWriter: the store walked by the same
// calls, each name and text handed to the writer, which escapes them.
void WriteValues(META *meta, xmlTextWriterPtr w, int32_t object, char *text, char *umn) {
  for (int32_t d = hIterateData_META(meta, -1, object); d != -1; d = hIterateData_META(meta, d, object)) {
    int32_t attribute = hQueryDataAttribute_META(meta, d);
    if (bPredefined_META(meta, attribute)) continue;
    xmlTextWriterStartElement(w, BAD_CAST "ATTRIBUTE");
    xmlTextWriterWriteAttribute(w, BAD_CAST "name", BAD_CAST szMetaObjectName_META(meta, attribute));
    sGenTokenUMN_META(meta, hQueryDataType_META(meta, d), -1, umn, 4096);
    xmlTextWriterWriteAttribute(w, BAD_CAST "type", BAD_CAST (std::strchr(umn, ':') + 1));
    if (sProduceString_META(meta, d, text, 4096) == 0)
      xmlTextWriterWriteAttribute(w, BAD_CAST "value", BAD_CAST text);
    xmlTextWriterEndElement(w);
  }
}

void BM_UserDataForm_Libxml2(benchmark::State &state) {
  META *meta = Store();
  int32_t cls = hFindClass_META(meta, "Parcels", meta->tokens[kPdBase]);
  static char text[4096], umn[4096];
  int64_t bytes = 0;
  for (auto _ : state) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
    if (!w) std::abort();
    xmlTextWriterSetIndent(w, 1);
    xmlTextWriterSetIndentString(w, BAD_CAST "   ");
    xmlTextWriterStartElement(w, BAD_CAST "meta");
    xmlTextWriterStartElement(w, BAD_CAST "CLASS");
    xmlTextWriterWriteAttribute(w, BAD_CAST "name", BAD_CAST szMetaObjectName_META(meta, cls));
    WriteValues(meta, w, cls, text, umn);
    xmlTextWriterStartElement(w, BAD_CAST "TABLE");
    for (int32_t item = hIterateItem_META(meta, -1, cls); item != -1; item = hIterateItem_META(meta, item, cls)) {
      xmlTextWriterStartElement(w, BAD_CAST "ITEM");
      xmlTextWriterWriteAttribute(w, BAD_CAST "name", BAD_CAST szMetaObjectName_META(meta, item));
      WriteValues(meta, w, item, text, umn);
      xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndElement(w);
    xmlTextWriterEndElement(w);
    xmlTextWriterEndElement(w);
    xmlFreeTextWriter(w);
    bytes = xmlBufferLength(buffer);
    xmlBufferFree(buffer);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_UserDataForm_Libxml2)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() {
  if (g_store) Destr_META(g_store);
  ReleaseSharedAP(g_ap);
}
