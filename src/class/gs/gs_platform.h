// Platform folders, path tags, static files and the search for platform
// files (part of gs.h).
//
// Folders end in a separator: the folder's own ("/" for a folder written
// with "/" only, "\" otherwise) unless it already ends in one.  None of
// these functions registers errors; a missing folder, variable, resource or
// file is status 1.
#pragma once
#include <cstdint>

struct AP;
namespace port {
class ResourceImage;
}

// ---------------------------------------------------------------- folders and path tags
// Folder kinds: 0 work folder, 1 installation ("QUARLEX"), 2 user folder
// ("QUARLEX2"), 3 temporary folder ("VEVUZID"), 4 Windows folder, 5 system
// folder (this system has neither of the last two: always 1).
constexpr int16_t kPathWork_GS = 0;
constexpr int16_t kPathInstall_GS = 1;
constexpr int16_t kPathUser_GS = 2;
constexpr int16_t kPathTemp_GS = 3;
constexpr int16_t kPathWindows_GS = 4;
constexpr int16_t kPathSystem_GS = 5;

// The folder of a kind into output (empty on failure).  A variable's value
// must leave room for the separator: one of size - 1 bytes or more gives 1.
int16_t sGetPath_GS(int16_t kind, char *output, int32_t size);
// Expands a tag "<name>" at the start of the path in place: "local",
// "quarlex", "quarlex2", "vevuzid", "windows" and "system" name the folder
// kinds 0 to 5, any other name a platform variable whose value is put in as
// it is.  One separator after ">" is dropped.  A path without a tag is left
// as it is (0); an unknown folder or variable, or a result that does not fit
// size bytes, gives 1 and leaves the path unchanged.
int16_t sResolvePathTag_GS(char *path, int32_t size);

// ---------------------------------------------------------------- static files
// Files built into the program: resources of type "QUARLEX_FILE" named by
// the upper-cased file name, each a compressed-file container that is
// unpacked into a temporary file on first use.  Up to 16 extracted files
// are remembered by name (without regard to case) and deleted by
// CleanupStaticFileGS; further ones are extracted anew on every request.

// The module whose resources are the static files; null (the initial value)
// is the running program.
void SetStaticFileModule_GS(const port::ResourceImage *module);
// 0 with the extracted file's name in output, 1 when the program holds no
// such file or it cannot be extracted (no partial file is left).
int16_t sUseStaticFileGS(AP *ap, const char *name, char *output, int32_t size);
void CleanupStaticFileGS();

// ---------------------------------------------------------------- file search
// Search modes: 0 the name as given first, then the search; 2 the name as
// given only; any other value the search only.
constexpr int16_t kFindGivenFirst_GS = 0;
constexpr int16_t kFindSearchOnly_GS = 1;
constexpr int16_t kFindGivenOnly_GS = 2;
// Option: the short form of the found name (this system's names are their
// own short form).
constexpr int32_t kFindShortName_GS = 0x400;

// Finds a platform file of a kind (2 "bin", 3 "ger", 4 "tdn", ... of the
// installation or the user folder): in the caller's folder (when not
// empty), as given (mode 0 and 2), among the static files (when an
// application object exists), in the kind's folder, in its second folder,
// and in the kind's folder once more when the name already starts with the
// kind's subfolder.  A name with qualifiers is found by its plain name and
// returned with "(" qualifiers ")".  0 with the name in output, 1 when the
// file is not found or its name does not fit size bytes.
int16_t sFindG_GS(const char *name, const char *folder, int16_t mode, int16_t kind, int32_t option, char *output,
                  int32_t size);

// The unpacker of static files' compressed-file containers, which the
// byte-file library registers when the program starts; without one a
// static file cannot be used.
using STATICUNPACK_GS = int16_t (*)(AP *ap, const void *container, int32_t size, const char *target);
void SetStaticFileUnpacker_GS(STATICUNPACK_GS unpack);
