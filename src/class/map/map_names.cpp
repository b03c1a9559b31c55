// Names of the drawing-object record types and the error that names one.
#include <algorithm>
#include <iterator>

#include "ap/ap.h"
#include "map/map.h"
#include "sys/sys.h"

namespace {

// One row of the name table: a record type code and the name reported for it.
struct TypeName {
  int32_t type;
  const char *name;
};

// Sorted by code.
constexpr TypeName kNames[] = {
    {0, "End"},           {1, "Name"},          {100, "MinExt"},       {101, "MaxExt"},
    {102, "GFN"},         {103, "LPT"},         {104, "PAT"},          {200, "ViewToPlot"},
    {201, "IPJ"},         {300, "Attribute"},   {301, "LineColor"},    {302, "LineThick"},
    {303, "LineStyle"},   {304, "FillColor"},   {305, "ClipMode"},     {306, "FontName"},
    {307, "FontSize"},    {308, "FontAngle"},   {309, "FontColor"},    {310, "FontRef"},
    {311, "BaseAttrib"},  {315, "SymbName"},    {316, "SymbNumber"},   {317, "SymbSize"},
    {318, "SymbAngle"},   {319, "SymbColor"},   {320, "SymbFill"},     {325, "PatNumber"},
    {326, "PatSize"},     {327, "PatThick"},    {328, "PatAngle"},     {329, "PatStyle"},
    {330, "PatDensity"},  {331, "PatBackColor"}, {340, "LineSmooth"},  {350, "ImpliedZ"},
    {351, "Transparency"}, {353, "ExtClipRegion"}, {354, "FreezeScale"}, {380, "3DMinZ"},
    {381, "3DMaxZ"},      {390, "DefinePlane3D"}, {391, "DefineViewerPlane3D"}, {392, "DefineViewerAxis3D"},
    {393, "DefinePlaneAxis3D"}, {394, "DefinePlaneAngle3D"}, {400, "Group"}, {500, "Line"},
    {501, "PolyLine"},    {502, "Polygon"},     {503, "Rectangle"},    {504, "Symbol"},
    {505, "PolySymbol"},  {506, "PolySymbolITR"}, {507, "PolySymbolSize"}, {523, "Ellipse"},
    {524, "Arc"},         {525, "Chord"},       {526, "ComplexPolygon"}, {527, "Segment"},
    {528, "ComplexNPolygon"}, {560, "Text"},    {561, "MbText"},       {600, "Aggregation"},
    {601, "Link"},        {602, "Message"},     {603, "NoMessage"},    {604, "Maker"},
    {605, "CSymb"},       {606, "PolyAggregation"}, {607, "Surface"},  {608, "Meta"},
    {609, "VOXD"},        {610, "DataLinkD"},   {611, "VOXSURF"},      {612, "GENSURF"},
    {700, "ExtObject"},   {800, "PolyLine3D"},  {801, "Point3D"},      {820, "Sphere3D"},
    {821, "Box3D"},       {822, "Cylinder3D"},  {823, "Draw3D"},       {824, "DrawObject3D"},
};
// The count must grow with the table. The rows must stay in ascending code order, because
// pcObjTypeName_MAP finds a code by binary search and would miss a row out of order.
static_assert(std::size(kNames) == 84, "every record type has its name");

// This one pointer is returned for every unlisted code. ErrObjMAP tells an unlisted code apart by
// comparing addresses, not text.
constexpr const char *kUnknown = "Unknown";

}  // namespace

// Binary search over the sorted table. For example, 505 lands on its own row and gives
// "PolySymbol". For 510, lower_bound stops at the 523 row, whose code differs, so the result is
// "Unknown". A negative code stops at row 0, whose code 0 differs, so it is also "Unknown".
const char *pcObjTypeName_MAP(int32_t type) {
  const auto *at = std::lower_bound(std::begin(kNames), std::end(kNames), type,
                                    [](const TypeName &row, int32_t code) { return row.type < code; });
  // Both tests are needed: the end test covers codes above 824, and the equality test covers codes
  // that fall between listed ones.
  return at != std::end(kNames) && at->type == type ? at->name : kUnknown;
}

// Registers the error against the function and fills in its two parameters: %1 is the record type
// and %2 is the caller's text.
void ErrObjMAP(MAP *map, int16_t type, int16_t error, const char *function, const char *text) {
  AssertTag_SYS(map, kTag_MAP);
  Assert_SYS(function != nullptr && text != nullptr);
  const char *name = pcObjTypeName_MAP(type);
  RegistErr_AP(map->ap, error, function);
  // An unlisted type is shown by its number instead of "Unknown". For example, type 999 puts 999
  // into %1. Comparing pointers works because pcObjTypeName_MAP returns kUnknown itself, and no
  // table name is that pointer.
  if (name == kUnknown)
    SetParmI_AP(map->ap, "%1", type);
  else
    SetParmS_AP(map->ap, "%1", name);
  SetParmS_AP(map->ap, "%2", text);
}
