// The progress dialog and the progress thread's state, shared by their
// sources and the library's tests (not part of the library's face).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "port/ui/ui_dialog.h"
#include "textprogressctrl.h"

struct AP;
struct PROGSERVER;
class CProgThread;

// Control identifiers of dialog 19049.
enum : int32_t {
  kProgTemplate_GUI = 19049,
  kProgBarId_GUI = 17965,
  kProgNameId_GUI = 17896,
  kProgTimeId_GUI = 17966,
  kProgRateId_GUI = 18055,
  kProgCancelId_GUI = 18705,
  kProgQuestionId_GUI = 17036,
  kProgYesId_GUI = 17037,
  kProgNoId_GUI = 17035,
  kProgSmpId_GUI = 18407,
};

// The modeless dialog of the progress thread: step name, bar, remaining
// time, transfer rate, stall warning and a two-step cancel.  Every call runs
// on the thread that created it.
class CDG_TProg : public port::ui::Dialog {
public:
  CDG_TProg();
  ~CDG_TProg() override;

  void SetThread(CProgThread *thread) { thread_ = thread; }
  void SetTitle(const std::string &title) { title_ = title; }
  void SetPointers(const int16_t *enabled, std::atomic<int16_t> *stop, PROGSERVER *server);

  void Reset();
  void Hide();
  void ShowBar(int16_t show);
  void ShowSMP(int16_t show);
  void SetName(const char *name);
  void SetPercent(int32_t percent);
  void SetTime(int32_t seconds);
  void SetRate(int32_t bytes, int32_t milliseconds);

  // The buttons, as their clicks reach them.
  void Cancel();
  void Abort();
  void StopAsking();

  bool Asking() const { return asking_ != 0; }
  bool Aborting() const { return aborting_ != 0; }
  bool Stalled() const { return stalled_ != 0; }
  CTextProgressCtrl &Bar() { return bar_; }

protected:
  bool OnInitDialog() override;
  void OnCancel() override;
  bool OnCommand(int32_t id, uint16_t code, port::ui::Hwnd control) override;
  intptr_t OnMessage(const port::ui::Message &message) override;

private:
  void Ask();
  void Caption(int32_t percent);
  void ShowItem(int32_t id, bool show);
  void SetItemText(int32_t id, const std::string &text);

  CTextProgressCtrl bar_;
  std::atomic<int16_t> *stop_ = nullptr;
  const int16_t *enabled_ = nullptr;
  PROGSERVER *server_ = nullptr;
  std::string title_;
  CProgThread *thread_ = nullptr;
  int16_t barShown_ = -1;
  int16_t aborting_ = 0;
  int16_t stalled_ = 0;
  int16_t asking_ = 0;
  int32_t lastSeconds_ = -1;
  int32_t percent_ = -1;
  int32_t smp_ = -1;
  int32_t rateShown_ = -1;
  char lastName_[1040] = "";
  char caption_[1040] = "";
  char percentText_[10] = "";
};

// The progress thread's object.  Timer, Process, Show, Enable and Message run
// on the thread that created the dialog; tests drive them on their own
// thread with a clock of their own.
class CProgThread {
public:
  using Clock = uint32_t (*)();
  explicit CProgThread(AP *ap, Clock clock = nullptr);
  ~CProgThread();

  // Creates the dialog and the progress server; false when either fails.
  bool InitInstance();
  void ExitInstance();

  void Show(int16_t show);
  void Enable(int16_t enable);
  void Process();
  intptr_t Message(uintptr_t word, intptr_t value);
  void Timer();

  CDG_TProg *Dialog() { return dialog_; }
  PROGSERVER *Server() { return server_; }
  bool Shown() const { return shown_ != 0; }
  int16_t Enabled() const { return enabled_; }
  // The rectangle the dialog is centred on at the end of the delay.
  void SetAppRect(const port::ui::Rect &rect) { appRect_ = rect; }
  // Set when message 1002 has been served: the thread's loop ends.
  bool Quit() const { return quit_; }

private:
  void GiveActivationBack();
  uint32_t Now() const;

  AP *ap_;
  Clock clock_;
  CDG_TProg *dialog_ = nullptr;
  PROGSERVER *server_ = nullptr;
  int16_t enabled_ = 0;
  int16_t responsive_ = 0;
  int16_t shown_ = 0;
  int16_t showRequested_ = 0;
  int16_t firstShow_ = 1;
  int32_t delay_ = 0;
  uintptr_t timer_ = 0;
  int32_t ticks_ = 0;
  int16_t loop_ = 0, procedure_ = 0;
  port::ui::Rect appRect_;
  bool quit_ = false;
};

// The registered thread message of the progress dialog.
uint32_t ProgThreadMessage_GUI();
uint32_t ProgVerifyMessage_GUI();

// The remaining time rounded to its step (whole seconds).
int32_t RoundRemaining_GUI(double seconds);

// The progress dialog's window while the progress thread runs, else 0.
port::ui::Hwnd ProgDialogWindow_GUI();
