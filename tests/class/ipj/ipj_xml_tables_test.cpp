// Every projected and geographic system of the coordinate-system tables the
// build writes, exported to the own XML schema and imported again, is the
// same system to the last bit, and written again gives the same text.  The
// projected systems are split into shards, each a case of its own, so that
// no case runs long under the sanitizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installed_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_xml.h"
#include "schemas/zov/zovmeta.h"

namespace {

namespace zov = zovmeta::zov;

// Shards of the projected and of the geographic systems: each case writes
// and reads about 65 systems.
constexpr int kProjectedShards = 80;
constexpr int kGeographicShards = 8;

class XmlTablesTest : public CsTablesTest {
 protected:
  // The system written into a fresh element and saved as text.
  std::string Export(IPJ *ipj) {
    zov::CProjection_Type element;
    EXPECT_EQ(sExportZovXML_IPJ(ipj, element), 0) << Message();
    zovmeta::CzovmetaDoc doc;
    doc.SetRootElementName(u"", u"projection");
    return doc.SaveToString(element, true);
  }
  // The system read (by the reader given) round trips; false when the
  // tables do not give it.
  template <typename Read>
  bool RoundTrip(const std::string &code, Read read) {
    ClearErr_AP(ap_);
    Clear_IPJ(ipj_);
    if (read(code.c_str()) != 0) return false;
    SCOPED_TRACE(code);
    std::string text = Export(ipj_);
    // Read into a fresh system: the reader sets only what the text holds.
    IPJ *copy = hCreat_IPJ(ap_);
    zovmeta::CzovmetaDoc doc;
    xbind::Document document = doc.LoadMemory(text, "projection.xml");
    zov::CProjection_Type root(document);
    EXPECT_EQ(sImportZovXML_IPJ(copy, root), 0) << Message() << "\n" << text;
    EXPECT_EQ(fCompare_IPJ(copy, ipj_, 0), 1) << text;
    EXPECT_EQ(Export(copy), text);
    Destr_IPJ(copy);
    if (++written_ % 97 == 1) texts_.push_back(text);
    return true;
  }
  // xmllint's verdict on the texts kept: empty when all are well formed.
  std::string Lint() {
    std::string files;
    for (size_t i = 0; i < texts_.size(); ++i) {
      std::string file = Path("system" + std::to_string(i) + ".xml");
      FILE *f = std::fopen(file.c_str(), "wb");
      std::fwrite(texts_[i].data(), 1, texts_[i].size(), f);
      std::fclose(f);
      files += " '" + file + "'";
    }
    std::string out;
    if (FILE *pipe = popen(("/usr/bin/xmllint --noout" + files + " 2>&1").c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
      if (pclose(pipe) != 0 && out.empty()) out = "xmllint failed";
    }
    return out;
  }

  int written_ = 0;
  std::vector<std::string> texts_;
};

class XmlTablesShardTest : public XmlTablesTest, public testing::WithParamInterface<int> {};
using ProjectedShards = XmlTablesShardTest;
using GeographicShards = XmlTablesShardTest;

TEST_P(ProjectedShards, RoundTrip) {
  // By name: a name is the table's key, found without a walk of the rows.
  std::vector<std::string> codes = Column("ipj_pcs", "PCS_name");
  ASSERT_GT(codes.size(), 4000u);
  int read = 0, tried = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < codes.size(); i += kProjectedShards) {
    ++tried;
    if (RoundTrip(codes[i], [&](const char *code) { return sReadPCSIPJ(ipj_, code, ""); })) ++read;
    if (HasFatalFailure()) return;
  }
  // Rows of methods this build does not carry are refused by the reader;
  // most rows are read.
  EXPECT_GT(read, tried * 9 / 10);
  EXPECT_EQ(Lint(), "");
}

INSTANTIATE_TEST_SUITE_P(XmlTables, ProjectedShards, testing::Range(0, kProjectedShards));

TEST_P(GeographicShards, RoundTrip) {
  std::vector<std::string> codes = Column("datum", "Datum");
  ASSERT_GT(codes.size(), 400u);
  for (size_t i = static_cast<size_t>(GetParam()); i < codes.size(); i += kGeographicShards) {
    EXPECT_TRUE(RoundTrip(codes[i], [&](const char *c) { return sReadDatumIPJ(ipj_, c, ""); })) << codes[i];
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(Lint(), "");
}

INSTANTIATE_TEST_SUITE_P(XmlTables, GeographicShards, testing::Range(0, kGeographicShards));

}  // namespace
