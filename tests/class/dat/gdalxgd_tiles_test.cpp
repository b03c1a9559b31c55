// The GRD driver's own decoding of blocks stored with DEFLATE under the
// floating-point predictor, against GDAL's: every block of GeoTIFFs GDAL
// writes (Float32 and Float64, tiles and strips, values among NaN, the
// infinities, subnormals and both zeros) decoded from the file's bytes
// equals GDAL's block bit for bit (the last strip's rows that it holds);
// a stream cut short, or a block of another size than its stream holds,
// is refused.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "drivers/gdal/gdalxgd_local.h"

namespace {

// One GeoTIFF to write: its sample type, its width and height in cells, and the block sizes as
// GDAL creation option texts.
struct TileCase {
  GDALDataType type;
  int nx, ny;
  const char *blockX;  // nullptr: strips
  const char *blockY;
};

// Every case yields more than one block. 100 × 70 in 32 × 16 tiles gives 4 columns by 5 rows, with
// edge tiles reaching past the raster. 90 × 33 in 16 × 32 tiles gives 6 by 2. 20 rows in strips of
// 7 leave a last strip of 6 rows. A 256-wide tile over 300 columns gives 2 tiles in one row.
const TileCase kCases[] = {
    {GDT_Float32, 100, 70, "32", "16"},
    {GDT_Float64, 90, 33, "16", "32"},
    {GDT_Float32, 257, 20, nullptr, "7"},
    {GDT_Float64, 300, 5, "256", "16"},
};

// About one sample in seven comes from the special values and the rest from a normal spread of
// 1000. The samples are returned as raw bytes in the machine's order so they can be handed to
// GDALRasterIO as the band's type.
template <typename T>
std::vector<unsigned char> Values(int n, std::mt19937 &random) {
  using L = std::numeric_limits<T>;
  const T special[] = {L::quiet_NaN(), L::infinity(), -L::infinity(), L::denorm_min(), -L::min() / 4, T(0), -T(0),
                       L::max(),       L::lowest(),   T(-1e32)};
  std::normal_distribution<double> spread(0.0, 1000.0);
  std::vector<T> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    v[size_t(i)] = random() % 7 == 0 ? special[random() % std::size(special)] : static_cast<T>(spread(random));
  std::vector<unsigned char> bytes(v.size() * sizeof(T));
  std::memcpy(bytes.data(), v.data(), bytes.size());
  return bytes;
}

class GdalTiles : public ::testing::Test {
protected:
  void SetUp() override {
    GDALAllRegister();
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "gdaltilesXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // One decompressor serves every decode in the test.
    inflater_ = libdeflate_alloc_decompressor();
    ASSERT_NE(inflater_, nullptr);
  }
  void TearDown() override {
    libdeflate_free_decompressor(inflater_);
    std::error_code ignored;
    // Errors are ignored so that a folder that cannot be removed does not fail the test.
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path folder_;
  libdeflate_decompressor *inflater_ = nullptr;
};

TEST_F(GdalTiles, BlocksDecodedFromTheFileEqualGdalsBlocks) {
  std::mt19937 random(2718);
  int number = 0;
  for (const TileCase &c : kCases) {
    SCOPED_TRACE(number);
    const std::string path = (folder_ / (std::to_string(number++) + ".tif")).string();
    char **options = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
    // PREDICTOR 3 is the floating-point predictor. BLOCKXSIZE is only set with TILED. For strips,
    // BLOCKYSIZE is the number of rows per strip.
    options = CSLSetNameValue(options, "PREDICTOR", "3");
    if (c.blockX) {
      options = CSLSetNameValue(options, "TILED", "YES");
      options = CSLSetNameValue(options, "BLOCKXSIZE", c.blockX);
    }
    options = CSLSetNameValue(options, "BLOCKYSIZE", c.blockY);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), c.nx, c.ny, 1, c.type, options);
    CSLDestroy(options);
    ASSERT_NE(ds, nullptr);
    const int size = GDALGetDataTypeSizeBytes(c.type);
    std::vector<unsigned char> data =
        size == 4 ? Values<float>(c.nx * c.ny, random) : Values<double>(c.nx * c.ny, random);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, c.nx, c.ny, data.data(), c.nx, c.ny, c.type, 0, 0),
              CE_None);
    // Closing writes every block to the file before it is reopened and its bytes are read
    // directly.
    GDALClose(ds);

    ds = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    int bx = 0, by = 0;
    // The block size comes from GDAL, not from the case, so a strip is as wide as the raster.
    GDALGetBlockSize(band, &bx, &by);
    std::ifstream file(path, std::ios::binary);
    const size_t blockBytes = size_t(bx) * size_t(by) * size_t(size);
    // The buffers are sized for a full block. planes is scratch space the decoder works in before
    // writing ours.
    std::vector<unsigned char> planes(blockBytes), ours(blockBytes), gdals(blockBytes);
    int blocks = 0;
    for (int row = 0; row * by < c.ny; ++row)
      for (int column = 0; column * bx < c.nx; ++column) {
        SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
        // GDAL's TIFF metadata gives each block's byte offset and compressed length in the file,
        // both as decimal text.
        const char *at = GDALGetMetadataItem(band, CPLSPrintf("BLOCK_OFFSET_%d_%d", column, row), "TIFF");
        const char *length = GDALGetMetadataItem(band, CPLSPrintf("BLOCK_SIZE_%d_%d", column, row), "TIFF");
        ASSERT_TRUE(at && length);
        std::vector<unsigned char> packed(std::strtoull(length, nullptr, 10));
        file.seekg(static_cast<std::streamoff>(std::strtoull(at, nullptr, 10)));
        ASSERT_TRUE(file.read(reinterpret_cast<char *>(packed.data()), static_cast<std::streamsize>(packed.size())));
        // GDAL's own decoding of the same block is the reference.
        ASSERT_EQ(GDALReadBlock(band, column, row, gdals.data()), CE_None);
        // The last strip holds only the rows left; a tile is whole.
        const int rows = c.blockX ? by : std::min(by, c.ny - row * by);
        // For a short last strip only the rows it holds are compared. In the strip case that is
        // 257 × 6 × 4 = 6168 bytes.
        const size_t bytes = size_t(bx) * size_t(rows) * size_t(size);
        ASSERT_TRUE(gdalxgd::DecodeFloatTile(inflater_, packed.data(), packed.size(), planes.data(), ours.data(), bx,
                                             rows, size));
        ASSERT_EQ(std::memcmp(ours.data(), gdals.data(), bytes), 0);
        // Cut short, or taken as a block one row taller or shorter: refused.
        EXPECT_FALSE(gdalxgd::DecodeFloatTile(inflater_, packed.data(), packed.size() - 1, planes.data(), ours.data(),
                                              bx, rows, size));
        // The buffers are one row larger, so the refusal can only come from the stream holding a
        // different size, not from a short buffer.
        std::vector<unsigned char> tallerPlanes(bytes + size_t(bx) * size_t(size)), taller(tallerPlanes.size());
        EXPECT_FALSE(gdalxgd::DecodeFloatTile(inflater_, packed.data(), packed.size(), tallerPlanes.data(),
                                              taller.data(), bx, rows + 1, size));
        // A block one row shorter is only tried when at least one row would remain.
        if (rows > 1) {
          EXPECT_FALSE(gdalxgd::DecodeFloatTile(inflater_, packed.data(), packed.size(), planes.data(), ours.data(),
                                                bx, rows - 1, size));
        }
        ++blocks;
      }
    EXPECT_GT(blocks, 1);
    GDALClose(ds);
  }
}

}  // namespace
