// CSocketCrypto: the small symmetric byte cipher with a built-in checksum that the game applies
// to the payloads of its server messages. It is obfuscation, not protection: a one-byte IV, an
// 8-bit checksum and no authentication.
//
// Crypt enciphers a range in place and answers a 2-byte header carrying the current IV and the
// checksum of the plain bytes (byte 0: IV high nibble | checksum low nibble; byte 1: checksum high
// nibble | IV low nibble); then the IV becomes IV XOR the last cipher byte. Decrypt deciphers in
// place with such a header and answers whether the checksum matched (the bytes are deciphered
// either way). Where the header travels is the game's choice.
//
// The 128-byte key table and the initial IV are shared with the server, so they are a deployment
// setting: the build carries none. Configure installs them at start-up, before the first Crypt or
// Decrypt; until then both raise Core::InvalidOperation. The table is never logged.
//
// Failure: a range outside the data (negative position or length, or past the end) or a header
// shorter than 2 bytes raises Core::ArgumentError before any byte is changed. A wrong key, header
// or length shows only as false from Decrypt.
// Thread-safety: Crypt reads and changes the process-wide IV and belongs to one thread (the main
// thread). Decrypt touches no shared state and may run on any thread. Configure publishes a new
// table atomically; call it at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Core {

class CSocketCrypto {
 public:
  static constexpr int kKeyLength = 128;
  using Keys = std::array<std::uint8_t, kKeyLength>;
  using Header = std::array<std::uint8_t, 2>;

  CSocketCrypto() = default;

  // Installs the deployment's key table and initial IV.
  static void Configure(const Keys& keys, std::uint8_t iv);
  static bool Configured();
  // The key table in use; raises InvalidOperation when none was configured.
  static const Keys& keys();
  // The current IV (main thread).
  static std::uint8_t iv();

  static Header Crypt(std::span<std::uint8_t> data, std::int64_t position, std::int64_t len);
  static bool Decrypt(std::span<std::uint8_t> data, std::int64_t position, std::int64_t len,
                      std::span<const std::uint8_t> iv);

  // One checksum step: s + value, folded back to 255 - ((s + value) mod 256) past 255.
  static int CalculateCheckSum(int checksum, std::uint8_t value) {
    const int s = checksum + value;
    return s > 255 ? 255 - (s & 0xFF) : s;
  }
  static std::uint8_t RotateLeft(std::uint8_t value, int count) {
    const unsigned n = static_cast<unsigned>(count) & 7u;
    return static_cast<std::uint8_t>((value << n) | (value >> ((8u - n) & 7u)));
  }
  static std::uint8_t RotateRight(std::uint8_t value, int count) {
    const unsigned n = static_cast<unsigned>(count) & 7u;
    return static_cast<std::uint8_t>((value >> n) | (value << ((8u - n) & 7u)));
  }
};

}  // namespace Core
