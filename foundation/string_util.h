// Hex text of bytes: each byte as two upper-case hex digits and one blank ("0A FF ").
// Failure: a range outside the array raises ArgumentError; FromHexString raises FormatError for
// a piece that is not one hexadecimal byte. Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "foundation/bytes.h"

namespace Core {

class StringUtil {
 public:
  StringUtil() = delete;
  static std::string ToHexString(const Bytes& bytes);
  static std::string ToHexString(const Bytes& bytes, int position, int len);
  // Splits at blanks (dropping empty pieces) and parses each piece as one byte in hex.
  static Bytes FromHexString(std::string_view str);
};

}  // namespace Core
