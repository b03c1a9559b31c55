// The independent reader of a store's "META" stream (meta_stream_reader.py,
// run by python3) and what it prints for a stream the store's own writer
// has just written.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "meta/meta.h"

// The reader's output for the bytes, which are put in a file of the folder;
// a run that fails fails the test with the reader's complaint.
inline std::string RunStreamReaderMETA(const std::string &folder, const std::string &bytes) {
  const std::string input = folder + "/stream.bin", errors = folder + "/reader.err";
  std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string command = "/usr/bin/python3 '" + std::string(ZOV_FIXTURE_DIR) +
                              "/../class/meta/meta_stream_reader.py' '" + input + "' 2>'" + errors + "'";
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return output;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  std::ifstream complaint(errors);
  EXPECT_EQ(pclose(pipe), 0) << std::string(std::istreambuf_iterator<char>(complaint), {});
  return output;
}

// What the reader prints for the stream that the store's writer has just
// written from store (its counters, root node and first bucket as they are
// after the write).
inline std::string ExpectedStreamReadingMETA(const META *store) {
  int32_t trailing = 0;
  for (int32_t t = store->nodeCount - 1; t >= 0 && store->nodes[t].kind == kMetaFree; --t) ++trailing;
  char expected[512];
  const METANODE &root = store->nodes[0];
  std::snprintf(expected, sizeof expected,
                "ff00f00f True META ff00e11e True\n0xffcc1a00 0x4d455441 2 %d %d %d %d %d %d %d %d\n"
                "True 2 %#x %d %d %d %d %d %d Base\nTrue True 0\n%d 0 %d True True\n",
                store->nodeCount - store->freeCount, store->nodeCount - trailing, store->counts[0], store->counts[1],
                store->counts[2], store->counts[3], store->counts[4], store->freeCount - trailing, root.flag,
                root.parent, root.next, root.child, root.ref, root.nextRef, root.data, store->bucketCount,
                store->buckets[0].live);
  return expected;
}
