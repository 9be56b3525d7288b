#include "net/http/body_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace Core {
namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t n) { return (n + kHuge - 1) & ~(kHuge - 1); }

// `size` bytes (a multiple of kHuge) of fresh memory starting on a kHuge boundary, so that every
// page fault in it can be served by a huge page; null when the system has no room.
std::uint8_t* MapAligned(std::size_t size) {
  void* p = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const auto aligned = (begin + kHuge - 1) & ~(kHuge - 1);
  if (aligned > begin) ::munmap(p, aligned - begin);
  const std::size_t tail = kHuge - (aligned - begin);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
  (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint only
#endif
  return reinterpret_cast<std::uint8_t*>(aligned);
}

}  // namespace

BodyBuffer::~BodyBuffer() {
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
}

void BodyBuffer::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity < kMapFrom) {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return;
  }
  const std::size_t size = RoundUp(capacity);
  std::uint8_t* block = MapAligned(size);
  if (block == nullptr) throw std::bad_alloc();
  if (mapped_) {
    // The pages move to the front of the new block, huge pages and all; nothing is copied.
    if (::mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, block) == MAP_FAILED) {
      ::munmap(block, size);
      throw std::bad_alloc();
    }
  } else {
    if (size_ > 0) std::memcpy(block, data_, size_);
    std::free(data_);
  }
  data_ = block;
  capacity_ = size;
  mapped_ = true;
}

void BodyBuffer::Append(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  if (capacity_ - size_ < n) Reserve(size_ + n);
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
}

}  // namespace Core
