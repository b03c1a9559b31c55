// The coordinate system in metadata documents of the two public standards:
// as the reference-system identifier of an ISO 19139 document and as the
// horizontal coordinate system of an FGDC (FGDC-STD-001-1998) spatial
// reference (part of the ipj module's interface).
//
// Each operation has an element form, which fills an element of a document
// that the caller holds, and a file form, which writes a document of its
// own.  Statuses are 0 on success and 1 on failure with error 14000 (or
// the failing writer's own errors) on the error stack.  Null handles and
// wrong tags are fatal assertions.
#pragma once
#include <cstdint>
#include <string>

struct IPJ;
namespace metadataEntity::gmd {
class CMD_ReferenceSystem_PropertyType;
}
namespace fgdc_std_001_1998_ann {
class CsprefType;
}

// Fills a "referenceSystemInfo" element with one "RS_Identifier" (any
// present one is replaced): code space "ESRI" with the system's ESRI string
// when the ESRI writer can express the system whole, else code space
// "Quarlex" with the system's own-schema XML as escaped text; version "1".
// A failing ESRI writer leaves no error behind.
int16_t sExportISOXML_IPJ(IPJ *ipj, metadataEntity::gmd::CMD_ReferenceSystem_PropertyType &element);
// The same as a file whose root is "gmd:referenceSystemInfo" in the ISO
// 19139 "gmd" namespace; no file is written when filling fails.
int16_t sExportISOXML_IPJ(IPJ *ipj, const std::u16string &file);

// Appends "horizsys" to a spatial-reference element: "local" for a system
// without method; otherwise "geodetic" and then "geograph", or "planar"
// with the map projection and its parameters.  A value outside the
// standard's ranges ends the export with "Validation error"; what was
// appended before stays.
int16_t sExportFGDCXML_IPJ(IPJ *ipj, fgdc_std_001_1998_ann::CsprefType &element);
// The same as a file whose root is "spref" (no namespace).
int16_t sExportFGDCXML_IPJ(IPJ *ipj, const std::u16string &file);
