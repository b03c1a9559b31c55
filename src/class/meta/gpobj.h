// The host's project object, as the metadata browser runs an item through
// it: a record the host fills in and registers with the application
// object as its resource handle 1.  Only the fields below are read here,
// in this order; the rest of the record belongs to the host.
#pragma once
#include <cstdint>

constexpr uint32_t kTag_GPOBJ = 0x4F424A20;  // "OBJ " as a big-endian word

// The host's function that runs an item: its context first, then the six
// arguments of sRunItem_GPOBJ as they were given (the browser passes the
// script's name, 0, the INI object of its parameters, the owner window, 1
// and where the run leaves its result).
using RunItemFn_GPOBJ = int16_t (*)(void *context, const char *name, int32_t mode, void *parameters, void *window,
                                    int32_t flags, void *result);

struct GPOBJ {
  void *context;
  int16_t ready;  // non-zero once the host has filled the record
  RunItemFn_GPOBJ runItem;
  uint32_t tag;
};

// Hands the call on to the host's run-item function and answers its status.
// A missing record, a wrong tag or a record that is not ready is a fatal
// assertion.
int16_t sRunItem_GPOBJ(GPOBJ *object, const char *name, int32_t mode, void *parameters, void *window, int32_t flags,
                       void *result);
