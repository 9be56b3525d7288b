// The text rules every layer shares, stated once:
//   case   ASCII only: 'A'-'Z' fold to 'a'-'z' and back; every other byte (UTF-8 included)
//          compares as it is. Locale-free.
//   BOM    one UTF-8 byte-order mark (EF BB BF) at the very start of a text is not part of it.
//   lines  LF, CR LF and a lone CR each end a line (a file saved on any system reads the same);
//          the BOM is dropped first.
// Everything here is a pure function: thread-safe, allocates only its answer, never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);
bool ContainsIgnoreCase(std::string_view s, std::string_view part);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// `s` without a leading byte-order mark.
std::string_view StripBom(std::string_view s);

// Where the line starting at `from` ends: the index of its CR or LF, npos when it runs to the end.
std::size_t FindLineEnd(std::string_view s, std::size_t from);

// The lines of `s` as views into it, the BOM dropped: every line, the empty ones included, and the
// piece after the last line end when it is not empty (a text that ends with a line end has no
// extra empty line). For readers that keep offsets into the text.
std::vector<std::string_view> LineViews(std::string_view s);

enum class EmptyLines { Keep, Drop };
// The lines of `s`. Keep: every line, the empty ones and the (possibly empty) piece after the
// last line end included; Drop: the non-empty lines only.
std::vector<std::string> SplitLines(std::string_view s, EmptyLines empty);

}  // namespace text
