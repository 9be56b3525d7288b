/*
 * Turns completed receives into length-prefixed messages inside one stream, which holds first the
 * prefix and then, resized, the payload. The sign of length_ selects the phase: negative while
 * prefix bytes arrive, positive once the varint is decoded. Start returns it to -1 for the next
 * frame.
 */
#include "net/socket/tcp_frame_cutter.h"

#include "foundation/logger.h"

namespace Core {

void TcpFrameCutter::Start() {
  length_.store(-1, std::memory_order_release);
  stream_.SetLengthForReceive(1);
  stream_.SetPosition(0);
  nextOffset_ = 0;
  nextCount_ = 1;
}

TcpFrameCutter::Step TcpFrameCutter::Received(int n) {
  const std::int32_t expected = length_.load(std::memory_order_acquire);
  if (expected < 0) return ReceivedPrefixByte();

  // With 100 bytes expected and 60 received, the next receive writes at offset 60 and may take 40.
  stream_.SetPosition(stream_.Position() + n);
  const std::int64_t position = stream_.Position();
  if (position < expected) {
    nextOffset_ = position;
    nextCount_ = static_cast<int>(expected - position);
    return Step::Receive;
  }
  Logger::Assert(position == expected && stream_.Length() == expected);
  stream_.SetPosition(0);
  nextCount_ = 0;
  return Step::Message;
}

// Each round grows the stream by one byte, so its length counts the prefix bytes. AC 02 takes two
// rounds and decodes to 44 + 2 * 128 = 300.
TcpFrameCutter::Step TcpFrameCutter::ReceivedPrefixByte() {
  const std::uint8_t b = stream_.ReadRawByte();
  const bool more = (b & 0x80) != 0;
  if (more && stream_.Length() < kMaxPrefixBytes) {
    const std::int64_t last = stream_.Length();
    stream_.SetLengthForReceive(last + 1);
    nextOffset_ = last;
    nextCount_ = 1;
    return Step::Receive;
  }
  // A clear top bit ends the prefix; so does the reader's limit, where the value is malformed.
  nextCount_ = 0;
  stream_.SetPosition(0);
  const std::int32_t length = stream_.ReadRawVarint32();
  if (length <= 0) {
    stream_.SetLength(0);
    stream_.SetPosition(0);
    return Step::NoData;
  }
  length_.store(length, std::memory_order_release);
  if (length >= kMaxMessageLength) return Step::TooLarge;
  stream_.SetLengthForReceive(length);
  stream_.SetPosition(0);
  nextOffset_ = 0;
  nextCount_ = length;
  return Step::Receive;
}

}  // namespace Core
