// The shared text rules: ASCII case, the byte-order mark and line ends.
#include "platform/base/text.h"

#include <cstring>

namespace text {

std::string ToLower(std::string_view s) {
  std::string out(s);
  // The char argument selects the constexpr char overload from the header, so this is not
  // recursion.
  for (char& c : out) c = ToLower(c);
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpper(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  // The size test has to come first: with a suffix longer than `s` the subtraction would wrap
  // around.
  return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsIgnoreCase(std::string_view s, std::string_view part) {
  if (part.empty()) return true;
  // Adding on the left instead of subtracting on the right keeps a `part` longer than `s` from
  // wrapping; the loop then runs zero times. With sizes 4 and 2, `i` takes 0, 1 and 2.
  for (std::size_t i = 0; i + part.size() <= s.size(); ++i)
    if (EqualsIgnoreCase(s.substr(i, part.size()), part)) return true;
  return false;
}

std::string_view StripBom(std::string_view s) {
  // substr clamps its count, so a text shorter than the mark just compares unequal.
  if (s.substr(0, kUtf8Bom.size()) == kUtf8Bom) s.remove_prefix(kUtf8Bom.size());
  return s;
}

std::size_t FindLineEnd(std::string_view s, std::size_t from) {
  // SplitLines gets here with `from` equal to the size when the text is empty or ends with a line
  // end.
  if (from >= s.size()) return std::string_view::npos;
  // Two memchr passes (LF, then CR before it): find_first_of with a set tests every byte against
  // the set and dominated the reading of large tables.
  const char* p = s.data() + from;
  const char* end = s.data() + s.size();
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  // The LF bounds the CR search, so the earlier of the two wins: in "a\r\nb" the LF is at 2, the
  // CR at 1, and the answer is 1.
  const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
  const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(stop - p));
  const char* at = cr != nullptr ? static_cast<const char*>(cr) : stop;
  return at == end ? std::string_view::npos : static_cast<std::size_t>(at - s.data());
}

namespace {

// The index where the next line starts after the line end at `end`.
std::size_t AfterLineEnd(std::string_view s, std::size_t end) {
  // `end` must be the index of a CR or LF. In "a\r\nb" an `end` of 1 gives 3, while "\n\r" counts
  // as two line ends.
  return end + ((s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n') ? 2 : 1);
}

}  // namespace

std::vector<std::string_view> LineViews(std::string_view s) {
  s = StripBom(s);
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  // The condition is what drops the empty piece after a final line end: "a\n" gives one view.
  while (from < s.size()) {
    const std::size_t end = FindLineEnd(s, from);
    if (end == std::string_view::npos) {
      lines.push_back(s.substr(from));
      break;
    }
    lines.push_back(s.substr(from, end - from));
    from = AfterLineEnd(s, end);
  }
  return lines;
}

std::vector<std::string> SplitLines(std::string_view s, EmptyLines empty) {
  s = StripBom(s);
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Only a missing line end stops the loop, so with Keep "a\n" gives "a" and "", and an empty text
  // gives one empty line.
  for (;;) {
    const std::size_t end = FindLineEnd(s, from);
    const std::size_t stop = end == std::string_view::npos ? s.size() : end;
    const std::string_view line = s.substr(from, stop - from);
    if (empty == EmptyLines::Keep || !line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    from = AfterLineEnd(s, end);
  }
}

}  // namespace text
