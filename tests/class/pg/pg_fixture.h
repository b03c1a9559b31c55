// Fixture of the pager tests: an application object with a memory manager,
// hooks that record every lock and unlock (and can refuse a lock), a
// progress host that asks to stop after a number of checks, and python3
// (numpy, scipy) as an independent oracle.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "pg/pg.h"
#include "vv/vv.h"

struct HookEvent {
  char kind;  // 'L' lock, 'U' unlock, 'R' refresh
  uintptr_t blob;
  int16_t block;
  int16_t modified;
  bool operator==(const HookEvent &) const = default;
};

// Stands between a pager and its own hooks, recording what passes.
struct HookRecorder {
  PGLOCK lock = nullptr;
  PGUNLOCK unlock = nullptr;
  PGREFRESH refresh = nullptr;
  PGFREE free = nullptr;
  void *context = nullptr;
  std::vector<HookEvent> events;
  int32_t locksLeft = -1;  // locks granted before the hook answers null; -1 none refused

  static void *Lock(void *self, uintptr_t blob, int16_t block) {
    auto *r = static_cast<HookRecorder *>(self);
    if (r->locksLeft == 0) return nullptr;
    if (r->locksLeft > 0) --r->locksLeft;
    r->events.push_back({'L', blob, block, 0});
    return r->lock(r->context, blob, block);
  }
  static void Unlock(void *self, uintptr_t blob, int16_t block, int16_t modified) {
    auto *r = static_cast<HookRecorder *>(self);
    r->events.push_back({'U', blob, block, modified});
    r->unlock(r->context, blob, block, modified);
  }
  static void Refresh(void *self, uintptr_t blob) {
    auto *r = static_cast<HookRecorder *>(self);
    r->events.push_back({'R', blob, 0, 0});
    r->refresh(r->context, blob);
  }
  static void Free(void *self, uintptr_t blob) {
    auto *r = static_cast<HookRecorder *>(self);
    r->free(r->context, blob);
  }
  // Takes the pager's hooks over (allocation is over once it exists).
  void Attach(PG *pager) {
    free = pager->freeHook;
    pager->freeHook = Free;
    lock = pager->lockHook;
    unlock = pager->unlockHook;
    refresh = pager->refreshHook;
    context = pager->hookContext;
    pager->lockHook = Lock;
    pager->unlockHook = Unlock;
    pager->refreshHook = Refresh;
    pager->hookContext = this;
  }
  void Detach(PG *pager) {
    pager->freeHook = free;
    pager->lockHook = lock;
    pager->unlockHook = unlock;
    pager->refreshHook = refresh;
    pager->hookContext = context;
  }
  int32_t Count(char kind) const {
    int32_t n = 0;
    for (const HookEvent &e : events) n += e.kind == kind;
    return n;
  }
  // Locks minus unlocks.
  int32_t Held() const { return Count('L') - Count('U'); }
};

class PagerTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    host_ = pGetTLS_AP(ap_)->host;
  }
  void TearDown() override {
    pGetTLS_AP(ap_)->host = host_;
    ContainerTest::TearDown();
  }

  // From now on the n + 1st check for a stop request (and every later one)
  // answers yes.
  void StopAfter(int32_t n) {
    // The host's user belongs to its other functions; the count lives
    // with the thread.
    static thread_local int32_t checksLeft;
    checksLeft = n;
    pGetTLS_AP(ap_)->host.checkStop = [](void *, int32_t) -> int16_t {
      if (checksLeft == 0) return 1;
      --checksLeft;
      return 0;
    };
  }
  void NoStop() { pGetTLS_AP(ap_)->host = host_; }

public:

  PG *Pager(int32_t slices, int32_t rows, int32_t columns, GS_TYPE type, int16_t inMemory = 1) {
    PG *pager = hCreat_PG(ap_, slices, rows, columns, type, inMemory);
    EXPECT_NE(pager, nullptr) << slices << " " << rows << " " << columns << " " << type;
    return pager;
  }
  VV *Vector(GS_TYPE type, int32_t length) {
    VV *vv = hCreat_VV(ap_, type, length);
    EXPECT_NE(vv, nullptr);
    return vv;
  }
  // The elements' bytes, read and written in the vector's own type.
  static std::string Bytes(VV *vv) {
    std::string out(static_cast<size_t>(Len_VV(vv)) * sESize_VV(vv), '\0');
    if (Len_VV(vv) > 0) {
      EXPECT_EQ(Getr_VV(vv, 0, Len_VV(vv), out.data(), sEType_VV(vv)), 0);
    }
    return out;
  }
  VV *FromBytes(GS_TYPE type, const std::string &bytes) {
    int32_t size = lElementSize_GS(type);
    VV *vv = Vector(type, static_cast<int32_t>(bytes.size() / size));
    if (Len_VV(vv) > 0) {
      EXPECT_EQ(Setr_VV(vv, 0, Len_VV(vv), bytes.data(), type), 0);
    }
    return vv;
  }

  // Runs a python3 script (file name first argument, further arguments
  // after it) and answers its standard output; a failing script fails the
  // test.
  std::string Python(const std::string &script, const std::string &arguments = "") {
    std::string file = Path("oracle.py");
    std::ofstream(file) << script;
    std::string command = "/usr/bin/python3 '" + file + "' " + arguments;
    std::string bytes;
    if (FILE *pipe = popen(command.c_str(), "r")) {
      char chunk[65536];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) bytes.append(chunk, n);
      EXPECT_EQ(pclose(pipe), 0) << "oracle script failed: " << command;
    } else {
      ADD_FAILURE() << "cannot run " << command;
    }
    return bytes;
  }
  static void WriteFile(const std::string &name, const std::string &bytes) {
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  APPROGHOST host_{};
};
