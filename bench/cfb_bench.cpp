// Compound files: 1000 streams of 4 KiB created, written to a file,
// reopened and read back, by our engine and by libgsf in the same run.
// Our commit makes the file durable (two data syncs); libgsf does not sync,
// so the engine is also measured with the syncs left out, on a lock-bytes
// that passes everything to the file but the flush.
#include <benchmark/benchmark.h>
#include <gsf/gsf.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "port/cfb/cfb.h"

namespace {

using namespace port::cfb;

// 1000 streams of 4096 bytes make 4096000 bytes of stream data per round.
constexpr int kStreams = 1000;
constexpr size_t kStreamSize = 4096;

// The process id in the name keeps runs that overlap from sharing a file.
std::string TempFile(const char *tag) {
  return (std::filesystem::temp_directory_path() / ("cfb_bench_" + std::to_string(getpid()) + "_" + tag)).string();
}

// Every byte of stream i is i modulo 256. The read check compares buffer[0] with it: stream 300
// holds 44.
std::vector<uint8_t> Content(int i) { return std::vector<uint8_t>(kStreamSize, static_cast<uint8_t>(i)); }

// The name is ASCII only, so widening each char to char16_t gives its UTF-16 form.
std::u16string StreamName(int i) {
  std::string s = "stream" + std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

// Passes every call to the wrapped lock-bytes except Flush, which returns S_OK without reaching
// it. Commit therefore writes everything but never syncs.
class NoSyncLockBytes : public LockBytes {
public:
  explicit NoSyncLockBytes(std::shared_ptr<LockBytes> inner) : inner_(std::move(inner)) {}
  HRESULT ReadAt(uint64_t o, void *b, uint32_t n, uint32_t *r) override { return inner_->ReadAt(o, b, n, r); }
  HRESULT WriteAt(uint64_t o, const void *b, uint32_t n, uint32_t *w) override { return inner_->WriteAt(o, b, n, w); }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(uint64_t s) override { return inner_->SetSize(s); }
  HRESULT Stat(StatStg *out, uint32_t flag) override { return inner_->Stat(out, flag); }

private:
  std::shared_ptr<LockBytes> inner_;
};

void EngineRound(benchmark::State &state, const std::string &path, bool sync) {
  std::vector<std::vector<uint8_t>> contents;
  // The contents are built before the timed loop, so their allocation is not measured.
  for (int i = 0; i < kStreams; ++i) contents.push_back(Content(i));
  std::vector<uint8_t> buffer(kStreamSize);
  for (auto _ : state) {
    // Each round starts with no file, so it creates the compound file anew.
    std::filesystem::remove(path);
    HRESULT hr;
    {
      std::shared_ptr<LockBytes> bytes = OpenFileLockBytes(path, true, true, &hr);
      if (!sync) bytes = std::make_shared<NoSyncLockBytes>(bytes);
      std::shared_ptr<Storage> root;
      // Opened transacted, so the streams written below reach the file only at Commit.
      StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive | kStgmTransacted, &root);
      for (int i = 0; i < kStreams; ++i) {
        std::shared_ptr<Stream> s;
        root->CreateStream(StreamName(i), kStgmReadWrite | kStgmShareExclusive, &s);
        s->Write(contents[i].data(), kStreamSize, nullptr);
      }
      if (root->Commit() != S_OK) state.SkipWithError("commit failed");
    }
    {
      std::shared_ptr<Storage> root;
      StgOpenStorageOnILockBytes(OpenFileLockBytes(path, false, false, &hr), kStgmRead | kStgmShareDenyWrite, &root);
      if (!root) state.SkipWithError("reopen failed");
      // The root check skips every read when the reopen failed.
      for (int i = 0; root && i < kStreams; ++i) {
        std::shared_ptr<Stream> s;
        uint32_t got = 0;
        root->OpenStream(StreamName(i), kStgmRead | kStgmShareExclusive, &s);
        // A missing stream, a failed or short read, or a wrong first byte marks the run as an
        // error.
        if (!s || s->Read(buffer.data(), kStreamSize, &got) != S_OK || got != kStreamSize || buffer[0] != static_cast<uint8_t>(i))
          state.SkipWithError("read failed");
      }
    }
  }
  std::filesystem::remove(path);
  // One item per stream, so items per second counts streams written and read back.
  state.SetItemsProcessed(state.iterations() * kStreams);
}

void BM_CfbEngine(benchmark::State &state) { EngineRound(state, TempFile("engine"), true); }
void BM_CfbEngineNoSync(benchmark::State &state) { EngineRound(state, TempFile("nosync"), false); }

void BM_CfbLibgsf(benchmark::State &state) {
  const std::string path = TempFile("gsf");
  std::vector<std::vector<uint8_t>> contents;
  for (int i = 0; i < kStreams; ++i) contents.push_back(Content(i));
  std::vector<uint8_t> buffer(kStreamSize);
  for (auto _ : state) {
    std::filesystem::remove(path);
    {
      GsfOutput *out = gsf_output_stdio_new(path.c_str(), nullptr);
      GsfOutfile *ole = gsf_outfile_msole_new(out);
      // The outfile holds its own reference to out, so this one is dropped at once.
      g_object_unref(out);
      for (int i = 0; i < kStreams; ++i) {
        std::string name = "stream" + std::to_string(i);
        GsfOutput *child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        gsf_output_write(child, kStreamSize, contents[i].data());
        gsf_output_close(child);
        g_object_unref(child);
      }
      // Closing the outfile is what writes the compound file's structures, so its failure is
      // reported here.
      if (!gsf_output_close(GSF_OUTPUT(ole))) state.SkipWithError("close failed");
      g_object_unref(ole);
    }
    {
      GsfInput *in = gsf_input_stdio_new(path.c_str(), nullptr);
      GsfInfile *ole = gsf_infile_msole_new(in, nullptr);
      // As on the write side, the infile keeps its own reference to the input.
      g_object_unref(in);
      if (!ole) state.SkipWithError("reopen failed");
      for (int i = 0; ole && i < kStreams; ++i) {
        std::string name = "stream" + std::to_string(i);
        GsfInput *child = gsf_infile_child_by_name(ole, name.c_str());
        // gsf_input_read returns null when it cannot read the whole 4096 bytes, so a short stream
        // also counts as a failed read.
        if (!child || !gsf_input_read(child, kStreamSize, buffer.data()) || buffer[0] != static_cast<uint8_t>(i))
          state.SkipWithError("read failed");
        if (child) g_object_unref(child);
      }
      if (ole) g_object_unref(ole);
    }
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * kStreams);
}

BENCHMARK(BM_CfbEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CfbEngineNoSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CfbLibgsf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
