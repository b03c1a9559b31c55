// xml: the streaming XML writer.  Every call writes its text at once through
// a text writer (which the XML writer owns); no tree is kept and nesting is
// not checked: the depth and the last thing written only steer line breaks
// and indentation (three spaces a level, lines ending CR LF).  Element and
// attribute names are written as given; attribute values and data text are
// escaped and written as well-formed UTF-8 (a byte that is not UTF-8 as the
// ANSI code page's character, a control character XML cannot carry as
// U+FFFD); raw data is written as given.  The write operations report
// nothing.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct AP;
struct WA;
struct XML;
struct REG;

constexpr uint32_t kTag_XML = MakeTag_SYS("XML ");

// A writer on a new file written as UTF-8 without signature; the XML header
// line first when header is not 0.  Null on failure.
XML *hCreatFile_XML(AP *ap, const char *name, int16_t header);
// A writer on a text writer, which it then owns.
XML *hCreatWAXML(AP *ap, WA *writer, int16_t header);
// Destroys the text writer (writing what it holds) and frees the writer;
// elements still open stay open.
void Destr_XML(XML *xml);

void WriteXmlHeader_XML(XML *xml);
// Begins a start tag on a line of its own, left open for attributes.
void WriteStartTag_XML(XML *xml, const char *name);
// A whole start tag.
void WriteFullStartTag_XML(XML *xml, const char *name);
// Closes an open start tag; the element stays open.
void WriteCloseStartTag_XML(XML *xml);
// Starts the item of an object written by its own XML writer,
// <Item name="name" type="type">, closed by WriteEndTag_XML(xml, "Item").
void WriteStartObjectItem_XML(XML *xml, const char *name, const char *type);
// Ends an open start tag as an empty element.
void WriteEndStartTag_XML(XML *xml);
void WriteEndTag_XML(XML *xml, const char *name);
void WriteAttribute_XML(XML *xml, const char *name, const char *value);
void WriteAttributeLong_XML(XML *xml, const char *name, int32_t value);
void WriteAttributeDouble_XML(XML *xml, const char *name, double value);
void WriteData_XML(XML *xml, const char *text);
// length -1: the whole zero-terminated text; 0: nothing; above 0: that many
// bytes.
void WriteRawData_XML(XML *xml, const char *data, int32_t length);
void WriteStartCDATA_XML(XML *xml);
void WriteEndCDATA_XML(XML *xml);
// Text inside a CDATA section: a "]]>" in it is split over two sections, so
// that the section cannot end early.
void WriteCDATAText_XML(XML *xml, const char *text);

// "Item" elements carrying a named value.
void WriteItem_XML(XML *xml, const char *name, const char *value);
void WriteItemFlag_XML(XML *xml, const char *name, int16_t value);
void WriteItemShort_XML(XML *xml, const char *name, int16_t value);
void WriteItemLong_XML(XML *xml, const char *name, int32_t value);
void WriteItemXLong_XML(XML *xml, const char *name, int64_t value);
// The value's number text and its bits (44 mantissa bits kept) as "bytes".
void WriteItemDouble_XML(XML *xml, const char *name, double value);
// 16 "Value" elements, y from 0 to 3 and within it x from 0 to 3, holding
// element 4 * x + y.
void WriteItemD4MATRIX_XML(XML *xml, const char *name, const double *matrix);
// An empty item of type "COL_ANY" with the colour's own attributes.
void WriteItemCOLANY_XML(XML *xml, const char *name, uint32_t colour);
void WriteItemXLongArray_XML(XML *xml, const char *name, const int64_t *values, int32_t count);
void WriteItemDoubleArray_XML(XML *xml, const char *name, const double *values, int32_t count);
// The entries of a parameter block as items; 1 when it cannot be walked.
int16_t sWriteItemREG_XML(XML *xml, const char *name, REG *reg);

// The number texts the writer uses (buffers of at least 1040 bytes): "*" for
// a dummy; doubles with ten significant digits, and "GS_R8DM", "GS_R8MX",
// "GS_R8MN" for the three special values when words is not 0.
void FormatXLong_XML(char *buffer, int64_t value);
void FormatDouble_XML(char *buffer, double value, int16_t words);
