// Portability layer, user interface: message boxes.
//
// A box runs modally on the calling thread (its loop serves only that
// thread's queue), disables its owner meanwhile and returns the identifier of
// the button that closed it (kIdOk, kIdYes, ...).  An empty caption means the
// program file's name without its extension.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "port/ui/ui_types.h"

namespace port::ui {

// Style bits: one button set, one icon, one default button.
constexpr uint32_t kBoxOk = 0x00;
constexpr uint32_t kBoxOkCancel = 0x01;
constexpr uint32_t kBoxAbortRetryIgnore = 0x02;
constexpr uint32_t kBoxYesNoCancel = 0x03;
constexpr uint32_t kBoxYesNo = 0x04;
constexpr uint32_t kBoxRetryCancel = 0x05;
constexpr uint32_t kBoxButtonsMask = 0x0F;
constexpr uint32_t kBoxIconError = 0x10;
constexpr uint32_t kBoxIconQuestion = 0x20;
constexpr uint32_t kBoxIconWarning = 0x30;
constexpr uint32_t kBoxIconInformation = 0x40;
constexpr uint32_t kBoxIconMask = 0xF0;
constexpr uint32_t kBoxDefault2 = 0x100;
constexpr uint32_t kBoxDefault3 = 0x200;
constexpr uint32_t kBoxDefaultMask = 0xF00;

int32_t MessageBox(Hwnd owner, std::u16string_view text, std::u16string_view caption, uint32_t style);

// The buttons of a style, in order (an unknown set counts as OK alone), and
// the one that Enter and an unanswered question take.
std::vector<int32_t> BoxButtons(uint32_t style);
int32_t BoxDefaultButton(uint32_t style);
// The result of closing a box without a button: Cancel when it has one, else
// OK in an OK box, else its default.
int32_t BoxCloseResult(uint32_t style);
// Name of a box button ("OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No").
std::u16string BoxButtonName(int32_t id);
// The program file's name without folder and extension.
std::u16string ProgramName();

}  // namespace port::ui
