// ReadAhead: the bytes a stream socket took from the kernel ahead of the receive that asks for
// them, so a run of small receives (a frame's prefix bytes, the 8192-byte HTTP stream) costs one
// system call per buffer instead of one trip through the event loop each.
//
// The buffer is allocated on first use and never cleared: every byte handed out was written by a
// read first. Fill only when empty (Space, then Filled); Take hands the bytes out in order.
//
// Ownership: a member of the socket it buffers. Thread-safety: none; the socket's strand only.
// Failure: allocation failure raises std::bad_alloc; nothing else fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Core {

class ReadAhead {
 public:
  static constexpr std::size_t kCapacity = 128 * 1024;

  std::size_t Available() const { return end_ - begin_; }
  // Copies min(Available(), n) bytes to dst and answers how many.
  std::size_t Take(std::uint8_t* dst, std::size_t n);
  // kCapacity bytes for a read from the kernel; only while Available() is 0.
  std::uint8_t* Space();
  // The read put n bytes at Space().
  void Filled(std::size_t n) {
    begin_ = 0;
    end_ = n;
  }

 private:
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace Core
