// UI package descriptions: any text is refused or added, and every item of an added package builds
// within the toolkit's bounds (nesting, "src" cycles, objects per build).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "platform/ui/ui_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(fuzz::AsText(data, size));
  fuzz::Guarded([&] {
    auto pkg = platform::UIPackage::AddPackageFromDescription(text, "", nullptr);
    if (pkg) {
      // The package took the text: its item names are there to be built. Only names are read from
      // this parse, so nothing here copies or prints a deep value.
      const auto doc = nlohmann::json::parse(text, nullptr, false);
      if (doc.is_object() && doc.contains("items") && doc["items"].is_array()) {
        for (const auto& item : doc["items"]) {
          if (item.is_object() && item.contains("name") && item["name"].is_string()) {
            fuzz::Guarded([&] { (void)pkg->CreateObject(item["name"].get<std::string>()); });
          }
        }
      }
    }
  });
  platform::UIPackage::RemoveAllPackages();
  return 0;
}
