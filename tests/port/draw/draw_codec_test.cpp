// PNG and JPEG of the drawing layer against python3-pil and pngcheck.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "draw_codec.h"
#include "draw_test_support.h"

using namespace port::draw;

namespace {

// Checks ours.png, mask.png, ours.jpg against the raw pixels, and writes
// the PNG and JPEG variants that our decoder is checked against.
const char *kCodecOracle = R"PY(
import sys, math, numpy as np
from PIL import Image
d = sys.argv[1]
W, H = 37, 23
bgra = np.fromfile(d + '/ours.raw', np.uint8).reshape(H, W, 4)
rgba = bgra[..., [2, 1, 0, 3]]
im = Image.open(d + '/ours.png'); assert im.mode == 'RGBA', im.mode
assert (np.asarray(im) == rgba).all(), 'png pixels differ'
mask = np.fromfile(d + '/mask.raw', np.uint8).reshape(3, 8)[:, :5]
m = Image.open(d + '/mask.png'); assert m.mode == 'L', m.mode
assert (np.asarray(m) == mask).all(), 'mask differs'
smooth = np.fromfile(d + '/smooth.raw', np.uint8).reshape(48, 64, 4)[..., [2, 1, 0]].astype(float)
j = np.asarray(Image.open(d + '/ours.jpg').convert('RGB')).astype(float)
mse = ((j - smooth) ** 2).mean()
psnr = 10 * math.log10(255 ** 2 / mse)
assert psnr >= 30, psnr
src = Image.fromarray(rgba, 'RGBA')
src.save(d + '/in_rgba.png')
src.convert('RGB').save(d + '/in_rgb_interlaced.png', interlace=1)
src.convert('L').save(d + '/in_gray.png')
src.convert('LA').save(d + '/in_gray_alpha.png')
src.convert('P').save(d + '/in_palette.png')
src.convert('RGB').save(d + '/in.jpg', quality=80)
for name in ['in_rgba.png', 'in_rgb_interlaced.png', 'in_gray.png', 'in_gray_alpha.png', 'in_palette.png', 'in.jpg']:
    want = np.asarray(Image.open(d + '/' + name).convert('RGBA'))
    want[..., [0, 1, 2, 3]].astype(np.uint8)[..., [2, 1, 0, 3]].tofile(d + '/' + name + '.want')
print('psnr', psnr)
)PY";

std::vector<uint8_t> Smooth(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0));
      q[1] = static_cast<uint8_t>(4 * x);
      q[2] = static_cast<uint8_t>(5 * y);
      q[3] = 255;
    }
  return p;
}

TEST(DrawCodec, ImagesAgreeWithPilAndPassPngcheck) {
  const auto folder = tooltest::MakeTempFolder("codec");
  auto raw = drawtest::RandomArgb(37, 23, 11);
  Status st;
  auto bitmap = Bitmap::Wrap(37, 23, 37 * 4, PixelFormat::Argb32, raw.data(), &st);
  ASSERT_TRUE(bitmap);
  std::vector<uint8_t> png, mask_png, jpg;
  ASSERT_EQ(EncodePng(*bitmap, &png), Status::Ok);
  // An 8-bit mask of width 5 in rows of 8 bytes.
  std::vector<uint8_t> mask(24);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i * 11);
  ASSERT_EQ(EncodePngGray(5, 3, 8, mask.data(), &mask_png), Status::Ok);
  auto smooth = Smooth(64, 48);
  auto smooth_bitmap = Bitmap::Wrap(64, 48, 256, PixelFormat::Argb32, smooth.data(), &st);
  ASSERT_EQ(EncodeJpeg(*smooth_bitmap, 75, &jpg), Status::Ok);
  tooltest::WriteBytes(folder / "ours.raw", raw.data(), raw.size());
  tooltest::WriteBytes(folder / "ours.png", png.data(), png.size());
  tooltest::WriteBytes(folder / "mask.raw", mask.data(), mask.size());
  tooltest::WriteBytes(folder / "mask.png", mask_png.data(), mask_png.size());
  tooltest::WriteBytes(folder / "smooth.raw", smooth.data(), smooth.size());
  tooltest::WriteBytes(folder / "ours.jpg", jpg.data(), jpg.size());
  std::string out;
  ASSERT_EQ(tooltest::RunCommand(folder, "pngcheck -q " + tooltest::Quote(folder / "ours.png") + " " +
                                             tooltest::Quote(folder / "mask.png")),
            0);
  ASSERT_EQ(drawtest::RunPython(folder, kCodecOracle, tooltest::Quote(folder), &out), 0) << out;

  for (const char *name : {"in_rgba.png", "in_rgb_interlaced.png", "in_gray.png", "in_gray_alpha.png",
                           "in_palette.png", "in.jpg"}) {
    std::unique_ptr<Bitmap> decoded;
    ASSERT_EQ(LoadImageFile((folder / name).string(), &decoded), Status::Ok) << name;
    const auto want = tooltest::ReadBytes(folder / (std::string(name) + ".want"));
    ASSERT_EQ(decoded->Width(), 37);
    ASSERT_EQ(decoded->Height(), 23);
    int worst = 0;
    for (int y = 0; y < 23; ++y)
      for (int i = 0; i < 37 * 4; ++i)
        worst = std::max(worst, std::abs(int{decoded->Row(y)[i]} - int{want[static_cast<size_t>(y) * 37 * 4 + i]}));
    EXPECT_LE(worst, std::strcmp(name, "in.jpg") == 0 ? 2 : 0) << name;
  }
  // The mask comes back into rows of 8.
  std::vector<uint8_t> rows(24, 0xAB);
  ASSERT_EQ(DecodePngGray(mask_png.data(), mask_png.size(), 5, 3, 8, rows.data()), Status::Ok);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(&rows[y * 8], &mask[y * 8], 5));
  EXPECT_EQ(rows[5], 0xAB);
}

TEST(DrawCodec, DamagedAndForeignStreamsAreRefusedWithoutOutput) {
  auto raw = drawtest::RandomArgb(16, 16, 3);
  Status st;
  auto bitmap = Bitmap::Wrap(16, 16, 64, PixelFormat::Argb32, raw.data(), &st);
  std::vector<uint8_t> png;
  ASSERT_EQ(EncodePng(*bitmap, &png), Status::Ok);
  std::unique_ptr<Bitmap> out;
  // Cut short.
  EXPECT_EQ(DecodeImage(png.data(), png.size() / 2, &out), Status::GenericError);
  EXPECT_FALSE(out);
  // A header that claims 100000 × 100000 pixels (checksum mended so that
  // only the size is wrong): refused before any allocation.
  std::vector<uint8_t> huge = png;
  const uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
  std::memcpy(&huge[16], side, 4);
  std::memcpy(&huge[20], side, 4);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 12; i < 29; ++i) {
    crc ^= huge[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc = ~crc;
  for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  EXPECT_EQ(DecodeImage(huge.data(), huge.size(), &out), Status::OutOfMemory);
  EXPECT_FALSE(out);
  // A JPEG cut short, and bytes of no known format.
  std::vector<uint8_t> jpg;
  ASSERT_EQ(EncodeJpeg(*bitmap, 50, &jpg), Status::Ok);
  EXPECT_EQ(DecodeImage(jpg.data(), 40, &out), Status::GenericError);
  const uint8_t emf[8] = {1, 0, 0, 0, 0x6C, 0, 0, 0};
  EXPECT_EQ(DecodeImage(emf, sizeof emf, &out), Status::UnknownImageFormat);
  EXPECT_EQ(LoadImageFile("/nonexistent/picture.png", &out), Status::FileNotFound);
  EXPECT_EQ(SaveImageFile(*bitmap, "x.gif", "image/gif"), Status::NotImplemented);
  // A picture of another size than expected, refused from its header.
  EXPECT_EQ(DecodeImageOfSize(jpg.data(), jpg.size(), 15, 16, &out), Status::InvalidParameter);
  EXPECT_EQ(DecodeImageOfSize(png.data(), png.size(), 16, 17, &out), Status::InvalidParameter);
  EXPECT_FALSE(out);
  EXPECT_EQ(DecodeImageOfSize(jpg.data(), jpg.size(), 16, 16, &out), Status::Ok);
  // A mask of another size than expected.
  std::vector<uint8_t> rows(16 * 16);
  EXPECT_EQ(DecodePngGray(png.data(), png.size(), 15, 16, 16, rows.data()), Status::InvalidParameter);
}

}  // namespace
