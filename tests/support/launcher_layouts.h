// The UI layouts the launcher ships (launcher/screens/ui/), read once per test process, for the
// tests that show the launcher's alert or loading screen. Header-only; thread-safe after
// start-up (constants).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadLayout(const char* file) {
  std::ifstream in(std::string(RT_SOURCE_DIR) + "/launcher/screens/ui/" + file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
inline const std::string kAlertPackage = ReadLayout("Laucher_tips_fui.json");
inline const std::string kLoadingPackage = ReadLayout("duqu_qidong_fui.json");
