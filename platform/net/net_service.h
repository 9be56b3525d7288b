// The process's only worker threads: one Boost.Asio io_context run by two "socket completion
// threads" (kept alive by a work guard), and one thread pool of two threads ("the thread pool").
// Both start on first use and stop in Shutdown(); the next use starts them again.
//
// Ownership: the service owns the threads, the io_context and the pool. IoContext() answers a
// reference valid until the next Shutdown(); holders that may outlive a Shutdown take
// IoContextPtr(), which keeps that context object alive (stopped) for as long as they hold it.
//
// Failure: a handler posted with Post() that throws is caught, reported as an engine Exception
// line, and the pool thread goes on. Handlers that throw inside the io_context are caught the same
// way by the completion threads.
//
// Thread-safety: every operation may be called from any thread, except Shutdown() from one of
// the service's own threads (it would join itself; it then only logs an error and returns).
#pragma once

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

  // Starts the completion threads when they are not running.
  static boost::asio::io_context& IoContext();
  static std::shared_ptr<boost::asio::io_context> IoContextPtr();

  // Runs `fn` on the thread pool (started when not running).
  static void Post(std::function<void()> fn);
  // Starts the pool when it is not running.
  static boost::asio::thread_pool& Pool();

  // Stops the io_context and the pool and joins their threads; handlers not yet run are dropped.
  // Safe to call twice and when nothing was started.
  static void Shutdown();

  static bool IsRunning();
  // True on one of the socket completion threads / inside a task of the thread pool.
  static bool OnCompletionThread();
  static bool OnPoolThread();
};

}  // namespace platform
