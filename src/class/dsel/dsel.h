// Data selections: what a client asks of a data set through the
// data-access protocol, kept as a metadata store built on the
// data-selection schema, with the tokens of that schema's nodes.
#pragma once
#include <cstdint>

#include "dap/dap.h"

struct AP;
struct MP;
struct SR;
struct META;
class IBF;

constexpr uint32_t kTag_DSEL = 0x1F3BC3FE;

struct DSEL {
  uint32_t tag;
  AP *ap;
  MP *pool;
  SR *stream;   // the "DSEL" stream read or last written through
  META *meta;   // owned
  DAP_SELECTION_SCHEMA schema;
};

DSEL *hCreat_DSEL(AP *ap);
// Reads a selection at the file's position (framed or not); error 26000
// "DSEL Object" for a damaged header; the file is back at its start on
// failure.
DSEL *hCreatS_DSEL(IBF *file);
int16_t sSerial_DSEL(DSEL *dsel, IBF *file);
void Destr_DSEL(DSEL *dsel);
int16_t sCopy_DSEL(DSEL *destination, DSEL *source);
int16_t fTestHandle_DSEL(const void *handle);

// The object functions of the class "DSEL" by slot (MetaObjectSlot); it has
// no image, display-text or activate function.
void (*pObjectFunction_DSEL(int32_t slot))();
