// ISO and FGDC user-metadata documents built through the generated classes,
// judged by independent readers: xmllint checks every document, python3's
// owslib reads the ISO and FGDC forms as a metadata client does, lxml reads
// what owslib does not, and xmllint --schema judges the FGDC value facets
// and the decimal text form against a small schema written from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "isolated_fixture.h"
#include "schema_test_util.h"
#include "schemas/fgdc/fgdc.h"
#include "schemas/iso/gmd.h"

namespace {

using namespace metadataEntity;
using schema_test::Narrow;
using schema_test::Raised;
using schema_test::RunCommand;

const std::string kFixtures = ZOV_SCHEMAS_FIXTURES;

// Returns the child that get yields when has reports one; otherwise it builds one with make,
// attaches it with add and returns it. Because an existing child is reused, running a builder
// twice on the same parent leaves one of each such child. Both return statements must deduce the
// same type, so get and make have to return the same class.
template <typename Parent, typename Has, typename Get, typename New, typename Add>
auto GetOrCreate(Parent &parent, Has has, Get get, New make, Add add) {
  if ((parent.*has)()) return (parent.*get)();
  auto made = (parent.*make)();
  (parent.*add)(made);
  return made;
}

// Replaces the first character string when one exists and adds one otherwise, so repeated calls
// keep a single string; the loaded cases depend on this when BuildIso runs twice.
void SetText(gco::CCharacterString_PropertyType property, const std::u16string &text) {
  if (property.HasCharacterString())
    property.ReplaceCharacterStringAt(text, 0);
  else
    property.AddCharacterString(text);
}

// Always adds a date and never replaces one. Each caller passes a property it has just created, or
// whose old content it removed, so a rerun still leaves one date.
void SetDate(gco::CDate_PropertyType property, const std::u16string &text) { property.AddDate(gco::CDate_Type(text)); }

// Walks from contact to CI_ResponsibleParty to individualName, creating each missing level on the
// way. It returns the name property so SetText can fill it.
gco::CCharacterString_PropertyType IndividualName(gmd::CCI_ResponsibleParty_PropertyType contact) {
  using C = gmd::CCI_ResponsibleParty_PropertyType;
  auto party = GetOrCreate(contact, &C::HasCI_ResponsibleParty, &C::GetCI_ResponsibleParty,
                           &C::NewCI_ResponsibleParty, &C::AddCI_ResponsibleParty);
  using P = gmd::CCI_ResponsibleParty_Type;
  return GetOrCreate(party, &P::HasIndividualName, &P::GetIndividualName, &P::NewIndividualName, &P::AddIndividualName);
}

// The seven user-metadata properties, a bounding box, a reference system
// and one lineage step, written the way the save path writes them.
void BuildIso(gmd::CMD_Metadata_Type &root) {
  using M = gmd::CMD_Metadata_Type;
  // The metadata contact, which the reader prints as metacreator.
  SetText(IndividualName(GetOrCreate(root, &M::HasContact, &M::GetContact, &M::NewContact, &M::AddContact)),
          u"Meta Maker");
  // The date stamp is removed and made again rather than reused, because SetDate only adds; a
  // second run would otherwise hold two dates.
  if (root.HasDateStamp()) root.RemoveDateStamp();
  gco::CDate_PropertyType stamp = root.NewDateStamp();
  root.AddDateStamp(stamp);
  SetDate(stamp, u"2009-01-02");

  // The reference system is cleared and rebuilt from scratch on every run, unlike the parts
  // reached through GetOrCreate. The reader expects exactly one code, codespace and version.
  root.RemoveReferenceSystemInfo();
  gmd::CMD_ReferenceSystem_PropertyType info = root.NewReferenceSystemInfo();
  root.AddReferenceSystemInfo(info);
  gmd::CMD_ReferenceSystem_Type system = info.NewMD_ReferenceSystem();
  info.AddMD_ReferenceSystem(system);
  // Each level is added to its parent right after it is made and is filled afterwards, the same
  // order used throughout this builder.
  gmd::CRS_Identifier_PropertyType property = system.NewReferenceSystemIdentifier();
  system.AddReferenceSystemIdentifier(property);
  gmd::CRS_Identifier_Type identifier = property.NewRS_Identifier();
  property.AddRS_Identifier(identifier);
  gco::CCharacterString_PropertyType code = identifier.NewCode();
  code.AddCharacterString(u"32633");
  identifier.AddCode(code);
  gco::CCharacterString_PropertyType space = identifier.NewCodeSpace();
  space.AddCharacterString(u"EPSG");
  identifier.AddCodeSpace(space);
  gco::CCharacterString_PropertyType version = identifier.NewVersion();
  version.AddCharacterString(u"8.9");
  identifier.AddVersion(version);

  auto identification = GetOrCreate(root, &M::HasIdentificationInfo, &M::GetIdentificationInfo,
                                    &M::NewIdentificationInfo, &M::AddIdentificationInfo);
  using I = gmd::CMD_Identification_PropertyType;
  auto data = GetOrCreate(identification, &I::HasMD_DataIdentification, &I::GetMD_DataIdentification,
                          &I::NewMD_DataIdentification, &I::AddMD_DataIdentification);
  using D = gmd::CMD_DataIdentification_Type;
  auto citationProperty = GetOrCreate(data, &D::HasCitation, &D::GetCitation, &D::NewCitation, &D::AddCitation);
  using CP = gmd::CCI_Citation_PropertyType;
  auto citation = GetOrCreate(citationProperty, &CP::HasCI_Citation, &CP::GetCI_Citation, &CP::NewCI_Citation,
                              &CP::AddCI_Citation);
  using C = gmd::CCI_Citation_Type;
  // The title holds markup characters, so the expected "title=Gravity <grid> & more" proves they
  // are escaped on save and unescaped on reading.
  SetText(GetOrCreate(citation, &C::HasTitle, &C::GetTitle, &C::NewTitle, &C::AddTitle), u"Gravity <grid> & more");
  auto dated = GetOrCreate(citation, &C::HasDate, &C::GetDate, &C::NewDate, &C::AddDate);
  // Removing the CI_Date under an existing date property lets the next GetOrCreate build a fresh
  // one. SetDate then writes into an empty date instead of adding a second.
  if (dated.HasCI_Date()) dated.RemoveCI_Date();
  using DP = gmd::CCI_Date_PropertyType;
  auto event = GetOrCreate(dated, &DP::HasCI_Date, &DP::GetCI_Date, &DP::NewCI_Date, &DP::AddCI_Date);
  using DT = gmd::CCI_Date_Type;
  SetDate(GetOrCreate(event, &DT::HasDate, &DT::GetDate, &DT::NewDate, &DT::AddDate), u"2008-05-14");
  // The collective title has no owslib property; lxml reads it and prints it as project.
  SetText(GetOrCreate(citation, &C::HasCollectiveTitle, &C::GetCollectiveTitle, &C::NewCollectiveTitle,
                      &C::AddCollectiveTitle),
          u"Survey 7");
  SetText(IndividualName(GetOrCreate(data, &D::HasPointOfContact, &D::GetPointOfContact, &D::NewPointOfContact,
                                     &D::AddPointOfContact)),
          u"Data Maker");
  // The resource format name is read through lxml as format.
  auto formatProperty =
      GetOrCreate(data, &D::HasResourceFormat, &D::GetResourceFormat, &D::NewResourceFormat, &D::AddResourceFormat);
  using FP = gmd::CMD_Format_PropertyType;
  auto format =
      GetOrCreate(formatProperty, &FP::HasMD_Format, &FP::GetMD_Format, &FP::NewMD_Format, &FP::AddMD_Format);
  using F = gmd::CMD_Format_Type;
  SetText(GetOrCreate(format, &F::HasName, &F::GetName, &F::NewName, &F::AddName), u"GRD");

  auto extentProperty = GetOrCreate(data, &D::HasExtent, &D::GetExtent, &D::NewExtent, &D::AddExtent);
  using EP = gmd::CEX_Extent_PropertyType;
  auto extent = GetOrCreate(extentProperty, &EP::HasEX_Extent, &EP::GetEX_Extent, &EP::NewEX_Extent, &EP::AddEX_Extent);
  // Geographic elements are dropped before one box is added, so a second run does not leave two
  // boxes for owslib's bbox.
  extent.RemoveGeographicElement();
  gmd::CEX_GeographicExtent_PropertyType element = extent.NewGeographicElement();
  extent.AddGeographicElement(element);
  gmd::CEX_GeographicBoundingBox_Type box = element.NewEX_GeographicBoundingBox();
  element.AddEX_GeographicBoundingBox(box);
  using B = gmd::CEX_GeographicBoundingBox_Type;
  // Pairs each bound's add method with its value. The value 1.0/3.0 for the east bound is expected
  // back as maxx=0.333333333333333, fifteen significant digits, and 60.0 as maxy=60.
  struct Side {
    void (B::*add)(gco::CDecimal_PropertyType &);
    double value;
  } sides[] = {{&B::AddWestBoundLongitude, -12.5}, {&B::AddEastBoundLongitude, 1.0 / 3.0},
               {&B::AddSouthBoundLatitude, -45.5}, {&B::AddNorthBoundLatitude, 60.0}};
  for (const Side &side : sides) {
    // All four bounds use the same decimal property type. The property is made through
    // NewEastBoundLongitude for every side, and the member pointer decides which element it
    // becomes.
    gco::CDecimal_PropertyType coordinate = box.NewEastBoundLongitude();
    coordinate.AddDecimal(side.value);
    (box.*side.add)(coordinate);
  }

  auto quality = GetOrCreate(root, &M::HasDataQualityInfo, &M::GetDataQualityInfo, &M::NewDataQualityInfo,
                             &M::AddDataQualityInfo);
  using QP = gmd::CDQ_DataQuality_PropertyType;
  auto dq = GetOrCreate(quality, &QP::HasDQ_DataQuality, &QP::GetDQ_DataQuality, &QP::NewDQ_DataQuality,
                        &QP::AddDQ_DataQuality);
  using Q = gmd::CDQ_DataQuality_Type;
  auto lineageProperty = GetOrCreate(dq, &Q::HasLineage, &Q::GetLineage, &Q::NewLineage, &Q::AddLineage);
  using LP = gmd::CLI_Lineage_PropertyType;
  auto lineage = GetOrCreate(lineageProperty, &LP::HasLI_Lineage, &LP::GetLI_Lineage, &LP::NewLI_Lineage,
                             &LP::AddLI_Lineage);
  // The process step is appended with no Has check, so every BuildIso call adds one more step. The
  // created case ends with one step and the loaded cases, built twice, end with two.
  gmd::CLI_ProcessStep_PropertyType stepProperty = lineage.NewProcessStep();
  lineage.AddProcessStep(stepProperty);
  // The step's xlink type and title attributes are read through lxml as steptype and steptitle.
  stepProperty.AddType(u"simple");
  stepProperty.AddTitle(u"resample");
  gmd::CLI_ProcessStep_Type step = stepProperty.NewLI_ProcessStep();
  stepProperty.AddLI_ProcessStep(step);
  gco::CCharacterString_PropertyType description = step.NewDescription();
  description.AddCharacterString(u"Resampled to 100 m");
  step.AddDescription(description);
  gco::CDateTime_PropertyType when = step.NewDateTime();
  // The date-time text is expected back unchanged as datetime=2008-05-14T13:30:00.
  when.AddDateTime(xbind::SchemaDateTime(u"2008-05-14T13:30:00"));
  step.AddDateTime(when);
  // The processor is new on each run, so IndividualName creates its party and name inside it.
  gmd::CCI_ResponsibleParty_PropertyType processor = step.NewProcessor();
  step.AddProcessor(processor);
  SetText(IndividualName(processor), u"Step User");
  gmd::CLI_Source_PropertyType source = step.NewSource();
  step.AddSource(source);
  // The source carries xlink attributes and an LI_Source left empty. The reader takes the length
  // of that single element and expects sourcechildren=0.
  source.AddType(u"simple");
  source.AddRole(u"input");
  source.AddTitle(u"grid.grd");
  gmd::CLI_Source_Type empty = source.NewLI_Source();
  source.AddLI_Source(empty);
}

// Test fixture with no members of its own; all of its setup comes from IsolatedTest.
class MetadataOracle : public IsolatedTest {};

// owslib reads the document as a metadata client; lxml reads what owslib
// has no property for.  Both print "name=value" lines.
const char *kIsoReader =
    "import sys, warnings\n"
    "warnings.simplefilter('ignore')\n"
    "from lxml import etree\n"
    "from owslib.iso import MD_Metadata\n"
    "ns = {'gmd': 'http://www.isotc211.org/2005/gmd', 'gco': 'http://www.isotc211.org/2005/gco',\n"
    "      'xlink': 'http://www.w3.org/1999/xlink'}\n"
    "def one(path):\n"
    "    found = tree.getroot().xpath(path, namespaces=ns)\n"
    "    return found[0] if len(found) == 1 else 'count %d' % len(found)\n"
    "base = 'gmd:identificationInfo/gmd:MD_DataIdentification/'\n"
    "steps = 'gmd:dataQualityInfo/gmd:DQ_DataQuality/gmd:lineage/gmd:LI_Lineage/gmd:processStep'\n"
    "step = steps + '[1]'\n"
    "for path in open(sys.argv[1]).read().splitlines():\n"
    "  tree = etree.parse(path)\n"
    "  md = MD_Metadata(tree)\n"
    "  ident = md.identification\n"
    "  for name, value in [\n"
    "    ('title', ident.title), ('date', ident.date[0].date), ('datacreator', ident.contact[0].name),\n"
    "    ('metacreator', md.contact[0].name), ('datestamp', md.datestamp),\n"
    "    ('minx', ident.bbox.minx), ('maxx', ident.bbox.maxx), ('miny', ident.bbox.miny), ('maxy', ident.bbox.maxy),\n"
    "    ('code', md.referencesystem.code), ('codespace', md.referencesystem.codeSpace),\n"
    "    ('version', md.referencesystem.version),\n"
    "    ('project', one(base + 'gmd:citation/gmd:CI_Citation/gmd:collectiveTitle/gco:CharacterString/text()')),\n"
    "    ('format', one(base + 'gmd:resourceFormat/gmd:MD_Format/gmd:name/gco:CharacterString/text()')),\n"
    "    ('steptype', one(step + '/@xlink:type')), ('steptitle', one(step + '/@xlink:title')),\n"
    "    ('description', one(step + '/gmd:LI_ProcessStep/gmd:description/gco:CharacterString/text()')),\n"
    "    ('datetime', one(step + '/gmd:LI_ProcessStep/gmd:dateTime/gco:DateTime/text()')),\n"
    "    ('processor', one(step + '/gmd:LI_ProcessStep/gmd:processor/gmd:CI_ResponsibleParty/gmd:individualName/"
    "gco:CharacterString/text()')),\n"
    "    ('sourcerole', one(step + '/gmd:LI_ProcessStep/gmd:source/@xlink:role')),\n"
    "    ('sourcechildren', len(one(step + '/gmd:LI_ProcessStep/gmd:source/gmd:LI_Source'))),\n"
    "    ('steps', len(tree.getroot().xpath(steps, namespaces=ns))),\n"
    "  ]:\n"
    "    print('%s=%s' % (name, value))\n";

// One block of lines per document, in the order the reader prints them. The steps line differs
// between cases, so the test appends it for each case.
const std::vector<std::string> kIsoExpected = {
    "title=Gravity <grid> & more", "date=2008-05-14", "datacreator=Data Maker", "metacreator=Meta Maker",
    "datestamp=2009-01-02", "minx=-12.5", "maxx=0.333333333333333", "miny=-45.5", "maxy=60",
    "code=32633", "codespace=EPSG", "version=8.9", "project=Survey 7", "format=GRD", "steptype=simple",
    "steptitle=resample", "description=Resampled to 100 m", "datetime=2008-05-14T13:30:00",
    "processor=Step User", "sourcerole=input", "sourcechildren=0",
};

TEST_F(MetadataOracle, IsoDocumentReadsBackInOwslibWhateverThePrefix) {
  // Literal roots in the cases bind these URIs to the gmd, md or default prefix, so the generated
  // classes must find their elements whatever the prefix.
  const std::string gmdUri = gmd::kNamespace, gcoUri = gco::kNamespace;
  struct Case {
    const char *name;
    std::string document;  // empty: a created document
  } cases[] = {
      {"created", ""},
      {"gmd", "<gmd:MD_Metadata xmlns:gmd='" + gmdUri + "' xmlns:gco='" + gcoUri + "'/>"},
      {"md", "<md:MD_Metadata xmlns:md='" + gmdUri + "' xmlns:gco='" + gcoUri + "'/>"},
      {"defaults", "<MD_Metadata xmlns='" + gmdUri + "'><contact/></MD_Metadata>"},
  };
  // Paths and expected lines build up across all cases, so a single Python run reads every
  // document.
  std::vector<std::string> paths, expected;
  for (const Case &c : cases) {
    // A fresh document object per case keeps one case's content out of the next.
    CmetadataEntityDoc doc;
    std::string path = Path(std::string(c.name) + ".xml");
    // The created case builds once, so it expects steps=1.
    if (c.document.empty()) {
      // A new document from the template: only the root element.
      doc.SetRootElementName(gmd::kNamespaceW, u"MD_Metadata");
      gco::CAbstractObject_Type holder;
      // The root is reached through the holder's document only after SaveToString has run on the
      // new document.
      doc.SaveToString(holder, false);
      gmd::CMD_Metadata_Type root(holder.GetDocument());
      BuildIso(root);
      doc.Save(path, root, true);
    } else {
      // The defaults case starts with an empty contact in the default namespace. GetOrCreate must
      // reuse that contact rather than add a second.
      gmd::CMD_Metadata_Type root(doc.LoadMemory(c.document, path));
      BuildIso(root);
      BuildIso(root);  // a second save replaces what the first wrote
      doc.Save(path, root, true);
    }
    std::string output;
    // The file must be well-formed XML before any reader sees it; ASSERT stops the test otherwise.
    ASSERT_EQ(RunCommand("/usr/bin/xmllint --noout '" + path + "'", &output), 0) << output;
    std::string saved = ReadFile(path);
    // Building into a document that binds the namespace to md must not bring in a gmd prefix of
    // its own.
    if (std::string(c.name) == "md") {
      EXPECT_EQ(saved.find("gmd:"), std::string::npos) << saved;
    }
    // Every property is written once whatever was there; each save adds a
    // lineage step.
    paths.push_back(path);
    expected.insert(expected.end(), kIsoExpected.begin(), kIsoExpected.end());
    expected.push_back(c.document.empty() ? "steps=1" : "steps=2");
  }
  // The reader reads the list of paths from the file named in sys.argv[1], one per line, and
  // prints the lines of each document in turn.
  EXPECT_EQ(Python(kIsoReader, paths), expected);
}

// ---------------------------------------------------------------- FGDC
void BuildFgdc(fgdc_std_001_1998_ann::CmetadataType &root) {
  using namespace fgdc_std_001_1998_ann;
  CidinfoType idinfo = GetOrCreate(root, &CmetadataType::HasIdinfo, &CmetadataType::GetIdinfo,
                                   &CmetadataType::NewIdinfo, &CmetadataType::AddIdinfo);
  CcitationType citation = GetOrCreate(idinfo, &CidinfoType::HasCitation, &CidinfoType::GetCitation,
                                       &CidinfoType::NewCitation, &CidinfoType::AddCitation);
  CciteinfoType citeinfo = GetOrCreate(citation, &CcitationType::HasCiteinfo, &CcitationType::GetCiteinfo,
                                       &CcitationType::NewCiteinfo, &CcitationType::AddCiteinfo);
  // Replace-or-add keeps one title. The ampersand checks that escaping survives the save.
  if (citeinfo.HasTitle())
    citeinfo.ReplaceTitleAt(std::u16string(u"Gravity & grids"), 0);
  else
    citeinfo.AddTitle(std::u16string(u"Gravity & grids"));
  CdescriptType descript = GetOrCreate(idinfo, &CidinfoType::HasDescript, &CidinfoType::GetDescript,
                                       &CidinfoType::NewDescript, &CidinfoType::AddDescript);
  // Purpose, calendar date, bounds and contact person are added without a Has check. This is safe
  // only because BuildFgdc runs once on an empty root.
  descript.AddPurpose(std::u16string(u"Exploration"));
  CtimeperdType timeperd = GetOrCreate(idinfo, &CidinfoType::HasTimeperd, &CidinfoType::GetTimeperd,
                                       &CidinfoType::NewTimeperd, &CidinfoType::AddTimeperd);
  CtimeinfoType timeinfo = GetOrCreate(timeperd, &CtimeperdType::HasTimeinfo, &CtimeperdType::GetTimeinfo,
                                       &CtimeperdType::NewTimeinfo, &CtimeperdType::AddTimeinfo);
  CsngdateType sngdate = GetOrCreate(timeinfo, &CtimeinfoType::HasSngdate, &CtimeinfoType::GetSngdate,
                                     &CtimeinfoType::NewSngdate, &CtimeinfoType::AddSngdate);
  sngdate.AddCaldate(std::u16string(u"20080514"));
  CspdomType spdom = GetOrCreate(idinfo, &CidinfoType::HasSpdom, &CidinfoType::GetSpdom, &CidinfoType::NewSpdom,
                                 &CidinfoType::AddSpdom);
  CboundingType bounding = GetOrCreate(spdom, &CspdomType::HasBounding, &CspdomType::GetBounding,
                                       &CspdomType::NewBounding, &CspdomType::AddBounding);
  // owslib maps west, east, south and north to minx, maxx, miny and maxy. The north value 60.0 is
  // expected back as 60.
  bounding.AddWestbc(-12.5);
  bounding.AddEastbc(30.25);
  bounding.AddNorthbc(60.0);
  bounding.AddSouthbc(-45.5);
  CptcontacType ptcontac = GetOrCreate(idinfo, &CidinfoType::HasPtcontac, &CidinfoType::GetPtcontac,
                                       &CidinfoType::NewPtcontac, &CidinfoType::AddPtcontac);
  CcntinfoType cntinfo = GetOrCreate(ptcontac, &CptcontacType::HasCntinfo, &CptcontacType::GetCntinfo,
                                     &CptcontacType::NewCntinfo, &CptcontacType::AddCntinfo);
  CcntperpType cntperp = GetOrCreate(cntinfo, &CcntinfoType::HasCntperp, &CcntinfoType::GetCntperp,
                                     &CcntinfoType::NewCntperp, &CcntinfoType::AddCntperp);
  cntperp.AddCntper(std::u16string(u"Data Maker"));

  CdataqualType dataqual = GetOrCreate(root, &CmetadataType::HasDataqual, &CmetadataType::GetDataqual,
                                       &CmetadataType::NewDataqual, &CmetadataType::AddDataqual);
  ClineageType lineage = GetOrCreate(dataqual, &CdataqualType::HasLineage, &CdataqualType::GetLineage,
                                     &CdataqualType::NewLineage, &CdataqualType::AddLineage);
  // A process step is appended on every call, as in the ISO builder.
  CprocstepType step = lineage.NewProcstep();
  lineage.AddProcstep(step);
  step.AddProcdesc(std::u16string(u"Resampled"));
  step.AddProcdate(std::u16string(u"20080514"));
  step.AddSrcused(std::u16string(u"grid.grd"));

  // Spatial reference is always made new; the reader checks only geogunit below it.
  CsprefType spref = root.NewSpref();
  root.AddSpref(spref);
  ChorizsysType horizsys = spref.NewHorizsys();
  spref.AddHorizsys(horizsys);
  CgeodeticType geodetic = horizsys.NewGeodetic();
  horizsys.AddGeodetic(geodetic);
  geodetic.AddHorizdn(std::u16string(u"WGS84"));
  // The semi-axis is built from its text form, not from a double.
  geodetic.AddSemiaxis(CsemiaxisType(u"6378137"));
  CgeographType geograph = horizsys.NewGeograph();
  horizsys.AddGeograph(geograph);
  geograph.AddGeogunit(u"Decimal degrees");

  CdistinfoType distinfo = GetOrCreate(root, &CmetadataType::HasDistinfo, &CmetadataType::GetDistinfo,
                                       &CmetadataType::NewDistinfo, &CmetadataType::AddDistinfo);
  CstdorderType stdorder = GetOrCreate(distinfo, &CdistinfoType::HasStdorder, &CdistinfoType::GetStdorder,
                                       &CdistinfoType::NewStdorder, &CdistinfoType::AddStdorder);
  CdigformType digform = GetOrCreate(stdorder, &CstdorderType::HasDigform, &CstdorderType::GetDigform,
                                     &CstdorderType::NewDigform, &CstdorderType::AddDigform);
  CdigtinfoType digtinfo = GetOrCreate(digform, &CdigformType::HasDigtinfo, &CdigformType::GetDigtinfo,
                                       &CdigformType::NewDigtinfo, &CdigformType::AddDigtinfo);
  digtinfo.AddFormname(std::u16string(u"GRD"));

  CmetainfoType metainfo = GetOrCreate(root, &CmetadataType::HasMetainfo, &CmetadataType::GetMetainfo,
                                       &CmetadataType::NewMetainfo, &CmetadataType::AddMetainfo);
  metainfo.AddMetd(std::u16string(u"20090102"));
  CmetcType metc = GetOrCreate(metainfo, &CmetainfoType::HasMetc, &CmetainfoType::GetMetc, &CmetainfoType::NewMetc,
                               &CmetainfoType::AddMetc);
  CcntinfoType metcInfo = GetOrCreate(metc, &CmetcType::HasCntinfo, &CmetcType::GetCntinfo, &CmetcType::NewCntinfo,
                                      &CmetcType::AddCntinfo);
  // A second contact person, read as metc, distinct from the point of contact read as cntper.
  CcntperpType metcPerson = metcInfo.NewCntperp();
  metcInfo.AddCntperp(metcPerson);
  metcPerson.AddCntper(std::u16string(u"Meta Maker"));
}

TEST_F(MetadataOracle, FgdcDocumentReadsBackInOwslib) {
  using namespace fgdc_std_001_1998_ann;
  Cfgdc_std_001_1998_annDoc doc;
  // The schema location is set before loading, on the document that is saved.
  doc.SetSchemaLocation(u"fgdc-std-001-1998-ann.xsd");
  // Starts from an empty metadata root, so every GetOrCreate in BuildFgdc creates its child.
  CmetadataType root(doc.LoadMemory("<metadata/>", "fgdc.xml"));
  BuildFgdc(root);
  std::string path = Path("fgdc.xml");
  doc.Save(path, root, true);
  std::string output;
  // Well-formedness is checked first; the readers below would fail less clearly on a broken file.
  ASSERT_EQ(RunCommand("/usr/bin/xmllint --noout '" + path + "'", &output), 0) << output;
  // owslib reads the contact person only below "cntorgp"; the one below
  // "cntperp", which these documents hold, is read through lxml.
  std::vector<std::string> lines = Python(
      "import sys\n"
      "from lxml import etree\n"
      "from owslib.fgdc import Metadata\n"
      "tree = etree.parse('" + path + "')\n"
      "md = Metadata(tree.getroot())\n"
      "b = md.idinfo.spdom.bbox\n"
      "root = tree.getroot()\n"
      "for name, value in [('title', md.idinfo.citation.citeinfo['title']), ('purpose', md.idinfo.descript.purpose),\n"
      "                    ('west', b.minx), ('east', b.maxx), ('south', b.miny), ('north', b.maxy),\n"
      "                    ('metd', md.metainfo.metd),\n"
      "                    ('caldate', root.findtext('idinfo/timeperd/timeinfo/sngdate/caldate')),\n"
      "                    ('cntper', root.findtext('idinfo/ptcontac/cntinfo/cntperp/cntper')),\n"
      "                    ('metc', root.findtext('metainfo/metc/cntinfo/cntperp/cntper')),\n"
      "                    ('formname', root.findtext('distinfo/stdorder/digform/digtinfo/formname')),\n"
      "                    ('srcused', root.findtext('dataqual/lineage/procstep/srcused')),\n"
      "                    ('geogunit', root.findtext('spref/horizsys/geograph/geogunit'))]:\n"
      "    print('%s=%s' % (name, value))\n",
      {});
  // Values owslib has no property for, or reads from cntorgp only, come from lxml findtext. A
  // missing element would print None instead of the expected text.
  EXPECT_EQ(lines, (std::vector<std::string>{"title=Gravity & grids", "purpose=Exploration", "west=-12.5",
                                             "east=30.25", "south=-45.5", "north=60", "metd=20090102",
                                             "caldate=20080514", "cntper=Data Maker", "metc=Meta Maker",
                                             "formname=GRD", "srcused=grid.grd", "geogunit=Decimal degrees"}));
}

// ---------------------------------------------------------------- facets against a schema
// Each text is made into its value class and, independently, validated by
// xmllint against fgdc_values.xsd, which states the same facets as XML
// Schema types.  Both must agree.
TEST_F(MetadataOracle, FgdcFacetsAgreeWithXmllint) {
  using namespace fgdc_std_001_1998_ann;
  // Wraps a constructor that takes a double. strtod reads the text, and every number case here is
  // a plain decimal or exponent form such as 1e-12.
  auto number = [](auto make) {
    return [make](const std::string &text) { make(std::strtod(text.c_str(), nullptr)); };
  };
  // Widens each byte to a char16_t, which is enough for the ASCII texts used here.
  auto text = [](auto make) {
    return [make](const std::string &t) { make(std::u16string(t.begin(), t.end())); };
  };
  // One element name, the constructor for its value class, and the texts to judge. A text counts
  // as accepted when constructing from it raises nothing.
  struct Case {
    const char *element;
    std::function<void(const std::string &)> make;
    std::vector<std::string> texts;
  } cases[] = {
      {"northbc", number([](double v) { CnorthbcType x(v); }), {"90", "-90", "90.5", "-90.5", "0"}},
      {"stdparll", number([](double v) { CstdparllType x(v); }), {"-91", "45"}},
      {"eastbc", number([](double v) { CeastbcType x(v); }), {"180", "-180", "-180.5"}},
      {"westbc", number([](double v) { CwestbcType x(v); }), {"180", "-180", "179.999"}},
      {"longcm", number([](double v) { ClongcmType x(v); }), {"180", "-180"}},
      {"obqllong", number([](double v) { CobqllongType x(v); }), {"180", "0"}},
      {"azimangl", number([](double v) { CazimanglType x(v); }), {"0", "360", "-0.5", "359.999"}},
      {"sfequat", number([](double v) { CsfequatType x(v); }), {"0", "1e-12", "-1"}},
      {"sfprjorg", number([](double v) { CsfprjorgType x(v); }), {"0", "0.5"}},
      {"semiaxis", text([](const std::u16string &t) { CsemiaxisType x(t); }), {"0", "6378137", "-1"}},
      {"denflat", text([](const std::u16string &t) { CdenflatType x(t); }), {"0", "298.257"}},
      {"geogunit", text([](const std::u16string &t) { CgeogunitType x(t.c_str()); }),
       {"Decimal degrees", "  Decimal   degrees ", "decimal degrees", "Degrees, minutes, and decimal seconds", "Grads",
        "Grad"}},
      {"plance", text([](const std::u16string &t) { CplanceType x(t.c_str()); }),
       {"row and column", "row and columns", "coordinate pair", "distance and bearing"}},
  };
  std::vector<std::string> files;
  std::vector<bool> ours;
  for (const Case &c : cases) {
    for (const std::string &t : c.texts) {
      // Files are named by their index, v0.xml, v1.xml and so on, so files[i] and ours[i] describe
      // the same text.
      std::string file = Path("v" + std::to_string(files.size()) + ".xml");
      // The text goes in unescaped; none of the texts here holds a markup character.
      WriteFile(file, std::string("<") + c.element + ">" + t + "</" + c.element + ">");
      files.push_back(file);
      // ours is true when Raised returned empty, taken to mean the class accepted the value.
      ours.push_back(Raised([&] { c.make(t); }).empty());
    }
  }
  // A single xmllint run validates every file. Its exit status is ignored because some files are
  // meant to fail, so the per-file report lines decide.
  std::string command = "/usr/bin/xmllint --noout --schema '" + kFixtures + "/fgdc_values.xsd'";
  for (const std::string &file : files) command += " '" + file + "'";
  std::string output;
  RunCommand(command, &output);
  for (size_t i = 0; i < files.size(); ++i) {
    // xmllint reports each file as either validating or failing to validate. Exactly one of the
    // two must appear, otherwise the output cannot be judged.
    bool valid = output.find(files[i] + " validates") != std::string::npos;
    bool invalid = output.find(files[i] + " fails to validate") != std::string::npos;
    ASSERT_NE(valid, invalid) << files[i] << "\n" << output;
    // The class and the schema must reach the same verdict for the same text.
    EXPECT_EQ(ours[i], valid) << ReadFile(files[i]);
  }
}

// The decimal texts are XML Schema decimals (python3-xmlschema judges them:
// libxml2 takes no decimal of more than 24 digits, as -1e32 written out
// has) standing for the value they were made from, to 15 digits or more.
TEST_F(MetadataOracle, DecimalTextsAreSchemaDecimals) {
  // The values cover zero, fractions with no exact binary form, very large and very small
  // magnitudes, and -1e32, whose written-out form is too long for libxml2.
  const double values[] = {0.0, -45.5, 180.0, 12.34, 1.0 / 3.0, -0.000123, 1e20, -1e32, 1e-7, 123456789.123};
  std::vector<std::string> inputs;
  for (double v : values) {
    char exact[64];
    // %.17g gives enough digits to recover the double exactly, so it serves as the reference
    // value.
    std::snprintf(exact, sizeof exact, "%.17g", v);
    // Each line is the formatted text, a space, then the reference. The script splits on
    // whitespace, so neither part may contain a space.
    inputs.push_back(Narrow(xbind::FormatSchemaDecimal(v)) + " " + exact);
  }
  // The tolerance is relative. For example, text 0.333333333333333 against reference
  // 0.33333333333333331 differs by 3.1e-16, which is within 1e-15 times 0.333, about 3.3e-16, so
  // it prints ok. Zero passes through exact equality, where the relative bound would be zero.
  std::vector<std::string> lines = Python(
      "import sys, xmlschema\n"
      "from decimal import Decimal\n"
      "schema = xmlschema.XMLSchema('" + kFixtures + "/fgdc_values.xsd')\n"
      "for line in open(sys.argv[1]).read().splitlines():\n"
      "    text, exact = line.split()\n"
      "    if not schema.is_valid('<decimal>%s</decimal>' % text):\n"
      "        print('invalid ' + text)\n"
      "        continue\n"
      "    a, b = Decimal(text), Decimal(exact)\n"
      "    print('ok' if a == b or abs(a - b) <= abs(b) * Decimal('1e-15') else 'far %s %s' % (text, exact))\n",
      inputs);
  // One output line per input is required before the lines can be paired with inputs by index.
  ASSERT_EQ(lines.size(), inputs.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "ok") << inputs[i];
}

}  // namespace
