// make_aot_image: writes a metadata image for ahead-of-time generic code, wrapped in the LZ4
// container the launcher unpacks.
//
//   make_aot_image ASSEMBLY_NAME BODY_FILE OUT_FILE
//
// Exit status: 0 written, 1 unreadable input or unwritable output, 2 bad command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "platform/hotupdate/hot_update.h"
#include "resources/archive/lz4_util.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_aot_image ASSEMBLY_NAME BODY_FILE OUT_FILE\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "make_aot_image: cannot read " << argv[2] << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> body(std::istreambuf_iterator<char>(in), {});
  try {
    const auto image = platform::HotUpdate::MakeMetadataImage(argv[1], body);
    const auto packed = Core::LZ4Util::Compress(image);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    if (!out) {
      std::cerr << "make_aot_image: cannot write " << argv[3] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "make_aot_image: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
