// The metadata schema of grids and images: the class "Grid" under the
// spatial-data class with its location, statistics, display and type
// classes, three enumerations and the attributes an image's metadata holds.
// The computed values (sizes, types, statistics) are marked not editable.
#include "img/img_schema.h"

#include "meta/meta.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Stores the token even when it is -1, so a failed step leaves -1 in its slot; the result tells
// the caller whether to go on.
bool Keep(int32_t *entry, int32_t token) {
  *entry = token;
  return token != -1;
}

struct EnumValue {
  const char *name;
  uint32_t number;
};

// An enumeration under the class "Types" followed by its values.
bool bEnum(META *meta, int32_t *entry, int32_t types, const char *name, const EnumValue *values, int count) {
  // The enumeration's token is kept before its values are added, so a failing value stops the walk
  // with the enumeration holding only the values added before it.
  if (!Keep(entry, hCreateEnum_META(meta, name, types, meta->tokens[kPdEnum]))) return false;
  for (int i = 0; i < count; ++i)
    if (sAddEnumValue_META(meta, *entry, values[i].name, values[i].number) != 0) return false;
  return true;
}

// entry is a position in the image token array, and type is a basic-type token from the store or
// one of this schema's enumeration tokens.
struct Attribute {
  int32_t entry;
  const char *name;
  int32_t type;
};

// Attributes of a class; with editable >= 0 each gets that "Editable".
bool bAttributes(META *meta, int32_t *tokens, int32_t cls, const Attribute *list, int count, int32_t editable) {
  const int32_t *t = meta->tokens;
  // With editable 1 the flag is 1 and with 0 it is 0; -1 skips the Editable value entirely, as for
  // the location and display attributes.
  const uint32_t flag = editable > 0 ? 1u : 0u;  // a Bool value is read as 32 bits
  for (int i = 0; i < count; ++i) {
    // Each new attribute's token lands at its entry in the array, where later lists and the
    // rotation limits find it.
    if (!Keep(&tokens[list[i].entry], hCreateAttribute_META(meta, list[i].name, cls, list[i].type))) return false;
    if (editable >= 0 && sSetAttribValue_META(meta, tokens[list[i].entry], t[kPdEditable], t[kPdBool], &flag) != 0)
      return false;
  }
  return true;
}

}  // namespace

int16_t sIMG_SCHEMA(META *meta, int32_t *tokens) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && tokens != nullptr);
  // The size is given in bytes: 29 tokens of 4 bytes is 116.
  InitTokens_META(tokens, kImgSchemaCount * static_cast<int32_t>(sizeof(int32_t)));
  QUARLEX_SCHEMA core;
  DATA_SCHEMA data;
  // The core and spatial-data schemas must exist first: Grid hangs under the data class, and the
  // colour transform's type comes from the core schema.
  if (sQuarlex_SCHEMA(meta, &core) != 0 || sData_SCHEMA(meta, &data) != 0) return 1;
  int32_t *k = tokens;
  // The four subclasses below need this token as their parent, so Grid is made first.
  if (!Keep(&k[kImgGrid], hCreateClass_SCHEMA(meta, data.tokens[0], "Grid", "Grid/Image metadata", nullptr, nullptr)))
    return 1;
  const struct {
    int32_t entry;
    const char *name, *description;
  } classes[] = {{kImgLocation, "Location", "Grid/Image Location"},
                 {kImgStatistics, "Statistics", "Grid/Image Statistics"},
                 {kImgDisplay, "Display", "Grid/Image Display"},
                 {kImgTypes, "Types", "Grid/Image Types"}};
  for (const auto &c : classes)
    if (!Keep(&k[c.entry], hCreateClass_SCHEMA(meta, k[kImgGrid], c.name, c.description, nullptr, nullptr))) return 1;
  // ITR and DOCU are copied from the core schema rather than created here.
  k[kImgITR] = core.ITR;
  k[kImgDOCU] = core.DOCU;

  // The element-type numbers are the schema's own, not the element codes.
  const EnumValue elementTypes[] = {{"1-byte signed integer", 4}, {"2-byte unsigned integer", 5},
                                    {"2-byte signed integer", 0}, {"4-byte signed integer", 1},
                                    {"4-byte real", 2},           {"8-byte real", 3}};
  const EnumValue storage[] = {{"rows from bottom left", 0},
                               {"columns from bottom left", 1},
                               {"rows from top left", 2},
                               {"columns from top left", 3}};
  const EnumValue display[] = {{"Interpolate", 0}, {"Nearest", 1}, {"Colors", 2}};
  // The enumerations come before the attributes because the Element Type, Storage and Display
  // attributes use their tokens as types.
  if (!bEnum(meta, &k[kImgElementTypeEnum], k[kImgTypes], "Element Type", elementTypes, 6) ||
      !bEnum(meta, &k[kImgStorageSenseEnum], k[kImgTypes], "Storage Sense", storage, 4) ||
      !bEnum(meta, &k[kImgDisplayModeEnum], k[kImgTypes], "Display Mode", display, 3))
    return 1;

  const int32_t *t = meta->tokens;
  const Attribute unit[] = {{kImgDataUnit, "Data unit", t[kPdString]}};
  // The data unit is the only editable Grid attribute, and it is registered as the Grid class's
  // data holder right after it is made.
  if (!bAttributes(meta, k, k[kImgGrid], unit, 1, 1) || sCreateDataHolder_SCHEMA(meta, k[kImgGrid], k[kImgDataUnit]) != 0)
    return 1;
  const Attribute grid[] = {{kImgXDimension, "X Dimension", t[kPdI4]},
                            {kImgYDimension, "Y Dimension", t[kPdI4]},
                            {kImgElementType, "Element Type", k[kImgElementTypeEnum]},
                            {kImgStorage, "Storage", k[kImgStorageSenseEnum]},
                            {kImgNativeType, "Native Type", t[kPdString]}};
  // Sizes, element type, storage and native type are computed from the image, so they are marked
  // not editable.
  if (!bAttributes(meta, k, k[kImgGrid], grid, 5, 0)) return 1;
  const Attribute location[] = {{kImgXOrigin, "X Origin", t[kPdR8]},
                                {kImgYOrigin, "Y Origin", t[kPdR8]},
                                {kImgXSeparation, "X Point Separation", t[kPdR8]},
                                {kImgYSeparation, "Y Point Separation", t[kPdR8]},
                                {kImgRotation, "Axis Rotation", t[kPdR8]}};
  // Only Axis Rotation gets limits, from -360 to 360, each passed as an 8-byte double.
  const double low = -360.0, high = 360.0;
  if (!bAttributes(meta, k, k[kImgLocation], location, 5, -1) ||
      sSetMinValidation_META(meta, k[kImgRotation], &low, 8) != 0 ||
      sSetMaxValidation_META(meta, k[kImgRotation], &high, 8) != 0)
    return 1;
  const Attribute statistics[] = {{kImgDummies, "Number of dummies", t[kPdI4]},
                                  {kImgMinimum, "Minimum", t[kPdR8]},
                                  {kImgMaximum, "Maximum", t[kPdR8]},
                                  {kImgMean, "Mean", t[kPdR8]},
                                  {kImgDeviation, "Standard deviation", t[kPdR8]},
                                  {kImgCompression, "Compression ratio", t[kPdR8]}};
  // The statistics are computed values, so they are marked not editable.
  if (!bAttributes(meta, k, k[kImgStatistics], statistics, 6, 0)) return 1;
  const Attribute shown[] = {{kImgColourTransform, "Colour transform", k[kImgITR]},
                             {kImgDisplayAttribute, "Display", k[kImgDisplayModeEnum]}};
  if (!bAttributes(meta, k, k[kImgDisplay], shown, 2, -1)) return 1;
  // Reached only when every step succeeded, with all 29 tokens filled.
  return 0;
}
