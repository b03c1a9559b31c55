// Portability layer, user interface: the headless back end's answer script
// (the entry forms are described in ui_headless.h).
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace port::ui {

struct ScriptEntry {
  enum class Verb { Box, Press, Enter, Escape, Help, Set, Select, Wait, Edit, DoubleClick };
  Verb verb = Verb::Box;
  int32_t dialog = 0;   // template number; boxes: none
  int32_t control = 0;  // Press, Set, Select
  int32_t number = 0;   // Box: the button; Select: the index; Wait: milliseconds; Edit, DoubleClick: the row
  int32_t column = 0;   // Edit, DoubleClick
  std::string text;     // Set, Edit
};

// The entries, used in order by any thread.
class Script {
public:
  // Parses `text`; returns the entries it could not read, as "line N: text".
  std::vector<std::string> Load(std::string_view text);
  // The next entry when it answers a box (or is meant for `dialog`).
  std::optional<ScriptEntry> TakeBox();
  std::optional<ScriptEntry> TakeFor(int32_t dialog);

private:
  std::mutex lock_;
  std::deque<ScriptEntry> entries_;
};

}  // namespace port::ui
