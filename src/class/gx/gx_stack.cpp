// The stack of running scripts, which the abnormal-exit report lists, and
// the processing-lineage records of runs on the threads' extension stacks.
//
// Scripts may run on several threads at once, so the stack of running
// scripts is kept under a spin lock of its own: pushes and pops are a few
// instructions long, and the fatal path, which must not wait or allocate,
// can try the lock once and report when it is held.
#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "ap/ap_layers.h"
#include "ext/ext.h"
#include "gs/gs.h"
#include "gx/gx_local.h"
#include "sys/sys.h"

namespace {

// Runs oldest first: the newest is at the back.
std::vector<GXRUNREC *> *g_runs = nullptr;
std::atomic_flag g_runsLock = ATOMIC_FLAG_INIT;

class RunsLock {
public:
  RunsLock() {
    while (g_runsLock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~RunsLock() { g_runsLock.clear(std::memory_order_release); }
  RunsLock(const RunsLock &) = delete;
  RunsLock &operator=(const RunsLock &) = delete;
};

// Appends a text when it fits in the room left.
void Append(const char *text, char **cursor, int32_t *room) {
  int32_t length = 0;
  while (text[length]) ++length;
  if (length > *room) return;
  for (int32_t i = 0; i < length; ++i) (*cursor)[i] = text[i];
  *cursor += length;
  *room -= length;
}

StackLineage *HeldLineage(boost::any &entry) {
  StackLineage **held = boost::any_cast<StackLineage *>(&entry);
  return held ? *held : nullptr;
}

}  // namespace

void InitStack_GX() {
  RunsLock lock;
  if (!g_runs) {
    g_runs = new (std::nothrow) std::vector<GXRUNREC *>;
    if (g_runs) g_runs->reserve(64);
  }
}

void TermStack_GX() {
  RunsLock lock;
  delete g_runs;
  g_runs = nullptr;
}

int16_t sPushRun_GX(GXRUNREC *run) {
  InitStack_GX();
  RunsLock lock;
  if (!g_runs) return 1;
  try {
    g_runs->push_back(run);
  } catch (const std::bad_alloc &) {
    return 1;
  }
  return 0;
}

void PopRun_GX(GXRUNREC *run) {
  RunsLock lock;
  if (!g_runs) return;
  for (auto at = g_runs->end(); at != g_runs->begin();) {
    --at;
    if (*at == run) {
      g_runs->erase(at);
      return;
    }
  }
}

int32_t lRunningScripts_GX() {
  RunsLock lock;
  return g_runs ? static_cast<int32_t>(g_runs->size()) : 0;
}

void DumpStack_GX(char **cursor, int32_t *room) {
  if (!cursor || !*cursor || !room) return;
  if (g_runsLock.test_and_set(std::memory_order_acquire)) {
    Append("\n[GX Stack]\n\n(not listed: another thread holds the stack of running scripts)\n", cursor, room);
    return;
  }
  if (g_runs && !g_runs->empty()) {
    Append("\n[GX Stack]\n\n", cursor, room);
    for (GXRUNREC *run : *g_runs) {
      Append("GX = ", cursor, room);
      DumpInstr_GX(run->instr, cursor, room);
      DumpCall_GX(run->call, cursor, room);
      DumpVars_GX(run->gx, cursor, room);
    }
    Append("\n", cursor, room);
    g_runs->clear();
  }
  g_runsLock.clear(std::memory_order_release);
}

// ---------------------------------------------------------------- lineage
StackLineage::StackLineage(const std::u16string &name)
    : wsName(name),
      wsVersion(bTestSystemMode_SYS() ? u"TestingVersion" : wsFromUTF8_GS("Version 7.0 (J7)")),
      wsUser(GetUserName_SYS()),
      dDate(dNowDate_SYS()),
      dTime(dNowTime_SYS()),
      pStack(pEnsureIStackTLS_SYS()) {
  pStack->Push(boost::any(this));
}

StackLineage::~StackLineage() {
  // Normally the record is the top entry.  When something pushed during the
  // run was left behind, the entries above the record are lifted off and
  // put back, so that only the record's own entry goes.
  std::vector<boost::any> above;
  for (auto at = pStack->RBegin(); at != pStack->REnd(); ++at) {
    if (HeldLineage(*at) == this) {
      for (size_t i = 0; i < above.size(); ++i) pStack->Pop();
      pStack->Pop();
      for (auto back = above.rbegin(); back != above.rend(); ++back) pStack->Push(*back);
      return;
    }
    above.push_back(*at);
  }
}

StackLineage *pGetCurrentLineage_GX() {
  IStack *stack = pPeekIStackTLS_SYS();
  if (!stack) return nullptr;
  for (auto at = stack->RBegin(); at != stack->REnd(); ++at)
    if (StackLineage *lineage = HeldLineage(*at)) return lineage;
  return nullptr;
}

// ---------------------------------------------------------------- registration
namespace {

const ScriptStackHooks_SYS kStackHooks = {TermStack_GX, DumpStack_GX};
const ScriptHooks_AP kScriptHooks = {hCreat_EXT, Destr_EXT};
struct Registrar {
  Registrar() {
    SetScriptStackHooks_SYS(&kStackHooks);
    SetScriptHooks_AP(&kScriptHooks);
  }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the script library keeps the registrar above.
extern "C" void ZovLinkScriptLibrary() {}
