// BodyBuffer: the bytes of an answer's body as it arrives, in one block that grows at its end.
//
// Unlike a std::vector it never clears space before use: a receive writes straight into Tail()
// and Grew() counts the bytes it wrote. A small block is malloc'd; from kMapFrom bytes on the
// block is mapped on a huge-page boundary (and advised to use huge pages), so a large body fills
// with one page fault per 2 MiB instead of one per 4 KiB, and grows by moving its pages to a
// larger mapping instead of copying its bytes.
//
// Ownership: owns its block. Thread-safety: none; the owner serialises use (a receive writing
// into Tail() is such a use until it completes). Failure: Reserve raises std::bad_alloc when the
// block cannot grow; the bytes held stay as they were.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Core {

class BodyBuffer {
 public:
  static constexpr std::size_t kMapFrom = std::size_t{4} << 20;

  BodyBuffer() = default;
  ~BodyBuffer();
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  // Room for at least `capacity` bytes in all (a mapped block rounds up to 2 MiB); never shrinks.
  void Reserve(std::size_t capacity);
  void Append(const std::uint8_t* bytes, std::size_t n);
  // capacity() - size() bytes that a receive may write; Grew(n) then holds n of them.
  std::uint8_t* Tail() { return data_ + size_; }
  void Grew(std::size_t n) { size_ += n; }
  void Clear() { size_ = 0; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a mapping of capacity_ bytes, else malloc'd
};

}  // namespace Core
