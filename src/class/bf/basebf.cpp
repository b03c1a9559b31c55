// The operating-system file layer.  It keeps its own position and moves
// bytes with positional transfers, so nothing (the validity probe included)
// ever moves a file pointer behind its back.
#include "bf/basebf.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "port/port_bfile.h"
#include "port/port_thread.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Indexed by mode 0 to 8 for error messages; pcModeName_BF returns "Unknown" for any other mode.
const char *const kModeNames[] = {"ReadOnly", "WriteNew",           "WriteOld",       "WriteOnly",
                                  "AppendOnly", "Full", "ReadAllowWrite", "ReadWriteAllowRead",
                                  "CreateAllowRead"};
constexpr const char *kWriteOnlyText = "File write only";

// Returns the system's text for code, fetched into a 1024-byte buffer.
std::string ErrorText(int32_t code) {
  char text[1024];
  GetErrorText_SYS(text, sizeof text, code);
  return text;
}

}  // namespace

const char *pcModeName_BF(int32_t mode) { return mode >= 0 && mode <= 8 ? kModeNames[mode] : "Unknown"; }

// id_ holds kId, which CheckId verifies at the start of most methods.
BaseBF::BaseBF(int32_t mode) : ZovBase("BaseBF"), mode_(mode), id_(kId) {}
BaseBF::BaseBF(AP *ap, int32_t mode) : ZovBase(ap, "BaseBF"), mode_(mode), id_(kId) {}

// Opens name in mode_. On failure it registers error 21934 with the name, the mode name and the
// reason, and sets word_ to 1. Finish reads that status and then destroys the layer.
void BaseBF::Construct(const char *name) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  Assert_SYS(mode_ >= 0 && mode_ <= 8);
  // The name as opened lives in the pool; while opening it is a local copy.
  std::string working = name;
  auto fail = [&](const char *modeName, const char *text) {
    RegistErr_AP(ap_, 21934, "BaseBF::Construct");
    SetParmS_AP(ap_, "%1", working.c_str());
    SetParmS_AP(ap_, "%2", modeName);
    SetParmS_AP(ap_, "%3", text);
    word_ = 1;
  };
  // A cut name would be another file: a name that does not fit is refused.
  if (working.size() >= static_cast<size_t>(kNameSize_BF)) {
    fail(pcModeName_BF(mode_), ErrorText(ENAMETOOLONG).c_str());
    return;
  }
  // pcQualifiers_GS works on a writable copy. Its return value is dropped, and the working name
  // becomes whatever the copy holds afterwards.
  std::vector<char> buffer(working.begin(), working.end());
  buffer.push_back(0);
  pcQualifiers_GS(buffer.data());
  working = buffer.data();

  // The names stdout and stderr match in any letter case, and they accept only write-only or
  // append-only modes.
  if (stricmp_SYS(working.c_str(), "stdout") == 0 || stricmp_SYS(working.c_str(), "stderr") == 0) {
    if (mode_ != kWriteOnly_BF && mode_ != kAppendOnly_BF) {
      fail(pcModeName_BF(mode_), kWriteOnlyText);
      return;
    }
    // console_ marks a descriptor the layer writes as a stream and never closes.
    int fd = port::ConsoleDescriptor(stricmp_SYS(working.c_str(), "stderr") == 0);
    if (fd >= 0) {
      fd_ = fd;
      console_ = 1;
      readable_ = 0;
    } else {
      working.clear();  // no console: the output goes to a temporary file
    }
  }
  if (!console_) {
    // An empty name, whether given or left by a missing console, gets a temporary name. temporary_
    // makes the file be removed on failure and at destruction.
    if (working.empty()) {
      char temp[kNameSize_BF];
      sMakeTempName_SYS(temp, sizeof temp, "");
      working = temp;
      temporary_ = 1;
    }
    // The open may settle on another mode. If it falls back to reading only, writing is turned
    // off, and Finish wraps the layer in a transaction.
    port::ByteFileOpen opened = port::OpenByteFile(working, mode_, temporary_ != 0);
    mode_ = opened.mode;
    if (opened.readOnlyInstead) {
      readOnlyInstead_ = 1;
      writable_ = 0;
    }
    if (mode_ == kReadOnly_BF || mode_ == kReadAllowWrite_BF) writable_ = 0;
    if (mode_ == kWriteOnly_BF) readable_ = 0;
    if (opened.fd < 0) {
      fail(pcModeName_BF(mode_), ErrorText(opened.error).c_str());
      if (temporary_) RemoveFile_SYS(working.c_str());
      return;
    }
    fd_ = opened.fd;
    // What the file is was learnt when it was opened.
    const port::FileFacts &facts = opened.facts;
    // For append mode, position_ starts at the file's size.
    if (mode_ == kAppendOnly_BF) {
      // Writes start after the last byte; the layer cannot read.
      position_ = facts.size;
      readable_ = 0;
    }
    // A readable character device or pipe is refused with the write-only text.
    if (readable_ && (facts.kind == port::FileKind::CharDevice || facts.kind == port::FileKind::Pipe))
      fail(pcModeName_BF(mode_), kWriteOnlyText);
    // word_ may be set by either check above. The descriptor is then closed and any temporary file
    // removed.
    if (word_) {
      port::CloseFile(fd_);
      fd_ = -1;
      if (temporary_) RemoveFile_SYS(working.c_str());
      return;
    }
  }
  // The name is kept in the pool; the destructor frees it.
  name_ = static_cast<char *>(IAlloc_MP(mp_, static_cast<int32_t>(working.size() + 1), "BaseBF::Construct",
                                        __FILE__, __LINE__, 0));
  if (!name_) {
    if (!console_) port::CloseFile(fd_);
    if (temporary_) RemoveFile_SYS(working.c_str());
    fd_ = -1;
    word_ = 1;
    return;
  }
  std::memcpy(name_, working.c_str(), working.size() + 1);
}

// A failed close is reported only for a writable, connected file that is neither temporary nor set
// for removal. The file is removed after closing when closeMode_ is 1 or it is temporary.
BaseBF::~BaseBF() {
  TRACE_FRAME();
  CheckId();
  if (fd_ >= 0 && !console_) {
    int32_t code = port::CloseFile(fd_);
    if (code != 0 && writable_ && connected_ && closeMode_ != 1 && !temporary_) {
      // The system may not have stored what was written: say so.
      RegistErr_AP(ap_, 20612, "BaseBF::~BaseBF");
      SetParmS_AP(ap_, "%1", name_ ? name_ : "");
      SetParmS_AP(ap_, "%2", ErrorText(code).c_str());
    }
  }
  fd_ = -1;
  if ((closeMode_ == 1 || temporary_) && name_ && *name_) RemoveFile_SYS(name_);
  if (name_) Free_MP(mp_, name_);
}

void BaseBF::Destroy() { delete this; }

void BaseBF::SetCloseMode(int32_t mode) { closeMode_ = mode; }

const char *BaseBF::pcCoreName() {
  CheckId();
  return name_ ? name_ : "";
}

const char *BaseBF::pcName() {
  CheckId();
  return name_ ? name_ : "";
}

IBFInterfacePtr BaseBF::ipGetChild() { return IBFInterfacePtr(); }

int16_t BaseBF::bQueryWrite() {
  CheckId();
  return writable_;
}

int16_t BaseBF::bQueryRead() {
  CheckId();
  return readable_;
}

// Reopens name_ in the same mode. Only read-only and write-old modes may reconnect. On failure the
// layer is marked disconnected and error 20619 is registered.
bool BaseBF::bReconect() {
  TRACE_FRAME();
  Assert_SYS(mode_ == kReadOnly_BF || mode_ == kWriteOld_BF);
  if (fd_ >= 0) port::CloseFile(fd_);
  fd_ = -1;
  port::ByteFileOpen opened = port::OpenByteFile(name_, mode_, false);
  if (opened.fd >= 0 && opened.readOnlyInstead) {
    // The file came back only for reading: not the file this layer had.
    port::CloseFile(opened.fd);
    opened.fd = -1;
  }
  if (opened.fd < 0) {
    connected_ = 0;
    RegistErr_AP(ap_, 20619, "BaseBF::bReconect");
    SetParmS_AP(ap_, "%1", name_);
    return false;
  }
  // Transfers are positional: the tracked position needs no restoring.
  fd_ = opened.fd;
  return true;
}

// Only lost-connection codes are retried, and only when reconnection was enabled through sQuery.
// The wait doubles each attempt: attempts 0, 1 and 2 wait 1, 2 and 4 times kReconnectWaitMs. Any
// other outcome disconnects and registers error 20619.
bool BaseBF::bAttempAgain(int32_t code, int32_t attempt) {
  if (!port::IsConnectionLost(code)) return false;
  if (reconnect_ && (mode_ == kReadOnly_BF || mode_ == kWriteOld_BF) && attempt < kReconnectTries) {
    port::Sleep(kReconnectWaitMs << attempt);
    return bReconect();
  }
  connected_ = 0;
  RegistErr_AP(ap_, 20619, "bAttempAgainBASEBF");
  SetParmS_AP(ap_, "%1", name_);
  return false;
}

// Checks the descriptor, and syncs writable files, retrying through bAttempAgain. connected_
// afterwards answers the invalid-file query.
void BaseBF::Probe() {
  if (!connected_) return;
  port::FileFacts facts;
  for (int32_t attempt = 0;; ++attempt) {
    int32_t code = port::FileFactsOf(fd_, &facts);
    if (code == 0 || !bAttempAgain(code, attempt)) break;
  }
  if (connected_ && writable_ && !console_) {
    for (int32_t attempt = 0;; ++attempt) {
      int32_t code = port::SyncFile(fd_);
      if (code == 0 || !bAttempAgain(code, attempt)) break;
    }
  }
}

// Moves only position_; no system call moves anything. Origin 0 is the start, 1 is the current
// position, and 2 is the size. A layer that cannot read returns 0.
int64_t BaseBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  if (!connected_) return -1;
  if (!readable_) return 0;
  int64_t base = 0;
  int32_t code = 0;
  if (origin == 1) {
    base = position_;
  } else if (origin == 2) {
    port::FileFacts facts;
    for (int32_t attempt = 0;; ++attempt) {
      code = port::FileFactsOf(fd_, &facts);
      if (code == 0 || !bAttempAgain(code, attempt)) break;
    }
    base = facts.size;
  } else if (origin != 0) {
    code = EINVAL;
  }
  // A position past INT64_MAX or below 0 is refused. For example, base 10 with offset -20 fails
  // with EINVAL.
  if (code == 0 && (offset > 0 ? base > INT64_MAX - offset : base + offset < 0)) code = EINVAL;
  if (code != 0) {
    TRACE_FRAME();
    RegistErr_AP(ap_, 20601, "BaseBF::xSeek");
    SetParmS_AP(ap_, "%1", name_);
    SetParmX_AP(ap_, "%2", offset);
    SetParmI_AP(ap_, "%3", static_cast<int16_t>(origin));
    SetParmS_AP(ap_, "%4", ErrorText(code).c_str());
    return -1;
  }
  position_ = base + offset;
  return position_;
}

int64_t BaseBF::xTell() {
  CheckId();
  if (!connected_ || !readable_) return -1;
  return position_;
}

int32_t BaseBF::lRead(void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr);
  if (!connected_ || !readable_) return -1;
  return ReadHere(buffer, count);
}

// A read at the tracked position failed with code: it is made again while
// the lost connection comes back, else reported.
int32_t BaseBF::ReadFailed(int32_t code, void *buffer, int32_t count) {
  // Each retry that reconnects reads again at the unchanged position_. A lost connection that does
  // not come back, or any other failure, reports error 20602.
  for (int32_t attempt = 0;; ++attempt) {
    if (bAttempAgain(code, attempt)) {
      int32_t done = 0;
      code = port::ReadFileAt(fd_, position_, buffer, count, &done);
      if (code == 0) {
        position_ += done;
        return done;
      }
      continue;
    }
    TRACE_FRAME();
    RegistErr_AP(ap_, 20602, "BaseBF::lRead");
    SetParmS_AP(ap_, "%1", name_);
    SetParmX_AP(ap_, "%2", xTell());
    SetParmS_AP(ap_, "%3", ErrorText(code).c_str());
    return -1;
  }
}

int32_t BaseBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr);
  if (!connected_) return -1;
  if (!writable_) {
    TRACE_FRAME();
    RegistErr_AP(ap_, 20609, "BaseBF::lWrite");
    SetParmS_AP(ap_, "%1", name_);
    return -1;
  }
  // A count of zero or less makes no call and returns 0.
  if (count <= 0) return 0;
  int32_t done = 0;
  // Console output is written as a stream. Files are written at position_, which then advances by
  // the bytes written.
  int32_t code = console_ ? port::WriteStreamAll(fd_, buffer, count, &done)
                          : port::WriteFileAt(fd_, position_, buffer, count, &done);
  if (code != 0) {
    TRACE_FRAME();
    RegistErr_AP(ap_, 20604, "BaseBF::lWrite");
    SetParmS_AP(ap_, "%1", name_);
    SetParmX_AP(ap_, "%2", console_ ? -1 : position_);
    SetParmS_AP(ap_, "%3", ErrorText(code).c_str());
    return -1;
  }
  if (!console_) position_ += done;
  return done;
}

// Returns -1 when disconnected, 1 when not writable or on failure, and 0 without truncating when
// the layer cannot read. Otherwise it moves position_ to size and then truncates.
int16_t BaseBF::sChSize(int64_t size) {
  CheckId();
  if (!connected_) return -1;
  if (!writable_) {
    TRACE_FRAME();
    RegistErr_AP(ap_, 20609, "BaseBF::sChSize");
    SetParmS_AP(ap_, "%1", name_);
    return 1;
  }
  if (!readable_) return 0;
  TRACE_FRAME();
  if (xSeek(size, 0) < 0) return 1;
  int32_t code = port::TruncateFile(fd_, size);
  if (code != 0) {
    RegistErr_AP(ap_, 20606, "BaseBF::sChSize");
    SetParmS_AP(ap_, "%1", name_);
    SetParmX_AP(ap_, "%2", size);
    SetParmS_AP(ap_, "%3", ErrorText(code).c_str());
    return 1;
  }
  return 0;
}

int16_t BaseBF::sFlush() {
  CheckId();
  if (!connected_) return -1;
  if (!writable_ || console_) return 0;
  int32_t code = port::SyncFile(fd_);
  if (code != 0) {
    TRACE_FRAME();
    RegistErr_AP(ap_, 20612, "BaseBF::sFlush");
    SetParmS_AP(ap_, "%1", name_);
    SetParmS_AP(ap_, "%2", ErrorText(code).c_str());
    return 1;
  }
  return 0;
}

// Any nonzero flush result, including -1, becomes 1.
int16_t BaseBF::sCommit() { return sFlush() != 0 ? 1 : 0; }

int16_t BaseBF::sDiscard() {
  CheckId();
  return 0;
}

// The existence key always answers 1. The invalid-file key probes and answers 1 once the
// connection is lost. The reconnect key takes one byte as the new reconnect_ setting. Unknown keys
// answer 0.
int16_t BaseBF::sQuery(const char *key, void *argument) {
  Assert_SYS(key != nullptr);
  CheckId();
  if (stricmp_SYS(key, bf_keys::kExistBase) == 0) return 1;
  if (stricmp_SYS(key, bf_keys::kInvalidFile) == 0) {
    Probe();
    return connected_ ? 0 : 1;
  }
  if (stricmp_SYS(key, bf_keys::kSupportReconnect) == 0) {
    Assert_SYS(argument != nullptr);
    reconnect_ = *static_cast<const uint8_t *>(argument);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- factories
namespace {

// A layer whose Construct left a nonzero status is destroyed, and an empty pointer is returned.
IBFInterfacePtr Finish(BaseBF *layer, const char *name) {
  layer->Construct(name);
  if (layer->iStatus() != 0) {
    layer->Destroy();
    return IBFInterfacePtr();
  }
  IBFInterfacePtr base = IBFInterface::ipWrap(layer);
  // A file to be written that could only be opened for reading keeps its
  // changes aside in a transaction layer.
  if (layer->bOpenedReadOnlyInstead()) return IBFInterface::ipCreateTran(base);
  return base;
}

}  // namespace

// The pointer's deleter calls Destroy, which deletes the layer.
IBFInterfacePtr IBFInterface::ipWrap(IBFInterface *layer) {
  return IBFInterfacePtr(layer, [](IBFInterface *p) {
    if (p) p->Destroy();
  });
}

IBFInterfacePtr IBFInterface::ipCreateBase(const char *name, int32_t mode) {
  TRACE_FRAME();
  return Finish(new BaseBF(mode), name);
}

IBFInterfacePtr IBFInterface::ipCreateBase(AP *ap, const char *name, int32_t mode) {
  TRACE_FRAME();
  return Finish(new BaseBF(ap, mode), name);
}
