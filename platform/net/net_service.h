// The process's only worker threads: two "socket completion threads", each running a Boost.Asio
// io_context of its own (kept alive by a work guard), and one thread pool of two threads ("the
// thread pool").
// Both start on first use and stop in Shutdown(); the next use starts them again.
//
// Closes that must end before the process does (sockets lingering for their queued data) are
// held with HoldClose: Shutdown first waits, with the threads still running, until each held
// close is released or the latest deadline has passed; after stopping it destroys the closes
// still held, whose destructors end them at once.
//
// Ownership: the service owns the threads, the io_contexts and the pool. IoContext() answers the
// completion threads' contexts in turn, so the connections made one after another are spread over
// both threads; everything made from one answer completes on that one thread. The reference is
// valid until the next Shutdown(); holders that may outlive a Shutdown take IoContextPtr(), which
// keeps that context object alive (stopped) for as long as they hold it.
//
// Failure: a handler posted with Post() that throws is caught, reported as an engine Exception
// line, and the pool thread goes on. Handlers that throw inside the io_context are caught the same
// way by the completion threads.
//
// Thread-safety: every operation may be called from any thread, except Shutdown() from one of
// the service's own threads (it would join itself; it then only logs an error and returns).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace platform {

class NetService {
 public:
  NetService() = delete;

  static constexpr int kCompletionThreads = 2;
  static constexpr int kPoolThreads = 2;

  // Starts the completion threads when they are not running; answers their contexts in turn.
  static boost::asio::io_context& IoContext();
  static std::shared_ptr<boost::asio::io_context> IoContextPtr();

  // Runs `fn` on the thread pool (started when not running).
  static void Post(std::function<void()> fn);
  // Starts the pool when it is not running.
  static boost::asio::thread_pool& Pool();

  // Waits for the held closes (see above), then stops the io_contexts and the pool and joins
  // their threads; other handlers not yet run are dropped. Safe to call twice and when nothing
  // was started.
  static void Shutdown();

  // Keeps `close` (an object whose destructor ends its close at once) until ReleaseClose(id) or
  // Shutdown; `deadline` bounds how long Shutdown waits for it. Answers the id.
  static std::uint64_t HoldClose(std::shared_ptr<void> close, std::chrono::steady_clock::time_point deadline);
  // Drops the hold (nothing for an id no longer held). The object is destroyed outside the
  // service's lock, on the calling thread, when this was its last owner.
  static void ReleaseClose(std::uint64_t id);
  // Closes held and not released.
  static int PendingCloses();

  // On a completion thread (nothing elsewhere): once the running handler has returned, the thread
  // goes on polling its context for new work, without sleeping, for up to `d` from now (at most
  // kMaxPollBriefly; a later deadline already asked for stays) before it blocks again, so an event
  // expected within microseconds (the answer to what a handler just wrote) is taken without a
  // sleep and a wake-up. Handlers still run one at a time; the thread's CPU is spent for the time
  // it polls. A Shutdown meanwhile ends the polling at once.
  static constexpr std::chrono::microseconds kMaxPollBriefly{100};
  static void PollBriefly(std::chrono::microseconds d);

  static bool IsRunning();
  // True on one of the socket completion threads / inside a task of the thread pool.
  static bool OnCompletionThread();
  static bool OnPoolThread();
};

}  // namespace platform
