// The progress dialog: step name, bar, time and rate texts, the stall
// warning and the two-step cancel.
#include "progdialog.h"

#include <cstring>

#include "gs/gs.h"
#include "port/ui/ui_text.h"
#include "prog/prog.h"
#include "sys/sys.h"

using namespace port::ui;

namespace {


// Builds the layout in dialog units. Yes and No sit on the bottom row over Cancel and the rate
// text, so Ask hides those before showing them. The rate, question, Yes/No and SMP bitmap start
// hidden until SetRate, Ask or ShowSMP shows them.
DialogTemplate ProgressTemplate() {
  DialogTemplate t;
  t.id = kProgTemplate_GUI;
  t.caption = u"";
  t.cx = 223;
  t.cy = 51;
  t.font = u"Tahoma";
  t.pointSize = 8;
  t.flags = kFlagTopmost;
  t.controls = {
      Control(Kind::Progress, kProgBarId_GUI, u"", 9, 18, 206, 14),
      Control(Kind::Static, kProgNameId_GUI, u"Action Name", 9, 9, 184, 8),
      Control(Kind::Static, kProgTimeId_GUI, u"30 seconds remaining", 9, 35, 126, 8),
      Control(Kind::Static, kProgRateId_GUI, u"20k/sec", 136, 35, 42, 8, kFlagRight | kFlagHidden),
      Control(Kind::Button, kProgCancelId_GUI, u"Cancel", 182, 35, 33, 13),
      Control(Kind::Static, kProgQuestionId_GUI, u"Do you wish to stop processing ?", 4, 43, 160, 8,
              kFlagRight | kFlagHidden),
      Control(Kind::Button, kProgYesId_GUI, u"Yes", 167, 34, 26, 15, kFlagDefault | kFlagHidden),
      Control(Kind::Button, kProgNoId_GUI, u"No", 196, 34, 26, 15, kFlagHidden),
      Control(Kind::Bitmap, kProgSmpId_GUI, u"", 194, 4, 15, 13, kFlagHidden),
  };
  return t;
}

// Both spellings carry a space on each side, so number, unit and the trailing "remaining" or
// "elapsed" join without extra separators.
struct Unit {
  const char *one, *many;
};
// Indexed like parts[] in SetTime: years, days, hours, minutes, seconds.
constexpr Unit kUnits[5] = {
    {" year ", " years "}, {" day ", " days "}, {" hour ", " hours "}, {" minute ", " minutes "},
    {" second ", " seconds "}};

}  // namespace

// With rateShown_ at -1 and asking_ at 0, Reset neither hides the rate nor restores the cancel
// row; it only clears the cached values. No window exists yet, and ShowItem and SetItemText do
// nothing without one.
CDG_TProg::CDG_TProg() : Dialog(ProgressTemplate()) {
  rateShown_ = -1;
  asking_ = 0;
  Reset();
}

CDG_TProg::~CDG_TProg() = default;

// The dialog reads these but never frees them. Cancel reads enabled, Abort stores 1 into stop and
// aborts the server's communication.
void CDG_TProg::SetPointers(const int16_t *enabled, std::atomic<int16_t> *stop, PROGSERVER *server) {
  enabled_ = enabled;
  stop_ = stop;
  server_ = server;
}

// Doing nothing without a window lets the state setters run before Create.
void CDG_TProg::ShowItem(int32_t id, bool show) {
  if (Window()) ShowWindow(Item(id), show ? Show::Normal : Show::Hide);
}

void CDG_TProg::SetItemText(int32_t id, const std::string &text) {
  if (Window()) SetWindowText(Item(id), FromUtf8(text));
}

// The range 0..100 matches the percentages SetPercent passes. ShowSMP later swaps the bar colour
// and restores kDefaultColour_GUI.
bool CDG_TProg::OnInitDialog() {
  SetWindowText(Window(), FromUtf8(title_));
  bar_.Bind(Item(kProgBarId_GUI));
  bar_.Handle(kPbmSetRange32, 0, 100);
  bar_.Handle(kPbmSetBarColour, 0, static_cast<intptr_t>(kDefaultColour_GUI));
  bar_.Handle(kPbmSetBkColour, 0, static_cast<intptr_t>(kDefaultColour_GUI));
  return true;
}

// Each cached value goes to -1, so the next SetName, SetPercent, SetTime, ShowBar and ShowSMP are
// not skipped as unchanged. Clearing aborting_ and stalled_ lets SetTime write again.
void CDG_TProg::Reset() {
  if (rateShown_ == 1) ShowItem(kProgRateId_GUI, false);
  percent_ = smp_ = lastSeconds_ = rateShown_ = -1;
  lastName_[0] = 0;
  aborting_ = stalled_ = 0;
  barShown_ = -1;
  StopAsking();
}

void CDG_TProg::Hide() {
  StopAsking();
  if (Window()) ShowWindow(Window(), Show::Hide);
}

// The first step of the cancel: the question row replaces Cancel, time and rate. A second call
// while asking does nothing.
void CDG_TProg::Ask() {
  if (asking_) return;
  ShowItem(kProgCancelId_GUI, false);
  ShowItem(kProgTimeId_GUI, false);
  ShowItem(kProgRateId_GUI, false);
  ShowItem(kProgQuestionId_GUI, true);
  ShowItem(kProgYesId_GUI, true);
  ShowItem(kProgNoId_GUI, true);
  asking_ = 1;
}

void CDG_TProg::StopAsking() {
  if (!asking_) return;
  ShowItem(kProgCancelId_GUI, true);
  ShowItem(kProgTimeId_GUI, true);
  // A rate that has not been reported keeps its template text hidden.
  ShowItem(kProgRateId_GUI, rateShown_ == 1);
  ShowItem(kProgQuestionId_GUI, false);
  ShowItem(kProgYesId_GUI, false);
  ShowItem(kProgNoId_GUI, false);
  asking_ = 0;
}

// A click only asks while the thread's enabled flag is non-zero. With no pointer, or a zero flag,
// it is ignored.
void CDG_TProg::Cancel() {
  if (enabled_ && *enabled_) Ask();
}

// aborting_ keeps SetTime from overwriting this text until Reset. StopAsking runs after the text
// is set, so the restored time line shows the abort message.
void CDG_TProg::Abort() {
  aborting_ = 1;
  SetItemText(kProgTimeId_GUI, "Aborting operation...");
  ShowItem(kProgTimeId_GUI, true);
  StopAsking();
  if (stop_) stop_->store(1);
  if (server_) AbortCommunication_PROGSERVER(server_);
}

// Escape and close go through the same two-step cancel, so the dialog never ends itself.
void CDG_TProg::OnCancel() { Cancel(); }

bool CDG_TProg::OnCommand(int32_t id, uint16_t, Hwnd) {
  switch (id) {
    case kProgCancelId_GUI: Cancel(); return true;
    case kProgNoId_GUI: StopAsking(); return true;
    case kProgYesId_GUI: Abort(); return true;
    default: return false;
  }
}

// Nothing is forwarded before SetThread. Timer ticks and the registered thread message go to the
// thread object.
intptr_t CDG_TProg::OnMessage(const port::ui::Message &message) {
  if (!thread_) return 0;
  if (message.message == kMsgTimer) {
    thread_->Timer();
    return 0;
  }
  if (message.message == ProgThreadMessage_GUI()) return thread_->Message(message.wParam, message.lParam);
  return 0;
}

// barShown_ also decides in SetTime whether the time reads "remaining" or "elapsed".
void CDG_TProg::ShowBar(int16_t show) {
  if (show == barShown_) return;
  barShown_ = show;
  ShowItem(kProgBarId_GUI, show != 0);
}

// A changed state both toggles the bitmap and recolours the bar; smp_ caches it so each tick's
// call is cheap.
void CDG_TProg::ShowSMP(int16_t show) {
  if (show == smp_) return;
  if (Window()) ShowWindow(Item(kProgSmpId_GUI), show ? Show::Show : Show::Hide);
  bar_.Handle(kPbmSetBarColour, 0, static_cast<intptr_t>(show ? 0x003300CCu : kDefaultColour_GUI));
  smp_ = show;
}

// For a title "T", name "Reading" and percent 42 this gives "T : Reading (42%)". A negative
// percent leaves the bracket out. Every step is bounded by the size of caption_.
void CDG_TProg::Caption(int32_t percent) {
  strcpy_GS(caption_, title_.c_str(), sizeof caption_);
  strcat_GS(caption_, " : ", sizeof caption_);
  strcat_GS(caption_, lastName_, sizeof caption_);
  if (percent >= 0) {
    sFormatStr_GS(percentText_, sizeof percentText_, &percent, kLong_GS, kFormatPlain_GS, 0);
    strcat_GS(caption_, " (", sizeof caption_);
    strcat_GS(caption_, percentText_, sizeof caption_);
    strcat_GS(caption_, "%)", sizeof caption_);
  }
  if (Window()) SetWindowText(Window(), FromUtf8(caption_));
}

// A null or unchanged name is skipped. The caption is rebuilt with the stored percent, which is -1
// after Reset, so no percentage is shown.
void CDG_TProg::SetName(const char *name) {
  if (!name || std::strcmp(name, lastName_) == 0) return;
  SetItemText(kProgNameId_GUI, name);
  strcpy_GS(lastName_, name, sizeof lastName_);
  Caption(percent_);
}

void CDG_TProg::SetPercent(int32_t percent) {
  if (percent == percent_) return;
  bar_.Handle(kPbmSetPos, static_cast<uintptr_t>(percent), 0);
  Caption(percent);
  percent_ = percent;
}

// SetTime returns while aborting or stalled, so those messages stay. Zero hides the time line.
// Years count as 365 days.
void CDG_TProg::SetTime(int32_t seconds) {
  if (aborting_ || stalled_) return;
  if (seconds == lastSeconds_) return;
  if (seconds == 0) {
    ShowItem(kProgTimeId_GUI, false);
  } else {
    int32_t parts[5];
    parts[0] = seconds / 31536000;
    parts[1] = seconds / 86400;
    // Below a year the day count is already under 365.
    if (parts[0]) parts[1] %= 365;
    parts[2] = (seconds / 3600) % 24;
    parts[3] = (seconds / 60) % 60;
    parts[4] = seconds % 60;
    // Only the largest unit present and the one after it.
    for (int32_t i = 0; i < 5; ++i) {
      if (!parts[i]) continue;
      // For 3725 s, parts are {0,0,1,2,5}. Hours lead, seconds are dropped, and the line reads "1
      // hour 2 minutes remaining".
      for (int32_t j = i + 2; j < 5; ++j) parts[j] = 0;
      break;
    }
    std::string text;
    for (int32_t i = 0; i < 5; ++i) {
      if (!parts[i]) continue;
      char number[32];
      sFormatStr_GS(number, sizeof number, &parts[i], kLong_GS, kFormatPlain_GS, 0);
      text += number;
      text += parts[i] <= 1 ? kUnits[i].one : kUnits[i].many;
    }
    // A shown bar means a loop with an estimate. Otherwise the count is worded as elapsed.
    if (barShown_ > 0) {
      text = text.empty() ? "1 second remaining" : text + "remaining";
    } else {
      text += "elapsed";
    }
    SetItemText(kProgTimeId_GUI, text);
    // While asking, the text is set but stays hidden; StopAsking shows it.
    if (!asking_) ShowItem(kProgTimeId_GUI, true);
  }
  lastSeconds_ = seconds;
}

// A positive time is a measured rate in k per second. For 3145728 bytes in 1000 ms that is 3072k,
// shown as "3.0Mb/sec"; 512000 bytes in 2000 ms shows "250k/sec". A time of -1 marks a stall, and
// anything else hides the rate.
void CDG_TProg::SetRate(int32_t bytes, int32_t milliseconds) {
  if (milliseconds > 0) {
    if (stalled_) SetItemText(kProgTimeId_GUI, "");
    stalled_ = 0;
    double rate = (bytes / 1024.0) / (milliseconds * 0.001);
    char text[64];
    if (rate > 1024)
      snprintf_GS(text, sizeof text, "%.1fMb/sec", rate / 1024);
    else if (rate > 100)
      snprintf_GS(text, sizeof text, "%.0fk/sec", rate);
    else
      snprintf_GS(text, sizeof text, "%.1fk/sec", rate);
    SetItemText(kProgRateId_GUI, text);
    // Only the first report after hiding shows the control, and not while asking. rateShown_ lets
    // StopAsking show it later.
    if (rateShown_ == -1 && !asking_) ShowItem(kProgRateId_GUI, true);
    rateShown_ = 1;
  } else if (milliseconds == -1) {
    // stalled_ blocks SetTime, so the warning stays until a later call with another time clears
    // it.
    stalled_ = 1;
    SetItemText(kProgRateId_GUI, "0k/sec");
    if (rateShown_ == -1 && !asking_) ShowItem(kProgRateId_GUI, true);
    rateShown_ = 1;
    SetItemText(kProgTimeId_GUI, "Server stopped responding... Cancel ?");
    if (!asking_) ShowItem(kProgTimeId_GUI, true);
  } else {
    if (stalled_) SetItemText(kProgTimeId_GUI, "");
    stalled_ = 0;
    if (rateShown_ == 1) ShowItem(kProgRateId_GUI, false);
    rateShown_ = -1;
  }
}
