// The shared text rules: ASCII case, the byte-order mark and line ends.
#include "platform/base/text.h"

namespace text {

std::string ToLower(std::string_view s) {
  std::string out(s);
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
  return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsIgnoreCase(std::string_view s, std::string_view part) {
  if (part.empty()) return true;
  for (std::size_t i = 0; i + part.size() <= s.size(); ++i)
    if (EqualsIgnoreCase(s.substr(i, part.size()), part)) return true;
  return false;
}

std::string_view StripBom(std::string_view s) {
  if (s.substr(0, kUtf8Bom.size()) == kUtf8Bom) s.remove_prefix(kUtf8Bom.size());
  return s;
}

std::vector<std::string> SplitLines(std::string_view s, EmptyLines empty) {
  s = StripBom(s);
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t end = s.find_first_of("\r\n");
    const std::string_view line = s.substr(0, end);
    if (empty == EmptyLines::Keep || !line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    const bool crlf = s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n';
    s.remove_prefix(end + (crlf ? 2 : 1));
  }
}

}  // namespace text
