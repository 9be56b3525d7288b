// The KCP segment header on the wire: 24 bytes, little-endian whatever the host, followed by `len`
// payload bytes. Several segments are packed back to back into one datagram of at most the MTU.
//
//   offset  0 conv u32   conversation: both ends of one connection share it
//           4 cmd  u8    KcpCmd
//           5 frg  u8    PUSH: fragments of the same message still to come (counts down to 0)
//           6 wnd  u16   the sender's free receive slots
//           8 ts   u32   PUSH: the sender's clock when sent; ACK: the ts of the acknowledged PUSH
//          12 sn   u32   PUSH: sequence number; ACK: the sn acknowledged
//          16 una  u32   the next sn the sender expects (everything below it has arrived)
//          20 len  u32   payload bytes after the header
//
// Thread-safety: plain functions on caller-owned bytes. Failure: none; callers check sizes first.
#pragma once

#include <cstdint>

namespace Core::Kcp {

inline constexpr int kHeaderSize = 24;

enum KcpCmd : std::uint8_t {
  kCmdPush = 81,  // data
  kCmdAck = 82,   // acknowledges one PUSH
  kCmdWask = 83,  // window probe: "tell me your window"
  kCmdWins = 84,  // window size answer
};

struct SegmentHeader {
  std::uint32_t conv = 0;
  std::uint8_t cmd = 0;
  std::uint8_t frg = 0;
  std::uint16_t wnd = 0;
  std::uint32_t ts = 0;
  std::uint32_t sn = 0;
  std::uint32_t una = 0;
  std::uint32_t len = 0;
};

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Writes the 24 header bytes at `p`.
inline void EncodeHeader(std::uint8_t* p, const SegmentHeader& h) {
  PutU32(p, h.conv);
  p[4] = h.cmd;
  p[5] = h.frg;
  PutU16(p + 6, h.wnd);
  PutU32(p + 8, h.ts);
  PutU32(p + 12, h.sn);
  PutU32(p + 16, h.una);
  PutU32(p + 20, h.len);
}

// Reads the 24 header bytes at `p`.
inline SegmentHeader DecodeHeader(const std::uint8_t* p) {
  SegmentHeader h;
  h.conv = GetU32(p);
  h.cmd = p[4];
  h.frg = p[5];
  h.wnd = GetU16(p + 6);
  h.ts = GetU32(p + 8);
  h.sn = GetU32(p + 12);
  h.una = GetU32(p + 16);
  h.len = GetU32(p + 20);
  return h;
}

// a - b on the 32-bit circle: positive when a is after b, whatever wrapped in between.
inline std::int32_t Diff(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

}  // namespace Core::Kcp
