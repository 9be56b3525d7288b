// What a game-server connection reported to a test (connect answers, errors, messages) and on
// which threads, for the connection suites (TCP, KCP). Header-only (needs the net library).
// Thread-safety: the connection calls back from its own threads; every record is guarded by mu.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket/csocket.h"
#include "net/socket/csocket_stream.h"

namespace nettest {

struct Events {
  std::mutex mu;
  std::vector<bool> connects;                     // guarded by mu
  std::vector<std::thread::id> connectThreads;    // guarded by mu
  std::vector<std::string> errors;                // guarded by mu
  std::vector<std::thread::id> errorThreads;      // guarded by mu
  std::vector<std::vector<std::uint8_t>> messages;  // guarded by mu
  std::vector<std::thread::id> messageThreads;    // guarded by mu

  std::size_t ConnectCount() { std::lock_guard<std::mutex> l(mu); return connects.size(); }
  std::size_t ErrorCount() { std::lock_guard<std::mutex> l(mu); return errors.size(); }
  std::size_t MessageCount() { std::lock_guard<std::mutex> l(mu); return messages.size(); }
};

// Records the errors and messages of `socket` into `ev`; `ev` must outlive the socket.
inline void RecordInto(Core::CSocket& socket, Events& ev) {
  Events* e = &ev;
  socket.OnThreadSocketErrored = Core::CSocket::ErroredCallBack::Lambda([e](Core::CSocket&, const std::string& err) {
    std::lock_guard<std::mutex> l(e->mu);
    e->errors.push_back(err);
    e->errorThreads.push_back(std::this_thread::get_id());
  });
  socket.OnThreadSocketRecived = Core::CSocket::RecivedCallBack::Lambda([e](Core::CSocketStream& stream) {
    std::vector<std::uint8_t> payload(stream.GetBuffer() + stream.Position(), stream.GetBuffer() + stream.Length());
    std::lock_guard<std::mutex> l(e->mu);
    e->messages.push_back(std::move(payload));
    e->messageThreads.push_back(std::this_thread::get_id());
  });
}

// A connect callback that records its answer into `ev`.
inline Core::CallBack<bool> ConnectInto(Events& ev) {
  Events* e = &ev;
  return Core::CallBack<bool>::Lambda([e](bool ok) {
    std::lock_guard<std::mutex> l(e->mu);
    e->connects.push_back(ok);
    e->connectThreads.push_back(std::this_thread::get_id());
  });
}

}  // namespace nettest
