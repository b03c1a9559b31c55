// Fixture of the user-metadata tests: the process's shared application
// object is the test's (the objects are made on it), the test's own folder
// is the work folder, and the newest error record can be read back.
#pragma once
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs_date.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "ipj/ipj_class.h"
#include "isolated_fixture.h"
#include "usermeta/usermeta.h"

class UserMetaTest : public IsolatedTest {
protected:
  static constexpr double kDummy = -1.0e32;
  static constexpr const char *kWgs84Datum = "WGS 84,6378137,298.257223563,0";

  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("User Metadata Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    SetTestSystemMode_SYS(0);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }

  static UserMeta *Impl(const IUserMetaPtr &meta) { return dynamic_cast<UserMeta *>(meta.get()); }

  const APERRREC *Newest() {
    APTLS *block = pGetTLS_AP(ap_);
    return block && block->errorCount ? &block->errors[block->errorCount - 1] : nullptr;
  }
  int16_t LastError() { return Newest() ? Newest()->number : 0; }
  std::string LastFunction() { return Newest() ? Newest()->function : ""; }
  std::string LastParm(const std::string &name) {
    const APERRREC *record = Newest();
    for (int i = 0; record && i < record->parmCount; ++i)
      if (name == record->parmNames[i]) return record->parmValues[i];
    return {};
  }
  int Errors() { return sNumErrors_AP(ap_); }
  std::string Message() {
    char text[2048] = {};
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || !block->errorCount) return {};
    sGetErrorMessage_AP(ap_, static_cast<int16_t>(block->errorCount - 1), text, sizeof text);
    return text;
  }

  // A coordinate-system object from GXF records on WGS 84: geographic for
  // an empty projection.
  IIPJPtr System(const std::string &projection = "", const std::string &units = "") {
    IIPJPtr ipj = IIPJ::ipShare(IIPJ::ipCreate());
    EXPECT_TRUE(ipj);
    EXPECT_EQ(sSetGXF_IPJ(ipj->hGetIPJ(), "", kWgs84Datum, projection.c_str(), units.c_str(), ""), 0) << Message();
    return ipj;
  }
  IIPJPtr Utm33() { return System("TM,0,15,0.9996,500000,0", "m,1"); }

  // The texts an XPath finds in a document's bytes (element content or
  // attribute value), with the prefixes gmd, gco, zov and xlink bound.
  static std::vector<std::string> XPath(const std::string &bytes, const std::string &path) {
    std::vector<std::string> out;
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "doc.xml", nullptr, XML_PARSE_NONET);
    if (doc == nullptr) return {"<not well-formed>"};
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathRegisterNs(context, BAD_CAST "gmd", BAD_CAST "http://www.isotc211.org/2005/gmd");
    xmlXPathRegisterNs(context, BAD_CAST "gco", BAD_CAST "http://www.isotc211.org/2005/gco");
    xmlXPathRegisterNs(context, BAD_CAST "zov", BAD_CAST "http://www.quarlex.example/schema/zov");
    xmlXPathRegisterNs(context, BAD_CAST "xlink", BAD_CAST "http://www.w3.org/1999/xlink");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST path.c_str(), context);
    if (result != nullptr && result->nodesetval != nullptr) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar *text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        out.emplace_back(text != nullptr ? reinterpret_cast<const char *>(text) : "");
        xmlFree(text);
      }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return out;
  }
  static std::u16string W(const std::string &text) { return wsFromUTF8_GS(text.c_str()); }

  AP *ap_ = nullptr;
};
