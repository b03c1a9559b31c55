// c_meta: the metadata property browser.  Its entry functions edit a store
// in the modal "Metadata Tool" dialog, run a script on behalf of an object
// activation, and build the "PROPERTYTOOL" schema through which a browser
// window follows a selection.
#pragma once
#include <cstdint>

#include "zovutil.h"

struct AP;
struct INI;
struct META;

// Edits a copy of meta in the modal dialog and writes it back when the
// dialog ends with OK.  root -1 chooses the class to show (without
// show-schema: the first class holding values, going down the first
// sub-classes; else the root class).  *cancelled becomes 1 when the dialog
// is cancelled or closed (meta unchanged, status 0).  1 when the copy cannot
// be made or written back.
int16_t C_META_Tool(META *meta, int32_t root, GUIWND parent, uint16_t showSchema, uint16_t editable,
                    uint16_t *cancelled, uint32_t context);

// Runs the script gx: with a non-zero mode through the host's project
// object (application resource 1), else in a runner of its own on ini (or
// on a new one when none is given), with the objects "DO32Wnd",
// "DO32WorkSpace" and "ProjectOBJ" set; folder, when not empty, is searched
// first.  0, or 1 when the run or what it needs fails.
int16_t C_META_ExecuteGX(AP *ap, GUIWND window, int32_t mode, const char *gx, const char *folder, INI *ini);

// The class "PROPERTYTOOL" under the core schema's "Core" and its
// attributes "META Object", "Root Token", "Show Schema Flag" and "Editable
// Flag", found or made; their tokens (class first) in tokens.  0, or 1 at the
// first step that fails (the tokens had so far stay, the rest are -1).
int16_t sPROPERTYTOOL_SCHEMA(META *meta, int32_t tokens[5]);

// Gives the program's object-type table the image and activation
// functions of the browser's object types and the polygon-set type.  Every
// program that links the browser calls it as it starts (a static registrar
// of the library), before the GUI helpers' process attach; calling it again
// changes nothing.
void AttachObjectTypes_CMETA();
