// The XML form of a packed colour.
#include "col/col.h"

#include "gs/gs.h"
#include "gs/gs_format_value.h"
#include "sys/sys.h"
#include "trace.h"
#include "xml/xml.h"

int16_t sWriteXML_COL(uint32_t colour, XML *xml) {
  TRACE_FRAME();
  Assert_SYS(xml != nullptr);
  static const char *const kModels[] = {"None", "HSV", "RGB", "CMY"};
  static const char *const kChannels[4][3] = {
      {nullptr, nullptr, nullptr},
      {"hue", "saturation", "value"},
      {"red", "green", "blue"},
      {"cyan", "magenta", "yellow"},
  };
  // A model byte that is none of the three models is no colour.
  uint32_t model = colour >> 24;
  if (model > 3) model = 0;
  WriteAttribute_XML(xml, "colortype", kModels[model]);
  if (model == 0) return 0;
  for (int32_t i = 0; i < 3; ++i) {
    auto channel = static_cast<int16_t>((colour >> (8 * i)) & 0xFF);
    char text[1040];
    sFormatStr_GS(text, sizeof text, &channel, kShort_GS, 5, 10);
    WriteAttribute_XML(xml, kChannels[model][i], text);
  }
  return 0;
}
