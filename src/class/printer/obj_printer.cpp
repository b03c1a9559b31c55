// The printer set-up as an object type of the platform: its page set-up,
// image and activation, and its row of the GUI helpers' object-type table.
#include <algorithm>
#include <cstring>

#include "mp/mp.h"

#include "objimage.h"
#include "port/ui/ui_pagesetup.h"
#include "printer/printer_local.h"
#include "sys/sys.h"
#include "trace.h"
#include "zovutil.h"

const ICON_GUI *pIcon_PRINTER() { return hLoadIcon_GUI(101); }

int16_t sPageSetup_PRINTER(PRINTER *printer, uint32_t owner) {
  TRACE_FRAME();
  AssertTag_SYS(printer, kTag_PRINTER);
  if (sEnsureValid_PRINTER(printer) != 0) return 1;
  PrinterQueue_PRINTER queue;
  if (!sQueueOfBlocks_PRINTER(printer, &queue)) return 1;
  port::ui::PageSetupChoice choice;
  choice.printer = queue.name;
  choice.paper = queue.media;
  if (sPaperSize_PRINTER(printer, &choice.widthMm, &choice.heightMm) != 0) choice.widthMm = choice.heightMm = 0;
  choice.landscape = queue.landscape;
  if (port::ui::PageSetupBox(owner, &choice) != port::ui::kIdOk) return 0;
  // The confirmed choice as blocks: each that differs from the stored one
  // replaces it.
  queue.name = choice.printer;
  queue.media = choice.paper;
  queue.landscape = choice.landscape;
  uint8_t *mode = nullptr, *names = nullptr;
  int32_t modeSize = 0, namesSize = 0;
  if (!sBlocksOfQueue_PRINTER(printer->mp, queue, false, &mode, &modeSize, &names, &namesSize)) return 0;
  auto take = [&](uint8_t **stored, int32_t *storedSize, uint8_t *fresh, int32_t freshSize) {
    if (*storedSize == freshSize && std::memcmp(*stored, fresh, static_cast<size_t>(freshSize)) == 0) {
      Free_MP(printer->mp, fresh);
      return;
    }
    Free_MP(printer->mp, *stored);
    *stored = fresh;
    *storedSize = freshSize;
  };
  // The device names keep the default flag they had.
  names[6] = printer->devNames[6];
  names[7] = printer->devNames[7];
  take(&printer->devMode, &printer->devModeSize, mode, modeSize);
  take(&printer->devNames, &printer->devNamesSize, names, namesSize);
  return 0;
}

int16_t sGenImage_PRINTER(PRINTER *printer, IMAGE_GUI *image) {
  TRACE_FRAME();
  Assert_SYS(printer != nullptr && image != nullptr);
  AssertTag_SYS(printer, kTag_PRINTER);
  if (image->text && image->textSize > 0) {
    const char *text = "Double-click to edit...";
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(image->textSize - 1));
    std::memcpy(image->text, text, n);
    image->text[n] = '\0';
  }
  image->icon = printer->image;
  return 0;
}

int16_t sActivate_PRINTER(PRINTER *printer, ACTIVATE_GUI *record) {
  Assert_SYS(printer != nullptr && record != nullptr);
  return sPageSetup_PRINTER(printer, record->parent) != 0 ? 1 : 0;
}

namespace {

template <typename Function>
void (*Entry(Function *function))() {
  return reinterpret_cast<void (*)()>(function);
}

// Every program that links the maps library hands the printer set-up's
// functions to the GUI helpers' table as it starts, before its process
// attach registers the table.
struct Registrar {
  Registrar() {
    const ObjectTypeFunctions_GUI row = {"PRINTER",
                                         Entry(&hCreatS_PRINTER),
                                         Entry(&sSerial_PRINTER),
                                         Entry(&Destr_PRINTER),
                                         Entry(&sCopy_PRINTER),
                                         Entry(&hCreat_PRINTER),
                                         Entry(&fTestHandle_PRINTER),
                                         Entry(&sGenDisplayText_PRINTER),
                                         Entry(&sGenImage_PRINTER),
                                         Entry(&sActivate_PRINTER)};
    SetObjectTypeFunctions_GUI(row);
  }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the maps library keeps the registrar above, whether or not it calls the
// printer set-up itself.
extern "C" void ZovLinkPrinterSetup() {}
