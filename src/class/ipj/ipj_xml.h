// Coordinate systems in the own "zov" XML schema: the projection element
// ("zov:projection" in user metadata, the root "projection" of a file of its
// own) read into a system and written from one.
//
// Statuses are 16-bit: 0 success, 1 failure.  Failures of the bindings
// become error 14000 in the operation's name ("Reading IPJ XML", "Loading
// Projection XML", "Saving IPJ XML", "writing XML").
#pragma once
#include <cstdint>
#include <string>

struct IPJ;

namespace zovmeta::zov {
class CProjection_Type;
}  // namespace zovmeta::zov

// Reads the items present in the element into the system in a fixed
// order; what is absent stays as it was, and nothing is undone on failure.
int16_t sImportZovXML_IPJ(IPJ *ipj, const zovmeta::zov::CProjection_Type &element);
// Loads the file (whatever its root element is named) and reads its root.
int16_t sImportZovXML_IPJ(IPJ *ipj, const std::u16string &file);
// Adds the system's items to an empty element, leaving out what carries no
// information (empty names, dummies, neutral values).
int16_t sExportZovXML_IPJ(IPJ *ipj, zovmeta::zov::CProjection_Type &element);
// Writes a file whose root "projection" holds the items.
int16_t sExportZovXML_IPJ(IPJ *ipj, const std::u16string &file);
// The file's text with its XML special characters as entities, each line
// ended by CR LF, as UTF-16 (the ISO identifier's code carries it).
int16_t sExportZovXMLEncStr_IPJ(IPJ *ipj, std::u16string &text);
