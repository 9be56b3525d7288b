// A child process that a test or benchmark starts (a server, a tool, the client) and that dies
// with it: the kernel sends it `deathSignal` when the test process ends, and the destructor stops
// it. Not thread-safe: one owner thread.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

struct ChildOptions {
  bool captureStdout = false;  // FirstLine() reads the child's output
  bool pipeStdin = false;      // WriteStdin() feeds the child; Stop() closes it first
  std::string outputFile;      // stdout and stderr go to this file (stdin from /dev/null)
  int deathSignal = SIGTERM;   // what the child gets when the test process dies
};

class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv (argv[0] a full path), stopping a child started before. Answers false when the
  // pipes or the fork failed; an exec failure shows as exit status 127.
  bool Start(const std::vector<std::string>& argv, const ChildOptions& options = {});
  bool Start(const std::vector<std::string>& argv, bool captureStdout, bool pipeStdin) {
    return Start(argv, ChildOptions{captureStdout, pipeStdin, {}, SIGTERM});
  }

  // The child's next output line (without '\n'); what was read so far when `timeout_ms` passes
  // or the output ends.
  std::string FirstLine(int timeout_ms = 10000);
  // Writes `text` to the child's stdin; false when there is no pipe or the write failed.
  bool WriteStdin(const std::string& text);

  // Whether the child has ended (reaps it); true when none was started.
  bool Exited();
  // The wait status once it has ended, else -1.
  int Status() const { return status_; }
  bool KilledBySignal(int sig) const;

  // Closes stdin, sends SIGTERM, and SIGKILL when it has not ended within 5 s; then reaps it.
  void Stop();
  // SIGKILL at once, then reaps it.
  void Kill();
  pid_t Pid() const { return pid_; }

 private:
  void CloseFds();
  pid_t pid_ = -1;
  int status_ = -1;
  int outFd_ = -1;
  int inFd_ = -1;
};

}  // namespace test_support
