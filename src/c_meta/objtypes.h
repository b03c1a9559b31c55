// The image and activation functions of the object types that the browser
// shows (their sources lie in the types' module folders).  Image functions
// fill an image record with the type's icon and text; activation functions
// open the object for the user.  Each answers 0 or 1; null arguments are
// fatal assertions (except for the colour transform's activation).
#pragma once
#include <cstdint>

#include "objimage.h"

struct DOCU;
struct IPJ;
struct META;
struct PPLY;

int16_t sGenImage_META(META *meta, IMAGE_GUI *image);
int16_t sActivate_META(META *meta, ACTIVATE_GUI *record);
int16_t sGenImage_ID(void *identity, IMAGE_GUI *image);
int16_t sGenImage_DOCU(DOCU *document, IMAGE_GUI *image);
int16_t sActivate_DOCU(DOCU *document, ACTIVATE_GUI *record);
int16_t sGenImage_PPLY(PPLY *polygons, IMAGE_GUI *image);
// Writes the set into the stream "_activate_ply.pply" of application
// resource storage 0 and runs the script "activate_ply.gx" (nothing at all
// when the script is not found).
int16_t sActivate_PPLY(PPLY *polygons, ACTIVATE_GUI *record);
int16_t sGenImage_IPJ(IPJ *ipj, IMAGE_GUI *image);
// Runs the coordinate-system wizard method through its wrapper entry.
int16_t sActivate_IPJ(IPJ *ipj, ACTIVATE_GUI *record);

// Fills the record's icon and text (copied into the record's buffer, cut
// and terminated).
void SetImage_CMETA(IMAGE_GUI *image, int32_t icon, const char *text);
