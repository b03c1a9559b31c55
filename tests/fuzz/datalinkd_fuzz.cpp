// The data-link reader on any bytes, with a concrete class of the harness
// registered (its part one int32 after the snapshot) beside the library's
// layer-document links: a refused stream leaves the byte file where it
// was; a link that reads is written again (a layer-document link without
// a layer copy cannot be), and that stream reads back with the same name
// and part and writes the same bytes again.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "arcobjects/arcdatalinkd.h"
#include "datalinkd/datalinkd.h"
#include "datalinkd_link.h"
#include "fuzz_support.h"
#include "maps_fuzz.h"
#include "sr/sr.h"

using fuzz::FuzzLink;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  fuzz::RegisterFuzzLink();
  AP *ap = fuzz::SharedAp();
  fuzz::PictureMetadata();
  IBF *file = fuzz::MemoryFile(data, size);
  IDataLinkD *link = IDataLinkD::ipCreate(file, nullptr, "View", "Group");
  auto written = [](IDataLinkD *from, std::string *bytes) {
    IBF *out = fuzz::MemoryFile();
    const bool good = from->sSerial(out) == 0;
    bytes->assign(static_cast<size_t>(out->xTell()), '\0');
    out->xSeek(static_cast<int64_t>(0), 0);
    if (!bytes->empty() && out->sRead(bytes->data(), static_cast<int32_t>(bytes->size())) != 0) std::abort();
    out->Destroy();
    return good;
  };
  if (!link) {
    if (file->xTell() != 0) std::abort();
  } else {
    std::string bytes;
    auto *arc = dynamic_cast<ArcDataLinkD *>(link);
    if (!written(link, &bytes)) {
      if (!arc || arc->pcLayerCopy()[0]) std::abort();
    } else {
      IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
      IDataLinkD *again = IDataLinkD::ipCreate(in, nullptr, nullptr, nullptr);
      std::string second;
      if (!again || std::strcmp(again->pcGetLinkName(), link->pcGetLinkName()) != 0 || !written(again, &second) ||
          fuzz::Unstamped(second) != fuzz::Unstamped(bytes))
        std::abort();
      auto *mine = dynamic_cast<FuzzLink *>(link), *back = dynamic_cast<FuzzLink *>(again);
      if ((mine == nullptr) != (back == nullptr) || (mine && mine->Payload() != back->Payload())) std::abort();
      again->Destroy();
      in->Destroy();
    }
    link->Destroy();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
