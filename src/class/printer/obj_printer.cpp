// The printer set-up as an object type of the platform: its page set-up,
// image and activation, and its row of the GUI helpers' object-type table.
#include <algorithm>
#include <cstring>
#include <vector>

#include "meta/meta.h"
#include "mp/mp.h"

#include "objimage.h"
#include "port/ui/ui_pagesetup.h"
#include "printer/printer_layout.h"
#include "printer/printer_local.h"
#include "sys/sys.h"
#include "trace.h"
#include "zovutil.h"

namespace pl = printer_layout;

const ICON_GUI *pIcon_PRINTER() { return hLoadIcon_GUI(101); }

namespace {

// The standard sheets the device mode numbers, offered for every printer.
const port::ui::PageSetupPaper kStandardPapers[] = {{"iso_a4_210x297mm", 21000, 29700},
                                                     {"na_letter_8.5x11in", 21590, 27940}};

// Adds the paper unless one of that sheet is offered already.
void Offer(std::vector<port::ui::PageSetupPaper> *papers, const port::ui::PageSetupPaper &paper) {
  if (paper.width <= 0 || paper.length <= 0 || paper.name.empty()) return;
  for (const auto &offered : *papers)
    if (offered.width == paper.width && offered.length == paper.length) return;
  papers->push_back(paper);
}
// A destination's default paper.
void Offer(std::vector<port::ui::PageSetupPaper> *papers, const PrinterQueue_PRINTER &queue) {
  Offer(papers, port::ui::PageSetupPaper{queue.media, queue.width, queue.length});
}

// The offered paper of the sheet (a standard one by preference); none
// (an empty name) when the sheet is not offered.
port::ui::PageSetupPaper PaperOf(const std::vector<port::ui::PageSetupPaper> &papers, int32_t width,
                                 int32_t length) {
  for (const auto &paper : papers)
    if (paper.width == width && paper.length == length) return paper;
  return {};
}

}  // namespace

int16_t sPageSetup_PRINTER(PRINTER *printer, uint32_t owner) {
  TRACE_FRAME();
  AssertTag_SYS(printer, kTag_PRINTER);
  if (sEnsureValid_PRINTER(printer) != 0) return 1;
  PrinterQueue_PRINTER current;
  if (!sQueueOfBlocks_PRINTER(printer, &current)) return 1;
  // The destinations to choose from; the selection's own printer at least.
  const PrinterSystem_PRINTER &system = CurrentSystem_PRINTER();
  std::vector<PrinterQueue_PRINTER> queues;
  if (!system.queues || !system.queues(&queues)) queues.clear();
  if (std::none_of(queues.begin(), queues.end(), [&](const auto &q) { return q.name == current.name; }))
    queues.push_back(current);
  // The papers: the selection's own first, so that it keeps its name, then
  // the destinations' defaults and the standard sheets, one of each sheet.
  port::ui::PageSetupChoice choice;
  Offer(&choice.papers, current);
  for (const auto &queue : queues) {
    choice.printers.push_back(queue.name);
    Offer(&choice.papers, queue);
  }
  for (const auto &paper : kStandardPapers) Offer(&choice.papers, paper);
  choice.printer = current.name;
  choice.paper = PaperOf(choice.papers, current.width, current.length);
  choice.landscape = current.landscape;
  if (port::ui::PageSetupBox(owner, &choice) != port::ui::kIdOk) return 0;
  // The confirmed choice as blocks (the device names keep their default
  // flag for the same printer, else flag the system's default destination):
  // each that differs from the stored one replaces it, the others are freed.
  PrinterQueue_PRINTER chosen, fallback;
  chosen.name = choice.printer;
  chosen.media = choice.paper.name;
  chosen.width = choice.paper.width;
  chosen.length = choice.paper.length;
  chosen.landscape = choice.landscape;
  const bool isDefault = chosen.name == current.name ? printer->devNames[pl::kDefault] != 0
                                                     : system.defaultQueue(&fallback) && fallback.name == chosen.name;
  uint8_t *mode = nullptr, *names = nullptr;
  int32_t modeSize = 0, namesSize = 0;
  if (!sBlocksOfQueue_PRINTER(printer->mp, chosen, isDefault, &mode, &modeSize, &names, &namesSize)) return 0;
  auto take = [&](uint8_t **stored, int32_t *storedSize, uint8_t *fresh, int32_t freshSize) {
    if (*storedSize == freshSize && std::memcmp(*stored, fresh, static_cast<size_t>(freshSize)) == 0) {
      Free_MP(printer->mp, fresh);
      return;
    }
    Free_MP(printer->mp, *stored);
    *stored = fresh;
    *storedSize = freshSize;
  };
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

// Every program that links the maps library hands the printer set-up's
// functions to the GUI helpers' table as it starts, before its process
// attach registers the table.
struct Registrar {
  Registrar() {
    const ObjectTypeFunctions_GUI row = {"PRINTER",
                                         SlotAdapter_META<kObjCreateS, &hCreatS_PRINTER>(),
                                         SlotAdapter_META<kObjSerial, &sSerial_PRINTER>(),
                                         SlotAdapter_META<kObjDestroy, &Destr_PRINTER>(),
                                         SlotAdapter_META<kObjCopy, &sCopy_PRINTER>(),
                                         SlotAdapter_META<kObjCreate, &hCreat_PRINTER>(),
                                         SlotEntry_META<kObjTest>(&fTestHandle_PRINTER),
                                         SlotAdapter_META<kObjText, &sGenDisplayText_PRINTER>(),
                                         SlotAdapter_META<kObjImage, &sGenImage_PRINTER>(),
                                         SlotAdapter_META<kObjActivate, &sActivate_PRINTER>()};
    SetObjectTypeFunctions_GUI(row);
  }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the maps library keeps the registrar above, whether or not it calls the
// printer set-up itself.
extern "C" void ZovLinkPrinterSetup() {}
