// Portability layer: the seam tests and tools use to replace a platform
// answer.  Each setter puts one replacement in force for the whole process
// until its next call; false, nullopt or null puts the platform's own answer
// back.  What a replacement does is its user's business, not the layer's.
#pragma once
#include <cstdint>
#include <optional>

#include "port/port_fileops.h"
#include "port/port_osversion.h"

namespace port {

// While set, OleInitialize fails (port_ole.h).
void SetOleInitializeFails(bool fail);

// While set, the cryptographic component's Create answers null
// (port_crypto.h).
void SetCryptoComponentFails(bool fail);

// The version record QueryOsVersion answers (nullopt: the running host);
// queryFails makes every query fail (port_osversion.h).
void SetOsVersionOverride(std::optional<OsVersion> version, bool queryFails);

// Asked by MemAlloc, MemReAlloc and MemLock (port_gmem.h) before they
// change anything, under the block table's lock: true makes that call
// fail.  Null: no call fails.
enum class MemCall { Alloc, ReAlloc, Lock };
using MemFault = bool (*)(MemCall call);
void SetMemFault(MemFault fault);

// Puts a table of file operations in force (null: the real one) and returns
// the one it replaces (port_fileops.h).  Not for use while files are being
// used on other threads.
const FileOps *SetFileOps(const FileOps *ops);

// The bound on a root's file of the registry instead of kRegMaxFileBytes
// (0: kRegMaxFileBytes again; port_registry.h).
void SetRegistryFileLimit(uint64_t bytes);

// The size from which a root's file of the registry is indexed for reads
// instead of held whole (0: the default, 1 MiB; port_registry.h).
void SetRegistryIndexFrom(uint64_t bytes);

// The size from which changes to a root go to its change log instead of
// into its file, and the least size of a log before it is folded into the
// file (0: the defaults, 1 MiB and 256 KiB; port_registry.cpp).
void SetRegistryLog(uint64_t fromBytes, uint64_t foldFromBytes);

}  // namespace port
