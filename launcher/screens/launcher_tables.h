// Readers of the launcher's text tables "Config/HotFixTipConfig" (alert texts),
// "Config/LauncherTipConfig" (loading tips and button titles) and "Config/SplashConfig" (splash
// images per channel), and the built-in texts used when a table or a cell is missing.
//
// The tables are UTF-8, tab-separated, lines separated by '\n'. Tables saved with CR LF line
// ends and a leading UTF-8 byte-order mark read the same as plain ones: one trailing '\r' per
// line and a leading mark are dropped.
//
// Thread-safety: pure functions on their arguments (any thread). Failure: none; short input
// falls back to the built-in texts as documented per function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LauncherTables {
 public:
  LauncherTables() = delete;

  static constexpr int kAlertCount = 8;

  struct AlertTexts {
    std::string title;
    std::string message;
    std::string button1;
    std::string button2;
  };

  // Lines at '\n' (a leading byte-order mark and one trailing '\r' per line removed).
  static std::vector<std::string> SplitLines(std::string_view text);
  // Cells at `sep`, empties kept.
  static std::vector<std::string> Split(std::string_view text, char sep);

  // The eight alert texts of the HotFixTipConfig line for `languageId`: the lines from the last
  // to the second are examined and the first whose cell 1 is the number wins, else line 1.
  // Cells the line lacks (fewer than nine) take the built-in texts.
  static std::vector<std::string> ChooseAlertTexts(std::string_view table, int languageId);

  // `text` ("title#message#button1#button2") split; parts it lacks come from the built-in text
  // of alert `index`, so an alert always has both button titles. Extra '#' stay in button 2.
  static AlertTexts SplitAlertText(const std::string& text, int index);

  // The built-in text of alert `index` (0..7) in the form above; an index out of range answers
  // the text of a generic notice.
  static const std::string& BuiltInAlertText(int index);

  // Every literal "{0}" replaced by `value` (no other format syntax is read).
  static std::string ReplacePlaceholder(std::string text, std::string_view value);

  // The LauncherTipConfig cells for `languageId`: the first line whose cell 1 is the number,
  // else line 1. At least six cells: missing cells 2 to 6 take the built-in tip and titles.
  static std::vector<std::string> ChooseTips(std::string_view table, int languageId);

  // The SplashConfig pieces: split at every tab, CR and LF, empties kept.
  static std::vector<std::string> SplitSplashPieces(std::string_view table);
  // The image addresses for channel `opId` (compared ignoring ASCII case with the pieces 10,
  // 13, 16, ...), or nothing when no channel matches or the table has fewer than ten pieces.
  static std::optional<std::vector<std::string>> FindSplashImages(std::string_view table,
                                                                  std::string_view opId);
};
