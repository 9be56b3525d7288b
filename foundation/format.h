// Composite formatting of texts with positional placeholders: "{0}", "{1:X}", "{{" and "}}".
//
// The placeholder syntax is fmt's positional syntax. A format text that does not fit its
// arguments (an index past the last argument, a bad spec, an unbalanced brace) raises
// Core::FormatError with fmt's description; nothing else escapes.
//
// Thread-safety: pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/args.h>
#include <fmt/format.h>

#include "foundation/errors.h"

namespace Core {

template <typename... T>
std::string Format(std::string_view format, const T&... args) {
  try {
    return fmt::vformat(fmt::string_view(format.data(), format.size()), fmt::make_format_args(args...));
  } catch (const fmt::format_error& e) {
    throw FormatError(std::string("Format: ") + e.what() + " in \"" + std::string(format) + "\"");
  }
}

// The argument-array form: args[0] is "{0}", and so on.
std::string FormatArray(std::string_view format, const std::vector<std::string>& args);

}  // namespace Core
