// Named storages: the application object's table of registered structured
// storages and the storage paths ("zov_" key ":" inner path) that name
// objects inside them.
#include <cstring>
#include <new>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sbf/sbf.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Size of the local copies of the const paths, which are handed to FileParts_GS to split;
// MakeStorageName_AP also uses it for the drive text.
constexpr int32_t kPathSize = 1040;

// True when the drive part begins with "zov_" in any case; "ZOV_a" counts, and so does "zov_"
// alone, which leaves an empty key.
bool DriveIsStorage(const char *drive) { return std::strlen(drive) >= 4 && strnicmp_SYS(drive, "zov_", 4) == 0; }

// An entry is {storage, key}; it is free when its key is null.
SBF *Storage(AP *ap, int32_t i) { return static_cast<SBF *>(ap->storageTable[i][0]); }
char *Key(AP *ap, int32_t i) { return static_cast<char *>(ap->storageTable[i][1]); }
// The key is a heap copy made by sAddStorage_AP and owned by the table; DelStorage_AP frees it
// with delete[]. The storage itself is never freed here.
void SetEntry(AP *ap, int32_t i, SBF *storage, char *key) {
  ap->storageTable[i][0] = storage;
  ap->storageTable[i][1] = key;
}

// Case-insensitive, so "xxx1" and "XXX1" are one key; every caller holds storageLock while it
// runs.
int32_t FindKey(AP *ap, const char *key) {
  for (int32_t i = 0; i < kStorageSlots_AP; ++i)
    if (Key(ap, i) && stricmp_SYS(Key(ap, i), key) == 0) return i;
  return -1;
}

}  // namespace

int16_t bIsInStorage_AP(AP *ap, const char *path) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(path != nullptr);
  char copy[kPathSize];
  strcpy_GS(copy, path, kPathSize);
  FILEPARTS_GS parts;
  FileParts_GS(copy, &parts);
  return DriveIsStorage(parts.drive) ? 1 : 0;
}

void ParseStorageName_AP(AP *ap, const char *path, char *key, int32_t keySize, char *inner, int32_t innerSize) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(path != nullptr && key != nullptr && inner != nullptr && keySize >= 1 && innerSize >= 1);
  char copy[kPathSize];
  strcpy_GS(copy, path, kPathSize);
  FILEPARTS_GS parts;
  FileParts_GS(copy, &parts);
  Assert_SYS(DriveIsStorage(parts.drive));
  // The key is the drive without its "zov_" prefix; the caller's buffer sizes bound both results.
  strcpy_GS(key, parts.drive + 4, keySize);
  char empty[1] = {0};
  // Clearing the drive makes the rebuilt path the inner path alone.
  parts.drive = empty;
  FileCombineParts_GS(&parts, inner, innerSize);
}

void MakeStorageName_AP(AP *ap, const char *key, const char *inner, char *output, int32_t size) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr && inner != nullptr && output != nullptr && size >= 1);
  char copy[kPathSize];
  strcpy_GS(copy, inner, kPathSize);
  FILEPARTS_GS parts;
  FileParts_GS(copy, &parts);
  char drive[kPathSize];
  // Any drive the inner path had is replaced; key "XXX3" gives the drive "zov_XXX3".
  snprintf_GS(drive, sizeof drive, "zov_%s", key);
  parts.drive = drive;
  FileCombineParts_GS(&parts, output, size);
}

SBF *hGetStorage_AP(AP *ap, const char *key) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr);
  Lock_SYNC(ap->storageLock);
  int32_t i = FindKey(ap, key);
  SBF *found = i >= 0 ? Storage(ap, i) : nullptr;
  Unlock_SYNC(ap->storageLock);
  return found;
}

int16_t sAddStorage_AP(AP *ap, const char *key, SBF *storage) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr && storage != nullptr);
  Lock_SYNC(ap->storageLock);
  int16_t status = 1;
  int32_t free = -1;
  // A key already registered, in any case, fails with error 20022; a full table fails with 20023
  // and the slot count; a failed allocation returns 1 without registering an error.
  if (FindKey(ap, key) >= 0) {
    RegistErr_AP(ap, 20022, "sAddStorage_AP");
    SetParmS_AP(ap, "%1", key);
  } else {
    for (int32_t i = 0; i < kStorageSlots_AP && free < 0; ++i)
      if (!Key(ap, i)) free = i;
    if (free < 0) {
      RegistErr_AP(ap, 20023, "sAddStorage_AP");
      SetParmS_AP(ap, "%1", key);
      SetParmL_AP(ap, "%2", kStorageSlots_AP);
    } else {
      size_t length = std::strlen(key) + 1;
      char *copy = new (std::nothrow) char[length];
      if (copy) {
        std::memcpy(copy, key, length);
        // The storage is given the name "zov_" key ":", the prefix of paths that point inside it.
        std::string name = std::string("zov_") + key + ":";
        SetInternalName_SBF(storage, name.c_str());
        SetEntry(ap, free, storage, copy);
        status = 0;
      }
    }
  }
  Unlock_SYNC(ap->storageLock);
  return status;
}

int16_t sCreateStorage_AP(AP *ap, SBF *storage, char *key, int32_t size) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(storage != nullptr && key != nullptr && size >= 1);
  Lock_SYNC(ap->storageLock);
  int16_t status = 1;
  bool found = false;
  // Tries XXX0 to XXX999 and takes the first unused name, written to key before the add; the loop
  // ends there even if sAddStorage_AP then fails, for instance on a full table. sAddStorage_AP
  // takes storageLock again while it is held here.
  for (int32_t n = 0; n <= 999 && !found; ++n) {
    char candidate[16];
    snprintf_GS(candidate, sizeof candidate, "XXX%d", n);
    if (FindKey(ap, candidate) >= 0) continue;
    found = true;
    strcpy_GS(key, candidate, size);
    status = sAddStorage_AP(ap, candidate, storage);
  }
  // All thousand candidate names are in use.
  if (!found) {
    RegistErr_AP(ap, 20023, "sCreateStorage_AP");
    SetParmS_AP(ap, "%1", "new storage");
    SetParmL_AP(ap, "%2", kStorageSlots_AP);
  }
  Unlock_SYNC(ap->storageLock);
  return status;
}

void DelStorage_AP(AP *ap, SBF *storage) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(storage != nullptr);
  Lock_SYNC(ap->storageLock);
  int32_t found = -1;
  for (int32_t i = 0; i < kStorageSlots_AP && found < 0; ++i)
    if (Key(ap, i) && Storage(ap, i) == storage) found = i;
  if (found >= 0) {
    delete[] Key(ap, found);
    SetEntry(ap, found, nullptr, nullptr);
  }
  Unlock_SYNC(ap->storageLock);
  // Checked after unlocking: a storage not in the table fails the assertion.
  Assert_SYS(found >= 0);
}

int16_t bExistFileInStorage_AP(AP *ap, const char *path) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(path != nullptr);
  char key[kPathSize], inner[kPathSize];
  ParseStorageName_AP(ap, path, key, kPathSize, inner, kPathSize);
  SBF *storage = hGetStorage_AP(ap, key);
  // A storage path whose key is not registered does not exist; a path without a "zov_" drive fails
  // the assertion in ParseStorageName_AP.
  if (!storage) return 0;
  pcQualifiers_GS(inner);
  return sExistObj_SBF(storage, inner);
}
