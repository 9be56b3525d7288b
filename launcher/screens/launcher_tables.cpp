/*
 * Turns raw table text into the strings the launcher shows, filling gaps with built-in texts. The
 * alert and tip readers share one path: SplitLines, a search for the language number in the first
 * cell, then Split at tabs and a fallback for each missing cell. Alert cells are split once more
 * at '#' by SplitAlertText. The splash table is instead read as one flat run of pieces addressed
 * by position. Apart from constant built-in texts created on first use, no state is kept.
 */
#include "launcher/screens/launcher_tables.h"

#include "platform/base/text.h"
#include <array>
#include <cctype>
#include <string>

namespace {

// Used when the table is missing or a line is short: the players still get a readable alert
// with both buttons, since every caller waits for a press.
const std::array<std::string, LauncherTables::kAlertCount + 1>& BuiltInAlerts() {
  // Indexed by alert number, with one extra entry at kAlertCount for numbers out of range. Each
  // entry needs three '#', because SplitAlertText takes its missing parts from here. Being static,
  // the strings outlive the references handed out.
  static const std::array<std::string, LauncherTables::kAlertCount + 1> texts = {
      "Notice#Could not reach the version service. Check your network and try again.#Retry#Quit",
      "Notice#Could not download the update list. Check your network and try again.#Retry#Quit",
      "Update#An update of {0} is ready to download. Download it now?#Download#Quit",
      "Notice#Something went wrong. Please try again.#OK#Cancel",
      "New version#A new version of the game is available. Please update to continue.#Update#Quit",
      "Storage#There is not enough free space: {0} is needed.#Quit#Quit",
      "Storage#The game cannot use its data folder on this device.#Quit#Quit",
      "Repair#Repairing deletes the downloaded files and closes the game. Continue?#Repair#Cancel",
      "Notice##OK#Cancel",
  };
  return texts;
}

const std::array<std::string, 6>& BuiltInTips() {
  static const std::array<std::string, 6> tips = {
      "", "Loading resources...", "Starting the game...", "Sound", "Service", "Repair"};
  return tips;
}

// Without a tab, find gives npos and substr returns the whole line.
std::string FirstCell(const std::string& line) { return line.substr(0, line.find('\t')); }

}  // namespace

std::vector<std::string> LauncherTables::SplitLines(std::string_view text) {
  // The parameter does not hide the namespace, since a name before :: is looked up only among
  // namespaces and types.
  return text::SplitLines(text, text::EmptyLines::Keep);
}

// Gives one cell more than there are separators: "a##b" at '#' becomes "a", "", "b", and empty
// text becomes one empty cell. Cell 0 therefore always exists.
std::vector<std::string> LauncherTables::Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<std::string> LauncherTables::ChooseAlertTexts(std::string_view table, int languageId) {
  const std::vector<std::string> lines = SplitLines(table);
  const std::string id = std::to_string(languageId);
  std::size_t chosen = 0;
  for (std::size_t i = lines.size(); i-- > 1;) {
    if (FirstCell(lines[i]) == id) {
      chosen = i;
      break;
    }
  }
  const std::vector<std::string> cells = Split(lines[chosen], '\t');
  std::vector<std::string> texts;
  texts.reserve(kAlertCount);
  for (int k = 0; k < kAlertCount; ++k) {
    const std::size_t cell = static_cast<std::size_t>(k) + 1;
    // Cell 0 is the language number, so alert k sits in cell k + 1. A cell that is present but
    // empty is kept; SplitAlertText fills in what it lacks.
    texts.push_back(cell < cells.size() ? cells[cell] : BuiltInAlertText(k));
  }
  return texts;
}

const std::string& LauncherTables::BuiltInAlertText(int index) {
  const auto& all = BuiltInAlerts();
  if (index < 0 || index >= kAlertCount) return all[kAlertCount];
  return all[static_cast<std::size_t>(index)];
}

// For example, "A#B" gives title "A" and message "B" and takes both buttons from the built-in
// text. Empty text keeps an empty title and takes the other three parts.
LauncherTables::AlertTexts LauncherTables::SplitAlertText(const std::string& text, int index) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Three separators at most: anything after the third belongs to the second button.
  for (int k = 0; k < 3; ++k) {
    const std::size_t at = text.find('#', start);
    if (at == std::string::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  if (parts.size() < 4) {
    const std::vector<std::string> fallback = Split(BuiltInAlertText(index), '#');
    while (parts.size() < 4) parts.push_back(fallback[parts.size()]);
  }
  return AlertTexts{parts[0], parts[1], parts[2], parts[3]};
}

std::string LauncherTables::ReplacePlaceholder(std::string text, std::string_view value) {
  static constexpr std::string_view kMark = "{0}";
  std::size_t at = 0;
  while ((at = text.find(kMark, at)) != std::string::npos) {
    text.replace(at, kMark.size(), value);
    // Continuing after the inserted value keeps a value that itself contains "{0}" from being
    // replaced forever.
    at += value.size();
  }
  return text;
}

std::vector<std::string> LauncherTables::ChooseTips(std::string_view table, int languageId) {
  const std::vector<std::string> lines = SplitLines(table);
  const std::string id = std::to_string(languageId);
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (FirstCell(lines[i]) == id) {
      chosen = i;
      break;
    }
  }
  std::vector<std::string> cells = Split(lines[chosen], '\t');
  const auto& builtIn = BuiltInTips();
  while (cells.size() < builtIn.size()) cells.push_back(builtIn[cells.size()]);
  return cells;
}

std::vector<std::string> LauncherTables::SplitSplashPieces(std::string_view table) {
  table = text::StripBom(table);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= table.size(); ++i) {
    // The end of the text counts as a final separator, so the last piece is not lost. CR and LF
    // each split: "a\r\nb" gives "a", "", "b", and that empty piece counts in the positions
    // FindSplashImages uses.
    if (i == table.size() || table[i] == '\t' || table[i] == '\r' || table[i] == '\n') {
      out.emplace_back(table.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::optional<std::vector<std::string>> LauncherTables::FindSplashImages(std::string_view table,
                                                                         std::string_view opId) {
  const std::vector<std::string> pieces = SplitSplashPieces(table);
  // A channel sits at index 9, 12, 15 and so on, with its '#'-joined images in the next piece. The
  // bound covers that second read: ten pieces examine nothing, eleven examine only index 9.
  for (std::size_t i = 9; i + 1 < pieces.size(); i += 3) {
    if (text::EqualsIgnoreCase(pieces[i], opId)) return Split(pieces[i + 1], '#');
  }
  return std::nullopt;
}
