// Choosing the back end, starting the program and the modal loop.
#include "port/ui/ui_backend.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "port/port_stdio.h"
#include "port/port_sync.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_qtmodule.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_text.h"

namespace port::ui {
namespace {

// The back end in use; null until UseBackend stores one, and CurrentBackend then answers with the
// headless back end. It is atomic so any thread may read it while another switches.
std::atomic<Backend *> g_backend{nullptr};

// True only when the variable exists and is not empty: DISPLAY set to "" counts as unset and does
// not pick Qt.
bool Set(const char *name) {
  const char *value = std::getenv(name);
  return value && *value;
}

// The choice where there is no display.
BackendKind WithoutDisplay() { return isatty(0) && isatty(1) ? BackendKind::Console : BackendKind::Headless; }

}  // namespace

// Blocks until a message arrives; RunModalLoop then checks ModalEnded again and peeks, so an
// override must return when input may have changed the modal state.
void Backend::ModalIdle(Hwnd) { WaitMessage(port::kInfinite); }

BaseUnits Backend::DialogBaseUnits(int16_t pointSize) const { return ReferenceBaseUnits(pointSize); }

Backend &CurrentBackend() {
  Backend *backend = g_backend.load();
  return backend ? *backend : detail::HeadlessBackend();
}

BackendKind ChooseBackend() {
  // Compared without regard to case; any other value falls through to the detection below as if
  // ZOV_UI were unset.
  if (const char *chosen = std::getenv("ZOV_UI")) {
    if (strcasecmp(chosen, "qt") == 0) return BackendKind::Qt;
    if (strcasecmp(chosen, "console") == 0) return BackendKind::Console;
    if (strcasecmp(chosen, "headless") == 0) return BackendKind::Headless;
  }
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return BackendKind::Qt;
  return WithoutDisplay();
}

bool UseBackend(BackendKind kind) {
  switch (kind) {
  case BackendKind::Headless: g_backend = &detail::HeadlessBackend(); return true;
  case BackendKind::Console: g_backend = &detail::ConsoleBackend(); return true;
  case BackendKind::Qt:
    // Null while the toolkit is not running, so Qt fails here and g_backend keeps its earlier
    // value.
    if (!detail::QtBackend()) return false;
    g_backend = detail::QtBackend();
    return true;
  }
  return false;
}

int RunApplication(int &argc, char **argv, const std::function<int()> &logicMain) {
  BackendKind kind = ChooseBackend();
  if (kind == BackendKind::Qt) {
    std::string why;
    // When the module loads, its run owns the whole start and no back end is stored here; on
    // failure `why` holds the reason printed below.
    if (const QtModuleTable *qt = LoadQtModule(&why)) return qt->run(argc, argv, logicMain);
    kind = WithoutDisplay();
    const std::string said = ToUtf8(ProgramName()) + ": the Qt user interface cannot be used (" + why + "); the " +
                             (kind == BackendKind::Console ? "console" : "headless") + " one takes its place\n";
    WriteStd(StdStream::Error, said.data(), said.size());
  }
  UseBackend(kind);
  int result = 0;
  // `result` is captured by reference; join makes its write visible before it is returned.
  std::thread logic([&] { result = logicMain(); });
  logic.join();
  return result;
}

intptr_t RunModalLoop(Hwnd window) {
  CurrentBackend().ModalStarted(window);
  intptr_t result = -1;
  for (;;) {
    // Checked before every peek, so an EndModal done by a handler inside DispatchMessage stops the
    // loop before another message is served.
    if (ModalEnded(window, &result)) break;
    Message message;
    if (PeekMessage(&message)) {
      if (message.message == kMsgQuit) {
        // Posted again so the loop outside this modal one also sees the quit.
        PostQuitMessage(static_cast<int32_t>(message.wParam));
        result = -1;
        break;
      }
      DispatchMessage(message);
      continue;
    }
    CurrentBackend().ModalIdle(window);
  }
  CurrentBackend().ModalFinished(window, result);
  return result;
}

}  // namespace port::ui
