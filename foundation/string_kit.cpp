/*
 * Keeps one never-deleted string and returns it by reference; SetStringBuilder replaces its
 * contents, so references already handed out stay valid.
 */
#include "foundation/string_kit.h"

#include <utility>

namespace Core {

std::string& StringKit::StringBuilder() {
  static std::string* builder = [] {
    auto* made = new std::string();
    made->reserve(512);
    return made;
  }();
  return *builder;
}

void StringKit::SetStringBuilder(std::string builder) { StringBuilder() = std::move(builder); }

}  // namespace Core
