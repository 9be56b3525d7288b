// Byte buffers: every reader on arbitrary bytes and positions, reads driven by the input itself.
#include <cstdint>

#include "foundation/byte_buffer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the order of reads; the rest is the buffer.
  const std::uint8_t plan = data[0];
  Core::ByteBuffer b(Core::MakeBytes(Core::Bytes(data + 1, data + size)));
  for (int step = 0; step < 64 && b.Position < b.GetCapacity(); ++step) {
    const int op = (plan + step * 7) % 12;
    fuzz::Guarded([&] {
      switch (op) {
        case 0: b.ReadByte(); break;
        case 1: b.ReadInt(); break;
        case 2: b.ReadLong(); break;
        case 3: b.ReadDouble(); break;
        case 4: b.ReadLength(); break;
        case 5: b.ReadString(); break;
        case 6: b.ReadUTF8String(); break;
        case 7: b.ReadCachedString(); break;
        case 8: b.ReadBinaryString(); break;
        case 9: b.ReadRawVarint32(); break;
        case 10: b.ReadRawVarint64(); break;
        default: b.ReadChar(); break;
      }
    });
    // A read that failed leaves Position where it was: step past one byte so the loop ends.
    if (op % 2 == 0) fuzz::Guarded([&] { b.ReadByte(); });
  }
  return 0;
}
