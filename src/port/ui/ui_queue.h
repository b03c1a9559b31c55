// Portability layer, user interface: per-thread message queues.
//
// Each thread that creates a window or pumps messages has one queue.  Posted
// messages wait in it in order; a message sent from another thread waits
// until the owning thread pumps (GetMessage, PeekMessage, WaitMessage, a
// modal loop, or its own wait inside a send), and is served before posted
// messages.  A thread waiting for its own send keeps serving messages sent to
// it, so two threads sending to each other do not deadlock.  Timers belong
// to a window and are delivered on its thread when its queue has nothing else.
#pragma once
#include <cstdint>
#include <string_view>

#include "port/ui/ui_types.h"

namespace port::ui {

enum class SendResult { Ok, TimedOut, Failed };

// False when the window does not exist or its thread has ended.
bool PostMessage(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Runs the window's procedure on its thread and returns its result (0 when
// the window does not exist).  Waits without limit for another thread.
intptr_t SendMessage(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// As SendMessage, but gives up after `milliseconds` when the owning thread
// has not served the message.  A message that timed out before its thread
// took it is withdrawn; one already being served runs to its end and its
// result is dropped.
SendResult SendMessageTimeout(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              uint32_t milliseconds, intptr_t *result);

// Waits for the calling thread's next message.  False when it is the quit
// message (then message->wParam holds the quit code).
bool GetMessage(Message *message);
// Takes the next message if there is one; never waits.
bool PeekMessage(Message *message);
// Returns when a message is waiting or after `milliseconds` (serving sent
// messages meanwhile).
void WaitMessage(uint32_t milliseconds);
// Runs the procedure of the message's window on the calling thread, which
// must own it; messages of destroyed or foreign windows are dropped.
intptr_t DispatchMessage(const Message &message);
// Asks the calling thread's message loop to end with `code`.
void PostQuitMessage(int32_t code);
// GetMessage and DispatchMessage until quit; returns the quit code.
int32_t RunMessageLoop();

// The same name gives the same number for the life of the process; 0 when
// the range of registered numbers is used up or the name is empty.
uint32_t RegisterMessage(std::u16string_view name);

// Timers of windows owned by the calling thread.  Setting an existing
// identifier restarts it with the new period.
bool SetTimer(Hwnd window, uintptr_t id, uint32_t milliseconds);
bool KillTimer(Hwnd window, uintptr_t id);

namespace detail {
// Drops the timers of a window being destroyed (on its owning thread).
void DropTimers(Hwnd window);
// Makes sure the calling thread has a queue; its windows are destroyed when
// the thread ends.
void EnsureQueue();
}  // namespace detail

}  // namespace port::ui
