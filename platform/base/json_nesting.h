// The one nesting limit for JSON documents from outside (SDK answers, the version answer, UI
// packages, bundle assets, stored settings): the JSON library parses without recursion, but
// copying a value and dump() recurse, so a crafted text nested deeply enough would overflow the
// stack. Every such text is checked here before it is parsed, and refused past the limit.
//
// Thread-safety: a pure function.
#pragma once

#include <string_view>

namespace platform {

// Room for the deepest legitimate documents (an object template of 64 node levels takes about
// 130), and a few kilobytes of stack at most.
inline constexpr int kMaxJsonNesting = 256;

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

}  // namespace platform
