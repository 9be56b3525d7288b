// KCP input: any datagrams (the input split at a marker byte) are refused with a negative answer or
// taken; whole messages then come out in order, and the engine's own sends and updates go on.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/kcp/ikcp.h"

namespace {

constexpr std::uint32_t kConv = 0x11223344;

int Drop(const char*, int, ikcpcb*, void*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ikcpcb* kcp = ikcp_create(kConv, nullptr);
  if (!kcp) std::abort();
  ikcp_setoutput(kcp, Drop);
  ikcp_nodelay(kcp, 1, 10, 2, 0);
  ikcp_wndsize(kcp, 128, 128);
  std::uint32_t now = 1000;
  std::vector<char> message(1 << 16);
  std::size_t start = 0;
  // Datagrams are separated by the byte sequence "|K|"; each goes in whole, as UDP delivers it.
  for (std::size_t i = 0; i <= size; ++i) {
    const bool end = i == size;
    if (!end && !(i + 2 < size && data[i] == '|' && data[i + 1] == 'K' && data[i + 2] == '|')) continue;
    ikcp_input(kcp, reinterpret_cast<const char*>(data + start), static_cast<long>(i - start));
    for (int n = ikcp_peeksize(kcp); n >= 0; n = ikcp_peeksize(kcp)) {
      if (n > static_cast<int>(message.size())) std::abort();  // larger than any datagram sequence here
      if (ikcp_recv(kcp, message.data(), static_cast<int>(message.size())) != n) std::abort();
    }
    ikcp_send(kcp, "ping", 4);
    ikcp_update(kcp, now += 10);
    start = i + 3;
    i += 2;
  }
  ikcp_release(kcp);
  return 0;
}
