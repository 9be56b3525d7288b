// The CDN file list: every line is refused with a reason or becomes an entry whose path is safe,
// is not one of the updater's own files, and joins inside the hot-update folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "launcher/updater/file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  for (const std::string& line : updater::SplitListText(fuzz::AsText(data, size))) {
    std::string error;
    auto info = updater::ParseListLine(line, &error);
    if (!info) continue;
    if (!updater::IsSafeListPath(info->Path) || updater::IsUpdaterOwnFile(info->Path)) std::abort();
    auto joined = updater::JoinInside("/data/hot", info->Path);
    if (!joined || joined->rfind("/data/hot/", 0) != 0) std::abort();
    (void)updater::EncodeUrlPath(info->Path);
  }
  return 0;
}
