// What every fuzz target shares: the property it checks is "no crash, no leak, no read or write
// outside a buffer, bounded memory and time"; a clear error for bad input is a thrown
// std::exception (the project's errors are all of that kind), which the targets catch and drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> AsBytes(const std::uint8_t* data, std::size_t size) {
  return {data, size};
}

// Runs `body`, dropping the clear errors bad input is allowed to raise.
template <typename F>
void Guarded(F&& body) {
  try {
    body();
  } catch (const std::exception&) {
  }
}

}  // namespace fuzz
