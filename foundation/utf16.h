// UTF-8 <-> UTF-16 at the few places where the runtime counts text in UTF-16 code units (byte
// buffer strings, "Char" rules). Texts are UTF-8 std::string everywhere else.
//
// Failure: nothing throws. Invalid UTF-8 (a bad lead or continuation byte, an overlong form, a
// surrogate code point, a truncated sequence) becomes U+FFFD per bad sequence; a lone surrogate
// in UTF-16 becomes U+FFFD in UTF-8.
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Core {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The UTF-16 length of a UTF-8 text, without converting it.
std::size_t Utf16Length(std::string_view utf8);

}  // namespace Core
