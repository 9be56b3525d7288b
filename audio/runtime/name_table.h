// NameTable<V>: the by-name table behind the loader's registries, which every play looks its
// event up in. Open addressing over a power-of-two array of slots (linear probing, at most half
// full, removal by shifting the following entries back, so no tombstones); each slot keeps its
// name's hash beside the name, so a lookup hashes the text once, eight bytes at a time, masks
// instead of dividing, usually reads one slot, and compares text only on an equal hash. Lookups
// take any text form of a name and make no string.
//
// Names are case-sensitive. There is no iteration (nothing lists the registries; order is not
// kept). Ownership: the table owns its names and values; a pointer or reference to a value is
// valid until the table next changes (an insertion may move every slot). Values leave the table
// before they are destroyed, so a destructor may use the table. Thread-safety: none; the owner
// guards it. Failure: an allocation failure throws std::bad_alloc and leaves the table as it was.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Sonivo {

// A 64-bit hash of a name: eight-byte words folded through a 64x64->128 multiply.
inline std::uint64_t HashName(std::string_view name) noexcept {
  constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t kMul = 0xD6E8FEB86659FD93ull;
  const auto fold = [](std::uint64_t a) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * kMul;
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
  };
  const char* p = name.data();
  std::size_t n = name.size();
  std::uint64_t h = kSeed ^ n;
  for (; n > 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = fold(h ^ word);
  }
  // The last one to eight bytes as fixed-size reads (two overlapping words from four bytes up):
  // a copy of a variable length would go through memory and stall the read that follows it.
  std::uint64_t tail = 0;
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    tail = (std::uint64_t{a} << 32) | b;
  } else if (n > 0) {
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    tail = (byte(0) << 16) | (byte(n / 2) << 8) | byte(n - 1);
  }
  return fold(h ^ tail);
}

// Equal texts, compared in fixed-size reads (names are short: a library call would cost more than
// the compare).
inline bool SameName(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  const auto half = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (word(p + i) != word(q + i)) return false;
    return word(p + n - 8) == word(q + n - 8);
  }
  if (n >= 4) return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

template <class V>
class NameTable {
 public:
  V* Find(std::string_view name) noexcept {
    const std::size_t at = Locate(name, Hash(name));
    return at == kNone ? nullptr : &slots_[at].value;
  }
  const V* Find(std::string_view name) const noexcept { return const_cast<NameTable*>(this)->Find(name); }
  bool Contains(std::string_view name) const noexcept { return Find(name) != nullptr; }

  // The value under `name`, made (value-initialised) when absent.
  V& operator[](std::string_view name) {
    const std::uint64_t hash = Hash(name);
    if (const std::size_t at = Locate(name, hash); at != kNone) return slots_[at].value;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    std::string key(name);
    std::size_t i = hash & Mask();
    while (slots_[i].hash != 0) i = (i + 1) & Mask();
    slots_[i].name = std::move(key);
    slots_[i].hash = hash;
    ++count_;
    return slots_[i].value;
  }

  // False when `name` was not there.
  bool Erase(std::string_view name) {
    std::size_t hole = Locate(name, Hash(name));
    if (hole == kNone) return false;
    [[maybe_unused]] V gone = std::move(slots_[hole].value);
    // Entries after the hole move back into it unless that would put them before their home slot.
    for (std::size_t j = (hole + 1) & Mask(); slots_[j].hash != 0; j = (j + 1) & Mask()) {
      const std::size_t home = slots_[j].hash & Mask();
      if (((j - home) & Mask()) >= ((j - hole) & Mask())) {
        slots_[hole] = std::move(slots_[j]);
        hole = j;
      }
    }
    slots_[hole] = Slot{};
    --count_;
    return true;  // `gone` is destroyed here, after the table is whole again
  }

  void Clear() noexcept {
    std::vector<Slot> gone;
    gone.swap(slots_);
    count_ = 0;
  }

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  struct Slot {
    std::uint64_t hash = 0;  // 0: empty
    std::string name;
    V value{};
  };

  // Never 0, which marks an empty slot.
  static std::uint64_t Hash(std::string_view name) noexcept {
    const std::uint64_t h = HashName(name);
    return h != 0 ? h : 1;
  }
  std::size_t Mask() const noexcept { return slots_.size() - 1; }

  std::size_t Locate(std::string_view name, std::uint64_t hash) const noexcept {
    if (count_ == 0) return kNone;
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      const Slot& s = slots_[i];
      if (s.hash == 0) return kNone;  // at most half full: an empty slot ends every probe
      if (s.hash == hash && SameName(s.name, name)) return i;
    }
  }

  void Grow() {
    std::vector<Slot> bigger(slots_.empty() ? 16 : slots_.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (Slot& s : slots_) {
      if (s.hash == 0) continue;
      std::size_t i = s.hash & mask;
      while (bigger[i].hash != 0) i = (i + 1) & mask;
      bigger[i] = std::move(s);
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace Sonivo
