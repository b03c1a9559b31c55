// The print system of the printer set-up: CUPS, at the server that
// CUPS_SERVER names (else the local one).  A destination "opens" when it
// exists and accepts jobs.
#include <cups/cups.h>
#include <cups/pwg.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "printer/printer_local.h"

namespace {

// The x and y dimensions of a media collection's media size (hundredths
// of a millimetre), when it has them.
void SheetOfCollection(ipp_attribute_t *collection, int *width, int *length) {
  ipp_t *media = collection ? ippGetCollection(collection, 0) : nullptr;
  ipp_attribute_t *size = media ? ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
  ipp_t *dimensions = size ? ippGetCollection(size, 0) : nullptr;
  if (!dimensions) return;
  ipp_attribute_t *x = ippFindAttribute(dimensions, "x-dimension", IPP_TAG_INTEGER);
  ipp_attribute_t *y = ippFindAttribute(dimensions, "y-dimension", IPP_TAG_INTEGER);
  if (!x || !y) return;
  *width = ippGetInteger(x, 0);
  *length = ippGetInteger(y, 0);
}

// The destination's name, orientation and default media, when the server
// tells it: the sheet of its default media collection (else of its default
// media's name), as the standard size it is when it is one.
void Describe(cups_dest_t *dest, PrinterQueue_PRINTER *queue) {
  queue->name = dest->name ? dest->name : "";
  const char *orientation = cupsGetOption("orientation-requested", dest->num_options, dest->options);
  queue->landscape = orientation && std::strcmp(orientation, "4") == 0;
  if (cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    char name[128] = {};
    if (ipp_attribute_t *media = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media"))
      ippAttributeString(media, name, sizeof name);
    int width = 0, length = 0;
    SheetOfCollection(cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media-col"), &width, &length);
    const pwg_media_t *size = width > 0 && length > 0 ? pwgMediaForSize(width, length) : nullptr;
    if (!size && width <= 0 && name[0]) size = pwgMediaForPWG(name) ? pwgMediaForPWG(name) : pwgMediaForLegacy(name);
    if (size) {
      width = size->width;
      length = size->length;
      if (!name[0] && size->pwg) std::snprintf(name, sizeof name, "%s", size->pwg);
    }
    if (width > 0 && length > 0) {
      queue->media = name;
      queue->width = width;
      queue->length = length;
    }
    cupsFreeDestInfo(info);
  }
}

bool CupsDefault(PrinterQueue_PRINTER *queue) {
  cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) return false;
  Describe(dest, queue);
  cupsFreeDests(1, dest);
  return !queue->name.empty();
}

// Every destination of the server once (its saved instances aside).
bool CupsQueues(std::vector<PrinterQueue_PRINTER> *queues) {
  cups_dest_t *dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i) {
    if (dests[i].instance || !dests[i].name) continue;
    PrinterQueue_PRINTER queue;
    Describe(&dests[i], &queue);
    queues->push_back(std::move(queue));
  }
  cupsFreeDests(count, dests);
  return count > 0;
}

bool CupsOpens(const char *name) {
  cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr);
  if (!dest) return false;
  const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const bool opens = !accepting || std::strcmp(accepting, "false") != 0;
  cupsFreeDests(1, dest);
  return opens;
}

constexpr PrinterSystem_PRINTER kCups = {&CupsDefault, &CupsOpens, &CupsQueues};
std::atomic<const PrinterSystem_PRINTER *> g_system{&kCups};

}  // namespace

void SetPrinterSystem_PRINTER(const PrinterSystem_PRINTER *system) { g_system = system ? system : &kCups; }

const PrinterSystem_PRINTER &CurrentSystem_PRINTER() { return *g_system.load(); }
