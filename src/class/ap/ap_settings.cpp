// The parameter store: "GROUP.NAME" keys read and written as text in the
// application object's settings store.
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ap/ap.h"
#include "ap/ap_layers.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "port/port_file.h"
#include "meta/meta.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kKeyBytes = 256;
constexpr int32_t kValueBytes = 1040;
constexpr int32_t kCallStackBytes = 32764;
constexpr const char *kSettingsFile = "zovsettings.meta";

#define ROOT "/Quarlex/Core/APPSETTINGS"
#define CLS(c) "CLASS:" ROOT "/" c
#define ATT(c, a) "ATTRIB:" ROOT "/" c "/" a
#define DAT(i) "ITEM:" ROOT "/DAT Settings/" i
#define DATA(a) "ATTRIB:" ROOT "/DAT Settings/" a
constexpr const char *kBool = "TYPE:/Predefined/Types/Enums/Enum_Bool/Bool";
constexpr const char *kI4 = "TYPE:/Predefined/Types/I4";
constexpr const char *kI8 = "TYPE:/Predefined/Types/I8";
constexpr const char *kU4 = "TYPE:/Predefined/Types/U4";
constexpr const char *kStr = "TYPE:/Predefined/Types/String";

struct LegacyKey {
  const char *key, *object, *attribute, *type;
};
#define K(k, c, a, t) {k, CLS(c), ATT(c, a), t}
#define D(k, i, a) {k, DAT(i), DATA(a), kStr}
constexpr LegacyKey kLegacyKeys[] = {
    K("DRAVIK.AUTOREDRAW", "Map Settings", "Auto Redraw Flag", kBool),
    K("DRAVIK.AUTORESCALE", "Map Settings", "Auto Rescale Flag", kBool),
    K("DRAVIK.MAP_SCROLLBARS", "Map Settings", "Map Scrollbars Flag", kBool),
    K("DRAVIK.DEFAULT_ERM_LUT", "Map Settings", "ERM Look-Up Table", kStr),
    K("DRAVIK.DEFAULT_LINE_PATTERN", "Map Settings", "Line Pattern Table", kStr),
    K("DRAVIK.DEFAULT_USER_LINE_PATTERN", "Map Settings", "User Line Pattern Table", kStr),
    K("DRAVIK.DEFAULT_FILL_PATTERN", "Map Settings", "Fill Pattern Table", kStr),
    K("DRAVIK.DEFAULT_USER_FILL_PATTERN", "Map Settings", "User Fill Pattern Table", kStr),
    K("DRAVIK.CORE_MENUS", "Menu Settings", "Core Menus List", kStr),
    K("DRAVIK.CONFIRM_GDB_SAVE", "Database Settings", "Confirm Database Save Flag", kBool),
    K("DRAVIK.DBFORMAT", "Database Settings", "Database Format", kStr),
    K("DRAVIK.DB_COMPRESS", "Database Settings", "Database Compression Level", kI4),
    K("DRAVIK.NEW_GDB_PROJECTION", "Database Settings", "Database Projection Flag", kBool),
    K("DRAVIK.OVERSAMPLE_FACTOR", "Database Settings", "Maximum Oversampling Rate", kI8),
    K("DRAVIK.OVERSAMPLE_MEGS", "Database Settings", "Maximum Oversampling Rate (MB)", kI8),
    K("DRAVIK.PROFILE_ARRAY_COLORS", "Database Settings", "Array Colours File", kStr),
    K("DRAVIK.DEFAULT_LOGIN_USER", "Database Settings", "Default Login User", kStr),
    K("DRAVIK.ACTIVITY_LOG", "Database Settings", "Activity Log Flag", kBool),
    K("DRAVIK.DEFAULT_UNIT", "Unit Settings", "Default Units", kStr),
    K("DRAVIK.DEFAULT_UNIT_FACTOR", "Unit Settings", "Unit Factor", kI4),
    K("DRAVIK.DEFAULT_MAP_FONT", "Font Settings", "Map Font", kStr),
    K("DRAVIK.DEFAULT_SYMBOL_FONT", "Font Settings", "Symbol Font", kStr),
    K("DRAVIK.GX_FONT", "Font Settings", "GX Font", kStr),
    K("DRAVIK.GX_TITLE_FONT", "Font Settings", "GX Title Font", kStr),
    K("DRAVIK.GX_BUTTON_FONT", "Font Settings", "GX Button Font", kStr),
    K("DRAVIK.GX_CAPTION_FONT", "Font Settings", "GX Caption Font", kStr),
    K("DRAVIK.DEFAULT_GFN_FONT", "Font Settings", "Default GFN Font", kStr),
    K("DRAVIK.DEFAULT_XGD", "Image Settings", "Default Grid Format", kStr),
    K("DRAVIK.DISPLAY_XGD", "Image Settings", "Display Created Grids", kBool),
    K("DRAVIK.CACHE_SIZE_MEGS", "Image Settings", "Image Cache Size (MB)", kI4),
    K("DRAVIK.DEFAULT_XGD_IN", "Image Settings", "Default XGD IN Format", kStr),
    K("DRAVIK.DEFAULT_XGD_OUT", "Image Settings", "Default XGD OUT Format", kStr),
    K("DRAVIK.DEFAULT_COLOUR", "Colour Settings", "Colour Table", kStr),
    K("DRAVIK.DEFAULT_SHADE_COLOUR", "Colour Settings", "Shade Colour Table", kStr),
    K("DRAVIK.DEFAULT_CSYMB_COLOUR", "Colour Settings", "Symbol Colour Table", kStr),
    K("DRAVIK.DEFAULT_PRINTER", "Print Settings", "Default Configuration", kStr),
    K("DRAVIK.PRINTER_RAM", "Print Settings", "Printer RAM", kI4),
    K("DRAVIK.ERROR_LEVEL", "GX Settings", "Error Reporting Level", kI4),
    K("DRAVIK.HINTS", "GX Settings", "Display Hints Flag", kBool),
    K("DRAVIK.LOAD_LAST_WORKSPACE", "Project Settings", "Load Last Project", kStr),
    K("DRAVIK.HTTP_STREAM_COMMAND", "Internet Settings", "Stream Command", kStr),
    K("DRAVIK.PROXY_ADDRESS", "Internet Settings", "Proxy Address", kStr),
    K("DRAVIK.PROXY_PORT", "Internet Settings", "Proxy Port", kStr),
    K("DRAVIK.USE_PROXY", "Internet Settings", "Use Proxy Flag", kBool),
    K("DRAVIK.USE_WINDOWS_PROXY_SETTINGS", "Internet Settings", "Use Windows Proxy Settings", kBool),
    K("DRAVIK.PROXY_EXCLUSION_LIST", "Internet Settings", "Proxy Exclusion List", kStr),
    {"DRAVIK.SBFFORMAT", "CLASS:" ROOT, "ATTRIB:" ROOT "/Storage Format", kStr},
    {"DRAVIK.DEFAULT_EDITOR", "CLASS:" ROOT, "ATTRIB:" ROOT "/Default Editor", kStr},
    K("VANTRO.DECLINATION", "VANTRO Settings", "VANTRO Declination", kStr),
    K("VANTRO.FEET", "VANTRO Settings", "VANTRO Feet", kStr),
    K("VANTRO.FIGMAP", "VANTRO Settings", "VANTRO Fig Map Con File", kStr),
    K("VANTRO.FULLMAP", "VANTRO Settings", "VANTRO Full Map Con File", kStr),
    K("VANTRO.INCLINATION", "VANTRO Settings", "VANTRO Inclination", kStr),
    K("VANTRO.KILOFEET", "VANTRO Settings", "VANTRO Kilofeet", kStr),
    K("VANTRO.KILOMETERS", "VANTRO Settings", "VANTRO Kilometers", kStr),
    K("VANTRO.METERS", "VANTRO Settings", "VANTRO Meters", kStr),
    K("VANTRO.MILES", "VANTRO Settings", "VANTRO Miles", kStr),
    K("VANTRO.SCALE", "VANTRO Settings", "VANTRO Scale", kStr),
    K("GX_HELP.WINHELP", "Help Settings", "WinHelp INI File", kStr),
    {"TRANSLATION.UNKNOWN", "CLASS:" ROOT, "ATTRIB:" ROOT "/Unknown Translation", kStr},
    K("INSTALLTREE.CON_DIR", "Install Settings", "CON Directory", kStr),
    K("INSTALLTREE.GENLIB_DIR", "Install Settings", "GENLIB Directory", kStr),
    K("INSTALLTREE.GER_DIR", "Install Settings", "GER Directory", kStr),
    K("INSTALLTREE.GFN_DIR", "Install Settings", "GFN Directory", kStr),
    K("INSTALLTREE.GS_DIR", "Install Settings", "GS Directory", kStr),
    K("INSTALLTREE.GX_DIR", "Install Settings", "GX Directory", kStr),
    K("INSTALLTREE.HLP_DIR", "Install Settings", "HLP Directory", kStr),
    K("INSTALLTREE.MNU_DIR", "Install Settings", "MNU Directory", kStr),
    K("INSTALLTREE.TDN_DIR", "Install Settings", "TDN Directory", kStr),
    K("INSTALLTREE.PDF_DIR", "Install Settings", "PDF Directory", kStr),
    K("INSTALLTREE.TBL_DIR", "Install Settings", "TBL Directory", kStr),
    K("HPRTL.INIT", "HPRTL Settings", "HPRTL Init", kStr),
    K("HPRTL.INIT_NEST", "HPRTL Settings", "HPRTL Nest", kStr),
    K("HPRTL.INIT_NONEST", "HPRTL Settings", "HPRTL No Nest", kStr),
    K("HPRTL.TERM", "HPRTL Settings", "HPRTL Term", kStr),
    K("HPRTL.COMPRESS", "HPRTL Settings", "HPRTL Compression Flag", kBool),
#define A(k, a) K(k, "Font Settings/AutoCAD Font Settings", a, kStr)
    A("AUTOCAD.FONT_12_TIMES_NEW_ROMAN", "AutoCAD Font Roman12C"), A("AUTOCAD.FONT_CG", "AutoCAD Font GreekC"),
    A("AUTOCAD.FONT_CI", "AutoCAD Font ItalicC"), A("AUTOCAD.FONT_CR", "AutoCAD Font RomanC"),
    A("AUTOCAD.FONT_CS", "AutoCAD Font ScriptC"), A("AUTOCAD.FONT_DEFAULT", "AutoCAD Font Default"),
    A("AUTOCAD.FONT_DR", "AutoCAD Font RomanD"), A("AUTOCAD.FONT_GE", "AutoCAD Font GothicE"),
    A("AUTOCAD.FONT_GG", "AutoCAD Font GothicG"), A("AUTOCAD.FONT_GI", "AutoCAD Font GothicI"),
    A("AUTOCAD.FONT_SG", "AutoCAD Font GreekS"), A("AUTOCAD.FONT_SR", "AutoCAD Font Standard"),
    A("AUTOCAD.FONT_SS", "AutoCAD Font ScriptS"), A("AUTOCAD.FONT_TI", "AutoCAD Font ItalicT"),
#undef A
    K("CLASS_GX.ASSAY", "GX Settings", "Class GX", kStr),
    K("OPENGL.3D_RESOLUTION", "OpenGL Settings", "3D Resolution", kI8),
    K("OPENGL.FAST_RENDER_LAST", "OpenGL Settings", "Fast Render Last", kI8),
    K("OPENGL.FAST_RENDER_MEM", "OpenGL Settings", "Fast Render Memory", kI8),
    K("LOCAL_DATUM.ADINDAN", "Datum Settings", "ADINDAN", kStr),
    K("LOCAL_DATUM.CAPE", "Datum Settings", "CAPE", kStr),
    K("LOCAL_DATUM.NAD27", "Datum Settings", "NAD27", kStr),
    K("LOCAL_DATUM.WGS 84", "Datum Settings", "WGS84", kStr),
    K("DO32.PASTE_VIEW_SAMESCALE", "Map Settings", "Paste View Same Scale", kI4),
    K("DO32.PASTE_VIEW_XOFF", "Map Settings", "Paste View X Offset", kI8),
    K("DO32.PASTE_VIEW_YOFF", "Map Settings", "Paste View Y Offset", kI8),
    K("DRAVIK.SWP_FILE_MAX", "Memory Settings", "Swap File Maximum (MB)", kU4),
    K("DRAVIK.SWP_FILE_KEEP", "Memory Settings", "Swap File Keep", kBool),
    D("DAT_GRD.DEFAULT", "DAT_GRD", "Default Decoration"), D("DAT_GRD.BROWSE_IN", "DAT_GRD", "Browse In"),
    D("DAT_GRD.BROWSE_OUT", "DAT_GRD", "Browse Out"),
    D("DAT_ARC.BROWSE_IN", "DAT_ARC", "Browse In"), D("DAT_ARC.BROWSE_OUT", "DAT_ARC", "Browse Out"),
    D("DAT_ERM.DEFAULT", "DAT_ERM", "Default Decoration"), D("DAT_ERM.BROWSE_IN", "DAT_ERM", "Browse In"),
    D("DAT_ERM.BROWSE_OUT", "DAT_ERM", "Browse Out"),
    D("DAT_GXF.DEFAULT", "DAT_GXF", "Default Decoration"), D("DAT_GXF.BROWSE_IN", "DAT_GXF", "Browse In"),
    D("DAT_GXF.BROWSE_OUT", "DAT_GXF", "Browse Out"),
    D("DAT_IMG.BROWSE_IN", "DAT_IMG", "Browse In"),
    D("DAT_USG.DEFAULT", "DAT_USG", "Default Decoration"), D("DAT_USG.BROWSE_IN", "DAT_USG", "Browse In"),
    D("DAT_USG.BROWSE_OUT", "DAT_USG", "Browse Out"),
    {nullptr, nullptr, nullptr, nullptr},
};
#undef K
#undef D
constexpr size_t kListedKeys = sizeof kLegacyKeys / sizeof kLegacyKeys[0] - 1;
static_assert(kListedKeys == 118);

// The row of a listed key (upper case), null for any other key.  Every
// parameter call looks its key up, so the rows are indexed once.
const LegacyKey *ListedKey(const char *key) {
  static const std::unordered_map<std::string_view, const LegacyKey *> rows = [] {
    std::unordered_map<std::string_view, const LegacyKey *> index;
    for (const LegacyKey *row = kLegacyKeys; row->key; ++row) index.emplace(row->key, row);
    return index;
  }();
  const auto found = rows.find(key);
  return found == rows.end() ? nullptr : found->second;
}

// The node a listed key's name gives, from the root and without error
// records; -1 when any part is missing.
int32_t ResolveName(META *meta, const char *umn) { return hResolveUMN_META(meta, -1, META_NONE, umn, 0); }

// The nodes a listed key's names gave (-1 for a missing one) and the mark
// of the store's names they were resolved under.
struct ResolvedKey {
  METANAMES names;
  int32_t object, attribute, type;
};

// What the application object keeps for its settings store besides the
// store (ap->settingsTokens): the schema's tokens, and each listed key's
// resolved names.  A resolution is reused only while the store's names are
// unchanged (bSameNames_META), so it answers what resolving again would;
// the values themselves are always read from the store.
struct SettingsState {
  APPSETTINGS_SCHEMA schema;
  ResolvedKey resolved[kListedKeys];
};

SettingsState *State(AP *ap) {
  if (!ap->settingsTokens) {
    auto *state = new SettingsState{};
    InitTokens_META(state->schema.tokens, static_cast<int32_t>(sizeof state->schema.tokens));
    ap->settingsTokens = state;
  }
  return static_cast<SettingsState *>(ap->settingsTokens);
}

APPSETTINGS_SCHEMA *Tokens(AP *ap) { return &State(ap)->schema; }

// The object, attribute and type of a listed key in the store, as
// ResolveName gives them.  Under ap->parameterLock.
void ResolveListed(AP *ap, META *meta, const LegacyKey *row, int32_t *object, int32_t *attribute, int32_t *type) {
  ResolvedKey &resolved = State(ap)->resolved[row - kLegacyKeys];
  if (!bSameNames_META(resolved.names, NamesMark_META(meta))) {
    resolved.object = ResolveName(meta, row->object);
    resolved.attribute = ResolveName(meta, row->attribute);
    resolved.type = ResolveName(meta, row->type);
    resolved.names = NamesMark_META(meta);
  }
  *object = resolved.object;
  *attribute = resolved.attribute;
  *type = resolved.type;
}

void CopyKey(const char *key, char *out) {
  strcpy_GS(out, key, kKeyBytes);
  for (char *c = out; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
}

bool IsOn(const char *value) {
  static constexpr const char *kOn[] = {"ON", "1", "YES", "TRUE"};
  for (const char *on : kOn)
    if (stricmp_SYS(value, on) == 0) return true;
  return false;
}

// Stores a text as the attribute's value, converted to its core type.
int16_t sSetText(META *meta, int32_t object, int32_t attribute, const char *text) {
  const int32_t *t = meta->tokens;
  const int32_t core = hQueryCoreType_META(meta, hQueryAttributeType_META(meta, attribute));
  if (core == t[kPdString]) return sSetDataTextMETA(meta, object, attribute, text);
  char *end = nullptr;
  if (core == t[kPdR4] || core == t[kPdR8]) {
    double d = std::strtod(text, &end);
    if (end == text) return 1;
    return sSetAttribValue_META(meta, object, attribute, t[kPdR8], &d);
  }
  long long v = std::strtoll(text, &end, 10);
  if (end == text) return 1;
  int64_t wide = v;
  return sSetAttribValue_META(meta, object, attribute, t[kPdI8], &wide);
}

// The settings file's path: the user folder's "ini" folder.  False when
// there is no user folder.
bool SettingsPath(std::string *folder, std::string *path) {
  char user[kValueBytes];
  if (sGetPath_GS(kPathUser_GS, user, sizeof user) != 0) return false;
  *folder = std::string(user) + "ini";
  *path = *folder + cSeparatorOf_GS(user) + kSettingsFile;
  return path->size() < static_cast<size_t>(kValueBytes);
}

// A byte file of this application object with a buffering layer (without
// one when none can be had).
IBF *OpenFile(AP *ap, const char *name, int32_t mode) {
  IBF *bf = IBF::ipCreateFile(ap, name, mode);
  if (bf) bf->sInheritBuff(4096);
  return bf;
}

// Reads the store from the settings file when there is one.  A file that
// is there but does not read completely is moved aside under a name of its
// own, so that the next flush does not replace what might be recovered.
META *LoadSettings(AP *ap) {
  char found[kValueBytes];
  if (sFindG_GS(kSettingsFile, "", kFindSearchOnly_GS, 16, 0, found, sizeof found) != 0) return nullptr;
  std::string resolved;
  if (port::SaveTarget(found, &resolved) == port::SaveTargetKind::Refused) {
    // A device or a pipe under the settings name is neither read (a pipe
    // would hold the reader until a writer comes) nor ever replaced.
    ap->settingsDamaged = 1;
    RegistErr_AP(ap, 20620, "hGethSettingsMETA_AP");
    SetParmS_AP(ap, "%1", found);
    return nullptr;
  }
  IBF *bf = OpenFile(ap, found, kReadOnly_BF);
  if (!bf) {
    // A file that cannot even be opened is left as it is and never replaced.
    ap->settingsDamaged = 1;
    RegistErr_AP(ap, 20091, "hGethSettingsMETA_AP");
    SetParmS_AP(ap, "%1", found);
    return nullptr;
  }
  META *meta = hCreatS_META(bf);
  bf->Destroy();
  if (meta) return meta;
  const std::string damaged = std::string(found) + ".damaged";
  if (port::KindOf(damaged) == port::PathKind::None && port::RenameNoReplace(found, damaged)) {
    RegistErr_AP(ap, 20090, "hGethSettingsMETA_AP");
    SetParmS_AP(ap, "%1", found);
    SetParmS_AP(ap, "%2", damaged.c_str());
  } else {
    ap->settingsDamaged = 1;
    RegistErr_AP(ap, 20091, "hGethSettingsMETA_AP");
    SetParmS_AP(ap, "%1", found);
  }
  return nullptr;
}

}  // namespace

META *hGethSettingsMETA_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  if (!ap->settings) {
    ap->settings = LoadSettings(ap);
    if (ap->settings) {
      SetupDefaultSettingsAP(ap);
    } else {
      ap->settings = hCreat_META(ap);
      if (!ap->settings) FatalError_SYS(0, "Quarlex settings file is unavailable.");
    }
  }
  META *meta = ap->settings;
  Unlock_SYNC(ap->parameterLock);
  return meta;
}

namespace {

// The schema's tokens, the schema written into the store first when it is
// not yet.  Under ap->parameterLock, and read only while it is held.
const APPSETTINGS_SCHEMA &Schema(AP *ap) {
  APPSETTINGS_SCHEMA *tokens = Tokens(ap);
  if (!ap->settingsTokensBuilt) {
    META *meta = hGethSettingsMETA_AP(ap);
    if (sAPPSETTINGS_SCHEMA(meta, tokens) == 0) ap->settingsTokensBuilt = 1;
  }
  return *tokens;
}

}  // namespace

APPSETTINGS_SCHEMA GetSettingsSCHEMA_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  APPSETTINGS_SCHEMA copy = Schema(ap);
  Unlock_SYNC(ap->parameterLock);
  return copy;
}

void SetupDefaultSettingsAP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  const APPSETTINGS_SCHEMA schema = GetSettingsSCHEMA_AP(ap);
  META *meta = hGethSettingsMETA_AP(ap);
  const int32_t cls = schema.tokens[lSettingsSlot_AP("Internet Settings", nullptr)];
  for (const char *name : {"Use Windows Proxy Settings", "Proxy Exclusion List"}) {
    const int32_t attribute = schema.tokens[lSettingsSlot_AP("Internet Settings", name)];
    if (cls != -1 && attribute != -1 && hFindData_META(meta, cls, attribute) == -1)
      sSetEmptyAttrib_META(meta, cls, attribute);
  }
  Unlock_SYNC(ap->parameterLock);
}

int16_t sGetSettingsInfo_AP(AP *ap, const char *key, int32_t *object, int32_t *attribute, int32_t *type) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr && object != nullptr && attribute != nullptr && type != nullptr);
  Lock_SYNC(ap->parameterLock);
  // A store made empty has no schema yet: without it the first use of a
  // listed key would land in "Legacy Settings" and later uses elsewhere.
  const APPSETTINGS_SCHEMA &schema = Schema(ap);
  META *meta = hGethSettingsMETA_AP(ap);
  *object = *attribute = -1;
  *type = meta->tokens[kPdString];
  if (const LegacyKey *row = ListedKey(key)) ResolveListed(ap, meta, row, object, attribute, type);
  if (*object == -1 || *attribute == -1) {
    *object = schema.tokens[lSettingsSlot_AP("Legacy Settings", nullptr)];
    *type = meta->tokens[kPdString];
    *attribute = *object == -1 ? -1 : hFindAttribute_META(meta, key, *object);
    if (*object != -1 && *attribute == -1) {
      *attribute = hCreateAttribute_META(meta, key, *object, *type);
      const int32_t stackAttribute = schema.tokens[lSettingsSlot_AP("Legacy Settings", "Legacy Attribute Call Stack")];
      if (*attribute != -1 && stackAttribute != -1) {
        // Where each unlisted key was first used.
        auto *stack = new char[kCallStackBytes];
        stack[0] = 0;
        FormatCurrentStack_SYS(stack, kCallStackBytes);
        sSetText(meta, *attribute, stackAttribute, stack);
        delete[] stack;
      }
    }
  }
  Unlock_SYNC(ap->parameterLock);
  return 0;
}

namespace {

int16_t GetParm(AP *ap, const char *key, char *value, int32_t size) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr && value != nullptr && size >= 1);
  Lock_SYNC(ap->parameterLock);
  char upper[kKeyBytes];
  CopyKey(key, upper);
  int32_t object, attribute, type;
  sGetSettingsInfo_AP(ap, upper, &object, &attribute, &type);
  META *meta = hGethSettingsMETA_AP(ap);
  int16_t status = 0;
  char text[kValueBytes] = "";
  const int32_t data = object == -1 || attribute == -1 ? -1 : hFindData_META(meta, object, attribute);
  if (data != -1 && !bIsEmptyData_META(meta, data)) {
    if (type == meta->tokens[kPdBool]) {
      int32_t flag = 0;
      status = sGetData_META(meta, data, &flag, sizeof flag) == 0 ? 0 : 1;
      strcpy_GS(text, flag == 1 ? "Yes" : "No", sizeof text);
    } else {
      const void *bytes = pGetData_META(meta, data);
      status = bytes && sProduceMetaStringMETA(meta, hQueryCoreDataType_META(meta, data), bytes, text, sizeof text) == 0
                   ? 0
                   : 1;
    }
  }
  strcpy_GS(value, status == 0 ? text : "", size);
  Unlock_SYNC(ap->parameterLock);
  return status;
}

int16_t SetParm(AP *ap, const char *key, const char *value) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr);
  Lock_SYNC(ap->parameterLock);
  char upper[kKeyBytes];
  CopyKey(key, upper);
  int32_t object, attribute, type;
  sGetSettingsInfo_AP(ap, upper, &object, &attribute, &type);
  META *meta = hGethSettingsMETA_AP(ap);
  if (value && ListedKey(upper) &&
      object == GetSettingsSCHEMA_AP(ap).tokens[lSettingsSlot_AP("Legacy Settings", nullptr)]) {
    // A listed key whose attribute was deleted: the next program builds the
    // schema again and reads the key from there, so a value kept under
    // "Legacy Settings" would be lost.  The schema is built again now and
    // the value goes where it will be read.
    ap->settingsTokensBuilt = 0;
    sGetSettingsInfo_AP(ap, upper, &object, &attribute, &type);
  }
  int16_t status = 1;
  if (object != -1 && attribute != -1) {
    if (!value) {
      // The attribute goes with its values: a listed key then falls back
      // to "Legacy Settings" on its next use.
      status = sDeleteAttribute_META(meta, attribute) == 0 ? 0 : 1;
      // The cached schema tokens must not name the freed node.
      if (status == 0)
        for (int32_t &token : Tokens(ap)->tokens)
          if (token == attribute) token = -1;
    } else {
      char text[kValueBytes];
      strcpy_GS(text, value, sizeof text);
      if (type == meta->tokens[kPdBool]) {
        int32_t flag = IsOn(text) ? 1 : 0;
        status = sSetAttribValue_META(meta, object, attribute, type, &flag) == 0 ? 0 : 1;
      } else {
        status = sSetText(meta, object, attribute, text) == 0 ? 0 : 1;
      }
    }
  }
  Unlock_SYNC(ap->parameterLock);
  return status;
}

// A flush that cannot use the settings folder says which folder and why.
int16_t FolderFails(AP *ap, const std::string &folder, const char *reason) {
  RegistErr_AP(ap, 20092, "sFlushSettingsMETA_AP");
  SetParmS_AP(ap, "%1", folder.c_str());
  SetParmS_AP(ap, "%2", reason);
  return 1;
}

// Writes the store beside the settings file and puts it in place: the
// previous file is kept with ".old" appended, and a write that fails never
// replaces the settings file.  A store that met damage in its values since
// it was read is not written at all (the store file's save refuses it with
// 29921), so the file and ".old" keep what they hold.  A lock file beside it
// (".lock" appended) serialises the writers of every process.
int16_t FlushSettings(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  int16_t status = 0;
  std::string folder, path;
  if (!ap->settings) {
    // Nothing was read or changed: nothing to write.
  } else if (!SettingsPath(&folder, &path)) {
    status = FolderFails(ap, "", "there is no user folder");
  } else if (ap->settingsDamaged) {
    // The file that could not be read is kept as it is: the refusal says so
    // on every flush, not only when the file was read.
    std::string resolved;
    const bool regular = port::SaveTarget(path, &resolved) != port::SaveTargetKind::Refused;
    RegistErr_AP(ap, regular ? 20091 : 20620, "sFlushSettingsMETA_AP");
    SetParmS_AP(ap, "%1", path.c_str());
    status = 1;
  } else {
    // The store file's own save: the new file replaces the old one in one
    // step, after the previous one is copied to ".old".
    const std::string old = path + ".old";
    if (port::KindOf(folder) == port::PathKind::None &&
        port::MakeDir(folder) == port::MakeDirResult::Failed) {
      status = FolderFails(ap, folder, "the folder does not exist and cannot be made");
    } else {
      // Programs that flush at the same moment take turns: each writes its
      // temporary file and puts it in place while it holds the lock, so the
      // settings file is always one program's whole store.
      const int lock = port::LockFile(path + ".lock");
      if (lock < 0) {
        status = FolderFails(ap, folder, "no file can be made in it");
      } else {
        status = sSaveFile_META(ap->settings, path.c_str(), old.c_str());
        port::UnlockFile(lock);
      }
    }
  }
  Unlock_SYNC(ap->parameterLock);
  return status;
}

void DestroySettings(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  FlushSettings(ap);
  if (ap->settings) Destr_META(ap->settings);
  ap->settings = nullptr;
  delete static_cast<SettingsState *>(ap->settingsTokens);
  ap->settingsTokens = nullptr;
  ap->settingsTokensBuilt = 0;
  ap->settingsDamaged = 0;
}

// The parameter entry points of the application object reach this store
// through its settings table, which linking this library registers.
const SettingsHooks_AP kSettingsHooks = {GetParm, SetParm, FlushSettings, DestroySettings};
struct Registrar {
  Registrar() { SetSettingsHooks_AP(&kSettingsHooks); }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the metadata library keeps the registrar above.
extern "C" void ZovLinkMetadataLibrary() {}
