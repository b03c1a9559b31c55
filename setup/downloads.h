// The download phase of a component, run before its installer starts, and
// the fetching of a list of download entries.
#pragma once
#include <string>

#include "components.h"

struct AP;

// Makes the component's installer available: a local copy under the current
// folder (component_dir) takes the place of the configured installer, else
// every download entry is fetched in order with the progress window shown.
// 0 on success, 1 on failure.
int DownloadComponent(component &installable);

// Fetches one entry to its destination; 0 on success, 1 on failure (the
// errors have been shown).
int DownloadComponentFile(const DODaz::DownloadComponentInfo &entry);

// How fetching one entry ended.
enum class FetchResult {
  kFetched,
  kNoFileName,      // the entry names no valid file in its folder; *error says so
  kDownloadFailed,  // the transfer failed; its errors are on ap's error stack
  kDigestMismatch,  // the file did not have the entry's digest and was deleted; *error says so
};
// Fetches one entry with ap into its destination folder (made when it is
// missing) under DownloadFileName, then checks it against the entry's
// digest (CheckDownloadedFile).
FetchResult FetchEntry(AP *ap, const DODaz::DownloadComponentInfo &entry, std::u16string *error);

// Fetches every entry in order with the progress window shown; true when
// all were fetched (also when there are none).
bool DownloadEntries(const std::vector<DODaz::DownloadComponentInfo> &entries);

// The file name an entry is saved under: its destination file name, else
// the source URL's last part (after its last slash or backslash; the whole
// URL without either).  Empty when the name would leave the destination
// folder or name no file: empty, ".", "..", or holding a separator.
std::u16string DownloadFileName(const DODaz::DownloadComponentInfo &entry);

// True when the file's SHA-256 digest is the expected one (64 lower-case
// hexadecimal digits); false when it differs or the file cannot be read.
bool FileMatchesDigest(const std::u16string &file, const std::u16string &expected);

// After an entry was fetched to `file`: true when the entry gives no digest
// or the file has it.  A file that does not match is deleted, and *error
// (when given) says why.
bool CheckDownloadedFile(const DODaz::DownloadComponentInfo &entry, const std::u16string &file,
                         std::u16string *error);
