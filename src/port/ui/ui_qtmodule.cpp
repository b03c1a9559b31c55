// Loading the Qt back end's library, and the diagnostics of ui_qt.h handed
// on to it.  Nothing here includes a Qt header: this file is part of every
// program, the library only of those that choose Qt.
#include "port/ui/ui_qtmodule.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>

#include "port/port_fileops.h"
#include "port/port_thread.h"

#ifndef ZOV_QT_MODULE_FILE
#error "the build names the Qt back end's library file (ZOV_QT_MODULE_FILE)"
#endif

namespace port::ui {
namespace {

// The table once LoadQtModule has tried to open the library, null before that or when it failed.
// The release store in LoadQtModule pairs with the acquire load in Loaded, so a thread that sees
// the pointer also sees the table's contents.
std::atomic<const QtModuleTable *> g_table{nullptr};

// An open descriptor of the file-operations table, closed at the end of
// its scope.
class Descriptor {
public:
  // Takes a result of Ops().open or openat as it is: a negative value is an error code negated,
  // and such a value is never closed.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) Ops().close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int fd() const { return fd_; }

private:
  int fd_;
};

// Turns an errno value into its message; callers pass the negated result of a failed file
// operation.
std::string ErrorText(int code) { return std::generic_category().message(code); }

// Why a file or folder may not provide code to this process: empty when it
// belongs to the user running the program or to root and nobody else may
// write to it.
std::string Refusal(int fd) {
  FileFacts facts;
  // fstat answers a negative error code on failure, so -failed is the errno value.
  if (int failed = Ops().fstat(fd, &facts); failed < 0) return ErrorText(-failed);
  // The effective user is the one the check compares against; owner 0 is root.
  if (facts.owner != static_cast<uint32_t>(::geteuid()) && facts.owner != 0) return "owned by another user";
  // 022 holds the group-write and other-write bits, and either one refuses the file or folder.
  if (facts.mode & 022) return "writable by others";
  return {};
}

bool IsRegularFile(int fd) {
  FileFacts facts;
  return Ops().fstat(fd, &facts) == 0 && facts.kind == FileKind::Regular;
}

const QtModuleTable *Loaded() { return g_table.load(std::memory_order_acquire); }

}  // namespace

// Example: a program at /opt/app/bin/tool gives "/opt/app/bin/" followed by the build's file name.
// A program path without a slash gives an empty string, which OpenQtModule refuses.
std::string QtModulePath() {
  const std::string program = ModulePath();
  const size_t slash = program.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return program.substr(0, slash + 1) + ZOV_QT_MODULE_FILE;
}

const QtModuleTable *OpenQtModule(const std::string &path, std::string *why) {
  // Each refusal writes "path: reason" into `why` when it is given, and answers null.
  auto refuse = [&](const std::string &reason) -> const QtModuleTable * {
    if (why) *why = (path.empty() ? std::string("the program's folder is unknown") : path) + ": " + reason;
    return nullptr;
  };
  // A full path only: the loader searches its library path for a bare name.
  const size_t slash = path.find_last_of('/');
  // A path ending in a slash names no file and is refused too. Because the path starts with '/',
  // slash is never npos past this point.
  if (path.empty() || path.front() != '/' || slash + 1 == path.size()) return refuse("not a full file name");
  // For a file directly under the root, the folder is "/" itself.
  const std::string folderName = slash == 0 ? "/" : path.substr(0, slash);
  // Nobody but the user and root may change the folder, so the file checked
  // below is the one the loader opens.
  Descriptor folder(Ops().open(folderName.c_str(), O_RDONLY | O_DIRECTORY, 0));
  if (folder.fd() < 0) return refuse("its folder: " + ErrorText(-folder.fd()));
  if (std::string reason = Refusal(folder.fd()); !reason.empty()) return refuse("its folder is " + reason);
  // The name is opened relative to the folder's descriptor. O_NOFOLLOW makes the open fail with
  // ELOOP when the last component is a symbolic link.
  Descriptor file(Ops().openat(folder.fd(), path.c_str() + slash + 1, O_RDONLY | O_NOFOLLOW, 0));
  if (file.fd() == -ELOOP) return refuse("a symbolic link");
  if (file.fd() < 0) return refuse(ErrorText(-file.fd()));
  if (!IsRegularFile(file.fd())) return refuse("not a regular file");
  if (std::string reason = Refusal(file.fd()); !reason.empty()) return refuse(reason);

  // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than at its
  // first call. RTLD_LOCAL keeps the library's symbols out of later lookups.
  void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *error = ::dlerror();
    std::string reason = error ? error : "it does not load";
    // The loader's message often starts with the path and ": ". That prefix is cut because refuse
    // adds the path again: "/a/lib.so: cannot open" becomes "cannot open".
    if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    return refuse(reason);
  }
  auto entry = reinterpret_cast<QtModuleEntry>(::dlsym(library, kQtModuleEntry));
  const QtModuleTable *table = entry ? entry() : nullptr;
  // Both size and version must match, so a table laid out for other shared types is not used.
  if (table && table->size == sizeof(QtModuleTable) && table->version == kQtModuleVersion) return table;
  ::dlclose(library);
  // Without the entry symbol the library is not the back end; with it, a table that did not match
  // counts as another version.
  return refuse(entry ? "a Qt back end of another version" : "not the Qt back end's library");
}

// The mutex lets only the first call open the library. Every later call answers the kept table, or
// the kept reason when opening failed.
const QtModuleTable *LoadQtModule(std::string *why) {
  static std::mutex lock;
  static bool tried = false;
  static std::string reason;
  std::lock_guard guard(lock);
  if (!tried) {
    tried = true;
    // The result is stored even when null, so a failed load is not tried again and Loaded keeps
    // answering null.
    g_table.store(OpenQtModule(QtModulePath(), &reason), std::memory_order_release);
  }
  const QtModuleTable *table = Loaded();
  if (!table && why) *why = reason;
  return table;
}

// Each function from here on forwards to the table when it is loaded. Otherwise it answers null,
// false, zero or an empty string, so a program that never loaded Qt can still call them.
Backend *detail::QtBackend() {
  const QtModuleTable *table = Loaded();
  return table ? table->backend() : nullptr;
}

uint32_t ToolkitThreadId() {
  const QtModuleTable *table = Loaded();
  return table ? table->toolkitThread() : 0;
}

bool QtClick(Hwnd control) {
  const QtModuleTable *table = Loaded();
  return table && table->click(control);
}

bool QtType(Hwnd control, std::u16string_view text) {
  const QtModuleTable *table = Loaded();
  return table && table->type(control, text);
}

bool QtKey(Hwnd window, bool enter) {
  const QtModuleTable *table = Loaded();
  return table && table->key(window, enter);
}

uint32_t QtPaintCount(Hwnd window) {
  const QtModuleTable *table = Loaded();
  return table ? table->paintCount(window) : 0;
}

bool QtIsExposed(Hwnd window) {
  const QtModuleTable *table = Loaded();
  return table && table->isExposed(window);
}

bool QtGrab(Hwnd window, const std::string &path) {
  const QtModuleTable *table = Loaded();
  return table && table->grab(window, path);
}

bool QtScreenshot(const std::string &path) {
  const QtModuleTable *table = Loaded();
  return table && table->screenshot(path);
}

bool QtLabelFits(Hwnd label, QtLabelFit *fit) {
  const QtModuleTable *table = Loaded();
  return table && table->labelFit(label, fit);
}

bool QtTreeSelect(Hwnd tree, int32_t index) {
  const QtModuleTable *table = Loaded();
  return table && table->treeSelect(tree, index);
}

bool QtGridEdit(Hwnd grid, int32_t row, int32_t column, std::u16string_view text) {
  const QtModuleTable *table = Loaded();
  return table && table->gridEdit(grid, row, column, text);
}

bool QtGridDoubleClick(Hwnd grid, int32_t row, int32_t column) {
  const QtModuleTable *table = Loaded();
  return table && table->gridDoubleClick(grid, row, column);
}

std::u16string QtGridQuery(Hwnd grid, int32_t row, int32_t column, int32_t role) {
  const QtModuleTable *table = Loaded();
  return table ? table->gridQuery(grid, row, column, role) : std::u16string();
}

bool QtHelpKey(Hwnd window) {
  const QtModuleTable *table = Loaded();
  return table && table->helpKey(window);
}

bool QtGridCellPicture(Hwnd grid, int32_t row, int32_t column, Image *picture) {
  const QtModuleTable *table = Loaded();
  return table && table->gridCellPicture(grid, row, column, picture);
}

bool QtResize(Hwnd window, int32_t width, int32_t height) {
  const QtModuleTable *table = Loaded();
  return table && table->resize(window, width, height);
}

bool QtFrameRect(Hwnd window, Rect *frame) {
  const QtModuleTable *table = Loaded();
  return table && table->frameRect(window, frame);
}

bool QtSplitterDrag(Hwnd splitter, int32_t leftWidth) {
  const QtModuleTable *table = Loaded();
  return table && table->splitterDrag(splitter, leftWidth);
}

}  // namespace port::ui
