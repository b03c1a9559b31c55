// Per-thread message queues: posting, sending, timers and registered messages.
#include "port/ui/ui_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "port/port_thread.h"
#include "port/ui/ui_window.h"

namespace port::ui {
namespace {

using Clock = std::chrono::steady_clock;

struct Queue;

// One cross-thread send, shared by sender and target. It holds the sender's queue so that
// whichever thread completes it can lock and wake that sender.
struct SentRecord {
  Message message;
  std::shared_ptr<Queue> sender;
  bool done = false;  // guarded by the sender's lock
  intptr_t result = 0;
};

struct Timer {
  Hwnd window;
  uintptr_t id;
  uint32_t period;
  Clock::time_point due;
};

// All fields are guarded by lock. dead is set once the owning thread ends, and after that posts
// and sends to it fail.
struct Queue {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Message> posted;
  std::deque<std::shared_ptr<SentRecord>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int32_t quitCode = 0;
  bool dead = false;
};

std::mutex g_registryLock;
// Other threads can keep a queue through these shared pointers after its thread has removed it
// from the map.
std::map<uint32_t, std::shared_ptr<Queue>> g_queues;

std::shared_ptr<Queue> QueueOfThread(uint32_t thread) {
  std::lock_guard guard(g_registryLock);
  auto found = g_queues.find(thread);
  return found == g_queues.end() ? nullptr : found->second;
}

// The calling thread's queue; made on first use and retired at thread end,
// when its waiting senders are released and its windows destroyed.
struct ThreadQueue {
  uint32_t thread = port::CurrentThreadId();
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  ThreadQueue() {
    std::lock_guard guard(g_registryLock);
    g_queues[thread] = queue;
  }
  ~ThreadQueue();
};

std::shared_ptr<Queue> &MyQueue() {
  // The first call on a thread builds the holder, which registers the queue; thread exit runs the
  // destructor.
  thread_local ThreadQueue holder;
  return holder.queue;
}

void Complete(const std::shared_ptr<SentRecord> &record, intptr_t result) {
  // The sender waits under its own lock, so done is set under that lock too; otherwise the wake
  // could be lost between its check and its wait.
  std::lock_guard guard(record->sender->lock);
  record->result = result;
  record->done = true;
  record->sender->wake.notify_all();
}

ThreadQueue::~ThreadQueue() {
  std::deque<std::shared_ptr<SentRecord>> waiting;
  {
    std::lock_guard guard(queue->lock);
    // Setting dead while taking the pending sends, under the same lock Send checks, means every
    // send is either refused or released here with 0.
    queue->dead = true;
    waiting.swap(queue->sent);
  }
  for (auto &record : waiting) Complete(record, 0);
  {
    std::lock_guard guard(g_registryLock);
    g_queues.erase(thread);
  }
  detail::DestroyThreadWindows(thread);
}

void Serve(const std::shared_ptr<SentRecord> &record) {
  Complete(record, DispatchMessage(record->message));
}

enum class Take { Message, Quit, None };

// Serves sent messages, then takes (or with `remove` false, only looks for)
// the next posted message, quit or due timer; waits until `deadline`.
Take Next(Message *message, bool remove, Clock::time_point deadline) {
  auto &queue = MyQueue();
  std::unique_lock guard(queue->lock);
  for (;;) {
    if (!queue->sent.empty()) {
      auto record = queue->sent.front();
      queue->sent.pop_front();
      // The lock is dropped while serving so the procedure can post or send to this same queue;
      // the loop then checks everything again.
      guard.unlock();
      Serve(record);
      guard.lock();
      continue;
    }
    if (!queue->posted.empty()) {
      if (!remove) return Take::Message;
      *message = queue->posted.front();
      queue->posted.pop_front();
      return Take::Message;
    }
    // Quit is reported only after posted messages are drained; taking it clears the flag so a
    // later loop can run.
    if (queue->quit) {
      if (remove) {
        queue->quit = false;
        *message = Message{0, kMsgQuit, static_cast<uintptr_t>(queue->quitCode), 0};
      }
      return Take::Quit;
    }
    auto now = Clock::now();
    auto wakeAt = deadline;
    for (auto &timer : queue->timers) {
      if (timer.due <= now) {
        if (remove) {
          *message = Message{timer.window, kMsgTimer, timer.id, 0};
          timer.due = now + std::chrono::milliseconds(timer.period);
        }
        return Take::Message;
      }
      wakeAt = std::min(wakeAt, timer.due);
    }
    // This comes after the scan so a zero-wait peek still returns a due timer.
    if (now >= deadline) return Take::None;
    if (wakeAt == Clock::time_point::max())
      queue->wake.wait(guard);
    else
      queue->wake.wait_until(guard, wakeAt);
  }
}

Clock::time_point DeadlineAfter(uint32_t milliseconds) {
  if (milliseconds == port::kInfinite) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

SendResult Send(Hwnd window, const Message &message, uint32_t milliseconds, intptr_t *result) {
  uint32_t owner = WindowThreadId(window);
  if (owner == 0) return SendResult::Failed;
  // The owning thread gets a direct call with no queue, so its own sends never wait.
  if (owner == port::CurrentThreadId()) {
    intptr_t value = DispatchMessage(message);
    if (result) *result = value;
    return SendResult::Ok;
  }
  auto target = QueueOfThread(owner);
  if (!target) return SendResult::Failed;
  auto &mine = MyQueue();
  auto record = std::make_shared<SentRecord>();
  record->message = message;
  record->sender = mine;
  {
    std::lock_guard guard(target->lock);
    // Checked under the target's lock, pairing with the thread-exit destructor.
    if (target->dead) return SendResult::Failed;
    target->sent.push_back(record);
    target->wake.notify_all();
  }
  auto deadline = DeadlineAfter(milliseconds);
  std::unique_lock guard(mine->lock);
  for (;;) {
    if (record->done) {
      if (result) *result = record->result;
      return SendResult::Ok;
    }
    // Serving incoming sends here is what keeps two threads sending to each other from
    // deadlocking.
    if (!mine->sent.empty()) {  // serve sends to us while we wait
      auto incoming = mine->sent.front();
      mine->sent.pop_front();
      guard.unlock();
      Serve(incoming);
      guard.lock();
      continue;
    }
    if (Clock::now() >= deadline) break;
    if (deadline == Clock::time_point::max())
      mine->wake.wait(guard);
    else
      mine->wake.wait_until(guard, deadline);
  }
  // The sender's lock is released before the target's is taken, so a thread never holds both
  // locks. A record the target already took stays alive through its shared pointer and is
  // completed unseen.
  guard.unlock();
  std::lock_guard targetGuard(target->lock);
  auto queued = std::find(target->sent.begin(), target->sent.end(), record);
  if (queued != target->sent.end()) target->sent.erase(queued);
  return SendResult::TimedOut;
}

std::mutex g_namesLock;
std::map<std::u16string, uint32_t, std::less<>> g_names;

}  // namespace

bool PostMessage(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto queue = QueueOfThread(WindowThreadId(window));
  if (!queue) return false;
  std::lock_guard guard(queue->lock);
  if (queue->dead) return false;
  queue->posted.push_back(Message{window, message, wParam, lParam});
  queue->wake.notify_all();
  return true;
}

intptr_t SendMessage(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  // A failed send leaves result at 0.
  Send(window, Message{window, message, wParam, lParam}, port::kInfinite, &result);
  return result;
}

SendResult SendMessageTimeout(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              uint32_t milliseconds, intptr_t *result) {
  return Send(window, Message{window, message, wParam, lParam}, milliseconds, result);
}

bool GetMessage(Message *message) {
  return Next(message, true, Clock::time_point::max()) == Take::Message;
}

// Quit also counts as found, since only Take::None gives false; the caller tells it apart by
// kMsgQuit.
bool PeekMessage(Message *message) { return Next(message, true, Clock::now()) != Take::None; }

void WaitMessage(uint32_t milliseconds) {
  Message unused;
  // Nothing is removed, but sent messages are still served while waiting.
  Next(&unused, false, DeadlineAfter(milliseconds));
}

intptr_t DispatchMessage(const Message &message) {
  // Quit and timerless messages with no window return 0 without a lookup.
  if (message.window == 0) return 0;
  WindowProc proc = detail::ProcOf(message.window, port::CurrentThreadId());
  return proc ? proc(message) : 0;
}

void PostQuitMessage(int32_t code) {
  auto &queue = MyQueue();
  std::lock_guard guard(queue->lock);
  queue->quit = true;
  queue->quitCode = code;
  queue->wake.notify_all();
}

int32_t RunMessageLoop() {
  Message message;
  while (GetMessage(&message)) DispatchMessage(message);
  // After GetMessage returns false, wParam holds the quit code.
  return static_cast<int32_t>(message.wParam);
}

uint32_t RegisterMessage(std::u16string_view name) {
  if (name.empty()) return 0;
  std::lock_guard guard(g_namesLock);
  auto found = g_names.find(name);
  if (found != g_names.end()) return found->second;
  // Numbers are handed out densely: the first new name gets kMsgFirstRegistered and the third gets
  // two more.
  uint32_t number = kMsgFirstRegistered + static_cast<uint32_t>(g_names.size());
  // Once the range is full, new names get 0 but names already registered still resolve.
  if (number > kMsgLastRegistered) return 0;
  g_names.emplace(std::u16string(name), number);
  return number;
}

bool SetTimer(Hwnd window, uintptr_t id, uint32_t milliseconds) {
  // Only the owning thread may set a timer, because timers live in that thread's queue.
  if (WindowThreadId(window) != port::CurrentThreadId()) return false;
  auto &queue = MyQueue();
  std::lock_guard guard(queue->lock);
  auto due = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (auto &timer : queue->timers) {
    if (timer.window == window && timer.id == id) {
      timer.period = milliseconds;
      timer.due = due;
      return true;
    }
  }
  queue->timers.push_back(Timer{window, id, milliseconds, due});
  queue->wake.notify_all();
  return true;
}

bool KillTimer(Hwnd window, uintptr_t id) {
  auto &queue = MyQueue();
  std::lock_guard guard(queue->lock);
  auto before = queue->timers.size();
  std::erase_if(queue->timers, [&](const Timer &t) { return t.window == window && t.id == id; });
  return queue->timers.size() != before;
}

namespace detail {

void DropTimers(Hwnd window) {
  auto &queue = MyQueue();
  std::lock_guard guard(queue->lock);
  // Uses the calling thread's queue, so only timers on that thread are dropped.
  std::erase_if(queue->timers, [&](const Timer &t) { return t.window == window; });
}

void EnsureQueue() { MyQueue(); }

}  // namespace detail
}  // namespace port::ui
