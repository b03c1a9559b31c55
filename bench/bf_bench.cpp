// Byte files against stdio (FILE* with a 4096-byte buffer) and std::fstream
// (4096-byte buffer) in the same run: sequential reads and writes of 1, 4,
// 8 and 4096 bytes at a time over a 1 MiB file, and 4 KiB reads at random
// offsets (also against pread, which reads each in one call).  Byte files
// are opened by name, so they carry their 4096-byte buffering layer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"

namespace {

// 1 MiB is 1048576 bytes. Each size argument (1, 4, 8 or 4096) divides it exactly, so each
// sequential pass moves exactly kFileSize bytes.
constexpr int64_t kFileSize = 1 << 20;
// 256 reads of 4096 bytes come to 1 MiB per iteration, the same volume as a sequential pass.
constexpr int kRandomReads = 256;
constexpr int kChunk = 4096;

AP *g_ap = nullptr;
std::string g_folder;

std::string FilePath(const char *name) { return g_folder + "/" + name; }

// The file every read benchmark reads.
const std::string &Source() {
  // The file is written once, on the first call. Each benchmark calls Source before its timed
  // loop, so the writing is never timed. Byte i holds the low 8 bits of i * 31. The stream is
  // closed when the lambda returns, so the bytes are in the file before the path is used.
  static std::string path = [] {
    std::string p = FilePath("source.dat");
    std::ofstream out(p, std::ios::binary);
    std::string bytes(kFileSize, 0);
    for (int64_t i = 0; i < kFileSize; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i * 31);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

const std::vector<int64_t> &RandomOffsets() {
  static std::vector<int64_t> offsets = [] {
    // The fixed seed makes every run and every random-read benchmark use the same 256 offsets in
    // the same order. Offsets stay below kFileSize - kChunk, so the largest read ends at 1044479 +
    // 4096 = 1048575, inside the file.
    std::mt19937_64 random(7);
    std::vector<int64_t> v;
    for (int i = 0; i < kRandomReads; ++i) v.push_back(static_cast<int64_t>(random() % (kFileSize - kChunk)));
    return v;
  }();
  return offsets;
}

// Bytes per iteration times iterations gives the bytes-per-second column.
void Done(benchmark::State &state, int64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// ---------------------------------------------------------------- sequential reads
void BM_ReadBF(benchmark::State &state) {
  const auto size = static_cast<int32_t>(state.range(0));
  IBF *file = IBF::ipCreate(Source().c_str(), kReadOnly_BF);
  char buffer[kChunk];
  for (auto _ : state) {
    // Each iteration starts again at offset 0, so each pass covers the whole file.
    file->xSeek(static_cast<int64_t>(0), 0);
    // With a size of 1 this makes 1048576 calls per iteration. Their results are not checked.
    for (int64_t done = 0; done < kFileSize; done += size) file->lRead(buffer, size);
    benchmark::DoNotOptimize(buffer);
  }
  file->Destroy();
  Done(state, kFileSize);
}

void BM_ReadStdio(benchmark::State &state) {
  const auto size = static_cast<size_t>(state.range(0));
  std::FILE *file = std::fopen(Source().c_str(), "rb");
  // setvbuf must come before any other operation on the stream. It gives stdio the same 4096-byte
  // buffer as the others.
  std::setvbuf(file, nullptr, _IOFBF, kChunk);
  char buffer[kChunk];
  for (auto _ : state) {
    std::fseek(file, 0, SEEK_SET);
    for (int64_t done = 0; done < kFileSize; done += static_cast<int64_t>(size)) std::fread(buffer, 1, size, file);
    benchmark::DoNotOptimize(buffer);
  }
  std::fclose(file);
  Done(state, kFileSize);
}

void BM_ReadFstream(benchmark::State &state) {
  const auto size = static_cast<std::streamsize>(state.range(0));
  // streamBuffer is declared before the stream, so it is destroyed after it and outlives every use
  // as the stream's buffer.
  std::vector<char> streamBuffer(kChunk);
  std::ifstream file;
  // The buffer is installed before open, so the stream reads through these 4096 bytes.
  file.rdbuf()->pubsetbuf(streamBuffer.data(), kChunk);
  file.open(Source(), std::ios::binary);
  char buffer[kChunk];
  for (auto _ : state) {
    // clear drops any state flags left from the previous pass, because seekg does nothing while
    // failbit is set.
    file.clear();
    file.seekg(0);
    for (int64_t done = 0; done < kFileSize; done += size) file.read(buffer, size);
    benchmark::DoNotOptimize(buffer);
  }
  Done(state, kFileSize);
}

// ---------------------------------------------------------------- sequential writes
void BM_WriteBF(benchmark::State &state) {
  const auto size = static_cast<int32_t>(state.range(0));
  IBF *file = IBF::ipCreate(FilePath("bf.dat").c_str(), kWriteNew_BF);
  // Only the first 8 bytes are nonzero. The written values are not checked.
  char buffer[kChunk] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    file->xSeek(static_cast<int64_t>(0), 0);
    for (int64_t done = 0; done < kFileSize; done += size) file->lWrite(buffer, size);
    // Flushing inside the timed loop sends the buffered tail to the file each iteration, as fflush
    // and flush do in the other two writers.
    file->sFlush();
  }
  file->Destroy();
  Done(state, kFileSize);
}

void BM_WriteStdio(benchmark::State &state) {
  const auto size = static_cast<size_t>(state.range(0));
  std::FILE *file = std::fopen(FilePath("stdio.dat").c_str(), "w+b");
  std::setvbuf(file, nullptr, _IOFBF, kChunk);
  char buffer[kChunk] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    std::fseek(file, 0, SEEK_SET);
    for (int64_t done = 0; done < kFileSize; done += static_cast<int64_t>(size)) std::fwrite(buffer, 1, size, file);
    std::fflush(file);
  }
  std::fclose(file);
  Done(state, kFileSize);
}

void BM_WriteFstream(benchmark::State &state) {
  const auto size = static_cast<std::streamsize>(state.range(0));
  std::vector<char> streamBuffer(kChunk);
  std::fstream file;
  file.rdbuf()->pubsetbuf(streamBuffer.data(), kChunk);
  // trunc together with in and out lets the open create a missing file. Without trunc, in and out
  // would fail on a file that is not there.
  file.open(FilePath("fstream.dat"), std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  char buffer[kChunk] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    file.seekp(0);
    for (int64_t done = 0; done < kFileSize; done += size) file.write(buffer, size);
    file.flush();
  }
  Done(state, kFileSize);
}

// ---------------------------------------------------------------- random reads
void BM_RandomReadBF(benchmark::State &state) {
  IBF *file = IBF::ipCreate(Source().c_str(), kReadOnly_BF);
  char buffer[kChunk];
  for (auto _ : state) {
    for (int64_t offset : RandomOffsets()) {
      file->xSeek(offset, 0);
      file->lRead(buffer, kChunk);
    }
    benchmark::DoNotOptimize(buffer);
  }
  file->Destroy();
  Done(state, static_cast<int64_t>(kRandomReads) * kChunk);
}

void BM_RandomReadStdio(benchmark::State &state) {
  std::FILE *file = std::fopen(Source().c_str(), "rb");
  std::setvbuf(file, nullptr, _IOFBF, kChunk);
  char buffer[kChunk];
  for (auto _ : state) {
    for (int64_t offset : RandomOffsets()) {
      std::fseek(file, static_cast<long>(offset), SEEK_SET);
      std::fread(buffer, 1, kChunk, file);
    }
    benchmark::DoNotOptimize(buffer);
  }
  std::fclose(file);
  Done(state, static_cast<int64_t>(kRandomReads) * kChunk);
}

void BM_RandomReadPread(benchmark::State &state) {
  // pread takes its offset per call, so each 4 KiB read is one system call with no seek and no
  // user-space buffering.
  const int fd = open(Source().c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[kChunk];
  for (auto _ : state) {
    for (int64_t offset : RandomOffsets())
      if (pread(fd, buffer, kChunk, static_cast<off_t>(offset)) != kChunk) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer);
  }
  close(fd);
  Done(state, static_cast<int64_t>(kRandomReads) * kChunk);
}

void BM_RandomReadFstream(benchmark::State &state) {
  std::vector<char> streamBuffer(kChunk);
  std::ifstream file;
  file.rdbuf()->pubsetbuf(streamBuffer.data(), kChunk);
  file.open(Source(), std::ios::binary);
  char buffer[kChunk];
  for (auto _ : state) {
    for (int64_t offset : RandomOffsets()) {
      file.seekg(offset);
      file.read(buffer, kChunk);
    }
    benchmark::DoNotOptimize(buffer);
  }
  Done(state, static_cast<int64_t>(kRandomReads) * kChunk);
}

}  // namespace

// Each Arg value becomes state.range(0), the size of one read or write.
BENCHMARK(BM_ReadBF)->Arg(1)->Arg(4)->Arg(8)->Arg(4096);
BENCHMARK(BM_ReadStdio)->Arg(1)->Arg(4)->Arg(8)->Arg(4096);
BENCHMARK(BM_ReadFstream)->Arg(1)->Arg(4)->Arg(8)->Arg(4096);
BENCHMARK(BM_WriteBF)->Arg(1)->Arg(4)->Arg(8)->Arg(4096);
BENCHMARK(BM_WriteStdio)->Arg(1)->Arg(4)->Arg(8)->Arg(4096);
BENCHMARK(BM_WriteFstream)->Arg(1)->Arg(4)->Arg(8)->Arg(4096);
BENCHMARK(BM_RandomReadBF);
BENCHMARK(BM_RandomReadStdio);
BENCHMARK(BM_RandomReadPread);
BENCHMARK(BM_RandomReadFstream);

void BenchSetUp() {
  std::string base = std::filesystem::temp_directory_path().string() + "/zov-bf-bench-XXXXXX";
  // g_folder stays empty unless the folder was made, and teardown removes it only in that case.
  if (mkdtemp(base.data())) g_folder = base;
  g_ap = hCreateSharedAP("Benchmark", "1");
}

void BenchTearDown() {
  ReleaseSharedAP(g_ap);
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
