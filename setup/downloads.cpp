/*
 * Prepares a component's installer before it runs. An existing local copy under the current folder
 * replaces an msi_component's package path or a cmd_component's command line; otherwise each
 * download entry is fetched through the shared application object. A fetched name must stay inside
 * its destination folder, and a file that fails its SHA-256 check is deleted.
 * DownloadComponentFile turns each FetchResult into its own kind of error display.
 */
#include "downloads.h"

#include <filesystem>
#include <system_error>

#include "ap/ap.h"
#include "port/port_crypto.h"
#include "port/port_file.h"
#include "program.h"
#include "setup_boxes.h"
#include "setup_files.h"
#include "setup_system.h"
#include "setup_text.h"
#include "zovutil.h"

namespace {

// The current folder is read into this many characters, and the joined
// local copy path may hold one fewer.
constexpr size_t kFolderBuffer = 1024;

// The current folder followed directly by the local copy path; empty when
// there is no local copy path or the result is too long.
std::u16string LocalCopyPath(const std::u16string &localCopy) {
  if (localCopy.empty()) return {};
  std::string folder;
  if (!port::GetWorkDir(&folder)) return {};
  // No separator is added between the folder and localCopy, and a join of 1024 or more characters
  // gives empty, since kFolderBuffer - 1 is 1023.
  std::u16string joined = setup::Utf8ToUtf16(folder) + localCopy;
  if (joined.size() > kFolderBuffer - 1) return {};
  return joined;
}

bool PathExists(const std::u16string &path) {
  std::error_code error;
  return std::filesystem::exists(setup::SystemPath(path), error);
}

}  // namespace

std::u16string DownloadFileName(const DODaz::DownloadComponentInfo &entry) {
  std::u16string name = entry.destinationFileName;
  if (name.empty()) {
    const size_t cut = entry.sourceUrl.find_last_of(u"/\\");
    // When the source ends in a separator, as in dir/files/, the cut leaves an empty name, which
    // the check below rejects.
    name = cut == std::u16string::npos ? entry.sourceUrl : entry.sourceUrl.substr(cut + 1);
  }
  // The file stays inside its destination folder: a name is one plain entry
  // of that folder, never a path of its own.
  if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != std::u16string::npos)
    return {};
  return name;
}

bool FileMatchesDigest(const std::u16string &file, const std::u16string &expected) {
  uint8_t digest[32];
  if (!port::Sha256OfFile(setup::SystemPath(file).c_str(), digest)) return false;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string text;
  // Each of the 32 bytes becomes two lower-case digits, so the comparison is exact and an
  // upper-case expected digest never matches.
  for (uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text == expected;
}

bool CheckDownloadedFile(const DODaz::DownloadComponentInfo &entry, const std::u16string &file,
                         std::u16string *error) {
  if (entry.sha256.empty() || FileMatchesDigest(file, entry.sha256)) return true;
  // What does not match is never run nor read: it goes at once.
  std::error_code ignored;
  std::filesystem::remove(setup::SystemPath(file), ignored);
  if (error != nullptr) {
    *error = u"The file downloaded from " + entry.sourceUrl +
             u" does not have the SHA-256 digest that the configuration gives; it was deleted.";
  }
  return false;
}

FetchResult FetchEntry(AP *ap, const DODaz::DownloadComponentInfo &entry, std::u16string *error) {
  const std::u16string name = DownloadFileName(entry);
  if (name.empty()) {
    *error = u"Cannot download " + entry.sourceUrl + u": no valid file name for the destination folder.";
    return FetchResult::kNoFileName;
  }
  const std::u16string destination = setup::CombinePath(entry.destinationPath, name);
  std::error_code ignored;
  // Only the last folder level is made and its error is ignored, so an existing folder does not
  // stop the fetch.
  std::filesystem::create_directory(setup::SystemPath(entry.destinationPath), ignored);
  const std::string url = setup::Utf16ToUtf8(entry.sourceUrl);
  const std::string file = setup::SystemPath(destination);
  // A nonzero result leaves *error untouched, because the failure's text is on ap's error stack.
  if (sDownloadHTTP_GUI(ap, url.c_str(), file.c_str(), 0, 0) != 0) return FetchResult::kDownloadFailed;
  if (!CheckDownloadedFile(entry, destination, error)) return FetchResult::kDigestMismatch;
  return FetchResult::kFetched;
}

int DownloadComponentFile(const DODaz::DownloadComponentInfo &entry) {
  AP *ap = SharedApplication();
  std::u16string error;
  const FetchResult result = FetchEntry(ap, entry, &error);
  if (result == FetchResult::kFetched) return 0;
  // A bad name goes to the setup services, a failed transfer to ap's error stack, and a digest
  // mismatch to an error box.
  sProgress_AP(ap, 0);
  switch (result) {
    case FetchResult::kNoFileName:
      CurrentSetupServices().showError(error);
      break;
    case FetchResult::kDownloadFailed:
      ErrorTool_GUI(0);
      break;
    default:
      setup::ShowErrorBox(error);
      break;
  }
  return 1;
}

bool DownloadEntries(const std::vector<DODaz::DownloadComponentInfo> &entries) {
  if (entries.empty()) return true;
  AP *ap = SharedApplication();
  if (ap == nullptr) return false;  // nothing to download with
  InitAppProg_GUI(ap);
  ResetAppProg_GUI();
  bool ok = true;
  try {
    for (const auto &entry : entries) {
      sProgress_AP(ap, 1);
      // The loop stops at the first failing entry, so later entries are never fetched.
      if (DownloadComponentFile(entry) != 0) {
        ok = false;
        break;
      }
    }
  } catch (...) {
    // The result reached so far stands.
  }
  // This runs whether the loop finished, broke off or threw, so the progress window opened above
  // is always terminated.
  TermAppProg_GUI(ap);
  return ok;
}

int DownloadComponent(component &installable) {
  const std::u16string local = LocalCopyPath(installable.localCopyPath);
  if (!local.empty() && PathExists(local)) {
    // A local copy replaces the installer only for these two component types; any other type still
    // downloads its entries even when the copy exists.
    if (auto *package = dynamic_cast<msi_component *>(&installable)) {
      package->packagePath = local;
      return 0;
    }
    if (auto *command = dynamic_cast<cmd_component *>(&installable)) {
      command->commandLine = local;
      return 0;
    }
  }
  return DownloadEntries(installable.downloadDialog.downloads) ? 0 : 1;
}
