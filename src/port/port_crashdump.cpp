#include "port/port_crashdump.h"

#include "port/port_fdio.h"

#include <elf.h>
#include <fcntl.h>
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
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace port {
namespace {

// Like the normal kind of crash dump, the file carries the registers, the
// layout of the process and the stack the fault happened on, not the heap.
constexpr uint64_t kStackBelow = 64ull << 10;
constexpr uint64_t kStackCopy = 1ull << 20;

struct Mapping {
  uint64_t start, end;  // the whole mapping
  uint64_t copyStart, copyEnd;  // the part whose bytes are written
  uint32_t flags;  // PF_R / PF_W / PF_X
  uint64_t fileOffset;
  std::string file;  // backing file, empty for anonymous memory
};

std::vector<Mapping> ReadMappings(uint64_t stackPointer) {
  std::vector<Mapping> maps;
  std::ifstream in("/proc/self/maps");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields, name);
    size_t dash = range.find('-');
    if (dash == std::string::npos || perms.size() < 3) continue;
    Mapping m;
    m.start = std::stoull(range.substr(0, dash), nullptr, 16);
    m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    m.flags = (perms[0] == 'r' ? PF_R : 0) | (perms[1] == 'w' ? PF_W : 0) | (perms[2] == 'x' ? PF_X : 0);
    m.fileOffset = std::stoull(offset, nullptr, 16);
    size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (!name.empty() && name[0] == '/') m.file = name;
    m.copyStart = m.copyEnd = m.start;
    if (perms[0] == 'r' && stackPointer >= m.start && stackPointer < m.end) {
      m.copyStart = stackPointer - m.start > kStackBelow ? (stackPointer - kStackBelow) & ~uint64_t{4095} : m.start;
      m.copyEnd = m.end - m.copyStart > kStackCopy ? m.copyStart + kStackCopy : m.end;
    }
    maps.push_back(m);
  }
  return maps;
}

void PutNote(std::vector<char> &notes, uint32_t type, const char *name, const void *desc, uint32_t size) {
  Elf64_Nhdr header;
  header.n_namesz = static_cast<Elf64_Word>(std::strlen(name) + 1);
  header.n_descsz = size;
  header.n_type = type;
  auto append = [&notes](const void *p, size_t n) {
    const char *c = static_cast<const char *>(p);
    notes.insert(notes.end(), c, c + n);
    while (notes.size() % 4) notes.push_back(0);
  };
  append(&header, sizeof header);
  append(name, header.n_namesz);
  append(desc, size);
}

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
std::vector<char> FileNote(const std::vector<Mapping> &maps) {
  std::vector<uint64_t> words;
  std::string names;
  uint64_t count = 0;
  for (const Mapping &m : maps) {
    if (m.file.empty()) continue;
    ++count;
    words.push_back(m.start);
    words.push_back(m.end);
    words.push_back(m.fileOffset / 4096);
    names += m.file;
    names += '\0';
  }
  std::vector<char> desc(16 + words.size() * 8 + names.size());
  uint64_t header[2] = {count, 4096};
  std::memcpy(desc.data(), header, 16);
  if (!words.empty()) std::memcpy(desc.data() + 16, words.data(), words.size() * 8);
  std::memcpy(desc.data() + 16 + words.size() * 8, names.data(), names.size());
  return desc;
}

// Copies the chosen part of a mapping from /proc/self/mem; pages that
// cannot be read are written as zeros.
bool CopyMapping(int fd, int mem, const Mapping &m) {
  static char page[65536];
  for (uint64_t at = m.copyStart; at < m.copyEnd;) {
    size_t n = static_cast<size_t>(m.copyEnd - at < sizeof page ? m.copyEnd - at : sizeof page);
    ssize_t got = pread(mem, page, n, static_cast<off_t>(at));
    if (got <= 0) {
      got = 4096 < static_cast<ssize_t>(n) ? 4096 : static_cast<ssize_t>(n);
      std::memset(page, 0, static_cast<size_t>(got));
    }
    if (!WriteAll(fd, page, static_cast<size_t>(got))) return false;
    at += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

bool WriteCoreDump(const std::string &path, const void *context, std::string *why) {
  auto fail = [why](const std::string &reason) {
    if (why) *why = reason;
    return false;
  };
  elf_prstatus status;
  std::memset(&status, 0, sizeof status);
  status.pr_pid = static_cast<pid_t>(syscall(SYS_gettid));
  status.pr_ppid = getppid();
  status.pr_pgrp = getpgrp();
  uint64_t stackPointer = FillRegisters(status, context);
  std::vector<Mapping> maps = ReadMappings(stackPointer);
  if (maps.empty()) return fail("the process's memory map cannot be read");
  elf_prpsinfo info;
  std::memset(&info, 0, sizeof info);
  info.pr_pid = getpid();
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  std::strncpy(info.pr_fname, name.c_str(), sizeof info.pr_fname - 1);
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  for (char &c : args)
    if (c == 0) c = ' ';
  std::strncpy(info.pr_psargs, args.c_str(), sizeof info.pr_psargs - 1);
  // The auxiliary vector tells a debugger where the program was loaded.
  std::ifstream auxv("/proc/self/auxv", std::ios::binary);
  std::string aux((std::istreambuf_iterator<char>(auxv)), std::istreambuf_iterator<char>());
  std::vector<char> notes;
  PutNote(notes, NT_PRSTATUS, "CORE", &status, sizeof status);
  PutNote(notes, NT_PRPSINFO, "CORE", &info, sizeof info);
  if (!aux.empty()) PutNote(notes, NT_AUXV, "CORE", aux.data(), static_cast<uint32_t>(aux.size()));
  std::vector<char> files = FileNote(maps);
  PutNote(notes, NT_FILE, "CORE", files.data(), static_cast<uint32_t>(files.size()));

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
  ehdr.e_phnum = static_cast<Elf64_Half>(1 + maps.size());

  std::vector<Elf64_Phdr> phdrs(1 + maps.size());
  uint64_t offset = sizeof ehdr + phdrs.size() * sizeof(Elf64_Phdr);
  phdrs[0] = Elf64_Phdr{PT_NOTE, 0, offset, 0, 0, notes.size(), 0, 4};
  offset += notes.size();
  offset = (offset + 4095) & ~uint64_t{4095};
  for (size_t i = 0; i < maps.size(); ++i) {
    const Mapping &m = maps[i];
    uint64_t copied = m.copyEnd - m.copyStart;
    if (copied > 0) {
      // The copied part of the stack is a segment of its own.
      phdrs[i + 1] = Elf64_Phdr{PT_LOAD, m.flags, offset, m.copyStart, 0, copied, copied, 4096};
      offset += copied;
    } else {
      phdrs[i + 1] = Elf64_Phdr{PT_LOAD, m.flags, offset, m.start, 0, 0, m.end - m.start, 4096};
    }
  }

  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::string("the dump file cannot be created: ") + std::strerror(errno));
  int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  bool ok = mem >= 0 && WriteAll(fd, &ehdr, sizeof ehdr) &&
            WriteAll(fd, phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr)) &&
            WriteAll(fd, notes.data(), notes.size());
  if (ok) {
    uint64_t at = phdrs[0].p_offset + notes.size();
    static const char zeros[4096] = {};
    uint64_t pad = phdrs.size() > 1 ? phdrs[1].p_offset - at : 0;
    ok = WriteAll(fd, zeros, static_cast<size_t>(pad));
    for (size_t i = 0; ok && i < maps.size(); ++i)
      if (maps[i].copyEnd > maps[i].copyStart) ok = CopyMapping(fd, mem, maps[i]);
  }
  if (mem >= 0) close(mem);
  close(fd);
  if (!ok) {
    unlink(path.c_str());
    return fail(mem < 0 ? "the process's memory cannot be read" : "the dump file cannot be written");
  }
  return true;
}

}  // namespace port

namespace port {

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  return false;
}

void BreakIntoDebugger() { raise(SIGTRAP); }

}  // namespace port
