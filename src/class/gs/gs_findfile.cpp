// The search for platform files by kind: the caller's folder, the name as
// given, the static files, then the kind's folders of the installation and
// the user folder.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_pathtext_local.h"
#include "port/port_file.h"
#include "sys/sys.h"

using namespace gs_path;

namespace {

constexpr int32_t kText = 1040;

// The folders of a file kind: a variable and its subfolder, and for some
// kinds a second pair.
struct KindFolders {
  int16_t kind;
  const char *variable;
  const char *subfolder;
  const char *variable2;
  const char *subfolder2;
};

const KindFolders kKinds[] = {
    {2, "QUARLEX", "bin", nullptr, nullptr},
    {3, "QUARLEX", "ger", nullptr, nullptr},
    {4, "QUARLEX", "tdn", "QUARLEX2", "tdn"},
    {5, "QUARLEX", "tbl", nullptr, nullptr},
    {6, "QUARLEX", "fonts", nullptr, nullptr},
    {7, "QUARLEX", "gx", nullptr, nullptr},
    {8, "QUARLEX", "gs", nullptr, nullptr},
    {9, "QUARLEX", "apps", nullptr, nullptr},
    {10, "QUARLEX", "etc", nullptr, nullptr},
    {11, "QUARLEX", "hlp", nullptr, nullptr},
    {12, "QUARLEX", "gxdev", nullptr, nullptr},
    {13, "QUARLEX", "Components", nullptr, nullptr},
    {14, "QUARLEX2", "csv", nullptr, nullptr},
    {15, "QUARLEX2", "lic", nullptr, nullptr},
    {16, "QUARLEX2", "ini", nullptr, nullptr},
    {17, "QUARLEX2", "temp", nullptr, nullptr},
    {18, "QUARLEX2", "etc", "QUARLEX", "etc"},
    {19, "QUARLEX2", "maptemplate", nullptr, nullptr},
    {50, "QUARLEX", "Components\\Scripts", nullptr, nullptr},
    {51, "QUARLEX", "Components\\html", nullptr, nullptr},
    {52, "QUARLEX", "img", nullptr, nullptr},
    {53, "QUARLEX", "bar", nullptr, nullptr},
    {54, "QUARLEX", "bin", "QUARLEX", "gx.net"},
    {55, "QUARLEX", "maptemplate", nullptr, nullptr},
};
constexpr KindFolders kOtherKinds = {0, "QUARLEX2", "", nullptr, nullptr};

const KindFolders &FoldersOf(int16_t kind) {
  for (const KindFolders &k : kKinds)
    if (k.kind == kind) return k;
  return kOtherKinds;
}

// A text with its separators written as sep.
std::string WithSeparators(std::string text, char sep) {
  for (char &c : text)
    if (bIsSeparator_GS(c)) c = sep;
  return text;
}

// The folder with a separator at its end (its own; an empty folder gets
// none when keepEmpty is set).
std::string FolderOf(const std::string &folder, bool keepEmpty) {
  if (folder.empty() && keepEmpty) return folder;
  if (!folder.empty() && bIsSeparator_GS(folder.back())) return folder;
  return folder + cSeparatorOf_GS(folder);
}

bool Exists(const std::string &name) { return sFileExist_SYS(name.c_str()) != 0; }

// The entry of a folder listing whose name equals the component without
// regard to ASCII case: the one spelled as the component when there is one,
// else the first in byte order, so that the choice never depends on the
// listing's order.
bool FindComponent(const std::string &folder, const std::string &component, bool wantFolder, std::string *name) {
  std::vector<port::FoundEntry> entries;
  if (!port::FindFiles(folder, "*", &entries)) return false;
  std::vector<std::string> matches;
  for (const port::FoundEntry &entry : entries) {
    if (entry.folder != wantFolder || stricmp_SYS(entry.name.c_str(), component.c_str()) != 0) continue;
    if (entry.name == component) {
      *name = entry.name;
      return true;
    }
    matches.push_back(entry.name);
  }
  if (matches.empty()) return false;
  *name = *std::min_element(matches.begin(), matches.end());
  return true;
}

// A file of a platform data folder: the name as spelled, else every
// component of relative (below base, which is taken as it is) matched
// without regard to case.  found gets the name as it is on disk.
bool ExistsInDataFolder(const std::string &base, const std::string &relative, std::string *found) {
  if (Exists(base + relative)) {
    *found = base + relative;
    return true;
  }
  std::vector<std::string> components;
  for (size_t i = 0; i <= relative.size();) {
    size_t j = relative.find_first_of("\\/", i);
    if (j == std::string::npos) j = relative.size();
    if (j > i) components.push_back(relative.substr(i, j - i));
    i = j + 1;
  }
  if (components.empty()) return false;
  char sep = cSeparatorOf_GS(base + relative);
  std::string path = base;
  for (size_t i = 0; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    std::string name;
    if (components[i] == "." || components[i] == "..") {
      name = components[i];
    } else if (!FindComponent(path, components[i], !last, &name)) {
      return false;
    }
    path += name;
    if (!last) path += sep;
  }
  if (!Exists(path)) return false;
  *found = path;
  return true;
}

// Rebuilds a name from its parts, qualifiers left out.
std::string Combine(FILEPARTS_GS parts) {
  char empty[1] = "";
  parts.qualifiers = empty;
  char text[kText];
  FileCombineParts_GS(&parts, text, kText);
  return text;
}

}  // namespace

int16_t sFindG_GS(const char *name, const char *folder, int16_t mode, int16_t kind, int32_t option, char *output,
                  int32_t size) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && folder != nullptr && output != nullptr && size >= 1);
  // This system's names are their own short form.
  static_cast<void>(option);
  if (std::strlen(name) >= static_cast<size_t>(kText)) return 1;
  char copy[kText];
  strcpy_GS(copy, name, kText);
  if (sResolvePathTag_GS(copy, kText) != 0) return 1;
  FILEPARTS_GS parts;
  FileParts_GS(copy, &parts);
  std::string qualifiers = parts.qualifiers;
  const std::string given = Combine(parts);

  std::string result;
  bool found = false;
  const bool absolute = parts.folder[0] == '/' || (*parts.drive && parts.folder[0] == '\\');
  if (absolute) {
    if (Exists(given)) {
      result = given;
      found = true;
    } else if (AP *ap = hGetGlobAP()) {
      char extracted[kText];
      found = sUseStaticFileGS(ap, pcFileName_GS(name), extracted, kText) == 0;
      if (found) result = extracted;
    }
  } else {
    // A drive without a root means nothing here: the name is searched for
    // by its file name.
    FILEPARTS_GS kept = parts;
    char empty[1] = "";
    if (*parts.drive) kept.drive = kept.folder = empty;
    const std::string relative = Combine(kept);
    const std::string relativeFolder = kept.folder;

    if (*folder && Exists(FolderOf(folder, false) + relative)) {
      result = FolderOf(folder, false) + relative;
      found = true;
    }
    if (!found && (mode == kFindGivenFirst_GS || mode == kFindGivenOnly_GS)) {
      if (Exists(given)) {
        // The caller's own name, tags and qualifiers included.
        result = name;
        qualifiers.clear();
        found = true;
      } else if (mode == kFindGivenOnly_GS) {
        return 1;
      }
    }
    const KindFolders &k = FoldersOf(kind);
    if (!found) {
      if (AP *ap = hGetGlobAP()) {
        char extracted[kText];
        found = sUseStaticFileGS(ap, name, extracted, kText) == 0;
        if (found) result = extracted;
      }
    }
    char value[kText];
    if (!found) {
      if (sGetEnv_SYS(k.variable, value, kText) != 0) return 1;
      std::string base = FolderOf(value, true);
      char sep = cSeparatorOf_GS(base);
      std::string sub = *k.subfolder ? WithSeparators(k.subfolder, sep) + sep : std::string();
      found = ExistsInDataFolder(base, sub + relative, &result);
      if (!found && k.variable2) {
        if (sGetEnv_SYS(k.variable2, value, kText) != 0) return 1;
        std::string base2 = FolderOf(value, true);
        char sep2 = cSeparatorOf_GS(base2);
        found = ExistsInDataFolder(base2, WithSeparators(k.subfolder2, sep2) + sep2 + relative, &result);
      }
      // The caller may have named the subfolder already.
      if (!found &&
          stricmp_SYS(WithSeparators(relativeFolder, '\\').c_str(), WithSeparators(k.subfolder, '\\').c_str()) == 0) {
        std::string file = kept.name;
        if (*kept.extension) file += std::string(".") + kept.extension;
        found = ExistsInDataFolder(base, sub + file, &result);
      }
    }
  }
  if (!found) return 1;
  if (!qualifiers.empty()) result += "(" + qualifiers + ")";
  // A name cut to fit would be another file.
  if (result.size() >= static_cast<size_t>(size)) return 1;
  strcpy_GS(output, result.c_str(), size);
  return 0;
}
