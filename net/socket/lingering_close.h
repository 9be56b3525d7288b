// The close of one socket descriptor with a linger for its queued data, holding no thread while
// it waits: the sending side is shut down at once (a datagram socket's both sides), and the
// descriptor is closed as soon as the data queued for sending has left and been acknowledged, or
// when the linger has passed, whichever comes first. The checks run on the thread pool, each a
// few system calls, paced by timers of the completion threads; so any number of closes leave the
// pool free for its other work.
//
// Ownership: platform::NetService holds each close from Begin until it ends, so Shutdown finishes
// the closes begun before it (waiting at most the linger and a margin) and ends the rest at once.
// Steps reach the object through weak references only.
// Failure: a failing close is logged as a warning ("Socket close: " + the error); a descriptor
// whose close could not run its course (the service stopped under it) is closed when the object
// is destroyed. Thread-safety: Begin from any thread; Start once, then the close runs one step
// at a time, each step handing the next to the pool or a timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace Core {

class LingeringClose : public std::enable_shared_from_this<LingeringClose> {
 public:
  // How long queued data may take to leave.
  static constexpr std::chrono::milliseconds kLinger{1000};

  // A close for a descriptor that is still to be handed over (a socket whose strand holds it):
  // from now on Shutdown waits for it.
  static std::shared_ptr<LingeringClose> Begin();

  // Takes the descriptor (or -1: nothing to close, the close ends) and starts the close on the
  // thread pool; the linger counts from here.
  void Start(int fd, bool datagram);

  ~LingeringClose();
  LingeringClose(const LingeringClose&) = delete;
  LingeringClose& operator=(const LingeringClose&) = delete;

 private:
  LingeringClose() = default;

  void Step();                 // on the pool
  void WaitThenStep();         // arms the next check
  void Finish();               // closes the descriptor, ends the hold

  int fd_ = -1;
  bool datagram_ = false;
  bool shut_ = false;          // the sending side is shut down
  std::uint64_t hold_ = 0;
  std::chrono::steady_clock::time_point deadline_{};
  std::chrono::milliseconds wait_{0};  // the pause before the next check
};

}  // namespace Core
