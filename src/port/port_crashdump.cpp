/*
 * Writes an x86-64 ELF core file of the running process using raw system calls and one anonymous
 * mapping as its only memory. WriteCoreDumpNow fills the thread status from a signal context or
 * from getcontext, then parses /proc/self/maps through an Arena into Mapping records. Of those,
 * only the readable mapping that holds the stack pointer is marked for copying. It builds the
 * notes (status, process info, auxiliary vector, file list) in one arena region, lays out the
 * header, program headers, notes and page-aligned segment bytes, and streams the stack bytes from
 * /proc/self/mem. WriteCoreDump wraps it with strings, and DebuggerAttached reads TracerPid from
 * /proc/self/status.
 */
#include "port/port_crashdump.h"

#include "port/port_fdio.h"
#include "port/port_sigsafe.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace port {
namespace {

// Like the normal kind of crash dump, the file carries the registers, the
// layout of the process and the stack the fault happened on, not the heap.
//
// The dump is written by a fatal report, possibly from a fault handler and
// while the other threads are parked: it allocates nothing from the heap
// (its room is one anonymous mapping), takes no lock and reads the process
// files with open and read.
constexpr uint64_t kStackBelow = 64ull << 10;
// At most this many stack bytes are written, counted from the copy's start; kStackBelow is how far
// below the stack pointer the copy may begin.
constexpr uint64_t kStackCopy = 1ull << 20;
// The maps text, Mapping array, notes, program headers and 64 KiB copy buffer all come from these
// 32 MiB; running out ends the dump with a reason rather than allocating elsewhere.
constexpr size_t kArenaSize = 32u << 20;

// One parsed line of the memory map. For every mapping but the stack one, copyStart equals
// copyEnd, so its segment describes the mapping's size but carries no bytes.
struct Mapping {
  uint64_t start, end;          // the whole mapping
  uint64_t copyStart, copyEnd;  // the part whose bytes are written
  uint32_t flags;               // PF_R / PF_W / PF_X
  // Byte offset of the mapping in its file; the NT_FILE note stores it in 4096-byte pages.
  uint64_t fileOffset;
  const char *file;  // backing file, null for anonymous memory
};

// Bump allocation in one anonymous mapping.
class Arena {
public:
  // On mmap failure base_ stays null, ok() is false, and Take and Rest give null, so every later
  // step fails without touching memory.
  Arena() {
    void *p = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
  }
  ~Arena() {
    if (base_) munmap(base_, kArenaSize);
  }
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  bool ok() const { return base_ != nullptr; }
  // 16-byte aligned room, or null.
  char *Take(size_t n) {
    // Rounds up to 16: with used_ at 17 the room starts at 32; a request that would pass the end
    // leaves used_ unchanged.
    size_t at = (used_ + 15) & ~size_t{15};
    if (!base_ || at + n > kArenaSize) return nullptr;
    used_ = at + n;
    return base_ + at;
  }
  // What is left, for a buffer that Keep later shrinks to its use.
  char *Rest(size_t *room) {
    size_t at = (used_ + 15) & ~size_t{15};
    *room = base_ && at < kArenaSize ? kArenaSize - at : 0;
    return *room ? base_ + at : nullptr;
  }
  // p must come from the last Rest call with no Take in between, so that marking p + n as the new
  // end overwrites nothing already taken.
  void Keep(const char *p, size_t n) { used_ = static_cast<size_t>(p - base_) + n; }

private:
  char *base_ = nullptr;
  size_t used_ = 0;
};

// Reads a whole file into the rest of the arena; returns its size, or -1.
ssize_t ReadWhole(Arena &arena, const char *path, char **out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t room = 0;
  char *buffer = arena.Rest(&room);
  size_t used = 0;
  // One byte of the room is held back for the terminating zero; a file larger than the arena's
  // rest is cut to fit.
  while (buffer && used + 1 < room) {
    ssize_t n = read(fd, buffer + used, room - used - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  if (!buffer) return -1;
  // Terminates the text so the parsers can scan it as a C string; Keep counts that zero as used.
  buffer[used] = 0;
  arena.Keep(buffer, used + 1);
  *out = buffer;
  return static_cast<ssize_t>(used);
}

// Reads hex digits of either case at p and leaves p on the first non-digit; with no digits it
// gives 0 and p does not move.
uint64_t Hex(const char *&p) {
  uint64_t value = 0;
  for (;; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return value;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
}

// Skips one field up to a space or the line's end, then the spaces after it, so p lands on the
// next field's first character.
void SkipField(const char *&p) {
  while (*p && *p != ' ' && *p != '\n') ++p;
  while (*p == ' ') ++p;
}

// The lines of /proc/self/maps, parsed in place (names are cut at their
// line's end).
Mapping *ReadMappings(Arena &arena, uint64_t stackPointer, size_t *count) {
  char *text = nullptr;
  if (ReadWhole(arena, "/proc/self/maps", &text) <= 0) return nullptr;
  // Line feeds plus one leaves room for a last line without a feed: two feeds and a trailing
  // unterminated line give three Mapping slots.
  size_t lines = 0;
  for (const char *p = text; *p; ++p)
    if (*p == '\n') ++lines;
  auto *maps = reinterpret_cast<Mapping *>(arena.Take((lines + 1) * sizeof(Mapping)));
  if (!maps) return nullptr;
  size_t n = 0;
  for (char *line = text; *line;) {
    char *end = line;
    while (*end && *end != '\n') ++end;
    // last records whether this line ended the text, because the cut below overwrites that zero or
    // feed and the loop must not step past the text's end.
    bool last = *end == 0;
    *end = 0;
    const char *p = line;
    Mapping m{};
    m.start = Hex(p);
    // A line without a dash after the start address is skipped and takes no slot.
    bool good = *p == '-';
    if (good) {
      ++p;
      m.end = Hex(p);
      while (*p == ' ') ++p;
      const char *perms = p;
      good = std::strlen(perms) >= 4;
      if (good) {
        // Only r, w and x become ELF segment flags; the sharing letter in perms[3] is ignored.
        m.flags = (perms[0] == 'r' ? PF_R : 0) | (perms[1] == 'w' ? PF_W : 0) | (perms[2] == 'x' ? PF_X : 0);
        SkipField(p);
        m.fileOffset = Hex(p);
        while (*p == ' ') ++p;
        SkipField(p);  // device
        SkipField(p);  // inode
        // Only names starting with a slash count as files; bracketed kernel names and blank names
        // leave file null, so they get no NT_FILE entry.
        m.file = *p == '/' ? p : nullptr;
        m.copyStart = m.copyEnd = m.start;
        // Example: start 0x1000000, end 0x1300000, stack pointer 0x12f8a40. It lies more than 64
        // KiB above start, so copyStart = 0x12e8a40 rounded down to a page = 0x12e8000. Since end
        // - copyStart = 0x18000 is under 1 MiB, copyEnd = end.
        if (perms[0] == 'r' && stackPointer >= m.start && stackPointer < m.end) {
          m.copyStart = stackPointer - m.start > kStackBelow ? (stackPointer - kStackBelow) & ~uint64_t{4095} : m.start;
          m.copyEnd = m.end - m.copyStart > kStackCopy ? m.copyStart + kStackCopy : m.end;
        }
        maps[n++] = m;
      }
    }
    if (last) break;
    line = end + 1;
  }
  *count = n;
  return maps;
}

// Notes are built into one growing region of the arena.
struct Notes {
  char *data;
  size_t size, room;
  // Each piece is padded with zeros to a 4-byte boundary, as ELF notes require; keeping 4 spare
  // bytes means the padding never passes room, and a refused piece leaves size unchanged.
  bool Append(const void *p, size_t n) {
    if (size + n + 4 > room) return false;
    std::memcpy(data + size, p, n);
    size += n;
    while (size % 4) data[size++] = 0;
    return true;
  }
};

// A note is its header, the name with its zero, then the descriptor, each 4-byte aligned; for
// example, CORE gives n_namesz 5, which is padded to 8 bytes in the data.
bool PutNote(Notes &notes, uint32_t type, const char *name, const void *desc, uint32_t size) {
  Elf64_Nhdr header;
  header.n_namesz = static_cast<Elf64_Word>(std::strlen(name) + 1);
  header.n_descsz = size;
  header.n_type = type;
  return notes.Append(&header, sizeof header) && notes.Append(name, header.n_namesz) && notes.Append(desc, size);
}

// Copies the general registers from the signal context, or from getcontext when there is none,
// into the prstatus register block in user_regs_struct order; fields the context does not give
// stay zero. Returns the stack pointer, which picks the mapping to copy.
uint64_t FillRegisters(elf_prstatus &status, const void *context) {
  user_regs_struct regs;
  std::memset(&regs, 0, sizeof regs);
  ucontext_t own;
  const ucontext_t *uc = static_cast<const ucontext_t *>(context);
  if (!uc) {
    getcontext(&own);
    uc = &own;
  }
  const greg_t *g = uc->uc_mcontext.gregs;
  regs.r15 = static_cast<unsigned long long>(g[REG_R15]);
  regs.r14 = static_cast<unsigned long long>(g[REG_R14]);
  regs.r13 = static_cast<unsigned long long>(g[REG_R13]);
  regs.r12 = static_cast<unsigned long long>(g[REG_R12]);
  regs.rbp = static_cast<unsigned long long>(g[REG_RBP]);
  regs.rbx = static_cast<unsigned long long>(g[REG_RBX]);
  regs.r11 = static_cast<unsigned long long>(g[REG_R11]);
  regs.r10 = static_cast<unsigned long long>(g[REG_R10]);
  regs.r9 = static_cast<unsigned long long>(g[REG_R9]);
  regs.r8 = static_cast<unsigned long long>(g[REG_R8]);
  regs.rax = static_cast<unsigned long long>(g[REG_RAX]);
  regs.rcx = static_cast<unsigned long long>(g[REG_RCX]);
  regs.rdx = static_cast<unsigned long long>(g[REG_RDX]);
  regs.rsi = static_cast<unsigned long long>(g[REG_RSI]);
  regs.rdi = static_cast<unsigned long long>(g[REG_RDI]);
  regs.rip = static_cast<unsigned long long>(g[REG_RIP]);
  regs.eflags = static_cast<unsigned long long>(g[REG_EFL]);
  regs.rsp = static_cast<unsigned long long>(g[REG_RSP]);
  static_assert(sizeof status.pr_reg == sizeof regs, "register block layout");
  std::memcpy(&status.pr_reg, &regs, sizeof regs);
  return regs.rsp;
}

// The NT_FILE note: which files the mappings come from, so that a debugger
// finds the program's and libraries' symbols.
bool PutFileNote(Notes &notes, Arena &arena, const Mapping *maps, size_t count) {
  uint64_t files = 0;
  size_t names = 0;
  for (size_t i = 0; i < count; ++i)
    if (maps[i].file) {
      ++files;
      names += std::strlen(maps[i].file) + 1;
    }
  // Layout: the count and page size (16 bytes), then start, end and page offset per file (24 bytes
  // each), then the names with their zeros in the same order. For example, files /a and /bc give
  // 16 + 48 + 3 + 4 = 71 bytes.
  size_t size = 16 + files * 24 + names;
  char *desc = arena.Take(size);
  if (!desc) return false;
  uint64_t header[2] = {files, 4096};
  std::memcpy(desc, header, 16);
  char *words = desc + 16;
  char *text = words + files * 24;
  for (size_t i = 0; i < count; ++i) {
    if (!maps[i].file) continue;
    // The offset is given in units of the 4096 page size written in the header, so file offset
    // 0x3000 becomes 3.
    uint64_t triple[3] = {maps[i].start, maps[i].end, maps[i].fileOffset / 4096};
    std::memcpy(words, triple, 24);
    words += 24;
    size_t n = std::strlen(maps[i].file) + 1;
    std::memcpy(text, maps[i].file, n);
    text += n;
  }
  return PutNote(notes, NT_FILE, "CORE", desc, static_cast<uint32_t>(size));
}

// Copies the chosen part of a mapping from /proc/self/mem; pages that
// cannot be read are written as zeros.
bool CopyMapping(int fd, int mem, const Mapping &m, char *page, size_t pageSize) {
  // Writes exactly copyEnd - copyStart bytes so the file matches the segment's file size; a short
  // read advances by what was read.
  for (uint64_t at = m.copyStart; at < m.copyEnd;) {
    size_t n = static_cast<size_t>(m.copyEnd - at < pageSize ? m.copyEnd - at : pageSize);
    ssize_t got = pread(mem, page, n, static_cast<off_t>(at));
    if (got <= 0) {
      // A failed read writes at most 4096 zero bytes and moves on, so one unreadable page does not
      // zero the rest of the chunk.
      got = 4096 < static_cast<ssize_t>(n) ? 4096 : static_cast<ssize_t>(n);
      std::memset(page, 0, static_cast<size_t>(got));
    }
    if (!WriteAll(fd, page, static_cast<size_t>(got))) return false;
    at += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

// The registers come first because their stack pointer picks the mapping whose bytes are copied.
// All arena work happens before the file is created, so a lack of memory leaves no file behind.
bool WriteCoreDumpNow(const char *path, const void *context, const char **why) {
  auto fail = [why](const char *reason) {
    if (why) *why = reason;
    return false;
  };
  Arena arena;
  if (!arena.ok()) return fail("no memory for the dump");
  elf_prstatus status;
  std::memset(&status, 0, sizeof status);
  // The status note describes the calling thread, so its pid is the thread id.
  status.pr_pid = static_cast<pid_t>(syscall(SYS_gettid));
  status.pr_ppid = getppid();
  status.pr_pgrp = getpgrp();
  uint64_t stackPointer = FillRegisters(status, context);
  size_t count = 0;
  Mapping *maps = ReadMappings(arena, stackPointer, &count);
  if (!maps || count == 0) return fail("the process's memory map cannot be read");
  elf_prpsinfo info;
  std::memset(&info, 0, sizeof info);
  info.pr_pid = getpid();
  char *text = nullptr;
  ssize_t n = ReadWhole(arena, "/proc/self/comm", &text);
  if (n > 0) {
    // Drops the line feed that /proc/self/comm ends with.
    if (text[n - 1] == '\n') --n;
    SigSafeWriter(info.pr_fname).Text(text, static_cast<size_t>(n));
  }
  n = ReadWhole(arena, "/proc/self/cmdline", &text);
  if (n > 0) {
    // The command line's arguments are separated by zeros; turning the zeros into spaces makes one
    // readable text.
    for (ssize_t i = 0; i < n; ++i)
      if (text[i] == 0) text[i] = ' ';
    SigSafeWriter(info.pr_psargs).Text(text, static_cast<size_t>(n));
  }
  // The auxiliary vector tells a debugger where the program was loaded.
  char *aux = nullptr;
  ssize_t auxSize = ReadWhole(arena, "/proc/self/auxv", &aux);

  Notes notes{};
  // Room: 1 MiB for the status, process info and auxiliary vector notes, plus each file's 24-byte
  // triple and name, plus 64 bytes of slack.
  notes.room = 1u << 20;
  for (size_t i = 0; i < count; ++i)
    if (maps[i].file) notes.room += 24 + std::strlen(maps[i].file) + 1;
  notes.room += 64;
  notes.data = arena.Take(notes.room);
  // The auxiliary vector note is left out when its file could not be read; any other note that
  // does not fit fails the dump.
  bool ok = notes.data && PutNote(notes, NT_PRSTATUS, "CORE", &status, sizeof status) &&
            PutNote(notes, NT_PRPSINFO, "CORE", &info, sizeof info) &&
            (auxSize <= 0 || PutNote(notes, NT_AUXV, "CORE", aux, static_cast<uint32_t>(auxSize))) &&
            PutFileNote(notes, arena, maps, count);
  if (!ok) return fail("no memory for the dump");

  Elf64_Ehdr ehdr;
  std::memset(&ehdr, 0, sizeof ehdr);
  std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
  ehdr.e_ident[EI_CLASS] = ELFCLASS64;
  ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
  ehdr.e_ident[EI_VERSION] = EV_CURRENT;
  ehdr.e_ident[EI_OSABI] = ELFOSABI_NONE;
  ehdr.e_type = ET_CORE;
  ehdr.e_machine = EM_X86_64;
  ehdr.e_version = EV_CURRENT;
  ehdr.e_phoff = sizeof ehdr;
  ehdr.e_ehsize = sizeof ehdr;
  ehdr.e_phentsize = sizeof(Elf64_Phdr);
  // One note segment plus one load segment per mapping.
  ehdr.e_phnum = static_cast<Elf64_Half>(1 + count);

  size_t phdrCount = 1 + count;
  auto *phdrs = reinterpret_cast<Elf64_Phdr *>(arena.Take(phdrCount * sizeof(Elf64_Phdr)));
  char *page = arena.Take(65536);
  if (!phdrs || !page) return fail("no memory for the dump");
  // File layout: ELF header, program headers, notes, zero padding to a 4096 boundary, then the
  // copied bytes of each copying mapping in map order.
  uint64_t offset = sizeof ehdr + phdrCount * sizeof(Elf64_Phdr);
  // The note segment has no address, a file size equal to the notes' size, and 4-byte alignment.
  phdrs[0] = Elf64_Phdr{PT_NOTE, 0, offset, 0, 0, notes.size, 0, 4};
  offset += notes.size;
  offset = (offset + 4095) & ~uint64_t{4095};
  for (size_t i = 0; i < count; ++i) {
    const Mapping &m = maps[i];
    uint64_t copied = m.copyEnd - m.copyStart;
    if (copied > 0) {
      // The copied part of the stack is a segment of its own.
      phdrs[i + 1] = Elf64_Phdr{PT_LOAD, m.flags, offset, m.copyStart, 0, copied, copied, 4096};
      offset += copied;
    } else {
      // The other mappings have file size 0 and memory size of the whole mapping, so a debugger
      // sees the layout without any bytes in the file; these entries all share the current offset.
      phdrs[i + 1] = Elf64_Phdr{PT_LOAD, m.flags, offset, m.start, 0, 0, m.end - m.start, 4096};
    }
  }

  // O_EXCL and O_NOFOLLOW make an existing file or a link at path fail the open instead of being
  // written through; mode 0600 keeps the dump to its owner.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("the dump file cannot be created");
  int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  ok = mem >= 0 && WriteAll(fd, &ehdr, sizeof ehdr) && WriteAll(fd, phdrs, phdrCount * sizeof(Elf64_Phdr)) &&
       WriteAll(fd, notes.data, notes.size);
  if (ok) {
    uint64_t at = phdrs[0].p_offset + notes.size;
    static const char zeros[4096] = {};
    // Zeros run from the end of the notes to the first load segment's page-aligned offset; that
    // gap is under 4096 bytes, so the static zero block covers it.
    uint64_t pad = phdrCount > 1 ? phdrs[1].p_offset - at : 0;
    ok = WriteAll(fd, zeros, static_cast<size_t>(pad));
    for (size_t i = 0; ok && i < count; ++i)
      if (maps[i].copyEnd > maps[i].copyStart) ok = CopyMapping(fd, mem, maps[i], page, 65536);
  }
  if (mem >= 0) close(mem);
  close(fd);
  // A partly written dump is removed, so no truncated core remains.
  if (!ok) {
    unlink(path);
    return fail(mem < 0 ? "the process's memory cannot be read" : "the dump file cannot be written");
  }
  return true;
}

bool WriteCoreDump(const std::string &path, const void *context, std::string *why) {
  const char *reason = nullptr;
  if (WriteCoreDumpNow(path.c_str(), context, &reason)) return true;
  // A null reason becomes an empty text.
  if (why) *why = reason ? reason : "";
  return false;
}

}  // namespace port

namespace port {

// Reads at most 8191 bytes of /proc/self/status and looks for the TracerPid line; a nonzero id
// (first digit 1 to 9) means traced, while 0 or an unreadable file means not.
bool DebuggerAttached() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[8192];
  size_t used = 0;
  for (;;) {
    ssize_t n = read(fd, text + used, sizeof text - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (used == sizeof text - 1) break;
  }
  close(fd);
  text[used] = 0;
  const char *line = std::strstr(text, "\nTracerPid:");
  if (!line) return false;
  // 11 is the length of the searched text, including its leading line feed.
  for (line += 11; *line == ' ' || *line == '\t'; ++line) {
  }
  return *line >= '1' && *line <= '9';
}

void BreakIntoDebugger() { raise(SIGTRAP); }

}  // namespace port
