// Records of small fields through a stream-buffer object over a byte file
// against stdio (FILE* with an 8192-byte buffer, the same as the object's)
// in the same run: 100,000 records of 20 bytes (two 16-bit, two 32-bit and
// one 64-bit field) written and read field by field, in native order and
// with every element's bytes reversed (stdio swaps them; its unlocked
// calls, the fastest form of the peer).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "bfb/bfb.h"
#include "iob/iobfdr.h"

namespace {

// Number of records each benchmark writes or reads per round.
constexpr int kRecords = 100000;
// Bytes one record takes in the file: two 16-bit fields (4), two 32-bit fields (8) and one 64-bit
// field (8), 20 in all. Rec in memory may carry padding, so records are moved field by field and
// never as whole structs.
constexpr int kRecordBytes = 20;

struct Rec {
  int16_t s[2];
  int32_t l[2];
  double d;
};
// Describes Rec's fields to the record calls by their offsets, in the order s, l, d that Data()
// and the stdio peer also use, so both sides move the same 20 bytes per record.
const FDR kTable[] = {{4, offsetof(Rec, s), 2}, {6, offsetof(Rec, l), 2}, {9, offsetof(Rec, d), 1}, {0, 0, 0}};

AP *g_ap = nullptr;
std::string g_folder;

std::string FilePath(const char *name) { return g_folder + "/" + name; }

// Values depend only on i, so every round and both sides write the same records; i = 3 gives s {3,
// -3}, l {21, -3} and d 1.5.
Rec Make(int i) { return Rec{{static_cast<int16_t>(i), static_cast<int16_t>(-i)}, {i * 7, -i}, i * 0.5}; }

void Done(benchmark::State &state) {
  // Per iteration that is 100,000 records and 2,000,000 bytes.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecords * kRecordBytes);
}

// Native order writes the elements as they lie; reversed swaps each.
template <typename T>
void Put(std::FILE *file, T value, bool reversed) {
  if (reversed) {
    // Only 2- and 4-byte elements come through here; the double goes through PutDouble. Reversing
    // 0x0102 gives 0x0201.
    if constexpr (sizeof(T) == 2) value = static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(value)));
    if constexpr (sizeof(T) == 4) value = static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(value)));
  }
  // The unlocked call skips taking the stream's lock for each field.
  fwrite_unlocked(&value, sizeof value, 1, file);
}

void PutDouble(std::FILE *file, double value, bool reversed) {
  uint64_t bits;
  // The double's bits are copied into an integer so they can be swapped without reading the object
  // through the wrong type.
  std::memcpy(&bits, &value, 8);
  if (reversed) bits = __builtin_bswap64(bits);
  fwrite_unlocked(&bits, 8, 1, file);
}

// The file the read benchmarks read: the records in native order.
const std::string &Data() {
  // Built once, on the first call, which comes after BenchSetUp has set g_folder; both read
  // benchmarks then share this one native-order file, and the reversed runs reverse whatever they
  // read.
  static std::string path = [] {
    std::string p = FilePath("data.dat");
    std::FILE *file = std::fopen(p.c_str(), "wb");
    for (int i = 0; i < kRecords; ++i) {
      Rec r = Make(i);
      std::fwrite(r.s, 2, 2, file);
      std::fwrite(r.l, 4, 2, file);
      std::fwrite(&r.d, 8, 1, file);
    }
    std::fclose(file);
    return p;
  }();
  return path;
}

void BM_WriteRecordsBFB(benchmark::State &state) {
  const bool reversed = state.range(0) != 0;
  // Created once, outside the loop; every round then overwrites the same bytes.
  IBF *file = IBF::ipCreateFile(FilePath("bfb.dat").c_str(), kWriteNew_BF);
  BFB *bfb = hCreat_BFB(file);
  for (auto _ : state) {
    // Same seek at the start of each round, mirroring the stdio peer's fseek to offset 0, so the
    // file stays at 2,000,000 bytes however many rounds run.
    bfb->iob.ops->seek(&bfb->iob, 0, 0);
    for (int i = 0; i < kRecords; ++i) {
      Rec r = Make(i);
      if (reversed)
        lWriteFieldsRevIOB(&bfb->iob, &r, kTable, 0);
      else
        lWriteFieldsIOB(&bfb->iob, &r, kTable, 0);
    }
    // Inside the timed loop, so each round pays for pushing out its buffered bytes, as the stdio
    // peer does with fflush.
    bfb->iob.ops->sync(&bfb->iob);
  }
  // The buffer object is destroyed before the file it was built over.
  Destr_BFB(bfb);
  file->Destroy();
  Done(state);
}

void BM_WriteRecordsStdio(benchmark::State &state) {
  const bool reversed = state.range(0) != 0;
  std::FILE *file = std::fopen(FilePath("stdio.dat").c_str(), "wb");
  // Has to come after fopen and before any I/O; it gives stdio the same buffer size as the object.
  std::setvbuf(file, nullptr, _IOFBF, kBufferSize_BFB);
  for (auto _ : state) {
    std::fseek(file, 0, SEEK_SET);
    for (int i = 0; i < kRecords; ++i) {
      Rec r = Make(i);
      Put(file, r.s[0], reversed);
      Put(file, r.s[1], reversed);
      Put(file, r.l[0], reversed);
      Put(file, r.l[1], reversed);
      PutDouble(file, r.d, reversed);
    }
    std::fflush(file);
  }
  std::fclose(file);
  Done(state);
}

void BM_ReadRecordsBFB(benchmark::State &state) {
  const bool reversed = state.range(0) != 0;
  IBF *file = IBF::ipCreateFile(Data().c_str(), kReadOnly_BF);
  BFB *bfb = hCreat_BFB(file);
  Rec r;
  for (auto _ : state) {
    bfb->iob.ops->seek(&bfb->iob, 0, 0);
    for (int i = 0; i < kRecords; ++i) {
      if (reversed)
        lReadFieldsRevIOB(&bfb->iob, &r, kTable, 0);
      else
        lReadFieldsIOB(&bfb->iob, &r, kTable, 0);
      // Keeps each record's reads from being dropped as unused.
      benchmark::DoNotOptimize(r);
    }
  }
  Destr_BFB(bfb);
  file->Destroy();
  Done(state);
}

void BM_ReadRecordsStdio(benchmark::State &state) {
  const bool reversed = state.range(0) != 0;
  std::FILE *file = std::fopen(Data().c_str(), "rb");
  std::setvbuf(file, nullptr, _IOFBF, kBufferSize_BFB);
  Rec r;
  for (auto _ : state) {
    std::fseek(file, 0, SEEK_SET);
    for (int i = 0; i < kRecords; ++i) {
      fread_unlocked(r.s, 2, 2, file);
      fread_unlocked(r.l, 4, 2, file);
      fread_unlocked(&r.d, 8, 1, file);
      // The stdio side's share of the reversed case: every element is swapped in place after it
      // has been read.
      if (reversed) {
        for (int16_t &s : r.s) s = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(s)));
        for (int32_t &l : r.l) l = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(l)));
        uint64_t bits;
        std::memcpy(&bits, &r.d, 8);
        bits = __builtin_bswap64(bits);
        std::memcpy(&r.d, &bits, 8);
      }
      benchmark::DoNotOptimize(r);
    }
  }
  std::fclose(file);
  Done(state);
}

}  // namespace

// Argument 0 runs native order and 1 runs reversed, read through state.range(0).
BENCHMARK(BM_WriteRecordsBFB)->Arg(0)->Arg(1);
BENCHMARK(BM_WriteRecordsStdio)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadRecordsBFB)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadRecordsStdio)->Arg(0)->Arg(1);

void BenchSetUp() {
  std::string base = std::filesystem::temp_directory_path().string() + "/zov-iob-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in the string's own buffer; if it fails, g_folder stays empty.
  if (mkdtemp(base.data())) g_folder = base;
  g_ap = hCreateSharedAP("Benchmark", "1");
}

void BenchTearDown() {
  ReleaseSharedAP(g_ap);
  // Removes the folder together with the data files the benchmarks left in it.
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
