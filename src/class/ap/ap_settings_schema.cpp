// The shape of the settings store: the class APPSETTINGS under the core
// schema, its category classes, two enumerations, the object type PRINTER
// and the typed attributes of every category.  Every element is found when
// the store already holds it, so building over a loaded file only collects
// the tokens and adds what is missing.
#include <cstring>

#include "ap/ap.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

// Selects which branch of MakeElement builds an element and what IndexOf matches on, so a class
// and an attribute could share a name without being confused.
enum Kind : uint8_t { kClass, kEnum, kObjectType, kAttrib };
// Only attributes are marked: every mark but kNone sets Editable to false, kFixed stops there,
// kHidden and kTwiceFixedHidden also set Visible to false, and kTwiceFixedHidden writes Editable a
// second time before that.
enum Mark : uint8_t { kNone, kHidden, kFixed, kTwiceFixedHidden };  // Editable/Visible No marks

// One element of the schema, in the order of the token record.  For a class
// `owner` is the parent class, `extra` the description; for an attribute
// `owner` is its class and `extra` its type (a predefined type name, an
// enumeration or "PRINTER").
struct Element {
  Kind kind;
  const char *name;
  const char *owner;
  // An enumeration leaves this null, since its values come from kLanguages or kPrinterModes; the
  // object type keeps its description here.
  const char *extra;
  // Read only for attributes; classes, enumerations and the object type carry kNone and
  // MakeElement applies no mark to them.
  Mark mark;
};

// S and T take the class first and the name second, the reverse of the field order, and give an
// unmarked attribute; S fixes the type to "String", T names it. Both are undefined again after the
// table.
#define S(c, n) {kAttrib, n, c, "String", kNone}
#define T(c, n, t) {kAttrib, n, c, t, kNone}
// Each element's position is its slot in the token record: sAPPSETTINGS_SCHEMA stores the built
// token at that index and lSettingsSlot_AP returns it. BuildOrder relies on this layout: classes,
// both enumerations and PRINTER before "Settings Version", "Language" right after it, and the "GX
// Settings" attributes in one run. With this table APPSETTINGS is 0, the categories are 1 to 24,
// "Languages" is 25, "Printer Configuration" 26, PRINTER 27, "Settings Version" 28 and "Language"
// 29.
constexpr Element kElements[] = {
    {kClass, "APPSETTINGS", nullptr, "Application Settings", kNone},
    {kClass, "Colour Settings", "APPSETTINGS", "Custom Colour Settings", kNone},
    {kClass, "DAT Settings", "APPSETTINGS", "DAT Settings", kNone},
    {kClass, "Database Settings", "APPSETTINGS", "Database Settings", kNone},
    {kClass, "Datum Settings", "APPSETTINGS", "Datum Settings", kNone},
    {kClass, "Font Settings", "APPSETTINGS", "Font Settings", kNone},
    {kClass, "AutoCAD Font Settings", "Font Settings", "AutoCAD Font Settings", kNone},
    {kClass, "GX Settings", "APPSETTINGS", "GX Settings", kNone},
    {kClass, "Help Settings", "APPSETTINGS", "Help Settings", kNone},
    {kClass, "HPRTL Settings", "APPSETTINGS", "HPRTL Settings", kNone},
    {kClass, "Image Settings", "APPSETTINGS", "Image Settings", kNone},
    {kClass, "Install Settings", "APPSETTINGS", "Install Settings", kNone},
    {kClass, "Internet Settings", "APPSETTINGS", "Internet Settings", kNone},
    {kClass, "Map Settings", "APPSETTINGS", "Map Specific Settings", kNone},
    {kClass, "VANTRO Settings", "APPSETTINGS", "VANTRO Specific Settings", kNone},
    {kClass, "Memory Settings", "APPSETTINGS", "Memory Settings", kNone},
    {kClass, "Menu Settings", "APPSETTINGS", "Menu Settings", kNone},
    {kClass, "Most Recently Used Settings", "APPSETTINGS", "MRU Settings", kNone},
    {kClass, "OpenGL Settings", "APPSETTINGS", "OpenGL Settings", kNone},
    {kClass, "Print Settings", "APPSETTINGS", "Print Settings", kNone},
    {kClass, "Project Settings", "APPSETTINGS", "Project Settings", kNone},
    {kClass, "Unit Settings", "APPSETTINGS", "Unit Settings", kNone},
    {kClass, "Window Settings", "APPSETTINGS", "Window Settings", kNone},
    {kClass, "Dap Settings", "APPSETTINGS", "Dap Settings", kNone},
    {kClass, "Legacy Settings", "APPSETTINGS", "Legacy Settings", kNone},
    {kEnum, "Languages", "APPSETTINGS", nullptr, kNone},
    {kEnum, "Printer Configuration", "Print Settings", nullptr, kNone},
    {kObjectType, "PRINTER", nullptr, "PRINTER Class", kNone},
    {kAttrib, "Settings Version", "APPSETTINGS", "String", kHidden},
    {kAttrib, "Language", "APPSETTINGS", "Languages", kHidden},
    {kAttrib, "Current Working Directory", "APPSETTINGS", "String", kFixed},
    S("APPSETTINGS", "Default Editor"), S("APPSETTINGS", "Unknown Translation"),
    S("APPSETTINGS", "Storage Format"), T("APPSETTINGS", "Automatic Update Checks Flag", "Bool"),
    T("APPSETTINGS", "Auto Save Time", "I4"),
    T("Colour Settings", "Custom Colours", "I4"), S("Colour Settings", "Colour Table"),
    S("Colour Settings", "Shade Colour Table"), S("Colour Settings", "Symbol Colour Table"),
    S("DAT Settings", "Browse In"), S("DAT Settings", "Browse Out"), S("DAT Settings", "Default Decoration"),
    T("Database Settings", "Confirm Database Save Flag", "Bool"), S("Database Settings", "Database Format"),
    T("Database Settings", "Database Compression Level", "I4"),
    T("Database Settings", "Database Projection Flag", "Bool"),
    T("Database Settings", "Maximum Oversampling Rate", "I8"),
    T("Database Settings", "Maximum Oversampling Rate (MB)", "I8"), S("Database Settings", "Array Colours File"),
    S("Database Settings", "Default Login User"),
    S("Datum Settings", "ADINDAN"), S("Datum Settings", "CAPE"), S("Datum Settings", "NAD27"),
    S("Datum Settings", "WGS84"),
    S("Font Settings", "Map Font"), S("Font Settings", "Symbol Font"), S("Font Settings", "GX Font"),
    S("Font Settings", "GX Title Font"), S("Font Settings", "GX Button Font"), S("Font Settings", "GX Caption Font"),
    S("Font Settings", "Default GFN Font"), T("Font Settings", "Font Height", "I4"),
    T("Font Settings", "Font Width", "I4"), T("Font Settings", "Font Escapement", "I4"),
    T("Font Settings", "Font Orientation", "I4"), T("Font Settings", "Font Weight", "I4"),
    T("Font Settings", "Italic", "I2"), T("Font Settings", "Underline", "I2"), T("Font Settings", "Strike Out", "I2"),
    T("Font Settings", "Out Precision", "I2"), T("Font Settings", "Clip Precision", "I2"),
    T("Font Settings", "Font Quality", "I2"), T("Font Settings", "Font Pitch and Family", "I2"),
    S("Font Settings", "Font Face Name"),
    S("AutoCAD Font Settings", "AutoCAD Font Roman12C"), S("AutoCAD Font Settings", "AutoCAD Font GreekC"),
    S("AutoCAD Font Settings", "AutoCAD Font ItalicC"), S("AutoCAD Font Settings", "AutoCAD Font RomanC"),
    S("AutoCAD Font Settings", "AutoCAD Font ScriptC"), S("AutoCAD Font Settings", "AutoCAD Font Default"),
    S("AutoCAD Font Settings", "AutoCAD Font RomanD"), S("AutoCAD Font Settings", "AutoCAD Font GothicE"),
    S("AutoCAD Font Settings", "AutoCAD Font GothicG"), S("AutoCAD Font Settings", "AutoCAD Font GothicI"),
    S("AutoCAD Font Settings", "AutoCAD Font GreekS"), S("AutoCAD Font Settings", "AutoCAD Font Standard"),
    S("AutoCAD Font Settings", "AutoCAD Font ScriptS"), S("AutoCAD Font Settings", "AutoCAD Font ItalicT"),
    T("GX Settings", "Error Reporting Level", "I4"), T("GX Settings", "Display Hints Flag", "Bool"),
    S("GX Settings", "Class GX"),
    {kAttrib, "Help File", "Help Settings", "String", kHidden},
    {kAttrib, "GX Help File", "Help Settings", "String", kHidden}, S("Help Settings", "WinHelp INI File"),
    S("HPRTL Settings", "HPRTL Init"), S("HPRTL Settings", "HPRTL Nest"), S("HPRTL Settings", "HPRTL No Nest"),
    S("HPRTL Settings", "HPRTL Term"), T("HPRTL Settings", "HPRTL Compression Flag", "Bool"),
    S("Image Settings", "Default Grid Format"), T("Image Settings", "Display Created Grids", "Bool"),
    T("Image Settings", "Image Cache Size (MB)", "I4"), S("Image Settings", "Default XGD IN Format"),
    S("Image Settings", "Default XGD OUT Format"),
    S("Install Settings", "CON Directory"), S("Install Settings", "GENLIB Directory"),
    S("Install Settings", "GER Directory"), S("Install Settings", "GFN Directory"),
    S("Install Settings", "GS Directory"), S("Install Settings", "GX Directory"),
    S("Install Settings", "HLP Directory"), S("Install Settings", "MNU Directory"),
    S("Install Settings", "TDN Directory"), S("Install Settings", "PDF Directory"),
    S("Install Settings", "TBL Directory"),
    S("Internet Settings", "Stream Command"), S("Internet Settings", "Proxy Address"),
    S("Internet Settings", "Proxy Port"), T("Internet Settings", "Use Proxy Flag", "Bool"),
    T("Internet Settings", "Use Windows Proxy Settings", "Bool"), S("Internet Settings", "Proxy Exclusion List"),
    T("Map Settings", "Auto Redraw Flag", "Bool"), T("Map Settings", "Auto Rescale Flag", "Bool"),
    T("Map Settings", "Enable Map Tips", "Bool"), S("Map Settings", "ERM Look-Up Table"),
    S("Map Settings", "Line Pattern Table"), S("Map Settings", "User Line Pattern Table"),
    S("Map Settings", "Fill Pattern Table"), S("Map Settings", "User Fill Pattern Table"),
    T("Map Settings", "Paste View Same Scale", "I4"), T("Map Settings", "Paste View X Offset", "I8"),
    T("Map Settings", "Paste View Y Offset", "I8"),
    S("VANTRO Settings", "VANTRO Declination"), S("VANTRO Settings", "VANTRO Feet"),
    S("VANTRO Settings", "VANTRO Fig Map Con File"), S("VANTRO Settings", "VANTRO Full Map Con File"),
    S("VANTRO Settings", "VANTRO Inclination"), S("VANTRO Settings", "VANTRO Kilofeet"),
    S("VANTRO Settings", "VANTRO Kilometers"), S("VANTRO Settings", "VANTRO Meters"),
    S("VANTRO Settings", "VANTRO Miles"), S("VANTRO Settings", "VANTRO Scale"),
    S("Menu Settings", "Core Menus List"), T("Menu Settings", "Display Menu Information", "Bool"),
    {kClass, "Most Recently Used Projects List", "Most Recently Used Settings", "MRU Projects", kNone},
    T("Memory Settings", "Swap File Maximum (MB)", "U4"), T("Memory Settings", "Swap File Keep", "Bool"),
    T("OpenGL Settings", "3D Resolution", "I8"), T("OpenGL Settings", "Fast Render Last", "I8"),
    T("OpenGL Settings", "Fast Render Memory", "I8"),
    T("Print Settings", "Print driver and page settings", "PRINTER"), S("Print Settings", "Default Configuration"),
    T("Print Settings", "Printer Configuration Mode", "Printer Configuration"),
    T("Print Settings", "Left Margin", "I8"), T("Print Settings", "Right Margin", "I8"),
    T("Print Settings", "Bottom Margin", "I8"), S("Print Settings", "Feature File"),
    T("Print Settings", "Image Resolution", "I4"), T("Print Settings", "3D printing resolution", "I4"),
    T("Print Settings", "Cyan Colour Scale", "R8"), T("Print Settings", "Magenta Colour Scale", "R8"),
    T("Print Settings", "Yellow Colour Scale", "R8"), T("Print Settings", "Black Colour Scale", "R8"),
    T("Print Settings", "Printer RAM", "I4"),
    {kAttrib, "Current Project Name", "Project Settings", "String", kFixed}, S("Project Settings", "Load Last Project"),
    S("Unit Settings", "Default Units"), T("Unit Settings", "Unit Factor", "R8"),
    T("Window Settings", "Window State", "I2"), T("Window Settings", "Window Flags", "I2"),
    T("Window Settings", "Window Rect - Top", "I2"), T("Window Settings", "Window Rect - Bottom", "I2"),
    T("Window Settings", "Window Rect - Right", "I2"), T("Window Settings", "Window Rect - Left", "I2"),
    {kAttrib, "Legacy Attribute Call Stack", "Legacy Settings", "String", kTwiceFixedHidden},
    {kAttrib, "Dap Server", "Dap Settings", "String", kFixed}, T("Dap Settings", "GetDapData Height", "I4"),
    T("Dap Settings", "GetDapData Width", "I4"), T("Dap Settings", "GetDapData ResultView", "Bool"),
    T("Database Settings", "Activity Log Flag", "Bool"),
};
#undef S
#undef T
// Adding or removing an element without changing kSettingsTokenCount_AP stops the build here; the
// same count is the length of the order array and the bound of every loop over the table.
static_assert(sizeof kElements / sizeof kElements[0] == kSettingsTokenCount_AP);

struct EnumValue {
  const char *name;
  uint32_t value;
};
// A null name ends each list; MakeElement gives "Languages" this list and any other enumeration
// kPrinterModes.
constexpr EnumValue kLanguages[] = {{"en", 0}, {"fr", 1}, {nullptr, 0}};
constexpr EnumValue kPrinterModes[] = {{"Windows", 0},  {"Quarlex Bands", 1}, {"Quarlex Bands and Dither", 2},
                                       {"HPRTL", 3},    {"PostScript", 4},    {nullptr, 0}};

// Returns the first element of the given kind whose name matches exactly, case included. A null
// owner accepts any owner; a given owner must equal the element's, so an element without an owner
// never matches then. Example: IndexOf(kAttrib, "Language", nullptr) is 29, while IndexOf(kClass,
// "Language", nullptr) is -1.
int32_t IndexOf(Kind kind, const char *name, const char *owner) {
  for (int32_t i = 0; i < kSettingsTokenCount_AP; ++i) {
    const Element &e = kElements[i];
    if (e.kind != kind || std::strcmp(e.name, name) != 0) continue;
    if (owner && (!e.owner || std::strcmp(e.owner, owner) != 0)) continue;
    return i;
  }
  return -1;
}

// The order of building differs from the record's: the class, its first
// attribute and the enumeration "Language" needs come first, the category
// classes, enumerations and object type next, and the "Datum Settings"
// attributes follow those of "GX Settings".
int32_t BuildOrder(int32_t *order) {
  int32_t n = 0;
  // 28 with this table; every element before it is a class, an enumeration or the object type, and
  // every element after it is an attribute except one class.
  const int32_t version = IndexOf(kAttrib, "Settings Version", nullptr);
  // APPSETTINGS first, since the version attribute, the enumeration "Languages" and the category
  // classes take it as parent.
  order[n++] = 0;
  order[n++] = version;
  // "Language" (version + 1) has "Languages" as its type, so the enumeration must exist before
  // that attribute is created.
  order[n++] = IndexOf(kEnum, "Languages", nullptr);
  order[n++] = version + 1;
  // Adds slots 1 to 27 except the enumeration "Languages", already placed: the categories,
  // "Printer Configuration" (whose class "Print Settings" is slot 19, placed earlier in this loop)
  // and PRINTER. After this loop n is 30.
  for (int32_t i = 1; i < version; ++i)
    if (kElements[i].kind == kClass || std::strcmp(kElements[i].name, "Languages") != 0) order[n++] = i;
  // The remaining slots keep their table order, so the class "Most Recently Used Projects List"
  // comes after its parent and every attribute after its class.
  for (int32_t i = version + 2; i < kSettingsTokenCount_AP; ++i) {
    const Element &e = kElements[i];
    const bool datum = e.kind == kAttrib && std::strcmp(e.owner, "Datum Settings") == 0;
    if (datum) continue;
    order[n++] = i;
    // True for the last attribute of the "GX Settings" run, where the next element has another
    // owner; the Datum attributes are then inserted right after it. The look-ahead at i + 1 stays
    // inside the table because the last element belongs to "Database Settings".
    const bool lastGx = e.kind == kAttrib && std::strcmp(e.owner, "GX Settings") == 0 &&
                        std::strcmp(kElements[i + 1].owner, "GX Settings") != 0;
    if (lastGx)
      for (int32_t j = version + 2; j < kSettingsTokenCount_AP; ++j)
        if (kElements[j].kind == kAttrib && std::strcmp(kElements[j].owner, "Datum Settings") == 0) order[n++] = j;
  }
  // Each slot is placed once (4, then 26, then the rest, with the Datum attributes moved rather
  // than added), so n equals kSettingsTokenCount_AP, which the caller asserts.
  return n;
}

// Writes a text value once: an element found in the store keeps its own.
int16_t sDescribe(META *meta, int32_t object, int32_t attribute, const char *text) {
  // -1 means the store holds no value for this attribute on this element yet; any other result
  // leaves the stored text in place and counts as success.
  if (hFindData_META(meta, object, attribute) != -1) return 0;
  return sSetDataTextMETA(meta, object, attribute, text);
}

// Applies an attribute's Mark by setting the predefined Editable and Visible attributes to the
// Bool value false held in no; returns 0, or 1 when a write fails.
int16_t sMark(META *meta, int32_t attribute, Mark mark) {
  const int32_t *t = meta->tokens;
  int32_t no = 0;
  if (mark == kNone) return 0;
  if (sSetAttribValue_META(meta, attribute, t[kPdEditable], t[kPdBool], &no) != 0) return 1;
  if (mark == kTwiceFixedHidden && sSetAttribValue_META(meta, attribute, t[kPdEditable], t[kPdBool], &no) != 0)
    return 1;
  // A fixed attribute is not editable but stays visible.
  if (mark == kFixed) return 0;
  // Reached by kHidden and kTwiceFixedHidden, which also hide the attribute.
  return sSetAttribValue_META(meta, attribute, t[kPdVisible], t[kPdBool], &no);
}

// Maps a type name from Element::extra to the store's token for that predefined type; -1 means the
// name is no predefined type, and MakeElement then tries an enumeration and the object type.
int32_t PredefinedType(META *meta, const char *name) {
  static constexpr struct {
    const char *name;
    MetaPredefined slot;
  } kTypes[] = {{"String", kPdString}, {"Bool", kPdBool}, {"I2", kPdI2}, {"I4", kPdI4},
                {"U4", kPdU4},         {"I8", kPdI8},     {"R8", kPdR8}};
  for (const auto &t : kTypes)
    if (std::strcmp(t.name, name) == 0) return meta->tokens[t.slot];
  return -1;
}

// Creates or finds one element in the store and returns its token, or -1 on any failure. t holds
// the store's predefined tokens, tokens the schema record being filled; token() reads the record
// at the slot IndexOf gives, so it only holds a built value for elements BuildOrder has already
// placed.
int32_t MakeElement(META *meta, const Element &e, const int32_t *tokens, int32_t core, int32_t objects) {
  const int32_t *t = meta->tokens;
  auto token = [tokens](Kind kind, const char *name) {
    int32_t i = IndexOf(kind, name, nullptr);
    return i < 0 ? -1 : tokens[i];
  };
  switch (e.kind) {
    case kClass: {
      // Only APPSETTINGS has no owner and goes under the core class; every other class reads its
      // parent from the record.
      int32_t parent = e.owner ? token(kClass, e.owner) : core;
      if (parent == -1) return -1;
      int32_t cls = hCreateClass_META(meta, e.name, parent);
      if (cls == -1 || sDescribe(meta, cls, t[kPdClassDescription], e.extra) != 0) return -1;
      return cls;
    }
    case kEnum: {
      int32_t parent = token(kClass, e.owner);
      if (parent == -1) return -1;
      int32_t type = hCreateEnum_META(meta, e.name, parent, t[kPdEnum]);
      if (type == -1) return -1;
      // Chosen by name: "Languages" gets en and fr, any other enumeration the five printer modes
      // with values 0 to 4.
      const EnumValue *values = std::strcmp(e.name, "Languages") == 0 ? kLanguages : kPrinterModes;
      for (const EnumValue *v = values; v->name; ++v)
        if (sAddEnumValue_META(meta, type, v->name, v->value) != 0) return -1;
      return type;
    }
    case kObjectType: {
      // The object type joins the core schema's class "Objects" and is based on the predefined
      // object type; its object class text is its own name, PRINTER.
      int32_t type = hCreateType_META(meta, e.name, objects, t[kPdObject]);
      if (type == -1 || sDescribe(meta, type, t[kPdTypeDescription], e.extra) != 0 ||
          sDescribe(meta, type, t[kPdObjectClass], e.name) != 0)
        return -1;
      return type;
    }
    case kAttrib: {
      int32_t cls = token(kClass, e.owner);
      // Type lookup order is predefined, then enumeration, then object type. Example: "Printer
      // Configuration Mode" has extra "Printer Configuration", which is no predefined name, so its
      // type is the record at slot 26; "Print driver and page settings" falls through to PRINTER
      // at slot 27.
      int32_t type = PredefinedType(meta, e.extra);
      if (type == -1) type = token(kEnum, e.extra);
      if (type == -1) type = token(kObjectType, e.extra);
      if (cls == -1 || type == -1) return -1;
      int32_t attribute = hCreateAttribute_META(meta, e.name, cls, type);
      // The mark is written even when the attribute was already in the store.
      if (attribute == -1 || sMark(meta, attribute, e.mark) != 0) return -1;
      return attribute;
    }
  }
  return -1;
}

}  // namespace

// Gives a caller the slot of a class (attribute null) or of an attribute under the named class in
// the token record, or -1 when there is none. Example: ("Print Settings", nullptr) is 19; ("Unit
// Settings", "Unit Factor") finds that attribute only under that class.
int32_t lSettingsSlot_AP(const char *cls, const char *attribute) {
  if (!attribute) return IndexOf(kClass, cls, nullptr);
  return IndexOf(kAttrib, attribute, cls);
}

// Fills schema->tokens with one token per element, in BuildOrder's order; returns 0, or 1 at the
// first element that cannot be made.
int16_t sAPPSETTINGS_SCHEMA(META *meta, APPSETTINGS_SCHEMA *schema) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && schema != nullptr);
  // Resets the record before the build; the number passed is its size in bytes.
  InitTokens_META(schema->tokens, static_cast<int32_t>(sizeof schema->tokens));
  // The settings hang under the core schema's class "Core"; the object
  // type PRINTER joins its class "Objects".
  QUARLEX_SCHEMA quarlex;
  // The core schema is made or found first; its Core and Objects classes are the parents
  // APPSETTINGS and PRINTER need.
  if (sQuarlex_SCHEMA(meta, &quarlex) != 0) return 1;
  const int32_t core = quarlex.Core, objects = quarlex.Objects;
  int32_t order[kSettingsTokenCount_AP];
  const int32_t count = BuildOrder(order);
  Assert_SYS(count == kSettingsTokenCount_AP);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = order[k];
    schema->tokens[i] = MakeElement(meta, kElements[i], schema->tokens, core, objects);
    // Stops at the first failure; slots later in the order keep the value InitTokens_META gave
    // them, and elements made so far stay in the store.
    if (schema->tokens[i] == -1) return 1;
  }
  return 0;
}
