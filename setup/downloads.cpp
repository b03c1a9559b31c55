#include "downloads.h"

// This program cannot fetch files over HTTP yet.  A component without
// download entries has nothing to fetch and passes; one with entries cannot
// be made available and fails, as a failed download does, so that the
// install run asks whether to go on without it.
int DownloadComponent(component &installable) { return installable.downloadDialog.downloads.empty() ? 0 : 1; }
