// Child processes of tests: fork and exec with pipes or a file, the death signal, bounded stop.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace test_support {

// Runs a program by fork and exec and keeps its pid, its wait status and the parent's pipe ends in
// the object. Start fills these in, FirstLine and WriteStdin work on the pipe ends, and Exited or
// Kill reaps the child. Once reaped, pid_ is -1 and the status stays readable until the next
// successful Start. Closed descriptors become -1 too, so stopping twice does nothing more.
bool Child::Start(const std::vector<std::string>& argv, const ChildOptions& o) {
  Stop();
  if (argv.empty()) return false;
  int out[2] = {-1, -1}, in[2] = {-1, -1};
  // O_CLOEXEC drops the pipe ends at exec; the copies dup2 makes on 0 and 1 do not carry the flag
  // and stay open.
  if (o.captureStdout && ::pipe2(out, O_CLOEXEC) != 0) return false;
  if (o.pipeStdin && ::pipe2(in, O_CLOEXEC) != 0) {
    if (out[0] >= 0) ::close(out[0]), ::close(out[1]);
    return false;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {out[0], out[1], in[0], in[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  if (pid == 0) {
    // The child dies with the test: an aborted test must not leave it holding ports or output.
    ::prctl(PR_SET_PDEATHSIG, o.deathSignal);
    // The death signal covers only a parent that dies after prctl, so a death between fork and
    // that call is caught by comparing pids.
    if (::getppid() != parent) ::_exit(126);  // the parent was already gone
    if (o.captureStdout) ::dup2(out[1], 1);
    if (o.pipeStdin) ::dup2(in[0], 0);
    if (!o.outputFile.empty()) {
      const int f = ::open(o.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_RDONLY);
      if (f < 0 || null < 0) ::_exit(126);
      ::dup2(null, 0);
      // With captureStdout set, stdout stays on the pipe and only stderr goes to the file.
      if (!o.captureStdout) ::dup2(f, 1);
      ::dup2(f, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  pid_ = pid;
  status_ = -1;
  if (o.captureStdout) {
    ::close(out[1]);
    outFd_ = out[0];
  }
  if (o.pipeStdin) {
    ::close(in[0]);
    inFd_ = in[1];
  }
  return true;
}

std::string Child::FirstLine(int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (outFd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{outFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    // Reading byte by byte leaves all that follows the newline in the pipe for the next call.
    if (::read(outFd_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

bool Child::WriteStdin(const std::string& text) {
  std::size_t off = 0;
  while (inFd_ >= 0 && off < text.size()) {
    const ssize_t n = ::write(inFd_, text.data() + off, text.size() - off);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return inFd_ >= 0;
}

bool Child::Exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = status;
  pid_ = -1;
  return true;
}

bool Child::KilledBySignal(int sig) const {
  return status_ >= 0 && WIFSIGNALED(status_) && WTERMSIG(status_) == sig;
}

void Child::Stop() {
  if (inFd_ >= 0) {
    ::close(inFd_);
    inFd_ = -1;
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Exited() reaps the child as soon as it has ended, so Kill() is reached only when SIGTERM had
    // no effect in time.
    while (!Exited()) {
      if (std::chrono::steady_clock::now() >= until) {
        Kill();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  CloseFds();
}

void Child::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught or ignored, so this wait needs no time limit.
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    pid_ = -1;
  }
  CloseFds();
}

void Child::CloseFds() {
  for (int* fd : {&outFd_, &inFd_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

}  // namespace test_support
