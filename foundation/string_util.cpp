/*
 * Converts between bytes and blank-separated hex text. Writing checks the range once and then
 * emits three characters per byte; reading cuts the text at blanks and hands each piece to
 * ParsePiece, which accepts it or throws. Reading is more lenient than writing: lower case, a
 * single digit and a 0x prefix are accepted.
 */
#include "foundation/string_util.h"

#include <cstdint>

#include "foundation/errors.h"

namespace Core {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t ParsePiece(std::string_view piece) {
  std::string_view digits = piece;
  // The prefix goes only when something follows it, so a bare "0x" keeps its x and is rejected as
  // a non-digit.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  unsigned value = 0;
  bool any = false;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) throw FormatError("Could not find any recognizable digits: \"" + std::string(piece) + "\"");
    value = value * 16 + static_cast<unsigned>(d);
    // Checked after each digit, so a long piece cannot overflow value: "1FF" goes 1, 31, 511 and
    // throws. Leading zeros are harmless: "000FF" gives 255.
    if (value > 0xFF) throw FormatError("Value was either too large or too small for an unsigned byte: \"" + std::string(piece) + "\"");
    any = true;
  }
  if (!any) throw FormatError("Could not find any recognizable digits: \"" + std::string(piece) + "\"");
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::string StringUtil::ToHexString(const Bytes& bytes) {
  return ToHexString(bytes, 0, static_cast<int>(bytes.size()));
}

std::string StringUtil::ToHexString(const Bytes& bytes, int position, int len) {
  // The sum is made in 64 bits because position + len could overflow an int and slip past the
  // check.
  if (position < 0 || len < 0 || static_cast<std::int64_t>(position) + len > static_cast<std::int64_t>(bytes.size()))
    throw ArgumentError("ToHexString: range outside the array");
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(static_cast<std::size_t>(len) * 3);
  for (int i = position; i < position + len; ++i) {
    const std::uint8_t b = bytes[static_cast<std::size_t>(i)];
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
    out += ' ';
  }
  return out;
}

Bytes StringUtil::FromHexString(std::string_view str) {
  Bytes out;
  std::size_t i = 0;
  while (i < str.size()) {
    // Only the space character separates pieces; a tab or line break stays in its piece and makes
    // ParsePiece throw.
    if (str[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = str.find(' ', i);
    if (end == std::string_view::npos) end = str.size();
    out.push_back(ParsePiece(str.substr(i, end - i)));
    i = end;
  }
  return out;
}

}  // namespace Core
