// What the printer set-up's sources share: the print system in use, the
// selection's blocks made from a destination and read back as one, and the
// icon.
#pragma once
#include <cstdint>

#include "printer/printer.h"

const PrinterSystem_PRINTER &CurrentSystem_PRINTER();
// A device mode and device names (pool blocks) describing the destination;
// false when the pool has no room or the name does not fit its block.
bool sBlocksOfQueue_PRINTER(MP *mp, const PrinterQueue_PRINTER &queue, bool isDefault, uint8_t **mode,
                            int32_t *modeSize, uint8_t **names, int32_t *namesSize);
// The destination the blocks describe (the full name from the device
// names); false when a block is missing.
bool sQueueOfBlocks_PRINTER(const PRINTER *printer, PrinterQueue_PRINTER *queue);
// The set-up's icon (resource 101), or null when the program has none.
const ICON_GUI *pIcon_PRINTER();
