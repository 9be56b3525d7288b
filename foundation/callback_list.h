// The target list behind a callback: one heap block holding a reference count and the entries,
// shared by the callback's copies and copy-on-write.
//
// Copying a list is one reference-count increment. A list whose block no other list holds is
// changed in place (an append with room left allocates nothing); a shared block is never changed:
// the change goes to a new block and the others keep the old one. A new block made by an append
// has room for at least four entries, so a callback grown one target at a time allocates once for
// its first few.
//
// Thread-safety: lists sharing one block may be copied, read and destroyed on several threads at
// once (the count is atomic, and a block is only changed while its count is one, which the acquire
// read of the count orders after every other holder's release). Changing one list object while
// another thread reads that same object is a race, as for any value.
// Failure: an append or removal that throws (out of memory, or an entry's copy) leaves the list as
// it was. Never empty with a block: a list of no entries holds none.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace Core::callback_detail {

template <typename E>
class SharedList {
  static_assert(std::is_nothrow_move_constructible_v<E>, "entries move without throwing");
  static_assert(alignof(E) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "entries fit operator new's alignment");

 public:
  constexpr SharedList() noexcept = default;
  SharedList(const SharedList& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedList(SharedList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedList& operator=(SharedList other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedList() { Release(block_); }

  // One entry, in a block of its size.
  static SharedList Of(E entry) {
    SharedList list;
    list.block_ = Block::Make(1);
    new (list.block_->slot(0)) E(std::move(entry));
    list.block_->size = 1;
    return list;
  }

  bool empty() const noexcept { return block_ == nullptr; }
  std::size_t size() const noexcept { return block_ != nullptr ? block_->size : 0; }
  std::span<const E> view() const noexcept {
    if (block_ == nullptr) return {};
    return {block_->data(), block_->size};
  }

  void Push(E&& entry) {
    if (Owned() && block_->size < block_->capacity) {
      new (block_->slot(block_->size)) E(std::move(entry));
      ++block_->size;
      return;
    }
    Building next(Grow(1));
    next.MoveOrCopyFrom(*this);
    next.Emplace(std::move(entry));
    Adopt(next);
  }

  void Append(const SharedList& other) {
    if (other.empty()) return;
    if (empty()) {
      *this = other;
      return;
    }
    const std::span<const E> theirs = other.view();
    // Appending a list to itself reads the block it writes: always through a new block.
    if (Owned() && other.block_ != block_ && block_->capacity - block_->size >= theirs.size()) {
      const std::uint32_t was = block_->size;
      try {
        for (const E& e : theirs) {
          new (block_->slot(block_->size)) E(e);
          ++block_->size;
        }
      } catch (...) {
        while (block_->size > was) block_->data()[--block_->size].~E();
        throw;
      }
      return;
    }
    Building next(Grow(theirs.size()));
    if (Owned()) {
      // Their copies first, past the room for ours (a copy may throw while ours are untouched);
      // ours then move without throwing.
      next.CopyAt(block_->size, theirs);
      next.MoveOrCopyFrom(*this);
      next.block->size += static_cast<std::uint32_t>(theirs.size());
    } else {
      next.MoveOrCopyFrom(*this);
      next.CopyAt(next.block->size, theirs);
      next.block->size += static_cast<std::uint32_t>(theirs.size());
    }
    Adopt(next);
  }

  void Append(SharedList&& other) {
    if (other.empty()) return;
    if (empty()) {
      *this = std::move(other);
      return;
    }
    if (!other.Owned() || other.block_ == block_) return Append(static_cast<const SharedList&>(other));
    const std::size_t n = other.size();
    E* theirs = other.block_->data();
    if (Owned() && block_->capacity - block_->size >= n) {
      for (std::size_t i = 0; i < n; ++i) {
        new (block_->slot(block_->size)) E(std::move(theirs[i]));
        ++block_->size;
      }
    } else {
      Building next(Grow(n));
      next.MoveOrCopyFrom(*this);
      for (std::size_t i = 0; i < n; ++i) next.Emplace(std::move(theirs[i]));
      Adopt(next);
    }
    other.Clear();
  }

  // Removes `count` entries from `start` (both within the list).
  void Erase(std::size_t start, std::size_t count) {
    if (count == 0) return;
    const std::size_t n = size();
    if (count == n) return Clear();
    Building next(Block::Make(static_cast<std::uint32_t>(n - count)));
    const bool owned = Owned();
    E* mine = block_->data();
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= start && i < start + count) continue;
      if (owned) {
        next.Emplace(std::move(mine[i]));
      } else {
        next.Emplace(E(mine[i]));
      }
    }
    Adopt(next);
  }

  void Clear() noexcept { Release(std::exchange(block_, nullptr)); }

 private:
  struct alignas(alignof(E) > alignof(std::uint32_t) ? alignof(E) : alignof(std::uint32_t)) Block {
    std::atomic<std::uint32_t> refs{1};
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;

    // The entries follow the header in the same allocation.
    void* slot(std::size_t i) noexcept { return reinterpret_cast<unsigned char*>(this + 1) + i * sizeof(E); }
    E* data() noexcept { return std::launder(reinterpret_cast<E*>(this + 1)); }

    static Block* Make(std::uint32_t capacity) {
      Block* b = new (::operator new(sizeof(Block) + capacity * sizeof(E))) Block;
      b->capacity = capacity;
      return b;
    }
  };

  // A new block being filled; freed with what it holds unless adopted.
  struct Building {
    explicit Building(Block* b) noexcept : block(b) {}
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;
    ~Building() {
      if (block != nullptr) Destroy(block);
    }
    void Emplace(E&& e) noexcept {
      new (block->slot(block->size)) E(std::move(e));
      ++block->size;
    }
    // Copies `from` into the slots from `at` on, past the block's size (which the caller moves
    // over them): on a throw, what was made here is destroyed again.
    void CopyAt(std::size_t at, std::span<const E> from) {
      std::size_t made = 0;
      try {
        for (const E& e : from) {
          new (block->slot(at + made)) E(e);
          ++made;
        }
      } catch (...) {
        while (made > 0) std::launder(reinterpret_cast<E*>(block->slot(at + --made)))->~E();
        throw;
      }
    }
    // The entries of `from`: moved when `from` alone holds them (it is replaced next), else copied.
    void MoveOrCopyFrom(SharedList& from) {
      if (from.empty()) return;
      E* src = from.block_->data();
      const std::size_t n = from.block_->size;
      if (from.Owned()) {
        for (std::size_t i = 0; i < n; ++i) Emplace(std::move(src[i]));
      } else {
        for (std::size_t i = 0; i < n; ++i) Emplace(E(src[i]));
      }
    }
    Block* block;
  };

  // This list alone holds its block, so it may change it in place.
  bool Owned() const noexcept { return block_ != nullptr && block_->refs.load(std::memory_order_acquire) == 1; }

  Block* Grow(std::size_t more) const {
    const std::size_t need = size() + more;
    std::size_t capacity = size() * 2;
    if (capacity < 4) capacity = 4;
    if (capacity < need) capacity = need;
    if (capacity > UINT32_MAX) throw std::bad_alloc();
    return Block::Make(static_cast<std::uint32_t>(capacity));
  }

  void Adopt(Building& next) noexcept { Release(std::exchange(block_, std::exchange(next.block, nullptr))); }

  static void Release(Block* b) noexcept {
    if (b != nullptr && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy(b);
  }
  static void Destroy(Block* b) noexcept {
    E* d = b->data();
    for (std::uint32_t i = 0; i < b->size; ++i) d[i].~E();
    b->~Block();
    ::operator delete(b);
  }

  Block* block_ = nullptr;  // null when there are no entries
};

}  // namespace Core::callback_detail
