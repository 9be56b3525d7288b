// TcpFrameCutter: cuts the bytes of a TCP game-server connection into messages of the common
// framing (a varint32 length, then that many payload bytes), one receive at a time, inside the
// connection's stream. The prefix is asked for one byte at a time and the body in one piece; a
// receive may bring fewer bytes than asked and the rest is asked for again, so no receive ever
// takes a byte of the next frame.
//
// Use: Start() begins a frame; after each completed receive of n bytes (0 < n <= NextCount())
// into NextBuffer(), Received(n) tells what comes next:
//   Receive  - ask for NextCount() more bytes at NextBuffer();
//   Message  - the stream holds exactly the payload, at position 0; Start() the next frame;
//   NoData   - the length is 0 or less (also a malformed prefix: a run of continuation bytes is
//              cut at kMaxPrefixBytes); the stream is emptied;
//   TooLarge - the length is kMaxMessageLength or more (Length() gives it); nothing more is read.
// After NoData or TooLarge the connection ends; a new one begins with Reset() and Start().
//
// Ownership: refers to the connection's stream, which outlives it.
// Thread-safety: one thread at a time (the connection's receive strand), except Receiving() and
// Reset(), which any thread may call.
// Failure: no input raises; a malformed prefix is NoData (and the varint reader logs it).
#pragma once

#include <atomic>
#include <cstdint>

#include "net/socket/csocket_stream.h"

namespace Core {

class TcpFrameCutter {
 public:
  // Lengths from this value on end the connection.
  static constexpr std::int32_t kMaxMessageLength = 8388608;
  // A prefix longer than this is malformed (the varint reader's limit).
  static constexpr std::int32_t kMaxPrefixBytes = 10;

  enum class Step { Receive, Message, NoData, TooLarge };

  explicit TcpFrameCutter(CSocketStream& stream) : stream_(stream) {}

  // Begins a frame: the next receive is the prefix's first byte.
  void Start();
  Step Received(int n);

  // Where the next receive writes, and how many bytes it may take; valid until the next call.
  std::uint8_t* NextBuffer() { return stream_.GetBuffer() + nextOffset_; }
  int NextCount() const { return nextCount_; }

  // True while a message body is being read (and after TooLarge).
  bool Receiving() const { return length_.load(std::memory_order_acquire) > 0; }
  // The announced length of the frame being read; -1 while its prefix is read.
  std::int32_t Length() const { return length_.load(std::memory_order_acquire); }
  // Forgets the frame in progress (a new connection starts).
  void Reset() { length_.store(-1, std::memory_order_release); }

 private:
  Step ReceivedPrefixByte();

  CSocketStream& stream_;
  std::atomic<std::int32_t> length_{-1};
  std::int64_t nextOffset_ = 0;
  int nextCount_ = 0;
};

}  // namespace Core
