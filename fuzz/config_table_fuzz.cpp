// Configuration tables and language files, text and binary: any bytes are refused with a line (the
// table left unregistered) or registered, and every row of a registered table builds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/config/config_class.h"
#include "foundation/config/config_manager.h"
#include "foundation/config/lang.h"
#include "fuzz/fuzz_support.h"

namespace {

// Every column kind the tables support, so any header can meet any cell.
struct FuzzRow : Core::Config {
  std::string name;
  std::int32_t hp = 0;
  std::int64_t power = 0;
  float rate = 0;
  double ratio = 0;
  bool flag = false;
  char16_t letter = 0;
  std::vector<std::string> tags;
  std::vector<std::vector<std::int32_t>> grid;
  static void Describe(Core::ConfigClass<FuzzRow>& c) {
    c.Name("Fuzz.Row")
        .Field("name", &FuzzRow::name)
        .Field("hp", &FuzzRow::hp)
        .Field("power", &FuzzRow::power)
        .Field("rate", &FuzzRow::rate)
        .Field("ratio", &FuzzRow::ratio)
        .Field("flag", &FuzzRow::flag)
        .Field("letter", &FuzzRow::letter)
        .Field("tags", &FuzzRow::tags)
        .Field("grid", &FuzzRow::grid);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const std::uint8_t mode = data[0] % 4;
  const Core::Bytes body(data + 1, data + size);
  Core::ConfigManager::Reset();
  auto manager = Core::ConfigManager::Instance();
  fuzz::Guarded([&] {
    switch (mode) {
      case 0:
        manager->ImportStrInfo<FuzzRow>(std::string(body.begin(), body.end()), "fuzz");
        break;
      case 1:
        manager->ImportByteInfo<FuzzRow>(std::make_shared<Core::ByteBuffer>(Core::MakeBytes(body)));
        break;
      case 2:
        (void)Core::Lang::ParsetLanguage(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                                         std::make_unique<Core::Lang::Dictionary>());
        return;
      default: {
        Core::ByteBuffer bb(Core::MakeBytes(body));
        (void)Core::Lang::ParsetLanguage(bb, std::make_unique<Core::Lang::Dictionary>());
        return;
      }
    }
    for (const auto& row : manager->GetConfigs<FuzzRow>()) (void)row;
  });
  Core::ConfigManager::Reset();
  return 0;
}
