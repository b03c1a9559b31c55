// Saving and loading a metadata store of 100,000 items (five values each)
// as a file, against moving the same bytes with plain system calls: the
// save against writing the file's bytes, forcing them to disk and renaming
// them into place; the load against reading the file's bytes.  A loaded
// store keeps its buckets compressed until a value is touched, which the
// "touch every bucket" load shows by decompressing them all.  The node
// records are one compressed block that every load must inflate: the
// strongest peer of the load is reading the file's bytes and inflating the
// same node records with zlib.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "meta/meta.h"

namespace {

AP *g_ap = nullptr;
std::string g_folder;
constexpr int kItems = 100000;

std::string File(const char *name) { return g_folder + "/" + name; }

META *Build() {
  META *meta = hCreat_META(g_ap);
  if (!meta) std::abort();
  int32_t cls = hCreateClass_META(meta, "Parcels", meta->tokens[kPdBase]);
  const int32_t types[5] = {meta->tokens[kPdI4], meta->tokens[kPdR8], meta->tokens[kPdString], meta->tokens[kPdU4],
                            meta->tokens[kPdString]};
  const char *names[5] = {"Whole", "Real", "Name", "Count", "Note"};
  int32_t attrs[5];
  for (int a = 0; a < 5; ++a) attrs[a] = hCreateAttribute_META(meta, names[a], cls, types[a]);
  char name[32], note[64];
  for (int i = 0; i < kItems; ++i) {
    std::snprintf(name, sizeof name, "p%d", i);
    std::snprintf(note, sizeof note, "parcel note number %d", i);
    int32_t whole = i * 7;
    double real = i * 0.25;
    uint32_t count = static_cast<uint32_t>(i) * 2654435761u;
    int32_t item = hCreateItem_META(meta, nullptr, cls);
    if (item == -1 || hCreateData_META(meta, item, attrs[0], &whole, 4) == -1 ||
        hCreateData_META(meta, item, attrs[1], &real, 8) == -1 ||
        hCreateData_META(meta, item, attrs[2], name, static_cast<int32_t>(std::strlen(name)) + 1) == -1 ||
        hCreateData_META(meta, item, attrs[3], &count, 4) == -1 ||
        hCreateData_META(meta, item, attrs[4], note, static_cast<int32_t>(std::strlen(note)) + 1) == -1)
      std::abort();
  }
  return meta;
}

std::string ReadAll(const std::string &path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  struct stat facts;
  if (fstat(fd, &facts) != 0) std::abort();
  bytes.resize(static_cast<size_t>(facts.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  return bytes;
}

// The saved store file, made once.
const std::string &SavedFile() {
  static const std::string path = [] {
    std::string p = File("store.meta");
    META *meta = Build();
    if (sSaveFile_META(meta, p.c_str(), nullptr) != 0) std::abort();
    Destr_META(meta);
    return p;
  }();
  return path;
}

// A store whose buckets are all open, as after editing: the save
// compresses every one of them.
void BM_SaveEdited(benchmark::State &state) {
  META *meta = Build();
  std::string path = File("edited.meta");
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < meta->bucketCount; ++i)
      if (meta->buckets[i].compressed && sDecompressBucketMETA(meta, i) != 0) std::abort();
    state.ResumeTiming();
    if (sSaveFile_META(meta, path.c_str(), nullptr) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  Destr_META(meta);
}

// A store loaded and saved again unchanged: its buckets are written in the
// compressed form they were read in.
void BM_SaveUnchanged(benchmark::State &state) {
  META *meta = hLoadFile_META(g_ap, SavedFile().c_str());
  if (!meta) std::abort();
  std::string path = File("unchanged.meta");
  for (auto _ : state)
    if (sSaveFile_META(meta, path.c_str(), nullptr) != 0) std::abort();
  state.SetItemsProcessed(state.iterations() * kItems);
  Destr_META(meta);
}

// The same bytes written, forced to disk and renamed into place.
void BM_SaveBytes(benchmark::State &state) {
  std::string bytes = ReadAll(SavedFile());
  std::string path = File("bytes.meta"), temp = path + ".temp";
  for (auto _ : state) {
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) std::abort();
    close(fd);
    if (rename(temp.c_str(), path.c_str()) != 0) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_Load(benchmark::State &state) {
  const std::string &path = SavedFile();
  for (auto _ : state) {
    META *meta = hLoadFile_META(g_ap, path.c_str());
    if (!meta) std::abort();
    state.PauseTiming();
    Destr_META(meta);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// What a load would cost if it decompressed every bucket.
void BM_LoadTouchEveryBucket(benchmark::State &state) {
  const std::string &path = SavedFile();
  for (auto _ : state) {
    META *meta = hLoadFile_META(g_ap, path.c_str());
    if (!meta) std::abort();
    for (int32_t i = 0; i < meta->bucketCount; ++i)
      if (meta->buckets[i].compressed && sDecompressBucketMETA(meta, i) != 0) std::abort();
    state.PauseTiming();
    Destr_META(meta);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_LoadBytes(benchmark::State &state) {
  const std::string &path = SavedFile();
  int64_t size = 0;
  for (auto _ : state) {
    std::string bytes = ReadAll(path);
    size = static_cast<int64_t>(bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_bytes"] = static_cast<double>(size);
}

// The node records of the saved store, uncompressed and as one zlib
// stream.
struct NodeRecords {
  std::vector<uint8_t> packed;
  uLongf size = 0;
};

const NodeRecords &Records() {
  static const NodeRecords records = [] {
    NodeRecords r;
    META *meta = hLoadFile_META(g_ap, SavedFile().c_str());
    IBF *file = IBF::ipCreateMP(nullptr, 1);
    if (!meta || !file) std::abort();
    file->SetCloseMode(1);
    int32_t bytes = 0;
    if (sWriteNodesMETA(meta, file, meta->nodeCount, &bytes) != 0) std::abort();
    const auto *plain = static_cast<const Bytef *>(file->pGetMPBlock());
    uLongf room = compressBound(static_cast<uLong>(bytes));
    r.packed.resize(room);
    if (compress2(r.packed.data(), &room, plain, static_cast<uLong>(bytes), Z_DEFAULT_COMPRESSION) != Z_OK)
      std::abort();
    r.packed.resize(room);
    r.size = static_cast<uLongf>(bytes);
    file->Destroy();
    Destr_META(meta);
    return r;
  }();
  return records;
}

void BM_LoadBytesInflateNodes(benchmark::State &state) {
  const std::string &path = SavedFile();
  const NodeRecords &records = Records();
  std::vector<Bytef> plain(records.size);
  for (auto _ : state) {
    std::string bytes = ReadAll(path);
    benchmark::DoNotOptimize(bytes.data());
    uLongf size = records.size;
    if (uncompress(plain.data(), &size, records.packed.data(), static_cast<uLong>(records.packed.size())) != Z_OK)
      std::abort();
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["node_bytes"] = static_cast<double>(records.size);
}

BENCHMARK(BM_SaveEdited)->Name("Save/meta_edited")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchanged)->Name("Save/meta_unchanged")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBytes)->Name("Save/write_rename_bytes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Name("Load/meta")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTouchEveryBucket)->Name("Load/meta_touch_every_bucket")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBytes)->Name("Load/read_bytes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBytesInflateNodes)->Name("Load/read_bytes_inflate_nodes_zlib")->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  char folder[] = "/tmp/meta_file_bench.XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_folder = folder;
}

void BenchTearDown() {
  for (const char *name : {"store.meta", "edited.meta", "unchanged.meta", "bytes.meta"}) unlink(File(name).c_str());
  rmdir(g_folder.c_str());
  ReleaseSharedAP(g_ap);
}
