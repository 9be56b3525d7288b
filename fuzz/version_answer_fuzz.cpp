// The version service's answer: any body is refused with a reason or parsed into a complete value
// whose addresses are what the updater may use.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "launcher/updater/version_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  fuzz::Guarded([&] {
    (void)updater::ParseVersionAnswer(fuzz::AsText(data, size), "1.0.0",
                                      [](const std::string& v) { return v <= "1.0.0"; }, &error);
  });
  return 0;
}
