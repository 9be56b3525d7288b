#include "foundation/custom_encryption.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "foundation/errors.h"

namespace Core {
namespace {

constexpr std::uint64_t kStandInSeed = 0x5EEDF00DCAFEULL;

std::atomic<const CustomEncryption::Table*>& Current() {
  static const CustomEncryption::Table kStandIn = CustomEncryption::GenerateTable(kStandInSeed);
  static std::atomic<const CustomEncryption::Table*> table{&kStandIn};
  return table;
}

}  // namespace

CustomEncryption::Table CustomEncryption::GenerateTable(std::uint64_t seed) {
  Table t{};
  std::uint64_t x = seed;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // splitmix64: a fixed, well-spread sequence
    x += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    t[i] = static_cast<std::uint8_t>(z);
  }
  return t;
}

const CustomEncryption::Table& CustomEncryption::funnyShifts() { return *Current().load(std::memory_order_acquire); }

void CustomEncryption::SetTable(const Table& table) {
  // Tables are tiny and replaced about once per process: every one made is kept, so a Shift
  // that is still reading an old one stays valid.
  static std::mutex mu;
  static auto* kept = new std::vector<std::unique_ptr<const Table>>();  // guarded by mu
  std::lock_guard<std::mutex> lock(mu);
  kept->push_back(std::make_unique<const Table>(table));
  Current().store(kept->back().get(), std::memory_order_release);
}

void CustomEncryption::Shift(std::uint8_t* buffer, std::size_t len, std::int64_t keyOffset) {
  if (keyOffset < 0) throw ArgumentError("Shift: invalid keyOffset:" + std::to_string(keyOffset));
  if (len == 0) return;
  if (buffer == nullptr) throw ArgumentError("Shift: null buffer");
  const Table& t = funnyShifts();
  std::size_t k = static_cast<std::size_t>(keyOffset & 0xFF);
  std::size_t i = 0;
  for (; i < len && k != 0; ++i) {  // up to the next whole turn of the table
    buffer[i] ^= t[k];
    k = (k + 1) & 0xFF;
  }
  for (; len - i >= t.size(); i += t.size()) {  // whole turns, eight bytes at a time
    for (std::size_t j = 0; j < t.size(); j += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, buffer + i + j, 8);
      std::memcpy(&b, t.data() + j, 8);
      a ^= b;
      std::memcpy(buffer + i + j, &a, 8);
    }
  }
  for (; i < len; ++i) {
    buffer[i] ^= t[k];
    k = (k + 1) & 0xFF;
  }
}

void CustomEncryption::Shift(Bytes& buffer, int offset, int len, std::int64_t keyOffset) {
  if (offset < 0 || len < 0 || static_cast<std::int64_t>(offset) + len > static_cast<std::int64_t>(buffer.size()))
    throw ArgumentError("Shift: window outside the buffer (offset:" + std::to_string(offset) +
                        " len:" + std::to_string(len) + ")");
  Shift(buffer.data() + offset, static_cast<std::size_t>(len), keyOffset);
}

}  // namespace Core
