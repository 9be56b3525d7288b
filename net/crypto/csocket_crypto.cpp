#include "net/crypto/csocket_crypto.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace Core {
namespace {

std::atomic<const CSocketCrypto::Keys*> gKeys{nullptr};
// Crypt belongs to one thread; the atomic only keeps a stray second caller well defined.
std::atomic<std::uint8_t> gIv{0};

void CheckRange(const char* op, std::size_t size, std::int64_t position, std::int64_t len) {
  if (position < 0 || len < 0 || static_cast<std::uint64_t>(position) > size ||
      static_cast<std::uint64_t>(len) > size - static_cast<std::uint64_t>(position)) {
    throw ArgumentError(std::string(op) + ": range outside the data (position " + std::to_string(position) +
                        ", length " + std::to_string(len) + ", size " + std::to_string(size) + ")");
  }
}

// One checksum step in bytes: a sum past 255 folds to 255 - (sum mod 256), which is the low byte
// of the sum with every bit flipped, so the carry of an 8-bit add picks the flip (add, borrow
// mask, xor: fewer instructions per byte than a compare and a conditional move).
inline std::uint8_t Step(std::uint8_t s, std::uint8_t value) {
  std::uint8_t low = 0;
  const bool carry = __builtin_add_overflow(s, value, &low);
  return static_cast<std::uint8_t>(low ^ static_cast<std::uint8_t>(-static_cast<int>(carry)));
}

const CSocketCrypto::Keys& KeysOrThrow() {
  const CSocketCrypto::Keys* k = gKeys.load(std::memory_order_acquire);
  if (k == nullptr) throw InvalidOperation("CSocketCrypto: no key table configured");
  return *k;
}

}  // namespace

void CSocketCrypto::Configure(const Keys& keys, std::uint8_t iv) {
  // Every table made is kept: a Decrypt on another thread may still read an older one.
  static std::mutex mu;
  static auto* kept = new std::vector<std::unique_ptr<const Keys>>();  // guarded by mu
  std::lock_guard<std::mutex> lock(mu);
  kept->push_back(std::make_unique<const Keys>(keys));
  gIv.store(iv, std::memory_order_relaxed);
  gKeys.store(kept->back().get(), std::memory_order_release);
}

bool CSocketCrypto::Configured() { return gKeys.load(std::memory_order_acquire) != nullptr; }

const CSocketCrypto::Keys& CSocketCrypto::keys() { return KeysOrThrow(); }

std::uint8_t CSocketCrypto::iv() { return gIv.load(std::memory_order_relaxed); }

CSocketCrypto::Header CSocketCrypto::Crypt(std::span<std::uint8_t> data, std::int64_t position, std::int64_t len) {
  const Keys& keys = KeysOrThrow();
  CheckRange("Crypt", data.size(), position, len);
  const std::uint8_t v = gIv.load(std::memory_order_relaxed);
  std::uint8_t* p = data.data() + position;
  const std::uint8_t* k = keys.data();
  // (v + len + i) mod 128 for every i: only the low 7 bits of the start matter. The range is
  // walked in runs that end where the key table wraps, so the key index needs no masking.
  std::size_t ki = (static_cast<unsigned>(v) + static_cast<unsigned>(len & 0x7F)) & 0x7Fu;
  std::uint8_t prev = 0;
  std::uint8_t s = 0;
  for (std::int64_t left = len; left > 0;) {
    const auto run = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(kKeyLength - ki)));
    const std::uint8_t* key = k + ki;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < run; ++j) {
      const std::uint8_t plain = p[j];
      s = Step(s, plain);
      const std::uint8_t c = std::rotl(static_cast<std::uint8_t>((plain + prev) ^ key[j]), 3);
      p[j] = c;
      prev = c;
    }
    p += run;
    left -= static_cast<std::int64_t>(run);
    ki = 0;
  }
  gIv.store(static_cast<std::uint8_t>(v ^ prev), std::memory_order_relaxed);
  const std::uint8_t sum = s;
  return Header{static_cast<std::uint8_t>((v & 0xF0) | (sum & 0x0F)),
                static_cast<std::uint8_t>((sum & 0xF0) | (v & 0x0F))};
}

bool CSocketCrypto::Decrypt(std::span<std::uint8_t> data, std::int64_t position, std::int64_t len,
                            std::span<const std::uint8_t> iv) {
  const Keys& keys = KeysOrThrow();
  if (iv.size() < 2) throw ArgumentError("Decrypt: the header must hold 2 bytes, not " + std::to_string(iv.size()));
  CheckRange("Decrypt", data.size(), position, len);
  const unsigned v = (iv[0] & 0xF0u) | (iv[1] & 0x0Fu);
  const int expected = static_cast<int>((iv[0] & 0x0Fu) | (iv[1] & 0xF0u));
  std::uint8_t* p = data.data() + position;
  const std::uint8_t* k = keys.data();
  std::size_t ki = (v + static_cast<unsigned>(len & 0x7F)) & 0x7Fu;
  std::uint8_t prev = 0;
  std::uint8_t s = 0;
  for (std::int64_t left = len; left > 0;) {
    const auto run = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(kKeyLength - ki)));
    const std::uint8_t* key = k + ki;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < run; ++j) {
      const std::uint8_t c = p[j];
      const auto plain = static_cast<std::uint8_t>((std::rotr(c, 3) ^ key[j]) - prev);
      p[j] = plain;
      s = Step(s, plain);
      prev = c;
    }
    p += run;
    left -= static_cast<std::int64_t>(run);
    ki = 0;
  }
  return static_cast<int>(s) == expected;
}

}  // namespace Core
