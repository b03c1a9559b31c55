// The open and save prompt over the platform's file forms, and the file
// dialog it runs.
#include <algorithm>
#include <atomic>
#include <vector>

#include "gs/gs.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_text.h"
#include "zovutil.h"

namespace {

using namespace port::ui;

// Size of the narrow path buffers: the initial text, the start folder and the work folder.
constexpr int32_t kPathBytes = 1040;
// Length of the filter in char16_t, including the two zeros that end the list.
constexpr size_t kFilterChars = 2048;
constexpr size_t kDefaultExtensionChars = 10;
// Combined with the multi-select bit in sGeneralFileFormExt_GUI; the dialog below reads only the
// help, hook and multi-select bits of a record's flags.
constexpr uint32_t kPromptFlags = 0x0089403C;
// Shown by HelpFileHook when the caller gave an empty topic.
constexpr char kBrowseTopic[] = "zovhelp/tuvon_dravik_maps_help_topics/context_help/browse_dialog.htm";

// ---------------------------------------------------------------- the dialog
enum : int32_t { kFileTemplate = 1536, kFolderId = 1091, kTypeId = 1136, kNameId = 1152, kHelpId = 1038 };


// An empty title counts as none, so the caption falls back to "Save As" or "Open". The help button
// is built in either case and hidden unless kOfnShowHelp_GUI is set.
DialogTemplate FileTemplate(const OPENFILENAME_GUI &record, bool save) {
  DialogTemplate t;
  t.id = kFileTemplate;
  t.caption = record.title && *record.title ? std::u16string(record.title) : save ? u"Save As" : u"Open";
  t.cx = 280;
  t.cy = 90;
  const bool help = record.flags & kOfnShowHelp_GUI;
  t.controls = {
      Control(Kind::Static, kIdStatic, u"Look in:", 7, 9, 50, 8),
      Control(Kind::Static, kFolderId, u"", 60, 8, 213, 10, kFlagSunken),
      Control(Kind::Static, kIdStatic, u"File name:", 7, 28, 50, 8),
      Control(Kind::Edit, kNameId, u"", 60, 26, 213, 12),
      Control(Kind::Static, kIdStatic, u"Files of type:", 7, 46, 50, 8),
      Control(Kind::ComboBox, kTypeId, u"", 60, 44, 213, 60),
      Control(Kind::Button, kIdOk, save ? u"&Save" : u"&Open", 111, 68, 50, 14, kFlagDefault),
      Control(Kind::Button, kIdCancel, u"Cancel", 167, 68, 50, 14),
      Control(Kind::Button, kHelpId, u"&Help", 223, 68, 50, 14, help ? 0u : kFlagHidden),
  };
  return t;
}

// The pairs of a filter: descriptions and patterns.
std::vector<std::pair<std::u16string, std::u16string>> FilterPairs(const char16_t *filter) {
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  while (filter && *filter) {
    std::u16string description(filter);
    filter += description.size() + 1;
    std::u16string pattern(filter);
    filter += pattern.size() + 1;
    pairs.emplace_back(std::move(description), std::move(pattern));
  }
  return pairs;
}

// The names typed: with multiple selection separated by blanks, a name with
// blanks in double quotes; else the whole text.
std::vector<std::u16string> TypedNames(const std::u16string &text, bool multiple) {
  // Example with multiple selection: `a.txt "my file.txt" b` gives a.txt, my file.txt and b. An
  // unclosed quote takes the rest of the text, and empty quotes give no name. Without it, blanks
  // and tabs are trimmed only at the ends, so inner blanks stay.
  std::vector<std::u16string> names;
  auto trim = [](std::u16string s) {
    size_t a = s.find_first_not_of(u" \t"), b = s.find_last_not_of(u" \t");
    return a == std::u16string::npos ? std::u16string() : s.substr(a, b - a + 1);
  };
  if (!multiple) {
    std::u16string name = trim(text);
    if (!name.empty()) names.push_back(name);
    return names;
  }
  for (size_t i = 0; i < text.size();) {
    if (text[i] == u' ' || text[i] == u'\t') {
      ++i;
      continue;
    }
    size_t end;
    if (text[i] == u'"') {
      end = text.find(u'"', i + 1);
      if (end == std::u16string::npos) end = text.size();
      if (end > i + 1) names.push_back(text.substr(i + 1, end - i - 1));
      // Steps past the closing quote; when there was none, i passes the end and the loop stops.
      i = end + 1;
      continue;
    }
    end = text.find_first_of(u" \t", i);
    if (end == std::u16string::npos) end = text.size();
    names.push_back(text.substr(i, end - i));
    i = end;
  }
  return names;
}

// The dot is searched only after the last separator: with "grd", "data" becomes "data.grd" and
// "dir.v1/data" becomes "dir.v1/data.grd", while "data.txt" stays as it is.
std::u16string WithExtension(std::u16string name, const char16_t *extension) {
  if (!extension || !*extension) return name;
  size_t base = name.find_last_of(u"/\\");
  base = base == std::u16string::npos ? 0 : base + 1;
  if (name.find(u'.', base) == std::u16string::npos) {
    name.push_back(u'.');
    name.append(extension);
  }
  return name;
}

// Reads its settings from the caller's record and writes the answer, the chosen type and nothing
// else back into it; the record is borrowed and has to outlive the dialog.
class FileDialog final : public Dialog {
public:
  FileDialog(OPENFILENAME_GUI *record, bool save) : Dialog(FileTemplate(*record, save)), record_(record) {}

protected:
  bool OnInitDialog() override {
    SetWindowText(Item(kFolderId), Folder());
    SetWindowText(Item(kNameId), record_->file ? std::u16string(record_->file) : std::u16string());
    for (const auto &pair : FilterPairs(record_->filter)) AddItem(Item(kTypeId), pair.first);
    // filterIndex is 1-based with 0 meaning the first type: 3 selects item 2, and an index past
    // the list falls back to item 0.
    int32_t index = record_->filterIndex > 0 ? static_cast<int32_t>(record_->filterIndex) - 1 : 0;
    if (!SetSelection(Item(kTypeId), index)) SetSelection(Item(kTypeId), 0);
    return true;
  }

  // Only the help button is claimed; every other id returns false. The hook gets the notify
  // block's address as its last argument, which HelpFileHook decodes.
  bool OnCommand(int32_t id, uint16_t, Hwnd) override {
    if (id != kHelpId) return false;
    if (record_->hook && (record_->flags & kOfnEnableHook_GUI)) {
      OFNOTIFY_GUI notify{kCdnHelp_GUI, record_};
      record_->hook(Window(), kMsgNotify_GUI, 0, reinterpret_cast<intptr_t>(&notify));
    }
    return true;
  }

  // The answer is zero-separated and ends in two zeros: one name gives its full path, as
  // "/d/a\0\0"; several give the folder, then each name, as "/d\0a\0b\0\0".
  void OnOK() override {
    const bool multiple = record_->flags & kOfnAllowMultiSelect_GUI;
    std::vector<std::u16string> names = TypedNames(GetWindowText(Item(kNameId)), multiple);
    if (names.empty()) return;  // nothing chosen yet: the dialog stays
    for (auto &name : names) name = WithExtension(name, record_->defExt);
    std::u16string answer;
    if (names.size() == 1) {
      answer = Join(names[0]);
      answer.push_back(0);
    } else {
      answer = Folder();
      answer.push_back(0);
      for (const auto &name : names) answer += name + u'\0';
    }
    answer.push_back(0);
    if (record_->file && record_->maxFile >= 2) {
      size_t n = std::min<size_t>(answer.size(), record_->maxFile);
      std::copy_n(answer.begin(), n, record_->file);
      // Example: maxFile 5 and "/d/a\0\0" (6 chars) copy "/d/a\0", then positions 4 and 3 are
      // zeroed, leaving "/d/\0\0"; maxFile of at least 2 keeps both indexes in range.
      if (n < answer.size()) record_->file[n - 1] = record_->file[n - 2] = 0;  // cut, still ended twice
    }
    int32_t type = GetSelection(Item(kTypeId));
    // Back to 1-based; with no selection the first type is reported.
    record_->filterIndex = type >= 0 ? static_cast<uint32_t>(type) + 1 : 1;
    EndDialog(kIdOk);
  }

private:
  std::u16string Folder() const {
    if (record_->initialDir && *record_->initialDir) return record_->initialDir;
    char folder[kPathBytes] = "";
    sGetWorkDir_SYS(folder, sizeof folder);
    return FromUtf8(folder);
  }
  // A name starting with a slash or backslash is taken as it stands; any other is put below
  // Folder(), with "/" added when the folder does not already end in a separator.
  std::u16string Join(const std::u16string &name) const {
    if (!name.empty() && (name[0] == u'/' || name[0] == u'\\')) return name;
    std::u16string folder = Folder();
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
    return folder + name;
  }

  OPENFILENAME_GUI *record_;
};

// 0 when the dialog ends with OK, 1 for any other ending, the same convention as a runner's.
int16_t RunFileDialog(OPENFILENAME_GUI *record, int16_t save) {
  FileDialog dialog(record, save != 0);
  return dialog.RunModal(record->owner) == kIdOk ? 0 : 1;
}

// Null means the built-in dialog runs; the atomic lets a host or test swap the runner while
// prompts may be running.
std::atomic<OPENSAVERUNNER_GUI> g_runner{nullptr};

// What the hook needs to show help: the custom data of the record.
struct HelpRequest {
  AP *ap;
  std::string topic;
};

// Maps the folder kinds of the form table to folders below the installation; kind 0 and any
// unlisted kind give null, meaning no such folder.
const char *FolderOfKind(int32_t kind) {
  switch (kind) {
    case 4: return "omn";
    case 5: return "tbl";
    case 6: return "fonts";
    case 7: return "gx";
    case 8: return "gs";
    case 10: return "etc";
    default: return nullptr;
  }
}

}  // namespace

void SetOpenSaveRunner_GUI(OPENSAVERUNNER_GUI runner) { g_runner.store(runner); }

int16_t sGetOpenSave(OPENFILENAME_GUI *record, int16_t save) {
  TRACE_FRAME();
  Assert_SYS(record != nullptr);
  OPENSAVERUNNER_GUI runner = g_runner.load();
  return runner ? runner(record, save) : RunFileDialog(record, save);
}

// Returns 1 only for a help notification whose record carries custData, else 0; that custData has
// to be a HelpRequest, as sGeneralFileFormExt_GUI sets it.
intptr_t HelpFileHook(GUIWND, uint32_t message, uintptr_t, intptr_t value) {
  TRACE_FRAME();
  if (message != kMsgNotify_GUI || value == 0) return 0;
  const auto *notify = reinterpret_cast<const OFNOTIFY_GUI *>(value);
  if (notify->code != kCdnHelp_GUI || !notify->record || !notify->record->custData) return 0;
  const auto *help = reinterpret_cast<const HelpRequest *>(notify->record->custData);
  ShowHelpTopic_GUI(help->ap, HelpTopic_Container::Topic(help->topic.empty() ? kBrowseTopic : help->topic.c_str()));
  return 1;
}

// Returns 1 when no work folder can be read or the prompt is not confirmed, else 0 with the answer
// in result; several chosen files come back as folder, backslash, then names joined by ';'.
int16_t sGeneralFileFormExt_GUI(AP *ap, const char *title, const char *forms, const char *initial, char *result,
                                int32_t size, int16_t save, std::string helpTopic, int16_t *chosenForm,
                                int16_t multiple, GUIWND parent) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && title != nullptr && forms != nullptr && result != nullptr && parent != 0);
  Assert_SYS(size > 0 && (save == 0 || save == 1));
  char text[kPathBytes];
  strcpy_GS(text, initial ? initial : "", sizeof text);

  // The filter: description and pattern of every form listed, each
  // zero-ended; the rest of the buffer is zero.
  std::vector<char16_t> filter(kFilterChars, 0);
  size_t used = 0;
  auto append = [&](const char *piece) {
    std::u16string wide = FromUtf8(piece);
    // Example: with 2040 chars used, a 7-char piece needs 2049 and is refused, and the listing
    // stops there.
    if (used + wide.size() + 2 > kFilterChars) return false;  // room for the two final zeros
    std::copy(wide.begin(), wide.end(), filter.begin() + static_cast<ptrdiff_t>(used));
    used += wide.size() + 1;
    return true;
  };
  Assert_SYS(forms[0] != 0);
  for (const char *n = forms; *n; ++n) {
    // Each byte is one form number: "\x02\x01" lists grid files, then all files.
    const FILEFORM_GUI *form = pFileForm_GUI(static_cast<uint8_t>(*n));
    Assert_SYS(form != nullptr);
    if (!append(form->description) || !append(form->pattern)) break;
  }
  const FILEFORM_GUI *first = pFileForm_GUI(static_cast<uint8_t>(forms[0]));
  // Taken from the first form and cut to 10 chars; for "All Files" it is empty, so typed names get
  // no extension.
  std::u16string extension = FromUtf8(first->extension).substr(0, kDefaultExtensionChars);

  std::vector<char16_t> file(static_cast<size_t>(size), 0);
  std::u16string wideTitle = FromUtf8(title);
  HelpRequest help{ap, std::move(helpTopic)};

  OPENFILENAME_GUI record;
  record.owner = parent;
  record.filter = filter.data();
  record.filterIndex = 0;
  record.file = file.data();
  record.maxFile = static_cast<uint32_t>(size);
  record.title = wideTitle.c_str();
  record.flags = kPromptFlags | (multiple ? kOfnAllowMultiSelect_GUI : 0);
  record.defExt = extension.c_str();
  record.hook = HelpFileHook;
  record.custData = reinterpret_cast<intptr_t>(&help);

  // The first form's folder below the installation, else a folder that the
  // initial text names, else the work folder.
  char folder[kPathBytes] = "";
  // Example: a first form of kind 4 starts in the QUARLEX folder joined with "omn"; a form of kind
  // 0 skips the environment lookup.
  if (const char *sub = FolderOfKind(first->folderKind); sub && sGetEnv_SYS("QUARLEX", folder, sizeof folder) == 0 &&
                                                          folder[0]) {
    filecat_GS(folder, sub, sizeof folder);
  } else {
    // Whatever the lookup left is dropped, so the fallbacks below decide.
    folder[0] = 0;
  }
  if (!folder[0]) {
    // An initial text naming an existing folder becomes the start folder, and the name field then
    // starts empty.
    if (text[0] && sDirExist_SYS(text)) {
      strcpy_GS(folder, text, sizeof folder);
      text[0] = 0;
    } else if (sGetWorkDir_SYS(folder, sizeof folder) != 0) {
      return 1;
    }
  }
  std::u16string wideFolder = FromUtf8(folder);
  // An empty folder leaves initialDir null, and the dialog then uses the work folder itself.
  record.initialDir = wideFolder.empty() ? nullptr : wideFolder.c_str();

  str2wcpy_GS(file.data(), text, size);
  // Semicolons become blanks to match how TypedNames splits names: "a.grd;b.grd" is shown as
  // "a.grd b.grd".
  if (multiple) std::replace(file.begin(), file.end(), u';', u' ');

  if (sGetOpenSave(&record, save) != 0) return 1;

  // Example: "/d\0a\0b\0\0" becomes "/d;a;b" and then "/d\a;b". A single answer stops at its
  // double zero and is left as it was.
  if (multiple && size >= 2) {
    // Explorer-style answer: folder, then names, zero-separated.
    for (size_t i = 0; i + 1 < file.size() && !(file[i] == 0 && file[i + 1] == 0); ++i)
      if (file[i] == 0) file[i] = u';';
    auto semicolon = std::find(file.begin(), file.end(), u';');
    if (semicolon != file.end()) *semicolon = u'\\';
  }
  // Keeps a terminator even when a runner filled the whole buffer.
  file.back() = 0;
  w2strcpy_GS(result, file.data(), size);
  // Index among the listed forms: picking the second listed gives 1; a runner leaving filterIndex
  // at 0 gives -1.
  if (chosenForm) *chosenForm = static_cast<int16_t>(static_cast<int32_t>(record.filterIndex) - 1);
  return 0;
}

// The same prompt, always with single selection.
int16_t sGeneralFileForm_GUI(AP *ap, const char *title, const char *forms, const char *initial, char *result,
                             int32_t size, int16_t save, std::string helpTopic, int16_t *chosenForm, GUIWND parent) {
  TRACE_FRAME();
  return sGeneralFileFormExt_GUI(ap, title, forms, initial, result, size, save, std::move(helpTopic), chosenForm, 0,
                                 parent);
}
