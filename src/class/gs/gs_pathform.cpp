// Path forms: absolute names, names relative to a folder or a file, and the
// local forms that project and parameter files store.
#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_pathtext_local.h"
#include "port/port_file.h"
#include "sys/sys.h"

using namespace gs_path;

namespace {

constexpr size_t kNameBuffer = 1040;
constexpr size_t kCombineBuffer = 32764;
constexpr size_t kMaxComponents = 256;

// Components between separators, empty ones dropped; false when there are
// more than the platform keeps.
bool SplitFolder(const std::string &folder, std::vector<std::string> *parts) {
  size_t i = 0;
  while (i < folder.size()) {
    size_t j = folder.find_first_of("\\/", i);
    if (j == std::string::npos) j = folder.size();
    if (j > i) parts->push_back(folder.substr(i, j - i));
    i = j + 1;
  }
  return parts->size() <= kMaxComponents;
}

bool IsCurrentFolder(const char *base) {
  return !*base || std::strcmp(base, ".") == 0 || std::strcmp(base, ".\\") == 0 || std::strcmp(base, "./") == 0;
}

std::string WorkFolder() { return PlatformFolder(kPathWork_GS); }

// An absolute name that GetRelLocalName_GS can shorten: a drive letter, ":"
// and a separator, or a Linux root.
template <typename Char>
bool IsLocalCandidate(const std::basic_string<Char> &text, bool anyWide) {
  if (!text.empty() && text[0] == Char('/')) return true;
  if (text.size() < 3) return false;
  auto c = static_cast<uint32_t>(text[0]);
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (anyWide && c > 0x7F);
  return letter && text[1] == Char(':') && (text[2] == Char('\\') || text[2] == Char('/'));
}

// A text as a working buffer of kCombineBuffer bytes holds it.
std::string Cut(std::string text) {
  if (text.size() >= kCombineBuffer) text.resize(kCombineBuffer - 1);
  return text;
}

// The absolute form of a name, before it is cut to an output; work, when
// given, is the work folder a relative name is joined to (asked for
// otherwise).
std::string AbsoluteText(const char *name, const std::string *work) {
  if (!*name || InStorage(name)) return name;
  std::string text = Bounded(name, kCombineBuffer);
  size_t bar = text.find('|');
  std::string head = bar == std::string::npos ? text : text.substr(0, bar);
  std::string full;
  if (!(work ? port::FullPathName(head, *work, &full) : port::FullPathName(head, &full))) return name;
  if (bar != std::string::npos) full += text.substr(bar);
  if (full.size() >= kCombineBuffer) return name;
  return full;
}

// GetRelPathNameWide_GS with the work folder known (work, with its
// separator) or, when null, asked for where it is needed.
void RelativeName(const char *name, const char *base, const std::string *work, char *output, int32_t size,
                  int16_t option) {
  if (InStorage(name)) {
    Copy(output, name, size);
    return;
  }
  std::string n = Cut(AbsoluteText(name, work)), b;
  std::string absolute = n;
  if (!IsCurrentFolder(base)) b = Cut(AbsoluteText(base, work));
  if (IsCurrentFolder(b.c_str())) b = Cut(work ? *work : WorkFolder());
  FILEPARTS_GS np, bp;
  FileParts_GS(n.data(), &np);
  FileParts_GS(b.data(), &bp);
  if (stricmp_SYS(np.drive, bp.drive) != 0) {
    Copy(output, absolute, size);
    return;
  }
  char separator = cSeparatorOf_GS(absolute);
  std::string nf = np.folder, bf = bp.folder;
  std::string relative;
  if (nf.size() >= bf.size() && strnicmp_SYS(nf.c_str(), bf.c_str(), static_cast<int32_t>(bf.size())) == 0 &&
      (nf.size() == bf.size() || bIsSeparator_GS(nf[bf.size()]))) {
    relative = nf.substr(bf.size());
    if (!relative.empty()) relative.erase(0, 1);
    if (option == 1) relative = relative.empty() ? std::string(".") : std::string(".") + separator + relative;
  } else {
    std::vector<std::string> nParts, bParts;
    if (!SplitFolder(nf, &nParts) || !SplitFolder(bf, &bParts)) {
      Copy(output, absolute, size);
      return;
    }
    size_t common = 0;
    while (common < nParts.size() && common < bParts.size() &&
           stricmp_SYS(nParts[common].c_str(), bParts[common].c_str()) == 0)
      ++common;
    for (size_t i = common; i < bParts.size(); ++i) relative += std::string("..") + separator;
    for (size_t i = common; i < nParts.size(); ++i) relative += nParts[i] + separator;
  }
  // The folder ends in the name's own separator so that the rebuild keeps it.
  if (!relative.empty() && !bIsSeparator_GS(relative.back())) relative += separator;
  char noDrive[1] = "";
  FILEPARTS_GS parts = np;
  parts.drive = noDrive;
  parts.folder = relative.data();
  FileCombineParts_GS(&parts, output, size);
}

// GetRelLocalName_GS asking for the work folder once: it is both the base
// and what a relative name is joined to.  Without one (none to be had, or
// too long for a name buffer) every step asks for itself, as before.
void RelLocalName(const char *name, char *output, int32_t size) {
  const std::string work = WorkFolder();
  RelativeName(name, work.c_str(), work.empty() ? nullptr : &work, output, size, 1);
}

std::string RelLocal(const std::string &name) {
  char buffer[kNameBuffer];
  RelLocalName(name.c_str(), buffer, static_cast<int32_t>(kNameBuffer));
  return buffer;
}

}  // namespace

void GetAbsoluteName_GS(const char *name, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && output != nullptr && size >= 1);
  Copy(output, AbsoluteText(name, nullptr), size);
}

void GetFullPathNameToFile_GS(const char *name, const char *reference, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && reference != nullptr && output != nullptr && size >= 1);
  if (name[0] != '.' || bIsFileAbsolute_GS(name)) {
    Copy(output, name, size);
    return;
  }
  const char *start = name;
  if (bIsSeparator_GS(name[1]))
    while (*start == '.') ++start;
  std::string ref = Bounded(reference, kNameBuffer);
  std::string own = Bounded(start, kNameBuffer);
  FILEPARTS_GS refParts, ownParts;
  FileParts_GS(ref.data(), &refParts);
  FileParts_GS(own.data(), &ownParts);
  char folder[kNameBuffer];
  strcpy_GS(folder, refParts.folder, static_cast<int32_t>(kNameBuffer));
  const char *inner = ownParts.folder;
  if (bIsSeparator_GS(*inner)) ++inner;
  filecat_GS(folder, inner, static_cast<int32_t>(kNameBuffer));
  FILEPARTS_GS parts = ownParts;
  parts.drive = refParts.drive;
  parts.folder = folder;
  FileCombineParts_GS(&parts, output, size);
}

void GetRelPathNameWide_GS(const char *name, const char *base, char *output, int32_t size, int16_t option) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && base != nullptr && output != nullptr && size >= 1);
  RelativeName(name, base, nullptr, output, size, option);
}

void GetRelPathNameToFile_GS(const char *name, const char *reference, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && reference != nullptr && output != nullptr && size >= 1);
  if (!*name) {
    Copy(output, "", size);
    return;
  }
  std::string ref = Bounded(reference, kNameBuffer);
  FILEPARTS_GS parts;
  FileParts_GS(ref.data(), &parts);
  std::string folder;
  if (*parts.drive) folder = std::string(parts.drive) + ":";
  folder += parts.folder;
  if (!folder.empty() && !bIsSeparator_GS(folder.back()))
    folder += cSeparatorOf_GS(parts.folder);
  GetRelPathNameWide_GS(name, folder.c_str(), output, size, 1);
}

void GetLocalName_GS(const char *name, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && output != nullptr && size >= 1);
  GetRelPathNameWide_GS(name, WorkFolder().c_str(), output, size, 0);
}

void GetRelLocalName_GS(const char *name, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && output != nullptr && size >= 1);
  RelLocalName(name, output, size);
}

std::u16string GetRelLocalName_GS(const std::u16string &name) {
  TRACE_FRAME();
  return wsFromUTF8_GS(RelLocal(sFromWide_GS(name)).c_str());
}

void GetZovName_GS(const char *name, const char *subfolder, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && subfolder != nullptr && output != nullptr && size >= 1);
  char base[kNameBuffer];
  Copy(base, PlatformFolder(kPathInstall_GS), static_cast<int32_t>(kNameBuffer));
  filecat_GS(base, subfolder, static_cast<int32_t>(kNameBuffer));
  filecat_GS(base, "", static_cast<int32_t>(kNameBuffer));
  std::vector<char> absolute(kCombineBuffer);
  GetAbsoluteName_GS(name, absolute.data(), static_cast<int32_t>(kCombineBuffer));
  GetRelPathNameWide_GS(absolute.data(), base, output, size, 0);
}

void GetLocalParameterName_GS(const std::u16string &parameter, std::u16string &output) {
  TRACE_FRAME();
  if (parameter.find(u'|') == std::u16string::npos) {
    output = IsLocalCandidate(parameter, true) ? wsFromUTF8_GS(RelLocal(sFromWide_GS(parameter)).c_str()) : parameter;
    return;
  }
  std::string text = sFromWide_GS(parameter);
  if (text.size() >= kCombineBuffer) text.resize(kCombineBuffer - 1);
  std::string joined;
  size_t start = 0, index = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (index < kMaxComponents && IsLocalCandidate(part, false)) part = RelLocal(part);
    joined += part;
    if (bar == std::string::npos) break;
    joined += '|';
    start = bar + 1;
    ++index;
  }
  output = wsFromUTF8_GS(joined.c_str());
}
