// Decodes UTF-8 into code points for the font code. A malformed or truncated sequence gives one
// U+FFFD per bad byte; nothing reads past the text. Pure function, thread-safe.
#pragma once

#include <string_view>
#include <vector>

std::vector<char32_t> Utf8ToCodePoints(std::string_view text);
