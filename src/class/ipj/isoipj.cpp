// The coordinate system as the reference-system identifier of an ISO 19139
// document: its ESRI string, or its own-schema XML as escaped text when the
// ESRI writer cannot express it whole.
#include <string>

#include <schemas/iso/gmd.h>
#include <schemas/zov/zovmeta.h>

#include "ap/ap.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"
#include "ipj/ipj_isofgdc.h"
#include "ipj/ipj_local.h"
#include "ipj/ipj_xml.h"
#include "schemas/xbind_report.h"
#include "trace.h"

namespace gmd = metadataEntity::gmd;
namespace gco = metadataEntity::gco;

namespace {

constexpr const char *kFunction = "sExportISOXML_IPJ";
constexpr int32_t kEsriBytes = 1040;

// The ESRI string, or "" when the writer cannot express the system or the
// string does not fit: the writer's errors are dropped, they do not fail
// the export.
std::u16string Esri(IPJ *ipj) {
  AP *ap = hGethAP_IPJ(ipj);
  int16_t errors = sNumErrors_AP(ap);
  char text[kEsriBytes] = {};
  if (sGetESRI_IPJ(ipj, text, kEsriBytes) != 0) {
    sClearErrTo_AP(ap, errors);
    return {};
  }
  return wsFromUTF8_GS(text);
}

void Text(gmd::CRS_Identifier_Type &identifier, gco::CCharacterString_PropertyType (gmd::CRS_Identifier_Type::*make)() const,
          void (gmd::CRS_Identifier_Type::*add)(gco::CCharacterString_PropertyType &), const std::u16string &text) {
  gco::CCharacterString_PropertyType value = (identifier.*make)();
  value.AddCharacterString(xbind::SchemaString(text));
  (identifier.*add)(value);
}

int16_t Fill(IPJ *ipj, gmd::CMD_ReferenceSystem_PropertyType &element) {
  gmd::CMD_ReferenceSystem_Type system;
  if (element.HasMD_ReferenceSystem()) {
    system = element.GetMD_ReferenceSystem();
  } else {
    system = element.NewMD_ReferenceSystem();
    element.AddMD_ReferenceSystem(system);
  }
  gmd::CRS_Identifier_PropertyType reference;
  if (system.HasReferenceSystemIdentifier()) {
    reference = system.GetReferenceSystemIdentifier();
  } else {
    reference = system.NewReferenceSystemIdentifier();
    system.AddReferenceSystemIdentifier(reference);
  }
  if (reference.HasRS_Identifier()) reference.RemoveRS_Identifier();
  gmd::CRS_Identifier_Type identifier = reference.NewRS_Identifier();
  reference.AddRS_Identifier(identifier);

  std::u16string space = u"ESRI", code = Esri(ipj);
  if (code.empty()) {
    if (sExportZovXMLEncStr_IPJ(ipj, code) != 0) return 1;
    space = u"Quarlex";
  }
  // The code space first, as the documents of the platform have it.
  Text(identifier, &gmd::CRS_Identifier_Type::NewCodeSpace, &gmd::CRS_Identifier_Type::AddCodeSpace, space);
  Text(identifier, &gmd::CRS_Identifier_Type::NewCode, &gmd::CRS_Identifier_Type::AddCode, code);
  Text(identifier, &gmd::CRS_Identifier_Type::NewVersion, &gmd::CRS_Identifier_Type::AddVersion, u"1");
  return 0;
}

// The document of the file form: the bindings' document with the
// character-string prefix declared once, on the root.
class IsoDoc : public zovmeta::CzovmetaDoc {
 public:
  void DeclareNamespaces(xbind::Node &root) override {
    CzovmetaDoc::DeclareNamespaces(root);
    DeclareNamespace(root, u"gco", gco::kNamespaceW);
  }
};

}  // namespace

int16_t sExportISOXML_IPJ(IPJ *ipj, gmd::CMD_ReferenceSystem_PropertyType &element) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  return CatchXml(hGethAP_IPJ(ipj), kFunction, "Saving ISO19115 IPJ XML", [&]() { return Fill(ipj, element); });
}

int16_t sExportISOXML_IPJ(IPJ *ipj, const std::u16string &file) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  AP *ap = hGethAP_IPJ(ipj);
  IsoDoc doc;
  gmd::CMD_ReferenceSystem_PropertyType root;
  // The root lies in the ISO namespace under the prefix its children use.
  int16_t status = CatchXml(ap, kFunction, "writing XML", [&]() -> int16_t {
    doc.SetRootElementName(gmd::kNamespaceW, u"gmd:referenceSystemInfo");
    return sExportISOXML_IPJ(ipj, root);
  });
  if (status != 0) return status;
  return CatchXml(ap, kFunction, "writing XML", [&]() -> int16_t {
    doc.Save(sFromWide_GS(file), root, true);
    return 0;
  });
}
