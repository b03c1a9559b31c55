// Fuzz harness for the source companions whose own-block lineage a new
// lineage process copies: the input is the companion of a grid source
// (its data name with ".xml"), read when a running script's record names
// that grid.  Writing the process always succeeds (a companion that does
// not load is passed over with its errors taken back), the process holds
// its one source, the copied lineage is cut to one level, and the document
// saves and reads back.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <schemas/zov/zovmeta.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "gs/gs_string.h"
#include "lineage.h"
#include "schemas/xbind_doc.h"
#include "usermeta/usermeta.h"

namespace zov = zovmeta::zov;

namespace {

AP *g_ap = nullptr;
std::string g_grid;
std::u16string g_output;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("usermeta lineage fuzz", "1");
  g_grid = fuzz::Folder() + "/source.grd";
  g_output = wsFromUTF8_GS((fuzz::Folder() + "/output.xml").c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::FILE *file = std::fopen((g_grid + ".xml").c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  IUserMetaPtr meta = IUserMeta::Create();
  auto *impl = dynamic_cast<UserMeta *>(meta.get());
  if (impl == nullptr) __builtin_trap();
  {
    StackLineage record(u"fuzz.gx");
    record.mapSources[wsFromUTF8_GS(g_grid.c_str())] = 4;
    if (impl->SaveZovLineage(record) != 0 || sNumErrors_AP(g_ap) != 0) __builtin_trap();
  }
  zov::CLineage_Type lineage;
  if (!impl->GetZovLineage(lineage) || lineage.GetProcessCount() != 1) __builtin_trap();
  if (lineage.GetProcessAt(0).GetSourceCount() != 1) __builtin_trap();
  // One level only: no source inside the copied lineage keeps a lineage.
  std::string text = xbind::DocumentText(impl->GetDocument(), false);
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "lineage.xml", nullptr, XML_PARSE_NONET);
  if (doc == nullptr) __builtin_trap();
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(context, BAD_CAST "zov", BAD_CAST "http://www.quarlex.example/schema/zov");
  xmlXPathObjectPtr deep = xmlXPathEvalExpression(
      BAD_CAST "count(/*/zov:quarlex/zov:dataset/zov:lineage/zov:process/zov:source/zov:lineage/zov:process/"
               "zov:source/zov:lineage)",
      context);
  bool nested = deep == nullptr || deep->floatval != 0.0;
  xmlXPathFreeObject(deep);
  xmlXPathFreeContext(context);
  xmlFreeDoc(doc);
  if (nested) __builtin_trap();
  if (meta->SaveFile(g_output, true) != 0 || !IUserMeta::Create(0, g_output)) __builtin_trap();
  ClearErr_AP(g_ap);
  return 0;
}
