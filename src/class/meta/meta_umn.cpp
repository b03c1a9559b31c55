// Names of schema nodes that hold across stores: the UMN ("KIND:/A/B/Name",
// written from the root or relative to a class), its resolver, and the
// backslash path the property browser shows.  An item without a name takes
// part with an empty name: its UMN and path are written, never read through
// a null name.
#include <cstring>
#include <initializer_list>
#include <string>

#include "gs/gs.h"
#include "meta/meta_local.h"

namespace {

constexpr int32_t kMaxUmnNames = 256;
constexpr int32_t kUmnBytes = 2048;
constexpr int32_t kPathBytes = 1024;

constexpr const char *kKindWords[] = {"CLASS", "TYPE", "ATTRIB", "ITEM"};

// The kind word of a class, type, attribute or item.
const char *KindWord(META *meta, int32_t token) {
  switch (meta->nodes[token].kind) {
    case kMetaClass: return kKindWords[META_CLASS];
    case kMetaType: return kKindWords[META_TYPE];
    case kMetaAttrib: return kKindWords[META_ATTRIB];
    default: return kKindWords[META_ITEM];
  }
}

int32_t Root(META *meta) { return meta->tokens[kPdBase]; }

int32_t Parent(META *meta, int32_t token) { return ValidToken(meta, token) ? meta->nodes[token].parent : -1; }

// Pushes a resolver error with its texts as %1, %2, ...
void Report(META *meta, int16_t report, int16_t number, std::initializer_list<const char *> parameters) {
  if (!report) return;
  RegistErr_AP(meta->ap, number, "hResolveUMN_META");
  static constexpr const char *kNames[] = {"%1", "%2", "%3", "%4"};
  int32_t i = 0;
  for (const char *text : parameters) SetParmS_AP(meta->ap, kNames[i++], text);
}

// The node of the kind named last part under cls, -1 when none.
int32_t FindByKind(META *meta, int32_t kind, const char *name, int32_t cls) {
  switch (kind) {
    case META_CLASS: return hFindClass_META(meta, name, cls);
    case META_TYPE: return hFindType_META(meta, name, cls);
    case META_ATTRIB: return hFindAttribute_META(meta, name, cls);
    default: return hFindItem_META(meta, name, cls);
  }
}

}  // namespace

const char *szMetaObjectName_META(META *meta, int32_t token) {
  TRACE_FRAME();
  AssertMeta(meta);
  Assert_SYS(IsObject(meta, token));
  return pGetNodeStringMETA(meta, token);
}

METANAMES NamesMark_META(const META *meta) {
  AssertMeta(meta);
  if (meta->damaged) return {0, 0};
  return {meta->namesStore, meta->namesChanged};
}

int16_t sGenTokenUMN_META(META *meta, int32_t token, int32_t start, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertMeta(meta);
  Assert_SYS(buffer != nullptr && size > 0);
  Assert_SYS(IsObject(meta, token));
  if (start == -1) start = Root(meta);
  Assert_SYS(IsKind(meta, start, kMetaClass));
  int32_t path[kMaxUmnNames];
  int32_t count = 0;
  if (token != start) {
    // Parent links of a sound store end at the root; the count bounds a
    // damaged one as well.
    for (int32_t at = token; ValidToken(meta, at) && at != Root(meta) && count < kMaxUmnNames;) {
      path[count++] = at;
      at = Parent(meta, at);
      if (at == start) break;
    }
  }
  strcpy_GS(buffer, KindWord(meta, token), size);
  strcat_GS(buffer, ":", size);
  if (start == Root(meta)) strcat_GS(buffer, "/", size);
  for (int32_t i = count - 1; i >= 0; --i) {
    strcat_GS(buffer, NameOf(meta, path[i]), size);
    if (i > 0) strcat_GS(buffer, "/", size);
  }
  return 0;
}

int32_t hResolveUMN_META(META *meta, int32_t start, int32_t defaultKind, const char *umn, int16_t report) {
  TRACE_FRAME();
  AssertMeta(meta);
  Assert_SYS(umn != nullptr);
  if (start == -1) start = Root(meta);
  Assert_SYS(IsKind(meta, start, kMetaClass));
  const size_t length = std::strlen(umn);
  if (length + 1 > static_cast<size_t>(kUmnBytes)) {
    if (report) {
      RegistErr_AP(meta->ap, 29911, "hResolveUMN_META");
      SetParmX_AP(meta->ap, "%1", static_cast<int64_t>(length) + 1);
      SetParmL_AP(meta->ap, "%2", kUmnBytes);
    }
    return -1;
  }
  // The text is cut into its parts in place, in a work copy.
  char work[kUmnBytes];
  std::memcpy(work, umn, length + 1);
  char *path = work;
  int32_t kind;
  if (char *colon = std::strchr(work, ':')) {
    *colon = 0;
    kind = -1;
    for (int32_t k = META_CLASS; k <= META_ITEM; ++k)
      if (stricmp_SYS(work, kKindWords[k]) == 0) kind = k;
    if (kind == -1) {
      Report(meta, report, 29913, {umn, work});
      return -1;
    }
    path = colon + 1;
  } else {
    if (defaultKind == META_NONE) {
      Report(meta, report, 29912, {umn});
      return -1;
    }
    Assert_SYS(defaultKind >= META_CLASS && defaultKind <= META_ITEM);
    kind = defaultKind;
  }
  int32_t cls = start;
  if (*path == '/') {
    cls = Root(meta);
    if (*++path == 0) return cls;
  }
  for (char *slash; (slash = std::strchr(path, '/')) != nullptr; path = slash + 1) {
    *slash = 0;
    const int32_t sub = hFindClass_META(meta, path, cls);
    if (sub == -1) {
      Report(meta, report, 29914, {umn, NameOf(meta, cls), path});
      return -1;
    }
    cls = sub;
  }
  const int32_t found = FindByKind(meta, kind, path, cls);
  if (found == -1) Report(meta, report, 29915, {umn, NameOf(meta, cls), kKindWords[kind], path});
  return found;
}

int16_t sNameFromRoot_META(META *meta, int32_t start, int32_t object, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertMeta(meta);
  Assert_SYS(buffer != nullptr && size > 0);
  Assert_SYS(IsKind(meta, start, kMetaClass));
  Assert_SYS(IsObject(meta, object));
  // The text is kept within the working size as it grows, as the names are
  // put in front of it.
  std::string text = std::string(NameOf(meta, object)).substr(0, kPathBytes - 1);
  int32_t at = Parent(meta, object);
  for (int32_t steps = 0; ValidToken(meta, at) && at != start && at != Root(meta) && steps <= meta->nodeCount;
       ++steps) {
    text = (std::string(NameOf(meta, at)) + "\\" + text).substr(0, kPathBytes - 1);
    at = Parent(meta, at);
  }
  strcpy_GS(buffer, text.c_str(), size);
  return 0;
}
