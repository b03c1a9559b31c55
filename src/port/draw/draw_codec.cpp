// PNG through libpng and JPEG through libjpeg, from and to memory.
#include "draw_codec.h"

#include <jpeglib.h>
#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

namespace port::draw {

namespace {

// Neither side of a decoded picture may exceed cairo's limit.
constexpr uint32_t kMaxSide = 32767;

// ---------------------------------------------------------------- PNG

struct PngWriter {
  std::vector<uint8_t> *out;
};

// Output callback registered through png_set_write_fn: libpng hands each piece of the encoded
// stream here, and it is appended to the caller's vector, so the whole PNG is built in memory.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto *w = static_cast<PngWriter *>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + length);
}
// Every byte already sits in the vector, so a flush has nothing to do.
void PngFlush(png_structp) {}

// Cursor over the caller's bytes: `at` counts the bytes already handed to libpng and never passes
// `size`.
struct PngReader {
  const uint8_t *data;
  size_t size, at;
};

// Input callback for png_set_read_fn. The test compares `length` with the bytes left, so `size -
// at` cannot wrap. A read past the end (size 100, at 96, length 8) raises png_error, which jumps
// back to ReadPng's setjmp rather than reading beyond the buffer.
void PngRead(png_structp png, png_bytep data, png_size_t length) {
  auto *r = static_cast<PngReader *>(png_get_io_ptr(png));
  if (length > r->size - r->at) png_error(png, "truncated");
  std::memcpy(data, r->data + r->at, length);
  r->at += length;
}

// Warning handler: libpng warnings are dropped.
void PngQuiet(png_structp, png_const_charp) {}
// Error handler: png_longjmp unwinds to the setjmp in WritePng or ReadPng, whose branch frees the
// structs and returns a status.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Writes rows (each made by make_row into a scratch row) as a PNG of the
// colour type.
template <typename MakeRow>
Status WritePng(int32_t width, int32_t height, int color_type, int channels, std::vector<uint8_t> *out,
                MakeRow make_row) {
  // The scratch row is sized by CheckedPixelBytes with a height of 1. A side of 0 or less, or a
  // refused size, gives InvalidParameter before libpng is set up.
  size_t row_bytes = 0;
  if (width <= 0 || height <= 0 || !CheckedPixelBytes(width, 1, channels, &row_bytes)) return Status::InvalidParameter;
  std::vector<uint8_t> row(row_bytes);
  // The vector is emptied here and again on failure, so a partial PNG is not left behind on
  // failure.
  out->clear();
  PngWriter writer{out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return Status::OutOfMemory;
  png_infop info = png_create_info_struct(png);
  // A nonzero setjmp result means a later libpng call failed through PngFail.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out->clear();
    return Status::GenericError;
  }
  // `writer` lives in this frame, so the pointer libpng keeps stays valid until
  // png_destroy_write_struct.
  png_set_write_fn(png, &writer, PngWrite, PngFlush);
  // The bit depth is 8 with no interlacing, so each row given to png_write_row is width × channels
  // bytes.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One scratch row is reused: make_row refills it for each y, top to bottom, before libpng takes
  // it.
  for (int32_t y = 0; y < height; ++y) {
    make_row(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return Status::Ok;
}

// Decodes a PNG into tight rows of the given channel count (4: RGBA, 1:
// grey), after checking its size.
Status ReadPng(const uint8_t *data, size_t size, int channels, uint32_t want_width, uint32_t want_height,
               uint32_t *width, uint32_t *height, std::vector<uint8_t> *pixels) {
  // `at` starts at 0, so libpng reads and checks the signature itself.
  PngReader reader{data, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return Status::OutOfMemory;
  png_infop info = png_create_info_struct(png);
  // Set before a jump back to the setjmp below, so kept in memory.
  volatile Status status = Status::GenericError;
  std::vector<png_bytep> rows;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    pixels->clear();
    return status;
  }
  png_set_read_fn(png, &reader, PngRead);
  // This lets libpng accept any width and height the format allows. The kMaxSide test below then
  // decides, with a status of its own.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // A 40000 × 10 picture is refused here with OutOfMemory, before any pixel memory exists.
  if (w > kMaxSide || h > kMaxSide) {
    status = Status::OutOfMemory;
    png_error(png, "size");
  }
  // A picture of another size than the caller expects is refused before
  // anything is allocated for it.
  if (want_width != 0 && (w != want_width || h != want_height)) {
    status = Status::InvalidParameter;
    png_error(png, "size");
  }
  // The colour type is read before the transforms below change what libpng reports.
  const int type = png_get_color_type(png, info);
  // Palette pictures become RGB, grey below 8 bits becomes 8 bits, and transparency chunks become
  // alpha. png_set_strip_16 cuts 16-bit samples to 8, so each output sample is one byte.
  png_set_expand(png);
  png_set_strip_16(png);
  // RGBA output: grey is widened to RGB, and pictures without alpha get 0xFF after each pixel, so
  // they come out opaque.
  if (channels == 4) {
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else {
    // Grey output: alpha is dropped and colour is converted with libpng's default weights (the -1
    // arguments); error action 1 converts without complaint.
    png_set_strip_alpha(png);
    if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA || type == PNG_COLOR_TYPE_PALETTE)
      png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  }
  // Interlaced pictures are rebuilt by png_read_image, which runs the needed passes.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t total = 0;
  // The row pointers below assume tight rows, so the row size after png_read_update_info must be
  // exactly w × channels (w 100 and 4 channels give 400). CheckedPixelBytes sizes the whole
  // buffer.
  if (png_get_rowbytes(png, info) != size_t{w} * channels || !CheckedPixelBytes(w, h, channels, &total)) {
    status = Status::OutOfMemory;
    png_error(png, "size");
  }
  // A failed allocation is turned into png_error, so the cleanup branch runs instead of an
  // exception unwinding through libpng.
  try {
    pixels->assign(total, 0);
    rows.resize(h);
  } catch (const std::bad_alloc &) {
    status = Status::OutOfMemory;
    png_error(png, "memory");
  }
  // Row y starts y × w × channels bytes in; size_t{y} keeps the product in size_t.
  for (uint32_t y = 0; y < h; ++y) rows[y] = pixels->data() + size_t{y} * w * channels;
  // libpng decodes straight into `pixels`. png_read_end then reads the chunks after the image
  // data, so a stream cut short there still fails through PngRead.
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = w;
  *height = h;
  // `*width` and `*height` are written only on success.
  return Status::Ok;
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
  // `mgr` comes first, so the pointer libjpeg keeps in `err` is also the JpegError's address, and
  // JpegFail casts it back to reach `jump`.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's error_exit: instead of ending the process, it jumps to the setjmp in
// DecodeJpeg or EncodeJpeg.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}
// A decoder's warning (a stream cut short, corrupt data) ends the decode:
// only a whole picture is handed back.
void JpegWarningFails(j_common_ptr info, int level) {
  // libjpeg passes level -1 for warnings and 0 or more for trace messages, so only warnings end
  // the decode.
  if (level < 0) JpegFail(info);
}

// The stream is read in place through jpeg_mem_src. The header's size is checked against kMaxSide
// and the wanted size before jpeg_start_decompress and before the bitmap exists, and `out` is set
// only after jpeg_finish_decompress.
Status DecodeJpeg(const uint8_t *data, size_t size, uint32_t want_width, uint32_t want_height,
                  std::unique_ptr<Bitmap> *out) {
  jpeg_decompress_struct info;
  JpegError error;
  // `err` must be in place before jpeg_create_decompress, which may already report through it.
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegFail;
  error.mgr.emit_message = JpegWarningFails;
  std::unique_ptr<Bitmap> bitmap;
  std::vector<uint8_t> row;
  // Set before a jump back to the setjmp below, so kept in memory.
  volatile Status status = Status::GenericError;
  // A jump from any libjpeg error, or from the checks below, lands here. The decompressor is
  // destroyed, and the unique_ptr frees any half-filled bitmap.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return status;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // RGB output gives 3 bytes per pixel, which the scratch row and the conversion loop assume.
  info.out_color_space = JCS_RGB;
  // No scaling is requested, so the header's size is the size the bitmap is created with.
  if (info.image_width > kMaxSide || info.image_height > kMaxSide) {
    status = Status::OutOfMemory;
    std::longjmp(error.jump, 1);
  }
  if (want_width != 0 && (info.image_width != want_width || info.image_height != want_height)) {
    status = Status::InvalidParameter;
    std::longjmp(error.jump, 1);
  }
  jpeg_start_decompress(&info);
  Status created = Status::Ok;
  bitmap = Bitmap::Create(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height),
                          PixelFormat::Argb32, &created);
  // Bitmap::Create's own status is handed back unchanged.
  if (!bitmap) {
    status = created;
    std::longjmp(error.jump, 1);
  }
  row.resize(size_t{info.output_width} * 3);
  // Each jpeg_read_scanlines call decodes one line, which goes into the bitmap row numbered
  // output_scanline before that count advances.
  while (info.output_scanline < info.output_height) {
    uint8_t *dst = bitmap->Row(static_cast<int32_t>(info.output_scanline));
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    // The RGB samples are stored as blue, green, red, then 255: bytes 10, 20, 30 become 30, 20,
    // 10, 255.
    for (size_t x = 0; x < info.output_width; ++x)
      dst[4 * x] = row[3 * x + 2], dst[4 * x + 1] = row[3 * x + 1], dst[4 * x + 2] = row[3 * x], dst[4 * x + 3] = 255;
  }
  // This reads on to the end marker, so a warning here still fails through JpegWarningFails.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  *out = std::move(bitmap);
  return Status::Ok;
}

}  // namespace

// Argb32 bitmaps are written as RGBA by swapping bytes 0 and 2 of each pixel. Any other format is
// read as 3 bytes per pixel and written as RGB.
Status EncodePng(const Bitmap &bitmap, std::vector<uint8_t> *out) {
  if (bitmap.Format() == PixelFormat::Argb32) {
    return WritePng(bitmap.Width(), bitmap.Height(), PNG_COLOR_TYPE_RGB_ALPHA, 4, out, [&](int32_t y, uint8_t *row) {
      const uint8_t *in = bitmap.Row(y);
      for (int32_t x = 0; x < bitmap.Width(); ++x, in += 4, row += 4)
        row[0] = in[2], row[1] = in[1], row[2] = in[0], row[3] = in[3];
    });
  }
  return WritePng(bitmap.Width(), bitmap.Height(), PNG_COLOR_TYPE_RGB, 3, out, [&](int32_t y, uint8_t *row) {
    const uint8_t *in = bitmap.Row(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x, in += 3, row += 3) row[0] = in[2], row[1] = in[1], row[2] = in[0];
  });
}

Status EncodePngGray(int32_t width, int32_t height, int32_t stride, const uint8_t *rows, std::vector<uint8_t> *out) {
  // A stride of at least width keeps the rows from overlapping. Each row is copied as width bytes.
  if (rows == nullptr || stride < width) return Status::InvalidParameter;
  return WritePng(width, height, PNG_COLOR_TYPE_GRAY, 1, out, [&](int32_t y, uint8_t *row) {
    std::memcpy(row, rows + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(width));
  });
}

Status EncodeJpeg(const Bitmap &bitmap, int32_t quality, std::vector<uint8_t> *out) {
  // 0 to 100 is the range jpeg_set_quality takes.
  if (quality < 0 || quality > 100) return Status::InvalidParameter;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegFail;
  error.mgr.emit_message = JpegQuiet;
  // libjpeg allocates and grows this buffer through jpeg_mem_dest, and sets `length`. It is freed
  // with free on both the failure and the success path.
  unsigned char *buffer = nullptr;
  unsigned long length = 0;
  std::vector<uint8_t> row(static_cast<size_t>(bitmap.Width()) * 3);
  // Any libjpeg error after this point lands here through JpegFail.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return Status::GenericError;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(bitmap.Width());
  info.image_height = static_cast<JDIMENSION>(bitmap.Height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so that must be set first.
  jpeg_set_defaults(&info);
  // TRUE keeps the quantisation tables within baseline limits.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // Only Argb32 is read at 4 bytes per pixel; alpha is skipped.
  const int step = bitmap.Format() == PixelFormat::Argb32 ? 4 : 3;
  while (info.next_scanline < info.image_height) {
    const uint8_t *in = bitmap.Row(static_cast<int32_t>(info.next_scanline));
    for (int32_t x = 0; x < bitmap.Width(); ++x, in += step)
      row[3 * x] = in[2], row[3 * x + 1] = in[1], row[3 * x + 2] = in[0];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The bytes are copied out of libjpeg's buffer, so it can be freed.
  out->assign(buffer, buffer + length);
  free(buffer);
  return Status::Ok;
}

namespace {

Status Decode(const uint8_t *data, size_t size, uint32_t want_width, uint32_t want_height,
              std::unique_ptr<Bitmap> *out) {
  // The 8-byte PNG signature; PNGs are recognised by it and not by a name.
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data != nullptr && size >= 8 && std::memcmp(data, kPng, 8) == 0) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // The PNG is decoded to RGBA, then swizzled into the bitmap as blue, green, red, alpha.
    const Status s = ReadPng(data, size, 4, want_width, want_height, &w, &h, &rgba);
    if (s != Status::Ok) return s;
    Status created;
    auto bitmap = Bitmap::Create(static_cast<int32_t>(w), static_cast<int32_t>(h), PixelFormat::Argb32, &created);
    if (!bitmap) return created;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t *in = rgba.data() + size_t{y} * w * 4;
      uint8_t *dst = bitmap->Row(static_cast<int32_t>(y));
      for (uint32_t x = 0; x < w; ++x, in += 4, dst += 4)
        dst[0] = in[2], dst[1] = in[1], dst[2] = in[0], dst[3] = in[3];
    }
    *out = std::move(bitmap);
    return Status::Ok;
  }
  // A JPEG starts with the start-of-image marker followed by the prefix of the next marker.
  if (data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return DecodeJpeg(data, size, want_width, want_height, out);
  return Status::UnknownImageFormat;
}

}  // namespace

Status DecodeImage(const uint8_t *data, size_t size, std::unique_ptr<Bitmap> *out) {
  // A wanted width of 0 turns the size check off in both decoders.
  return Decode(data, size, 0, 0, out);
}

Status DecodeImageOfSize(const uint8_t *data, size_t size, int32_t width, int32_t height,
                         std::unique_ptr<Bitmap> *out) {
  // Sizes of 0 or less are refused here, since 0 would mean "any size" further down.
  if (width <= 0 || height <= 0) return Status::InvalidParameter;
  return Decode(data, size, static_cast<uint32_t>(width), static_cast<uint32_t>(height), out);
}

Status DecodePngGray(const uint8_t *data, size_t size, int32_t width, int32_t height, int32_t stride, uint8_t *rows) {
  if (data == nullptr || rows == nullptr || width <= 0 || height <= 0 || stride < width)
    return Status::InvalidParameter;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> grey;
  // ReadPng refuses any other size, so on success `w` equals `width` and the grey rows are tight.
  const Status s = ReadPng(data, size, 1, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &w, &h, &grey);
  if (s != Status::Ok) return s;
  // The caller's rows are written only after the whole decode succeeded, each as `w` bytes at a
  // stride apart.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(rows + static_cast<size_t>(y) * static_cast<size_t>(stride), grey.data() + size_t(y) * w, w);
  return Status::Ok;
}

Status LoadImageFile(const std::string &path, std::unique_ptr<Bitmap> *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::FileNotFound;
  // The whole file is read into memory, since the decoders work on one buffer.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as a read failure. An empty file goes on to DecodeImage and gives
  // UnknownImageFormat.
  if (in.bad()) return Status::FileNotFound;
  return DecodeImage(bytes.data(), bytes.size(), out);
}

Status SaveImageFile(const Bitmap &bitmap, const std::string &path, const std::string &mime_type, int32_t quality) {
  std::vector<uint8_t> bytes;
  Status s;
  if (mime_type == "image/png")
    s = EncodePng(bitmap, &bytes);
  else if (mime_type == "image/jpeg")
    s = EncodeJpeg(bitmap, quality, &bytes);
  else
    return Status::NotImplemented;
  if (s != Status::Ok) return s;
  // The file is opened and truncated only after encoding succeeded, so a failed encode leaves it
  // untouched.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream state after close covers failures of both the write and the close.
  return out ? Status::Ok : Status::Win32Error;
}

}  // namespace port::draw
