// The per-thread extension stack: values of any type that everything a
// running script calls can see.
#include <new>
#include <vector>

#include "sys/sys_local.h"

// Created at process attach and set back to null at detach; every accessor below checks it for
// null first.
SYSTLS *g_istackTLS_SYS = nullptr;

namespace {

// Values live at the back of a vector: Push appends and Pop removes the newest, Begin to End walks
// oldest to newest, and RBegin to REnd walks newest first.
class Stack final : public IStack {
public:
  void Release() override { delete this; }
  void Push(const boost::any &value) override { values_.push_back(value); }
  void Pop() override {
    // Popping an empty stack does nothing.
    if (!values_.empty()) values_.pop_back();
  }
  iterator Begin() override { return values_.begin(); }
  iterator End() override { return values_.end(); }
  reverse_iterator RBegin() override { return values_.rbegin(); }
  reverse_iterator REnd() override { return values_.rend(); }

private:
  std::vector<boost::any> values_;
};

}  // namespace

void *pcIStackTLSCreate_SYS(void *) {
  IStack *stack = new (std::nothrow) Stack;
  if (!stack) DebugLog_SYS("Unable to create IStack.");
  return stack;
}

void IStackTLSDestroy_SYS(void *stack, void *) {
  if (stack) static_cast<IStack *>(stack)->Release();
}

// Never creates a stack: null when the handle is gone or this thread has none yet.
IStack *pPeekIStackTLS_SYS() {
  return g_istackTLS_SYS ? static_cast<IStack *>(pGetTLS_SYS(g_istackTLS_SYS)) : nullptr;
}

// Creates this thread's stack on first use, so it either returns a stack or ends the process
// through FatalError_SYS.
IStack *pEnsureIStackTLS_SYS() {
  IStack *stack = g_istackTLS_SYS ? static_cast<IStack *>(pGetTLS_SYS(g_istackTLS_SYS)) : nullptr;
  if (stack) return stack;
  if (g_istackTLS_SYS) {
    sStartTLS_SYS(g_istackTLS_SYS);
    StartThreadTLS_SYS();
    stack = static_cast<IStack *>(pGetTLS_SYS(g_istackTLS_SYS));
  }
  if (!stack) FatalError_SYS(0, "Could not allocate IStack TLS");
  return stack;
}
