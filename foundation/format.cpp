/*
 * Fills a format text from a list whose length is known only at run time; since the arguments are
 * all strings, a numeric spec such as "{0:X}" raises FormatError.
 */
#include "foundation/format.h"

namespace Core {

std::string FormatArray(std::string_view format, const std::vector<std::string>& args) {
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  for (const std::string& a : args) store.push_back(a);
  try {
    return fmt::vformat(fmt::string_view(format.data(), format.size()), store);
  } catch (const fmt::format_error& e) {
    throw FormatError(std::string("Format: ") + e.what() + " in \"" + std::string(format) + "\"");
  }
}

}  // namespace Core
