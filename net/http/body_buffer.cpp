#include "net/http/body_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/thread_helper.h"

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
  std::lock_guard<std::mutex> lock(mapMu_);  // waits for a prefault's step in the old block
  ++moves_;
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

void BodyBuffer::PrefaultTail(const std::shared_ptr<BodyBuffer>& body) {
#ifdef MADV_POPULATE_WRITE
  if (!body || !body->mapped_ || body->capacity_ - body->size_ < kHuge) return;
  std::uint64_t moves = 0;
  {
    std::lock_guard<std::mutex> lock(body->mapMu_);
    moves = body->moves_;
  }
  // From the huge page the next receive writes into (it may already be faulted in).
  const auto from = reinterpret_cast<std::uintptr_t>(body->data_ + body->size_) & ~(kHuge - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(body->data_ + body->capacity_);
  ThreadHelper::QueueOnThreadPool([body, moves, from, end] {
    // Steps of a few huge pages, so a growth waiting for mapMu_ waits for one step at most.
    constexpr std::size_t kStep = 4 * kHuge;
    for (std::uintptr_t at = from; at < end; at += kStep) {
      std::lock_guard<std::mutex> lock(body->mapMu_);
      if (body->moves_ != moves) return;
      if (::madvise(reinterpret_cast<void*>(at), std::min<std::size_t>(kStep, end - at), MADV_POPULATE_WRITE) != 0)
        return;
    }
  });
#else
  (void)body;
#endif
}

void BodyBuffer::Append(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  if (capacity_ - size_ < n) Reserve(size_ + n);
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
}

}  // namespace Core
