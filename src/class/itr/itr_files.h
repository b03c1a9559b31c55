// itr files: colour transforms loaded from the files users and settings
// name.  Text files are colour tables (colours only, limits computed later),
// zone files (colours with their upper zone limits) and look-up tables of
// 16-bit entries; a ".itr" file holds a transform's stream.
//
// Text formats (read line by line as UTF-8, at most 1040 bytes a line; a
// line starting with "/" is a comment; tokens split at blanks, tabs and
// commas, at most five used a line):
//   table / zone file  lines before a header "{ ... }" are ignored; a first
//                      header word starting with "z" marks a zone file whose
//                      colour word is the second; the colour word's first
//                      letter picks the model (r RGB, h HSV, c CMY, b or k
//                      CMYK with black first).  One colour a line, a zone
//                      file's lines led by their rising upper limit; at most
//                      255 zones and 32766 lines.
//   look-up table      lines up to "NrEntries = N"; then "index red green
//                      blue" lines of 16-bit components until a "}" line.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack.  A failed load leaves the transform partly changed.
#pragma once
#include <cstdint>

struct ITR;
struct RA;

// By the name's extension (any case): "itr" reads the stream file, "lut" a
// look-up table, anything else a colour table or zone file.  The name must
// be given; "agg" takes layer 0 of an aggregate file.
int16_t sLoadSF_ITR(ITR *itr, const char *name);
// The transform of the given layer of an aggregate file; 25329 when the
// aggregate has no such layer.
int16_t sLoadAGG_ITR(ITR *itr, const char *name, int16_t layer);
// A colour table or zone file, or a look-up table for a given ".lut" name.
// Without a name, the file the setting "DRAVIK.DEFAULT_COLOUR" names, or
// "color.tbl".  Names are searched for among the installation's tables.
int16_t sLoadA_ITR(ITR *itr, const char *name);
// A look-up table; without a name the setting "DRAVIK.DEFAULT_ERM_LUT", or
// "rgb.lut".  The transform becomes RGB colours without limits.
int16_t sLoadLUT_ITR(ITR *itr, const char *name);

// The two text readers on a reader the caller made and keeps; name is the
// file's name for the messages (and, for tables, the transform's new name).
int16_t sLoadTextRA_ITR(ITR *itr, RA *reader, const char *name);
int16_t sLoadLUTRA_ITR(ITR *itr, RA *reader, const char *name);
