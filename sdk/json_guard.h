// A guard for JSON texts from outside (SDK answers, device data): the JSON
// library writes and frees nested values recursively, so a crafted text nested
// deeply enough would overflow the stack. Texts nested deeper than a limit are
// refused before they are parsed.
//
// Thread-safety: a pure function.
#pragma once

#include <string_view>

namespace SDKModule {

inline constexpr int kMaxJsonNesting = 64;

// True when no array or object in `text` is nested deeper than maxDepth (brackets
// inside strings do not count). Says nothing else about the text's validity.
inline bool JsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonNesting) {
  int depth = 0;
  bool inString = false, escape = false;
  for (char c : text) {
    if (inString) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace SDKModule
