// pic: the picture, a named document of the platform: a name, four integer
// properties and up to two opaque data blocks, kept in memory, copied, and
// written to and read from the serial stream "PIC".  The picture does not
// interpret its blocks.
//
// Statuses are 0 for success and 1 for failure; a null handle, a wrong tag,
// a null byte file or buffer is a fatal assertion.
#pragma once
#include <cstdint>

class IBF;
struct AP;
struct MP;
struct SR;
struct IMAGE_GUI;
struct ACTIVATE_GUI;

// The tag word "PIC " as the stream stores it.
constexpr uint32_t kTag_PIC = 0x50494320;

struct PIC {
  uint32_t tag;
  AP *ap;
  MP *mp;
  SR *stream;  // the stream last read or written, which keeps newer writers' data
  char *name;  // pool text or null
  int32_t properties[4];
  uint8_t *block1;
  int32_t count1;
  uint8_t *block2;
  int32_t count2;
  int16_t state;
  // The picture's images (a packed bitmap and its mask, pool blocks), each
  // with its locked flag; empty until loaded.
  void *images[2];
  int32_t locked[2];
};

PIC *hCreat_PIC(AP *ap);
// A picture read from the "PIC" stream (or the bare header form) at the
// byte file's position; null with 25321 "Document" for a header that is
// no picture's or counts that the stream cannot hold, the file back where
// it was.
PIC *hCreatS_PIC(IBF *bf);
// Writes the "PIC" stream; a picture without a first data block is not
// written (1, no record).
int16_t sSerial_PIC(PIC *pic, IBF *bf);
void Destr_PIC(PIC *pic);
// dst becomes a copy of src; onto itself nothing happens.
int16_t sCopy_PIC(PIC *dst, PIC *src);
// 1 when the handle's first word can be read and is the picture's tag.
int16_t fTestHandle_PIC(const void *handle);
const char *pcName_PIC(PIC *pic);
// The name into text (bounded, terminated); always 0.
int16_t sGenDisplayText_PIC(PIC *pic, char *text, int32_t size);

// Sets the name and the data blocks (copies; a null block or count 0 is
// none); 0, or 1 when the pool has no room.
int16_t sSet_PIC(PIC *pic, const char *name, const void *block1, int32_t count1, const void *block2,
                 int32_t count2);
// 0 when the picture's images are there.  Nothing in this system gives a
// picture images: 1 otherwise.
int16_t sLoadImagesPIC(PIC *pic);

// The picture's image function (its images into the record once loaded;
// always 0) and its activation (nothing; 0).
int16_t sGenImage_PIC(PIC *pic, IMAGE_GUI *image);
int16_t sActivate_PIC(PIC *pic, ACTIVATE_GUI *record);
