// The launcher's tables (alert texts, tips, splash images) from any text, for any language and
// channel the text itself names.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "launcher/screens/launcher_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const int language = data[0] % 16;
  const std::string_view table = fuzz::AsText(data + 1, size - 1);
  fuzz::Guarded([&] {
    for (const std::string& text : LauncherTables::ChooseAlertTexts(table, language)) {
      (void)LauncherTables::SplitAlertText(text, language % 8);
    }
    (void)LauncherTables::ChooseTips(table, language);
    (void)LauncherTables::FindSplashImages(table, std::to_string(language));
    (void)LauncherTables::ReplacePlaceholder(std::string(table), "42");
  });
  return 0;
}
