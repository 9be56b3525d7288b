// URLs: parsing any text, and the parsed value's own texts parse back to the same value.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "net/http/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto uri = Core::Uri::TryParse(fuzz::AsText(data, size));
  if (!uri) return 0;
  auto again = Core::Uri::TryParse(uri->ToString());
  if (!again || again->Origin() != uri->Origin() || again->PathAndQuery() != uri->PathAndQuery()) {
    std::abort();  // a URL the client writes itself must read back as the same one
  }
  return 0;
}
