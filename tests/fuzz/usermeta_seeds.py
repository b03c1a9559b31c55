# Seeds of the user-metadata harness (usermeta_fuzz.cpp), written by lxml
# with the namespace table of OWSLib and read back by OWSLib's ISO 19139
# and FGDC parsers (every seed is a document another program reads): ISO
# documents with the usual prefixes and with others, a default namespace,
# a nil title, comments, character data sections, a processing
# instruction, a schema location and ASCII-escaped text; FGDC documents
# with their nested citation, time period and contacts; and the own block
# beside either form.
#   /usr/bin/python3 usermeta_seeds.py <corpus folder>
import os
import warnings
import sys

from lxml import etree
from owslib.fgdc import Metadata as FgdcMetadata
from owslib.iso import MD_Metadata
from owslib.namespaces import Namespaces

warnings.simplefilter("ignore", FutureWarning)
NS = Namespaces().get_namespaces(["gmd", "gco", "gml", "xlink", "xsi"])
ZOV = "http://www.quarlex.example/schema/zov"


def sub(parent, tag, text=None, **attributes):
    prefix, _, name = tag.rpartition(":")
    element = etree.SubElement(parent, "{%s}%s" % (NS[prefix], name) if prefix else name, **attributes)
    if text is not None:
        element.text = text
    return element


def chars(parent, tag, text):
    return sub(sub(parent, tag), "gco:CharacterString", text)


def iso(nsmap, title="Grid", nil=False, comment=False, cdata=False, west=-10.5, own=False):
    root = etree.Element("{%s}MD_Metadata" % NS["gmd"], nsmap=nsmap)
    root.set("{%s}schemaLocation" % NS["xsi"], NS["gmd"] + " http://schemas.opengis.net/iso/19139/20060504/gmd/gmd.xsd")
    if comment:
        root.append(etree.Comment(" written by lxml "))
        root.append(etree.ProcessingInstruction("render", "mode='plain'"))
    chars(root, "gmd:fileIdentifier", "f0e1d2c3-seed")
    party = sub(sub(root, "gmd:contact"), "gmd:CI_ResponsibleParty")
    chars(party, "gmd:individualName", "Ann \u00c9lise")
    chars(party, "gmd:organisationName", "Survey & Sons <Ltd>")
    sub(sub(party, "gmd:role"), "gmd:CI_RoleCode", "pointOfContact",
        codeList="http://www.isotc211.org/2005/resources/codeList.xml#CI_RoleCode", codeListValue="pointOfContact")
    sub(sub(root, "gmd:dateStamp"), "gco:Date", "2008-01-05")
    ident = sub(sub(root, "gmd:identificationInfo"), "gmd:MD_DataIdentification")
    citation = sub(sub(ident, "gmd:citation"), "gmd:CI_Citation")
    if nil:
        sub(citation, "gmd:title", **{"{%s}nilReason" % NS["gco"]: "missing"})
    else:
        string = chars(citation, "gmd:title", None)
        if cdata:
            string.text = etree.CDATA(title + " ]] <raw> &")
        else:
            string.text = title
    date = sub(sub(citation, "gmd:date"), "gmd:CI_Date")
    sub(sub(date, "gmd:date"), "gco:Date", "2008-01-05")
    sub(sub(date, "gmd:dateType"), "gmd:CI_DateTypeCode", "creation",
        codeList="http://www.isotc211.org/2005/resources/codeList.xml#CI_DateTypeCode", codeListValue="creation")
    chars(ident, "gmd:abstract", "Gravity grid, line 1\nline 2\t\u00fc")
    chars(ident, "gmd:purpose", "Seed")
    box = sub(sub(sub(ident, "gmd:extent"), "gmd:EX_Extent"), "gmd:geographicElement")
    box = sub(box, "gmd:EX_GeographicBoundingBox")
    for name, value in (("westBoundLongitude", west), ("eastBoundLongitude", 12.25),
                        ("southBoundLatitude", 40.0), ("northBoundLatitude", 55.125)):
        sub(sub(box, "gmd:" + name), "gco:Decimal", repr(value))
    if own:
        block = etree.SubElement(root, "{%s}quarlex" % ZOV, nsmap={"zov": ZOV})
        dataset = etree.SubElement(block, "{%s}dataset" % ZOV)
        etree.SubElement(dataset, "{%s}data_creation_date" % ZOV).text = "2008-01-05"
    return root


def fgdc(own=False, range_=False):
    root = etree.Element("metadata")
    idinfo = etree.SubElement(root, "idinfo")
    cite = etree.SubElement(etree.SubElement(idinfo, "citation"), "citeinfo")
    etree.SubElement(cite, "origin").text = "Survey"
    etree.SubElement(cite, "pubdate").text = "20080105"
    etree.SubElement(cite, "title").text = "Magnetic grid \u00b0"
    descript = etree.SubElement(idinfo, "descript")
    etree.SubElement(descript, "abstract").text = "Total field"
    etree.SubElement(descript, "purpose").text = "Seed"
    timeinfo = etree.SubElement(etree.SubElement(idinfo, "timeperd"), "timeinfo")
    if range_:
        period = etree.SubElement(timeinfo, "rngdates")
        etree.SubElement(period, "begdate").text = "20070101"
        etree.SubElement(period, "enddate").text = "20081231"
    else:
        etree.SubElement(etree.SubElement(timeinfo, "sngdate"), "caldate").text = "20080105"
    bounding = etree.SubElement(etree.SubElement(idinfo, "spdom"), "bounding")
    for name, value in (("westbc", "-10.5"), ("eastbc", "12.25"), ("northbc", "55.125"), ("southbc", "40")):
        etree.SubElement(bounding, name).text = value
    contact = etree.SubElement(etree.SubElement(idinfo, "ptcontac"), "cntinfo")
    etree.SubElement(etree.SubElement(contact, "cntperp"), "cntper").text = "Bo"
    digform = etree.SubElement(etree.SubElement(etree.SubElement(root, "distinfo"), "stdorder"), "digform")
    etree.SubElement(etree.SubElement(digform, "digtinfo"), "formname").text = "GRD"
    metainfo = etree.SubElement(root, "metainfo")
    etree.SubElement(metainfo, "metd").text = "20080105"
    etree.SubElement(etree.SubElement(etree.SubElement(metainfo, "metc"), "cntinfo"), "cntorgp").text = "Org"
    if own:
        block = etree.SubElement(root, "{%s}quarlex" % ZOV, nsmap={"zov": ZOV})
        etree.SubElement(etree.SubElement(block, "{%s}dataset" % ZOV), "{%s}data_creation_date" % ZOV).text = "2008"
    return root


def main():
    out = os.path.join(sys.argv[1], "usermeta")
    os.makedirs(out, exist_ok=True)
    usual = {k: NS[k] for k in ("gmd", "gco", "xsi")}
    other = {"md": NS["gmd"], "c": NS["gco"], "i": NS["xsi"], "xlink": NS["xlink"]}
    default = {None: NS["gmd"], "gco": NS["gco"], "xsi": NS["xsi"]}
    seeds = {
        "lxml_iso.xml": (iso(usual), "iso", {}),
        "lxml_iso_prefixes.xml": (iso(other, comment=True), "iso", {}),
        "lxml_iso_default_ns.xml": (iso(default, cdata=True), "iso", {}),
        "lxml_iso_nil_own.xml": (iso(usual, nil=True, own=True, west=-180.0), "iso", {}),
        "lxml_iso_ascii.xml": (iso(usual, title="K\u00f6ln \u2013 \U0001d11e"), "iso", {"encoding": "us-ascii"}),
        "lxml_fgdc.xml": (fgdc(), "fgdc", {}),
        "lxml_fgdc_range_own.xml": (fgdc(own=True, range_=True), "fgdc", {"pretty_print": True}),
    }
    for name, (root, form, options) in seeds.items():
        options.setdefault("encoding", "UTF-8")
        data = etree.tostring(root, xml_declaration=True, **options)
        # What OWSLib cannot read is no seed of a document other programs read.
        parsed = etree.fromstring(data)
        if form == "iso":
            assert MD_Metadata(parsed).identification is not None, name
        else:
            assert FgdcMetadata(parsed).idinfo is not None, name
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


main()
