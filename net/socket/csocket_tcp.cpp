#include "net/socket/csocket_tcp.h"

#include <exception>
#include <string>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"

namespace Core {

CSocketTCP::CSocketTCP() : CSocketSocket(SocketType::Stream, ProtocolType::Tcp) {}

void CSocketTCP::IsReceiving(bool /*value*/) { throw NotSupported("NotSupportedException"); }

void CSocketTCP::DoThreadConnectAsync() {
  recvLen.store(-1, std::memory_order_release);
  CSocketSocket::DoThreadConnectAsync();
}

void CSocketTCP::ReceivePrefixByte(const SockPtr& sock) {
  recvLen.store(-1, std::memory_order_release);
  stream.SetLength(1);
  stream.SetPosition(0);
  BeginReceive(sock, stream.GetBuffer(), 1);
}

void CSocketTCP::OnThreadConnected(const SockPtr& sock) {
  if (Disposed()) return;
  ReceivePrefixByte(sock);
  std::shared_ptr<CSocketTCP> self = std::static_pointer_cast<CSocketTCP>(shared_from_this());
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() { self->OnThreadConnectSuccess(); }));
}

void CSocketTCP::OnThreadReciveMessage(const SockPtr& sock, int len) {
  if (Disposed()) return;
  const std::int32_t expected = recvLen.load(std::memory_order_acquire);
  if (expected < 0) {
    const std::uint8_t b = stream.ReadRawByte();
    const bool more = (b & 0x80) != 0;
    if (more && stream.Length() < kMaxPrefixBytes) {
      const auto last = static_cast<std::int32_t>(stream.Length());
      stream.SetLength(last + 1);
      BeginReceive(sock, stream.GetBuffer() + last, 1);
      return;
    }
    // A clear top bit ends the prefix; so does the reader's limit, where the value is malformed.
    stream.SetPosition(0);
    const std::int32_t length = stream.ReadRawVarint32();
    if (length <= 0) {
      stream.SetLength(0);
      stream.SetPosition(0);
      OnSocketError("NoData");
      return;
    }
    if (length >= kMaxMessageLength) {
      recvLen.store(length, std::memory_order_release);
      Logger::LogError(Format("OnThreadReciveResoult recvLen too large:{0} Closeing.", length));
      std::shared_ptr<CSocketTCP> self = std::static_pointer_cast<CSocketTCP>(shared_from_this());
      ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() { self->Disconnect(); }));
      return;
    }
    recvLen.store(length, std::memory_order_release);
    stream.SetLength(length);
    stream.SetPosition(0);
    BeginReceive(sock, stream.GetBuffer(), length);
    return;
  }

  stream.SetPosition(stream.Position() + len);
  const std::int64_t position = stream.Position();
  if (position < expected) {
    BeginReceive(sock, stream.GetBuffer() + position, static_cast<int>(expected - position));
    return;
  }
  Logger::Assert(position == expected && stream.Length() == expected);
  stream.SetPosition(0);
  DeliverMessage();
  if (Disposed() || !IsCurrent(sock)) return;
  ReceivePrefixByte(sock);
}

void CSocketTCP::DeliverMessage() {
  RecivedCallBack recived = OnThreadSocketRecived.Get();
  if (recived.IsEmpty()) return;
  std::string text;
  try {
    recived(stream);
    return;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown exception";
  }
  if (ErroredCallBack errored = OnThreadSocketErrored.Get()) {
    try {
      errored(*this, text);
    } catch (...) {
      Logger::LogError(CurrentExceptionText());
    }
  } else {
    Logger::LogError(text);
  }
}

}  // namespace Core
