// The XML report of a data link: its header, its snapshot, the concrete
// class's element while the source is usable, and a feature-attribute
// query at the centre of its extent.
#include <algorithm>

#include "datalinkd/datalinkd.h"
#include "gs/gs_filename.h"
#include "gs/gs_string.h"
#include "ipj/ipj_class.h"
#include "snpsht/snpsht.h"
#include "sys/sys.h"
#include "trace.h"
#include "xml/xml.h"

// Writes the header with the name as returned by GetRelLocalName_GS and the validity flag, the
// snapshot, the concrete element for usable sources only, then a point query whose result is
// listed in full.
int16_t DataLinkD::sWriteXML(XML *xml) {
  TRACE_FRAME();
  Check();
  Assert_SYS(xml != nullptr);
  WriteFullStartTag_XML(xml, "DataLinkD");
  WriteFullStartTag_XML(xml, "Header");
  char local[kNameSize_DATALINKD];
  GetRelLocalName_GS(name_, local, kNameSize_DATALINKD);
  WriteItem_XML(xml, "LinkName", local);
  const int16_t valid = bSubIsValid();
  WriteItemFlag_XML(xml, "ValidLink", valid);
  WriteEndTag_XML(xml, "Header");
  // The snapshot must exist even when the source is usable, as its report is always written.
  Assert_SYS(snapshot_ != nullptr);
  if (snapshot_->sWriteXML(xml) != 0) return 1;
  if (valid && sSubWriteXML(xml) != 0) return 1;

  // The query at the centre, within a tenth of the shorter side.
  IIPJ *ipj = IIPJ::ipCreate();
  if (!ipj) return 1;
  double extent[4];
  if (sGetIPJ(ipj) != 0 || sGetAOI(extent, ipj) != 0) {
    ipj->Destroy();
    return 1;
  }
  // Example: extent (0,0,100,40) gives dx 100, dy 40, point (50,20) and radius min(10,4) = 4, so
  // the circle stays inside the extent.
  const double dx = extent[2] - extent[0], dy = extent[3] - extent[1];
  const double point[2] = {extent[0] + dx * 0.5, extent[1] + dy * 0.5};
  const double radius = std::min(dx * 0.1, dy * 0.1);
  WriteStartTag_XML(xml, "AttributesFromPointTest");
  WriteAttributeDouble_XML(xml, "testx", point[0]);
  WriteAttributeDouble_XML(xml, "testy", point[1]);
  WriteAttributeDouble_XML(xml, "radius", radius);
  FeatureList_DATALINKD features;
  // The results hold only strings, so ipj is destroyed before they are written.
  GetFeatureAttributesFromPoint(point, ipj, radius, &features);
  ipj->Destroy();
  // The size is clamped to INT32_MAX because the attribute is written as a 32-bit value; numfields
  // below does the same.
  WriteAttributeLong_XML(xml, "foundfeatures", static_cast<int32_t>(std::min<size_t>(features.size(), INT32_MAX)));
  WriteCloseStartTag_XML(xml);
  if (!features.empty()) {
    WriteFullStartTag_XML(xml, "Features");
    for (const Feature_DATALINKD &feature : features) {
      WriteStartTag_XML(xml, "Feature");
      // Names and values are UTF-16 and are converted by sFromWide_GS before writing.
      WriteAttribute_XML(xml, "name", sFromWide_GS(feature.name).c_str());
      WriteAttributeLong_XML(xml, "numfields",
                             static_cast<int32_t>(std::min<size_t>(feature.attributes.size(), INT32_MAX)));
      WriteCloseStartTag_XML(xml);
      for (const FeatureAttribute_DATALINKD &attribute : feature.attributes) {
        WriteStartTag_XML(xml, "Attribute");
        WriteAttribute_XML(xml, "name", sFromWide_GS(attribute.name).c_str());
        WriteAttribute_XML(xml, "value", sFromWide_GS(attribute.value).c_str());
        WriteEndStartTag_XML(xml);
      }
      WriteEndTag_XML(xml, "Feature");
    }
    WriteEndTag_XML(xml, "Features");
  }
  WriteEndTag_XML(xml, "AttributesFromPointTest");
  WriteEndTag_XML(xml, "DataLinkD");
  return 0;
}
