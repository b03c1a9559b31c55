// xdr: the typed encoder and decoder through which serialised objects move
// their fields between memory and a byte file.  The handle keeps the shape
// of a classic XDR handle (an operation and a table of stream operations),
// but the encoding is our own: every value is written as its little-endian
// bytes in its own width, with no filler or alignment between values.
//
// Filters take the handle and a pointer to the value and return 1 on
// success, 0 on failure; they leave error records to their callers.
#pragma once
#include <cstdint>

class IBF;
struct AP;

// Operations of a handle.
constexpr int32_t XDR_ENCODE_GS = 0;
constexpr int32_t XDR_DECODE_GS = 1;
constexpr int32_t XDR_FREE_GS = 2;

// Flag bit of a handle: character arrays that are not valid UTF-8 are
// decoded from the ANSI code page.
constexpr int32_t XDR_LEGACY_STRINGS_GS = 1;

struct XDR;

// The eight stream operations, in the classic order.
struct XDROPS_GS {
  int32_t (*x_getlong)(XDR *xdrs, int32_t *value);
  int32_t (*x_putlong)(XDR *xdrs, const int32_t *value);
  int32_t (*x_getbytes)(XDR *xdrs, void *buffer, uint32_t count);
  int32_t (*x_putbytes)(XDR *xdrs, const void *buffer, uint32_t count);
  uint32_t (*x_getpostn)(XDR *xdrs);
  int32_t (*x_setpostn)(XDR *xdrs, uint32_t position);
  int32_t *(*x_inline)(XDR *xdrs, uint32_t count);
  void (*x_destroy)(XDR *xdrs);
};

struct XDR {
  int32_t x_op;               // XDR_ENCODE_GS, XDR_DECODE_GS or XDR_FREE_GS
  const XDROPS_GS *x_ops;     // the byte-file operations
  void *x_public;             // the caller's own word; never touched here
  IBF *bf;                    // not owned
  uintptr_t x_base;           // always zero
  int32_t flags;              // XDR_LEGACY_STRINGS_GS
};

// A filter: moves one value (or one record) by the handle's operation.
using XDRPROC_GS = int32_t (*)(XDR *xdrs, void *value);

// Fills the handle for the byte file.  A null handle or byte file is a
// fatal assertion.
void xdrBF_create(XDR *xdrs, IBF *bf, int32_t op, int32_t flags);

// The byte-file operations (also reachable through x_ops).  The get and put
// operations move through the byte file's top layer and succeed only when
// every byte moved; 0 bytes succeed without touching the file.
int32_t xdrBF_getlong(XDR *xdrs, int32_t *value);
int32_t xdrBF_putlong(XDR *xdrs, const int32_t *value);
int32_t xdrBF_getbytes(XDR *xdrs, void *buffer, uint32_t count);
int32_t xdrBF_putbytes(XDR *xdrs, const void *buffer, uint32_t count);
uint32_t xdrBF_getpos(XDR *xdrs);
int32_t xdrBF_setpos(XDR *xdrs, uint32_t position);
int32_t *xdrBF_inline(XDR *xdrs, uint32_t count);
void xdrBF_destroy(XDR *xdrs);

// Primitive filters.
int32_t xdr_GS_INT8(XDR *xdrs, void *value);
int32_t xdr_GS_UINT8(XDR *xdrs, void *value);
int32_t xdr_GS_INT16(XDR *xdrs, void *value);
int32_t xdr_GS_UINT16(XDR *xdrs, void *value);
int32_t xdr_GS_INT32(XDR *xdrs, void *value);
int32_t xdr_GS_UINT32(XDR *xdrs, void *value);
int32_t xdr_GS_INT64(XDR *xdrs, void *value);
int32_t xdr_GS_UINT64(XDR *xdrs, void *value);
int32_t xdr_GS_FLOAT64(XDR *xdrs, void *value);
int32_t xdr_GS_OPAQUEHANDLE(XDR *xdrs, void *value);
// Marks a fixed-size character field as the element filter of xdr_vector;
// calling it is a fatal assertion.
int32_t xdr_VOL_STR_PRE_6_2(XDR *xdrs, void *value);

// A fixed-length array of count elements of size bytes at base.  Arrays of
// primitive integers and character fields move in one request; others go
// element by element and stop at the first failure.
int32_t xdr_vector(XDR *xdrs, void *base, uint32_t count, uint32_t size, XDRPROC_GS filter);

// The conversion of a decoded legacy character field of n bytes: bytes that
// are not valid UTF-8 are read as the ANSI code page; the field always ends
// terminated, a longer text cut at a character boundary.
void LegacyFieldToUTF8_XDR(char *field, uint32_t n);
