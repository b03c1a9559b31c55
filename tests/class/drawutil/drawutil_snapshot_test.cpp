// Snapshot records: their framing against a python struct writer and
// reader, the colour image against python3-pil (PSNR at quality 75), the
// mask exact, PNGs through pngcheck, and damaged records refused with the
// caller's buffer untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bf/bf.h"
#include "drawutil_fixture.h"
#include "port/tool_runner.h"

namespace {

// Reads our record: checks its framing with struct, the colour against the
// original (PSNR), the mask exactly, and writes the PNG out for pngcheck;
// then writes a record of its own (PIL's JPEG and PNG of the same pixels)
// and the pixels PIL decodes from it.
const char *kOracle = R"PY(
import io, struct, sys, math, numpy as np
from PIL import Image
d = sys.argv[1]
worst = 99
for size in sys.argv[2:]:
    W, H = map(int, size.split('x'))
    tag = '%dx%d' % (W, H)
    rec = open(d + '/ours_' + tag + '.rec', 'rb').read()
    kind, w, h, cs, ms = struct.unpack_from('<5i', rec, 0)
    assert (kind, w, h) == (0, W, H), (kind, w, h)
    assert len(rec) == 20 + cs + ms, (len(rec), cs, ms)
    src = np.fromfile(d + '/pixels_' + tag + '.raw', np.uint8).reshape(H, W, 4)
    colour = np.asarray(Image.open(io.BytesIO(rec[20:20 + cs])).convert('RGB')).astype(float)
    mse = ((colour - src[..., [2, 1, 0]].astype(float)) ** 2).mean()
    psnr = 10 * math.log10(255 ** 2 / mse) if mse else 99
    mask = Image.open(io.BytesIO(rec[20 + cs:]))
    assert mask.mode == 'L' and mask.size == (W, H), (mask.mode, mask.size)
    assert (np.asarray(mask) == src[..., 3]).all(), 'mask differs'
    open(d + '/mask_' + tag + '.png', 'wb').write(rec[20 + cs:])
    img = Image.fromarray(src[..., [2, 1, 0]], 'RGB')
    j = io.BytesIO(); img.save(j, 'JPEG', quality=90)
    p = io.BytesIO(); Image.fromarray(src[..., 3], 'L').save(p, 'PNG')
    theirs = struct.pack('<5i', 0, W, H, len(j.getvalue()), len(p.getvalue())) + j.getvalue() + p.getvalue()
    open(d + '/theirs_' + tag + '.rec', 'wb').write(theirs)
    dec = np.asarray(Image.open(io.BytesIO(j.getvalue())).convert('RGB'))
    out = np.concatenate([dec[..., [2, 1, 0]], src[..., 3:4]], axis=2)
    out.astype(np.uint8).tofile(d + '/theirs_' + tag + '.raw')
    print(tag, 'psnr', psnr)
    # The PSNR is asked of the picture of real size; 5 x 7 is the mask case.
    if W * H >= 1024: worst = min(worst, psnr)
sys.exit(0 if worst >= 30 else 1)
)PY";

std::vector<uint8_t> Pixels(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(9);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 7.0));
      q[1] = static_cast<uint8_t>(3 * y);
      q[2] = static_cast<uint8_t>(128 + 90 * std::cos((x + y) / 11.0));
      q[3] = static_cast<uint8_t>(rng());  // the mask is kept exactly, whatever it holds
    }
  return p;
}

class SnapshotTest : public DrawUtilTest {
 protected:
  // Loads a record from its bytes.
  int16_t Load(const std::string &bytes, int32_t w, int32_t h, void *out) {
    WriteFile(Path("load.rec"), bytes);
    IBF *file = IBF::ipCreate(Path("load.rec").c_str(), kReadOnly_BF);
    EXPECT_NE(file, nullptr);
    const int16_t status = util_->sLoadSnapshot(file, w, h, out);
    file->Destroy();
    return status;
  }
};

TEST_F(SnapshotTest, RecordsAgreeWithAStructReaderAndWriterAndPil) {
  // Width 5 keeps the mask in rows of 8 bytes on the way.
  const std::pair<int, int> sizes[] = {{64, 48}, {5, 7}};
  std::vector<std::string> records;
  std::string args, pngs;
  for (const auto &[w, h] : sizes) {
    const std::string tag = std::to_string(w) + "x" + std::to_string(h);
    const auto pixels = Pixels(w, h);
    std::vector<uint8_t> record(100000);
    int32_t written = -1;
    ASSERT_EQ(
        util_->sSaveSnapshot(w, h, 75, pixels.data(), record.data(), static_cast<int32_t>(record.size()), &written), 0);
    records.emplace_back(record.begin(), record.begin() + written);
    WriteFile(Path("ours_" + tag + ".rec"), records.back());
    WriteFile(Path("pixels_" + tag + ".raw"), std::string(pixels.begin(), pixels.end()));
    args += " " + tag;
    pngs += " " + tooltest::Quote(Path("mask_" + tag + ".png"));
  }
  std::string out;
  ASSERT_EQ(
      tooltest::RunCommand(
          root_, "/usr/bin/python3 -c " + tooltest::Quote(std::string(kOracle)) + " " + tooltest::Quote(root_) + args,
          &out),
      0)
      << out;
  ASSERT_EQ(tooltest::RunCommand(root_, "pngcheck -q" + pngs), 0);
  for (size_t n = 0; n < 2; ++n) {
    const auto [w, h] = sizes[n];
    SCOPED_TRACE(w);
    const std::string tag = std::to_string(w) + "x" + std::to_string(h);
    const auto pixels = Pixels(w, h);
    // Our record read back: the mask exact, the colour close.
    std::vector<uint8_t> back(pixels.size(), 0);
    ASSERT_EQ(Load(records[n], w, h, back.data()), 0);
    int worst = 0;
    for (size_t i = 0; i < back.size(); ++i) {
      if (i % 4 == 3)
        ASSERT_EQ(back[i], pixels[i]);
      else
        worst = std::max(worst, std::abs(int{back[i]} - int{pixels[i]}));
    }
    EXPECT_LT(worst, 64);
    // The python writer's record: the pixels PIL decodes from it, within 2.
    const std::string theirs = ReadFile(Path("theirs_" + tag + ".rec")),
                      want = ReadFile(Path("theirs_" + tag + ".raw"));
    std::vector<uint8_t> loaded(pixels.size(), 0);
    ASSERT_EQ(Load(theirs, w, h, loaded.data()), 0);
    for (size_t i = 0; i < loaded.size(); ++i)
      ASSERT_NEAR(loaded[i], static_cast<uint8_t>(want[i]), i % 4 == 3 ? 0 : 2) << i;
  }
}

TEST_F(SnapshotTest, DamagedRecordsLeaveTheBufferUntouched) {
  const int w = 16, h = 12;
  const auto pixels = Pixels(w, h);
  std::vector<uint8_t> record(20000);
  int32_t written = 0;
  ASSERT_EQ(util_->sSaveSnapshot(w, h, 75, pixels.data(), record.data(), 20000, &written), 0);
  const std::string good(record.begin(), record.begin() + written);
  auto word = [](std::string bytes, size_t at, int32_t value) {
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  int32_t colourSize = 0;
  std::memcpy(&colourSize, &good[12], 4);
  std::string pngColour = good.substr(0, 20) + good.substr(20 + colourSize) + good.substr(20 + colourSize);
  pngColour = word(pngColour, 12, static_cast<int32_t>(good.size() - 20 - colourSize));
  const struct {
    const char *what;
    std::string bytes;
    int32_t w;
  } cases[] = {
      {"width differs", good, w + 1},
      {"kind 1", word(good, 0, 1), w},
      {"colour size beyond the bytes left", word(good, 12, 1 << 30), w},
      {"mask size beyond the bytes left", word(good, 16, written), w},
      {"negative colour size", word(good, 12, -5), w},
      {"cut short", good.substr(0, good.size() - 10), w},
      {"another codec's colour payload", pngColour, w},
      {"header only", good.substr(0, 12), w},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(static_cast<size_t>(c.w) * h * 4, 0xA5);
    EXPECT_EQ(Load(c.bytes, c.w, h, out.data()), 1);
    for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
    ClearErr_AP(ap_);
  }
  // A record that does not fit the output buffer reports nothing written.
  written = -7;
  EXPECT_EQ(util_->sSaveSnapshot(w, h, 75, pixels.data(), record.data(), 30, &written), 1);
  EXPECT_EQ(written, -7);
  // Sizes beyond one buffer are refused with 27308.
  EXPECT_EQ(util_->sSaveSnapshot(40000, 40000, 75, pixels.data(), record.data(), 30, &written), 1);
  EXPECT_EQ(LastError(), 27308);
  ClearErr_AP(ap_);
  // A quality above 100 is a broken precondition.
  EXPECT_EXIT(util_->sSaveSnapshot(w, h, 101, pixels.data(), record.data(), 20000, &written),
              testing::ExitedWithCode(1), "");
}

}  // namespace
