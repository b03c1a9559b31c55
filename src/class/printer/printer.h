// printer: the printer set-up object, one printer selection of the print
// system kept as a device-mode block and a device-names block (the layouts
// of printer_layout.h), so that it can be written to and read from the
// serial stream "PRINTER", copied, edited in the page set-up box and shown
// with a text and an icon.  Every operation on a stored selection first
// makes sure that its printer still exists and accepts jobs, falling back
// to the print system's default destination.
//
// Statuses are 0 for success and 1 for failure; a null handle or a wrong
// tag is a fatal assertion.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class IBF;
struct AP;
struct MP;
struct SR;
struct IMAGE_GUI;
struct ACTIVATE_GUI;
struct ICON_GUI;

// The tag word "PRNT" (stored as the bytes 54 4E 52 50).
constexpr uint32_t kTag_PRINTER = 0x50524E54;

struct PRINTER {
  uint32_t tag;
  AP *ap;
  MP *mp;
  SR *stream;          // the stream last read, reused by the next write
  uint8_t *devMode;    // pool block or null
  int32_t devModeSize;
  uint8_t *devNames;   // pool block or null
  int32_t devNamesSize;
  const ICON_GUI *image;
};

// A destination of the print system: its name, its default media (a name
// and the sheet in hundredths of a millimetre, 0 when the system does not
// tell) and orientation.
struct PrinterQueue_PRINTER {
  std::string name;
  std::string media;
  int32_t width = 0, length = 0;
  bool landscape = false;
};

// The print system's questions.  The default one asks CUPS (the server
// that CUPS_SERVER names, else the local one).
struct PrinterSystem_PRINTER {
  // The default destination; false when there is none.
  bool (*defaultQueue)(PrinterQueue_PRINTER *queue);
  // Whether the named destination exists and accepts jobs.
  bool (*opens)(const char *name);
  // The destinations with their default media, in any order; false when
  // the system cannot list them.
  bool (*queues)(std::vector<PrinterQueue_PRINTER> *queues);
};
// Replaces the print system (null: CUPS again); for tests and harnesses.
void SetPrinterSystem_PRINTER(const PrinterSystem_PRINTER *system);

// A selection of the default destination with its icon; null with 27301
// when there is no default destination.
PRINTER *hCreat_PRINTER(AP *ap);
void Destr_PRINTER(PRINTER *printer);
// 1 when the pointer's first word can be read and is the tag.
int16_t fTestHandle_PRINTER(const void *handle);
// A selection read from the "PRINTER" stream (or its bare body) at the
// byte file's position; null with the file back where it was (25301
// "PRINTER" for a header or blocks that are not a selection's).
PRINTER *hCreatS_PRINTER(IBF *bf);
int16_t sSerial_PRINTER(PRINTER *printer, IBF *bf);
int16_t sCopy_PRINTER(PRINTER *dst, PRINTER *src);
// The device name of the device mode as UTF-8 (bounded, terminated).
int16_t sGenDisplayText_PRINTER(PRINTER *printer, char *text, int32_t size);
int16_t sGenImage_PRINTER(PRINTER *printer, IMAGE_GUI *image);
// Runs the page set-up for the record's window: 1 when it failed, else 0.
int16_t sActivate_PRINTER(PRINTER *printer, ACTIVATE_GUI *record);

// Makes the selection valid: a printer that no longer opens gives 27306
// (a warning) and the default destination; no default gives 27301 and 1.
int16_t sEnsureValid_PRINTER(PRINTER *printer);
// The page set-up dialog over the selection, owned by the window: the
// printer (of the destinations the print system lists), the paper (the
// printers' default papers, A4 and Letter) and the orientation.  A
// confirmed choice replaces the blocks that changed (the old ones freed), a
// cancelled one changes nothing; 0 either way, 1 when the selection cannot
// be made valid.
int16_t sPageSetup_PRINTER(PRINTER *printer, uint32_t owner);

// The selection's device name (the full one, from the device names).
std::string sDeviceName_PRINTER(const PRINTER *printer);
// The sheet of the device mode as it lies on the page (landscape swaps
// width and height), in millimetres; 1 when the device mode has no paper
// size.
int16_t sPaperSize_PRINTER(const PRINTER *printer, double *widthMm, double *heightMm);
