// BodyBuffer: the bytes of an answer's body as it arrives, in one block that grows at its end.
//
// Unlike a std::vector it never clears space before use: a receive writes straight into Tail()
// and Grew() counts the bytes it wrote. A small block is malloc'd; from kMapFrom bytes on the
// block is mapped on a huge-page boundary (and advised to use huge pages), so a large body fills
// with one page fault per 2 MiB instead of one per 4 KiB, and grows by moving its pages to a
// larger mapping instead of copying its bytes.
//
// PrefaultTail has the thread pool fault in a mapped block's pages past size() ahead of the
// receives that fill them, so the receiving thread neither takes the faults nor waits for the
// kernel to clear the pages: it only copies.
//
// Ownership: owns its block. Thread-safety: none for the owner's calls; the owner serialises use
// (a receive writing into Tail() is such a use until it completes). A prefault running on the
// pool only touches page tables, never bytes, and holds mapMu_ while it does; Reserve takes
// mapMu_ before it moves the block, so a prefault never touches a block that moved. Failure:
// Reserve raises std::bad_alloc when the block cannot grow; the bytes held stay as they were. A
// prefault that fails (an old kernel, no memory) just stops: the receives fault the pages in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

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

  // Owner's thread: faults in, on the thread pool, the pages of a mapped block from size() to
  // capacity() (nothing for a malloc'd block). `body` is kept alive until that is done.
  static void PrefaultTail(const std::shared_ptr<BodyBuffer>& body);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a mapping of capacity_ bytes, else malloc'd
  std::mutex mapMu_;
  std::uint64_t moves_ = 0;  // guarded by mapMu_ (written by the owner, read by a prefault)
};

}  // namespace Core
