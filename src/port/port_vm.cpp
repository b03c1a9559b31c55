#include "port/port_vm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "port/port_file.h"
#include "port/port_fileops.h"

namespace port {

struct VmSection {
  int fd;
  bool memory;  // an anonymous memory file, not a swap file on disk
};

namespace {

VmSection *Wrap(int fd, bool memory, int32_t *error) {
  auto *section = new (std::nothrow) VmSection{fd, memory};
  if (!section) {
    close(fd);
    *error = ENOMEM;
  }
  return section;
}

// Bytes of address space the process uses now.
uint64_t UsedAddressSpace() {
  std::FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Zeros bytes of the section's file from offset without a view: a memory
// file gives the pages back (they read as zeros), a swap file keeps its
// blocks allocated; where the file system cannot do either, zeros are
// written.
bool ZeroFile(VmSection *section, off_t offset, off_t bytes, int32_t *error) {
  const int mode = section->memory ? FALLOC_FL_PUNCH_HOLE : FALLOC_FL_ZERO_RANGE;
  if (fallocate(section->fd, mode | FALLOC_FL_KEEP_SIZE, offset, bytes) == 0) return true;
  if (errno != EOPNOTSUPP) {
    *error = errno;
    return false;
  }
  static const unsigned char zeros[16384] = {};
  while (bytes > 0) {
    const size_t chunk = bytes < static_cast<off_t>(sizeof zeros) ? static_cast<size_t>(bytes) : sizeof zeros;
    const int64_t written = RetryInterrupted([&] { return Ops().pwrite(section->fd, zeros, chunk, offset); });
    if (written <= 0) {
      *error = written < 0 ? static_cast<int32_t>(-written) : EIO;
      return false;
    }
    offset += written;
    bytes -= written;
  }
  return true;
}

}  // namespace

VmSection *CreateMemorySection(uint64_t size, int32_t *error) {
  int fd = memfd_create("quarlex_section", MFD_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  return Wrap(fd, true, error);
}

SwapOpen OpenSwapFile(const std::string &path, bool create, VmSection **section, int32_t *error) {
  *section = nullptr;
  std::string name = OsPath(path);
  int flags = O_RDWR | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0);
  int fd = RetryInterrupted([&] { return Ops().open(name.c_str(), flags, 0600); });
  if (fd < 0) {
    *error = -fd;
    return create && fd == -EEXIST ? SwapOpen::Exists : SwapOpen::Failed;
  }
  FileFacts facts;
  if (!create && (RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) != 0 ||
                  facts.kind != FileKind::Regular || facts.owner != geteuid() || facts.size != 0)) {
    *error = EEXIST;
    Ops().close(fd);
    return SwapOpen::Failed;
  }
  // Nobody reaches the file by its name from here on; it goes when the
  // last descriptor and view of it go.
  RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, name.c_str()); });
  *section = Wrap(fd, false, error);
  return *section ? SwapOpen::Opened : SwapOpen::Failed;
}

bool SizeSwapFile(VmSection *section, uint64_t size, int32_t *error) {
  if (fallocate(section->fd, 0, 0, static_cast<off_t>(size)) == 0) return true;
  if (errno != EOPNOTSUPP) {
    *error = errno;
    return false;
  }
  // A file system that cannot reserve: the file is only sized.
  if (ftruncate(section->fd, static_cast<off_t>(size)) == 0) return true;
  *error = errno;
  return false;
}

void CloseSection(VmSection *section) {
  if (!section) return;
  close(section->fd);
  delete section;
}

void *MapView(VmSection *section, uint64_t offset, size_t size, int32_t *error) {
  void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, section->fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    *error = errno;
    return nullptr;
  }
  return view;
}

void UnmapView(void *view, size_t size) {
  if (view) munmap(view, size);
}

// Taking a page out of a view and faulting it in again are costly (tens of
// microseconds a page on a virtual machine), clearing a page still mapped
// costs a fraction of one.  So the pages the view holds are cleared in place; the pages not in memory are holes or lie on
// disk, and clearing them in the file costs no fault.  A page that comes or
// goes between the two steps is still cleared: a write through the view
// brings it back, and clearing the file drops what was read meanwhile.
bool ClearSection(VmSection *section, uint64_t offset, size_t size, int32_t *error) {
  return ZeroFile(section, static_cast<off_t>(offset), static_cast<off_t>(size), error);
}

bool GetMemoryStatus(MemoryStatus *status) {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return false;
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  status->totalPhysical = info.totalram * unit;
  status->availablePhysical = (info.freeram + info.bufferram) * unit;
  if (status->availablePhysical > status->totalPhysical) status->availablePhysical = status->totalPhysical;
  status->totalPageFile = (info.totalram + info.totalswap) * unit;
  status->availablePageFile = (info.freeram + info.bufferram + info.freeswap) * unit;
  if (status->availablePageFile > status->totalPageFile) status->availablePageFile = status->totalPageFile;
  // The user half of the x86-64 address space, or the process's limit.
  uint64_t space = uint64_t{1} << 47;
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < space)
    space = limit.rlim_cur;
  uint64_t used = UsedAddressSpace();
  status->totalVirtual = space;
  status->availableVirtual = used < space ? space - used : 0;
  status->load = status->totalPhysical
      ? static_cast<uint32_t>((status->totalPhysical - status->availablePhysical) * 100 / status->totalPhysical)
      : 0;
  return true;
}

int32_t ProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1 : static_cast<int32_t>(count);
}

void ProcessorKind(int32_t *architecture, int32_t *type) {
#if defined(__x86_64__)
  *architecture = 9;
  *type = 8664;
#elif defined(__i386__)
  *architecture = 0;
  *type = 586;
#else
  *architecture = 0xFFFF;
  *type = 0;
#endif
}

bool ProcessorFeatures(uint32_t *edx) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  *edx = d;
  return true;
#else
  (void)edx;
  return false;
#endif
}

}  // namespace port
