/*
 * Runs a receive loop on the strand: each completion goes to the frame cutter, whose answer
 * decides whether to read more, report an error, close or deliver the message. At most one receive
 * is outstanding, because the next begins only from the completion of the last. The loop ends when
 * a completion returns without beginning another.
 */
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
  cutter_.Reset();
  CSocketSocket::DoThreadConnectAsync();
}

void CSocketTCP::ReceivePrefixByte(const SockPtr& sock) {
  // Start comes before the cutter is asked for its buffer and count, so that they describe a new
  // frame.
  cutter_.Start();
  BeginReceive(sock, cutter_.NextBuffer(), cutter_.NextCount());
}

void CSocketTCP::OnThreadConnected(const SockPtr& sock) {
  if (Disposed()) return;
  // Receiving begins before the connect callback is queued, so a first message can reach the
  // receive callback before the main thread has reported the connection.
  ReceivePrefixByte(sock);
  std::shared_ptr<CSocketTCP> self = std::static_pointer_cast<CSocketTCP>(shared_from_this());
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() { self->OnThreadConnectSuccess(); }));
}

void CSocketTCP::OnThreadReciveMessage(const SockPtr& sock, int len) {
  if (Disposed()) return;
  switch (cutter_.Received(len)) {
    case TcpFrameCutter::Step::Receive:
      BeginReceive(sock, cutter_.NextBuffer(), cutter_.NextCount());
      return;
    case TcpFrameCutter::Step::NoData:
      OnSocketError("NoData");
      return;
    case TcpFrameCutter::Step::TooLarge: {
      Logger::LogError(Format("OnThreadReciveResoult recvLen too large:{0} Closeing.", cutter_.Length()));
      std::shared_ptr<CSocketTCP> self = std::static_pointer_cast<CSocketTCP>(shared_from_this());
      // No further receive is begun here, so reading stops even before the main thread runs
      // Disconnect. The captured pointer keeps the connection alive until then.
      ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() { self->Disconnect(); }));
      return;
    }
    case TcpFrameCutter::Step::Message:
      DeliverMessage();
      // The callback may have disconnected or reconnected; starting a frame for the old socket
      // would then disturb the cutter state the new one uses.
      if (Disposed() || !IsCurrent(sock)) return;
      ReceivePrefixByte(sock);
      return;
  }
}

void CSocketTCP::DeliverMessage() {
  RecivedCallBack recived = OnThreadSocketRecived.Get();
  // Without a receive callback the message is dropped and the caller goes on to the next frame.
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
      // A throwing error callback is only logged, so its exception does not leave the completion
      // and end the receive loop.
      Logger::LogError(CurrentExceptionText());
    }
  } else {
    Logger::LogError(text);
  }
}

}  // namespace Core
