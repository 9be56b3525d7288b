// The XOR scrambler of bundle files: byte k of a file is XORed with table[k mod 256], so
// scrambling and descrambling are one operation and any window of a file can be processed by
// itself given its offset in the file.
//
// The 256-byte table is obfuscation, not protection, and it is a deployment setting: the build
// carries no real table. SetTable installs the table the deployment's bundles were scrambled
// with (at start-up, before any bundle is read); until then a generated table stands in, which
// only round-trips with itself (tests). The table is never logged.
//
// Failure: a window outside the buffer or a negative keyOffset raises ArgumentError and changes
// nothing. Thread-safety: Shift may run on any thread at once; SetTable publishes a new table
// atomically (a Shift already running finishes with the table it started with).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/bytes.h"

namespace Core {

class CustomEncryption {
 public:
  using Table = std::array<std::uint8_t, 256>;

  CustomEncryption() = delete;

  // The table in use.
  static const Table& funnyShifts();
  static void SetTable(const Table& table);
  // A deterministic table from a seed (the stand-in's seed is fixed).
  static Table GenerateTable(std::uint64_t seed);

  // buffer[offset + i] ^= table[(keyOffset + i) mod 256] for i in [0, len).
  static void Shift(Bytes& buffer, int offset, int len, std::int64_t keyOffset);
  static void Shift(std::uint8_t* buffer, std::size_t len, std::int64_t keyOffset);
};

}  // namespace Core
