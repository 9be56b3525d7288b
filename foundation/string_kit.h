// One shared text builder for the main thread, created with room for 512 characters and
// replaceable. Users empty it before each use and take its text before anything else can use it.
// Thread-safety: main thread only.
#pragma once

#include <string>

namespace Core {

class StringKit {
 public:
  StringKit() = delete;
  static std::string& StringBuilder();
  static void SetStringBuilder(std::string builder);
};

}  // namespace Core
