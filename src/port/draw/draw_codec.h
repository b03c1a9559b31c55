// Drawing layer: PNG and JPEG images in memory and in files.
//
// Decoders check the image's header against the limits of one pixel
// buffer before they allocate, and hand back a picture only after the whole
// stream decoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "draw_bitmap.h"
#include "draw_types.h"

namespace port::draw {

// The bitmap as a PNG of 8-bit RGBA (32-bit pixels) or RGB (24-bit).
Status EncodePng(const Bitmap &bitmap, std::vector<uint8_t> *out);
// Rows of 8-bit grey values (stride bytes apart) as an 8-bit greyscale PNG.
Status EncodePngGray(int32_t width, int32_t height, int32_t stride, const uint8_t *rows, std::vector<uint8_t> *out);
// The bitmap's colours as a baseline JPEG at the quality (0 to 100); alpha
// is dropped.
Status EncodeJpeg(const Bitmap &bitmap, int32_t quality, std::vector<uint8_t> *out);

// A PNG or JPEG (told apart by their signatures) as a new 32-bit bitmap;
// UnknownImageFormat for anything else, GenericError for a damaged stream,
// OutOfMemory for pictures larger than one buffer may hold.
Status DecodeImage(const uint8_t *data, size_t size, std::unique_ptr<Bitmap> *out);
// The same for a picture that must be width × height: another size is
// refused (InvalidParameter) before anything is allocated for it.
Status DecodeImageOfSize(const uint8_t *data, size_t size, int32_t width, int32_t height,
                         std::unique_ptr<Bitmap> *out);
// A PNG of any colour type as 8-bit grey values, width × height into rows
// stride bytes apart (written only after a whole decode); the picture must
// have exactly that size, else InvalidParameter before any allocation.
Status DecodePngGray(const uint8_t *data, size_t size, int32_t width, int32_t height, int32_t stride,
                     uint8_t *rows);

// An image file read whole and decoded: FileNotFound when it cannot be read.
Status LoadImageFile(const std::string &path, std::unique_ptr<Bitmap> *out);
// The bitmap written as "image/png" or "image/jpeg" (quality for JPEG);
// NotImplemented for another type, Win32Error when the file cannot be
// written.
Status SaveImageFile(const Bitmap &bitmap, const std::string &path, const std::string &mime_type,
                     int32_t quality = 75);

}  // namespace port::draw
