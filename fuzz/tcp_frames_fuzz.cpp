// TCP frames: any bytes, received in any splits, are cut into the frames their varint32 prefixes
// announce; each message holds exactly the bytes after its prefix, no receive takes a byte of the
// next frame, and a bad length (0 or less, malformed, 8 MiB or more) ends the connection.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>

#include "fuzz/fuzz_support.h"
#include "net/socket/tcp_frame_cutter.h"

namespace {

using Core::TcpFrameCutter;
using Step = TcpFrameCutter::Step;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The length a prefix announces, decoded here from its bytes: seven bits a byte, least significant
// group first, the top bit of every byte but the last set; only the low 32 bits count.
std::int32_t Announced(const std::uint8_t* prefix, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n && i < 5; ++i) value |= static_cast<std::uint64_t>(prefix[i] & 0x7F) << (7 * i);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

// The first byte chooses the receive sizes; the rest is what the peer sent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static Core::CSocketStream stream(8192);  // reused, as a connection reuses its stream
  std::minstd_rand splits(data[0]);
  const bool whole = (data[0] & 1) != 0;  // every receive brings all it asks for, while it can
  const std::uint8_t* in = data + 1;
  const std::size_t n = size - 1;

  TcpFrameCutter cutter(stream);
  cutter.Start();
  std::size_t fed = 0;
  std::size_t frameStart = 0;
  while (fed < n) {
    const int want = cutter.NextCount();
    Check(want >= 1);
    Check(cutter.NextBuffer() >= stream.GetBuffer() &&
          cutter.NextBuffer() + want <= stream.GetBuffer() + stream.Capacity());
    std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(want), n - fed);
    if (!whole) got = 1 + splits() % got;
    std::memcpy(cutter.NextBuffer(), in + fed, got);
    fed += got;
    const Step step = cutter.Received(static_cast<int>(got));
    if (step == Step::Receive) continue;
    if (step == Step::Message) {
      const auto length = static_cast<std::size_t>(stream.Length());
      Check(length > 0 && length < static_cast<std::size_t>(TcpFrameCutter::kMaxMessageLength));
      Check(stream.Position() == 0 && cutter.Length() == static_cast<std::int32_t>(length));
      const std::size_t prefix = fed - frameStart - length;
      Check(prefix >= 1 && prefix <= static_cast<std::size_t>(TcpFrameCutter::kMaxPrefixBytes));
      Check(Announced(in + frameStart, prefix) == static_cast<std::int32_t>(length));
      Check(std::memcmp(stream.GetBuffer(), in + fed - length, length) == 0);
      frameStart = fed;
      cutter.Start();
      continue;
    }
    // The connection ends here: the prefix alone was read.
    const std::size_t prefix = fed - frameStart;
    Check(prefix >= 1 && prefix <= static_cast<std::size_t>(TcpFrameCutter::kMaxPrefixBytes));
    const bool malformed = prefix == static_cast<std::size_t>(TcpFrameCutter::kMaxPrefixBytes) &&
                           (in[fed - 1] & 0x80) != 0;
    if (step == Step::TooLarge) {
      Check(!malformed && cutter.Length() >= TcpFrameCutter::kMaxMessageLength);
      Check(Announced(in + frameStart, prefix) == cutter.Length());
    } else {
      Check(malformed || Announced(in + frameStart, prefix) <= 0);
      Check(stream.Length() == 0);
    }
    break;
  }
  return 0;
}
