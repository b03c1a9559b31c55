/*
 * Parses the answer script of the headless back end into a queue of entries that threads then take
 * in order. Load splits the text into lines, and Parse reads each line with Word, Number and
 * ButtonOf. The whole set of entries replaces the old one under the lock. TakeBox and TakeFor look
 * only at the front entry: they remove and return it when it fits the caller, and otherwise return
 * nothing and leave it where it is, so an entry for another dialog holds back every entry after
 * it.
 */
#include "port/ui/ui_script.h"

#include <charconv>

#include "port/ui/ui_types.h"

namespace port::ui {
namespace {

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Splits off the first blank-separated word of `rest`.
std::string_view Word(std::string_view &rest) {
  rest = Trim(rest);
  size_t end = rest.find(' ');
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return word;
}

bool Number(std::string_view word, int32_t *value) {
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  // Rejects an empty word and any trailing text, so "12x" or "" fail rather than giving 12 or 0.
  return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

int32_t ButtonOf(std::string_view name) {
  static const char *const kNames[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
  for (int32_t i = 0; i < 7; ++i)
    if (name == kNames[i]) return kIdOk + i;
  return 0;
}

bool Parse(std::string_view line, ScriptEntry *entry) {
  std::string_view rest = line;
  std::string_view first = Word(rest);
  if (first == "box") {
    entry->verb = ScriptEntry::Verb::Box;
    entry->number = ButtonOf(Word(rest));
    return entry->number != 0 && Trim(rest).empty();
  }
  // Every form other than "box" begins with the dialog number, for example "12 select 3 2" gives
  // dialog 12, control 3 and index 2.
  if (!Number(first, &entry->dialog)) return false;
  std::string_view verb = Word(rest);
  using Verb = ScriptEntry::Verb;
  if (verb == "enter" || verb == "escape" || verb == "help") {
    entry->verb = verb == "enter" ? Verb::Enter : verb == "escape" ? Verb::Escape : Verb::Help;
    return Trim(rest).empty();
  }
  if (verb == "wait") {
    entry->verb = Verb::Wait;
    return Number(Word(rest), &entry->number) && entry->number >= 0 && Trim(rest).empty();
  }
  if (!Number(Word(rest), &entry->control)) return false;
  if (verb == "press") {
    entry->verb = Verb::Press;
    return Trim(rest).empty();
  }
  if (verb == "select") {
    entry->verb = Verb::Select;
    return Number(Word(rest), &entry->number) && Trim(rest).empty();
  }
  if (verb == "edit" || verb == "dblclick") {
    entry->verb = verb == "edit" ? Verb::Edit : Verb::DoubleClick;
    if (!Number(Word(rest), &entry->number) || !Number(Word(rest), &entry->column)) return false;
    if (entry->verb == Verb::DoubleClick) return Trim(rest).empty();
    // Word took the single blank after the column, so any further leading blanks stay in the text;
    // "12 edit 3 1 0 hi" gives row 1, column 0 and text "hi".
    entry->text = std::string(rest);  // the rest of the line, as written
    return true;
  }
  if (verb == "set") {
    entry->verb = Verb::Set;
    entry->text = std::string(rest);  // the rest of the line, as written
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> Script::Load(std::string_view text) {
  std::deque<ScriptEntry> entries;
  std::vector<std::string> rejected;
  int32_t number = 0;
  while (!text.empty()) {
    // A ';' ends an entry just as a newline does, so the numbers in rejected messages count these
    // pieces, not physical lines.
    size_t end = text.find_first_of("\n;");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // A "set" keeps its text's blanks; others are trimmed.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty() || line.front() == '#') continue;
    ScriptEntry entry;
    if (Parse(line, &entry))
      entries.push_back(entry);
    else
      rejected.push_back("line " + std::to_string(number) + ": " + std::string(line));
  }
  // Parsing happens outside the lock. Only the swap that replaces all earlier entries, including
  // unused ones, takes it.
  std::lock_guard guard(lock_);
  entries_.swap(entries);
  return rejected;
}

std::optional<ScriptEntry> Script::TakeBox() {
  std::lock_guard guard(lock_);
  if (entries_.empty() || entries_.front().verb != ScriptEntry::Verb::Box) return std::nullopt;
  ScriptEntry entry = entries_.front();
  entries_.pop_front();
  return entry;
}

std::optional<ScriptEntry> Script::TakeFor(int32_t dialog) {
  std::lock_guard guard(lock_);
  if (entries_.empty() || entries_.front().verb == ScriptEntry::Verb::Box || entries_.front().dialog != dialog)
    return std::nullopt;
  ScriptEntry entry = entries_.front();
  entries_.pop_front();
  return entry;
}

}  // namespace port::ui
