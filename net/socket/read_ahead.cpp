#include "net/socket/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace Core {

std::size_t ReadAhead::Take(std::uint8_t* dst, std::size_t n) {
  const std::size_t k = std::min(n, Available());
  if (k == 0) return 0;
  std::memcpy(dst, buf_.get() + begin_, k);
  begin_ += k;
  if (begin_ == end_) begin_ = end_ = 0;
  return k;
}

std::uint8_t* ReadAhead::Space() {
  // new[] of a trivial type leaves the bytes as they are: the read writes them.
  if (!buf_) buf_.reset(new std::uint8_t[kCapacity]);
  return buf_.get();
}

}  // namespace Core
