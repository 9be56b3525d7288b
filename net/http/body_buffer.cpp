#include "net/http/body_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace Core {
namespace {

// A large body is backed by huge pages where the system offers them: a quarter-gigabyte body
// otherwise costs tens of thousands of page faults as it fills. Only a hint; failure is harmless.
void AdviseLarge(std::uint8_t* data, std::size_t capacity) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (capacity < 2 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + capacity) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)capacity;
#endif
}

}  // namespace

BodyBuffer::~BodyBuffer() { std::free(data_); }

void BodyBuffer::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
  AdviseLarge(data_, capacity_);
}

void BodyBuffer::Append(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  if (capacity_ - size_ < n) Reserve(size_ + n);
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
}

}  // namespace Core
