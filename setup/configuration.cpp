/*
 * Turns the configuration XML into an InstallConfiguration. A file or the resource gives a root,
 * and ParseConfigurations checks that root and takes its first "configuration" whose language
 * filter passes. An install configuration fills the captions and the component list. A reference
 * configuration runs a download dialog and then reads the downloaded file through
 * ParseConfigurationFile again, nesting on a thread-local counter. Path macros are expanded as
 * attributes are read; errors leave as thrown message texts or SetupFailure, and may leave the
 * configuration partly filled.
 */
#include "configuration.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "downloads.h"
#include "port/port_process.h"
#include "setup_errors.h"
#include "setup_files.h"
#include "setup_system.h"
#include "setup_text.h"

namespace {

constexpr char16_t kResourceType[] = u"CUSTOM";
constexpr char16_t kResourceName[] = u"RES_CONFIGURATION";

// An absent element reads as one without attributes or children.
const XmlNode &ChildOrEmpty(const XmlNode &node, std::u16string_view name) {
  // One shared node that is never changed, so the returned reference stays valid for the whole
  // run.
  static const XmlNode empty;
  const XmlNode *child = FindChild(node, name);
  return child != nullptr ? *child : empty;
}

// An absent attribute reads as empty text.
std::u16string Attribute(const XmlNode &node, std::u16string_view name) {
  // The value is returned as a copy, so callers may change it without touching the tree.
  const std::u16string *value = GetAttribute(node, name);
  return value != nullptr ? *value : std::u16string();
}

// Replaces every occurrence of the macro; the folder is asked only when the
// macro occurs.
void ReplaceAll(std::u16string &text, std::u16string_view macro,
                const std::function<std::u16string()> &folder) {
  // The folder lookup is skipped when the macro is absent, so a folder that cannot be read only
  // matters to texts that use it.
  size_t at = text.find(macro);
  if (at == std::u16string::npos) return;
  // The folder is asked once per macro and text, however often the macro occurs.
  const std::u16string replacement = folder();
  while (at != std::u16string::npos) {
    text.replace(at, macro.size(), replacement);
    // The search resumes after the inserted text, so a folder that itself contains the macro is
    // not expanded again and the loop ends.
    at = text.find(macro, at + replacement.size());
  }
}

// The depth of reference configurations being read on this thread.
thread_local int referenceDepth = 0;

// A scope guard for one reference level. For example, a reference chain nested nine deep throws on
// the ninth guard, because eight levels are already counted.
class ReferenceDepth {
 public:
  ReferenceDepth() {
    // The check comes before the increment, and a throwing constructor runs no destructor, so a
    // rejected level leaves the count unchanged.
    if (referenceDepth >= kMaxReferenceDepth) throw SetupFailure{};
    ++referenceDepth;
  }
  // Each level leaves the count as it found it, also when reading throws.
  ~ReferenceDepth() { --referenceDepth; }
  ReferenceDepth(const ReferenceDepth &) = delete;
  ReferenceDepth &operator=(const ReferenceDepth &) = delete;
};

// Builds one check from its "type"; every other type throws the configuration error.
std::unique_ptr<installedcheck> ReadInstalledCheck(const XmlNode &element) {
  const std::u16string type = Attribute(element, u"type");
  if (type == u"check_registry_value") {
    auto check = std::make_unique<installedcheck_check_registry_value>();
    // The registry fields are kept as written, with no path macros expanded.
    check->valueName = Attribute(element, u"fieldname");
    check->valueType = Attribute(element, u"fieldtype");
    check->expectedValue = Attribute(element, u"fieldvalue");
    check->keyPath = Attribute(element, u"path");
    check->comparison = Attribute(element, u"comparison");
    return check;
  }
  if (type == u"check_file") {
    auto check = std::make_unique<installedcheck_check_file>();
    // Only the file name is macro-expanded; the version and comparison stay as written.
    check->filePath = ExpandPathMacros(Attribute(element, u"filename"));
    check->expectedVersion = Attribute(element, u"fileversion");
    check->comparison = Attribute(element, u"comparison");
    return check;
  }
  throw std::u16string(u"Invalid configuration file, installed check type not supported");
}

// Creates the component of the element's "type" with its type-specific fields; the shared fields
// are filled by the caller.
std::unique_ptr<component> CreateComponent(const XmlNode &element) {
  const std::u16string type = Attribute(element, u"type");
  if (type == u"msi") {
    auto created = std::make_unique<msi_component>();
    created->packagePath = ExpandPathMacros(Attribute(element, u"package"));
    // Command-line expansion keeps each expanded argument a single argument, also when a folder
    // holds blanks.
    created->commandParameters = ExpandPathMacrosInCommandLine(Attribute(element, u"cmdparameters"));
    return created;
  }
  if (type == u"cmd") {
    auto created = std::make_unique<cmd_component>();
    created->commandLine = ExpandPathMacrosInCommandLine(Attribute(element, u"command"));
    return created;
  }
  if (type == u"openfile") {
    auto created = std::make_unique<openfile_component>();
    created->filePath = ExpandPathMacros(Attribute(element, u"file"));
    return created;
  }
  // An unknown type fails the whole configuration, not just this component.
  throw std::u16string(u"Invalid configuration file, component type not supported");
}

}  // namespace

void ParseConfigurationFile(const std::u16string &path, InstallConfiguration &configuration) {
  // The reader takes files up to a bound; a larger one is named as such
  // rather than reported as broken XML.
  if (setup::FileLargerThan(path, setup::kMaxWholeFileBytes)) {
    throw std::u16string(u"Invalid configuration file, the file is larger than 16 MB.");
  }
  XmlNode root;
  // Size is checked before parsing, so an oversized file gets its own message.
  if (!LoadXmlFile(root, path, ProgramXmlOptions())) {
    throw std::u16string(u"Invalid configuration file, failed to parse XML elements.");
  }
  ParseConfigurations(root, configuration);
}

void LoadResourceConfiguration(ResourceReader &module, InstallConfiguration &configuration) {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  // Every failure to reach the resource throws its own message text.
  switch (module.Lock(kResourceType, kResourceName, &bytes, &size)) {
    case ResourceReader::Result::kOk:
      break;
    case ResourceReader::Result::kNotFound:
      throw std::u16string(u"Resource RES_CONFIGURATION not found.");
    case ResourceReader::Result::kNotLoaded:
      throw std::u16string(u"Failed to load resource RES_CONFIGURATION.");
    case ResourceReader::Result::kNotLocked:
      throw std::u16string(u"Failed to lock resource RES_CONFIGURATION.");
  }
  // The text is copied into a buffer of its own, terminated after the
  // resource's last whole character; a resource of fewer than two bytes
  // gives an empty text and an odd last byte is dropped.
  const size_t units = (bytes != nullptr && size >= 2) ? (size - 2) / 2 : 0;
  // Each char16_t is built from two bytes, low byte first. For example, a 7-byte resource gives (7
  // - 2) / 2 = 2 characters from bytes 2 to 5; byte 6 is dropped.
  std::u16string text(units, u'\0');
  for (size_t i = 0; i < units; ++i) {
    text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
  }
  XmlNode root;
  // c_str supplies the terminating zero that the parser reads up to.
  if (ParseXmlElement(root, text.c_str(), ProgramXmlOptions()) == nullptr) {
    throw std::u16string(u"Resource RES_CONFIGURATION is not a valid xml.");
  }
  ParseConfigurations(root, configuration);
}

void ParseConfigurations(const XmlNode &root, InstallConfiguration &configuration) {
  // The root's name must match exactly; the name of a wrong root is not reported.
  if (root.name != u"configurations") {
    throw std::u16string(
        u"Invalid configuration file, node name not supported, expected 'configurations'.");
  }
  const XmlNode *chosen = nullptr;
  // Children with other names are skipped, and so is any later matching configuration.
  for (const auto &child : root.children) {
    // A configuration without "lcid" always passes, so it suits every language; a malformed lcid
    // throws SetupFailure.
    if (child->name == u"configuration" && MatchLcidFilter(Attribute(*child, u"lcid"))) {
      chosen = child.get();
      break;
    }
  }
  if (chosen == nullptr) {
    throw std::u16string(
        u"System not supported or invalid configuration, no valid 'configuration' node found.");
  }
  // The type must be exactly "install" or "reference".
  const std::u16string type = Attribute(*chosen, u"type");
  if (type == u"reference") {
    ParseReferenceConfiguration(*chosen, configuration);
  } else if (type == u"install") {
    ParseInstallConfiguration(*chosen, configuration);
  } else {
    throw std::u16string(u"Invalid configuration file, configuration type not supported.");
  }
}

// Every caption is assigned, so an absent attribute overwrites an earlier value with empty text.
void ParseInstallConfiguration(const XmlNode &element, InstallConfiguration &configuration) {
  configuration.dialogCaption = Attribute(element, u"dialog_caption");
  configuration.dialogMessage = Attribute(element, u"dialog_message");
  configuration.dialogBitmap = ExpandPathMacros(Attribute(element, u"dialog_bitmap"));
  configuration.installCaption = Attribute(element, u"install_caption");
  configuration.cancelCaption = Attribute(element, u"cancel_caption");
  configuration.reinstallFlagCaption = Attribute(element, u"reinstallflag_caption");
  configuration.statusInstalled = Attribute(element, u"status_installed");
  configuration.statusNotInstalled = Attribute(element, u"status_notinstalled");
  configuration.failedExecCommandContinue = Attribute(element, u"failed_exec_command_continue");
  configuration.installationCompleted = Attribute(element, u"installation_completed");
  configuration.rebootRequired = Attribute(element, u"reboot_required");
  configuration.installNextCaption = Attribute(element, u"dialog_install_next");
  configuration.installSkipCaption = Attribute(element, u"dialog_install_skip");
  configuration.installingComponentWait = Attribute(element, u"installing_component_wait");
  configuration.installLocation = Attribute(element, u"install_location");

  // The OS id is read once and applied to every component.
  const int32_t osId = CurrentSetupServices().osId();
  // The list is rebuilt, so components from an earlier read do not remain.
  configuration.components.clear();

  // Every child of "components" is treated as a component whatever its name; a missing
  // "components" gives an empty list.
  for (const auto &child : ChildOrEmpty(element, u"components").children) {
    // Each component is parsed in full before filtering, so an unsupported type or check in a
    // component for another system still fails the load.
    std::unique_ptr<component> created = CreateComponent(*child);
    created->description = Attribute(*child, u"description");
    created->osLowerBound = Attribute(*child, u"os_filter_greater");
    created->osUpperBound = Attribute(*child, u"os_filter_smaller");
    created->languageFilter = Attribute(*child, u"os_filter_lcid");
    created->installMessage = Attribute(*child, u"installmessage");
    created->installCompleteMessage = Attribute(*child, u"installcompletemessage");
    // Only "true", in any case, sets the flag.
    created->mustReboot = ParseBool(Attribute(*child, u"mustreboot"));
    created->localCopyPath = Attribute(*child, u"component_dir");

    // Only children named "installedcheck" become checks; the component keeps them in document
    // order.
    for (const auto &check : child->children) {
      if (check->name == u"installedcheck") {
        created->installedChecks.push_back(ReadInstalledCheck(*check));
      }
    }
    // A download dialog is optional per component; an empty one shows an error and throws.
    if (const XmlNode *dialog = FindChild(*child, u"downloaddialog")) {
      ParseDownloadDialog(*dialog, created->downloadDialog);
      created->hasDownloadDialog = true;
    }
    // Components that fail the OS or language filter are dropped without a message.
    if (MatchOSFilter(osId, created->osLowerBound, created->osUpperBound) &&
        MatchLcidFilter(created->languageFilter)) {
      configuration.components.push_back(std::move(created));
    }
  }
}

void ParseReferenceConfiguration(const XmlNode &element, InstallConfiguration &configuration) {
  // The guard is taken before the dialog runs, so every nested reference counts, including one
  // that fails later.
  ReferenceDepth depth;
  DownloadDialogConfiguration dialog;
  ParseDownloadDialog(ChildOrEmpty(element, u"downloaddialog"), dialog);
  // A declined or failed download ends the load with SetupFailure and no message of its own.
  if (!CurrentSetupServices().runDownloadDialog(dialog)) throw SetupFailure{};
  const XmlNode &configFile = ChildOrEmpty(element, u"configfile");
  const std::u16string file = ExpandPathMacros(Attribute(configFile, u"filename"));
  // A digest on the configuration file itself is checked before the file is
  // read: a configuration names installers that the program runs.
  const std::u16string digest = ReadDigestAttribute(Attribute(configFile, u"sha256"));
  // Without a digest, the file is read unchecked.
  if (!digest.empty() && !FileMatchesDigest(file, digest)) {
    std::error_code ignored;
    // A file that fails the check is removed, ignoring errors, so it is not read on a later run;
    // the error still names it.
    std::filesystem::remove(setup::SystemPath(file), ignored);
    throw std::u16string(u"The configuration file " + file +
                         u" does not have the SHA-256 digest that its reference gives.");
  }
  // The file may itself be a reference, which recurses under the depth guard.
  ParseConfigurationFile(file, configuration);
}

void ParseDownloadDialog(const XmlNode &element, DownloadDialogConfiguration &dialog) {
  dialog.dialogCaption = Attribute(element, u"dialog_caption");
  dialog.dialogMessage = Attribute(element, u"dialog_message");
  dialog.downloadingMessage = Attribute(element, u"dialog_message_downloading");
  dialog.startCaption = Attribute(element, u"buttonstart_caption");
  dialog.cancelCaption = Attribute(element, u"buttoncancel_caption");
  dialog.autostart = ParseBool(Attribute(element, u"autostartdownload"));
  // The captions and flag are set above, so an absent attribute gives empty text or false.
  dialog.dialogEntries.clear();

  size_t read = 0;
  // Only "download" children of "downloads" are read, in document order.
  for (const auto &child : ChildOrEmpty(element, u"downloads").children) {
    if (child->name != u"download") continue;
    DODaz::DownloadComponentInfo entry;
    entry.sourceUrl = ExpandPathMacros(Attribute(*child, u"sourceurl"));
    entry.destinationPath = ExpandPathMacros(Attribute(*child, u"destinationpath"));
    entry.destinationFileName = ExpandPathMacros(Attribute(*child, u"destinationfilename"));
    entry.componentName = Attribute(*child, u"componentname");
    // An invalid digest throws before this entry is added.
    entry.sha256 = ReadDigestAttribute(Attribute(*child, u"sha256"));
    dialog.downloads.push_back(std::move(entry));
    ++read;
  }
  // The count covers "download" children only, so a "downloads" element holding only other
  // elements counts as empty.
  if (read == 0) {
    // The message box comes first because SetupFailure carries no text for LoadConfiguration to
    // show.
    CurrentSetupServices().showError(u"No download components found. downloads node is empty.");
    throw SetupFailure{};
  }
}

bool MatchLcidFilter(const std::u16string &filter) {
  if (filter.empty()) return true;
  const int32_t system = GetUserLcid();
  bool matched = false;
  size_t start = 0;
  // The "<=" lets the last piece be read after the last comma. For example, "1031,!1033" on a
  // system with 1033 is checked as 1031, then !1033, and neither matches.
  while (start <= filter.size()) {
    size_t comma = filter.find(u',', start);
    if (comma == std::u16string::npos) comma = filter.size();
    std::u16string_view piece(filter.data() + start, comma - start);
    start = comma + 1;
    // Empty pieces from doubled or trailing commas are skipped, so a filter of only commas matches
    // nothing.
    if (piece.empty()) continue;
    const bool negated = piece.front() == u'!';
    if (negated) piece.remove_prefix(1);
    int32_t language = 0;
    // One malformed piece fails the whole filter, even when an earlier piece matched.
    if (!setup::ScanDecimal(piece, &language)) throw SetupFailure{};
    // A negated piece matches every other language, so "!1031" passes on any system except 1031.
    if (negated ? language != system : language == system) matched = true;
  }
  return matched;
}

bool MatchOSFilter(int32_t id, const std::u16string &lower, const std::u16string &upper) {
  int32_t low = -10000;
  int32_t high = 10000;
  // A bound of only blanks counts as empty and keeps its default.
  if (!setup::TrimWhiteSpace(lower).empty()) low = setup::DecimalOrZero(lower);
  if (!setup::TrimWhiteSpace(upper).empty()) high = setup::DecimalOrZero(upper);
  // Both bounds are exclusive. For example, lower "5" and upper "" pass ids 6 to 9999 but not 5.
  return low < id && id < high;
}

std::u16string ExpandPathMacros(const std::u16string &text) {
  const SetupServices &services = CurrentSetupServices();
  std::u16string expanded = text;
  // The folders are read from the current services on each call.
  ReplaceAll(expanded, u"#APPPATH", services.appFolder);
  ReplaceAll(expanded, u"#SYSTEMPATH", services.systemFolder);
  ReplaceAll(expanded, u"#WINDOWSPATH", services.windowsFolder);
  ReplaceAll(expanded, u"#TEMPPATH", services.tempFolder);
  return expanded;
}

std::u16string ExpandPathMacrosInCommandLine(const std::u16string &text) {
  // Splitting is done on UTF-8, so the begin and end positions are byte offsets into line.
  const std::string line = setup::Utf16ToUtf8(text);
  std::string out;
  size_t copied = 0;
  for (const port::CommandLineArgument &argument : port::SplitCommandLineWithPlaces(line)) {
    const std::u16string before = setup::Utf8ToUtf16(argument.text);
    const std::u16string after = ExpandPathMacros(before);
    // An argument without a macro is left in place, so only the text around expanded arguments is
    // rebuilt.
    if (after == before) continue;
    // The text between the previous expanded argument and this one, separators included, is copied
    // byte for byte.
    out.append(line, copied, argument.begin - copied);
    // An argument the configuration quoted stays quoted.
    out += port::QuoteCommandLineArgument(setup::Utf16ToUtf8(after), line[argument.begin] == '"');
    // For example, in "\"#APPPATH\\a.exe\" /q" the first argument is replaced in its quoted form,
    // and " /q" is then copied as the tail.
    copied = argument.end;
  }
  // copied is still 0 only when no argument changed, so the input is returned unchanged rather
  // than re-encoded.
  if (copied == 0) return text;  // no macro: the text stays as it is
  out.append(line, copied, std::string::npos);
  return setup::Utf8ToUtf16(out);
}

std::u16string ReadDigestAttribute(const std::u16string &text) {
  if (text.empty()) return text;
  std::u16string digest = text;
  // The length and every character are checked together before anything is returned.
  bool valid = digest.size() == 64;
  for (char16_t &c : digest) {
    // Only A to F are folded, so lower case is what comparisons see.
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) valid = false;
  }
  if (!valid) throw std::u16string(u"Invalid configuration file, a sha256 attribute is not 64 hexadecimal digits.");
  return digest;
}

bool ParseBool(const std::u16string &text) {
  std::u16string lower = text;
  // Only ASCII letters are folded, and blanks are not trimmed, so " true" gives false.
  for (char16_t &c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return lower == u"true";
}

