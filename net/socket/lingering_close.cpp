#include "net/socket/lingering_close.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "foundation/logger.h"
#include "platform/net/net_service.h"

namespace Core {

namespace {

// Time for a disposed socket's strand to hand its descriptor over, on top of the linger.
constexpr std::chrono::milliseconds kHandOver{500};
// The first pause between two checks, doubled after each up to the last one.
constexpr std::chrono::milliseconds kFirstWait{5};
constexpr std::chrono::milliseconds kLongestWait{200};

}  // namespace

std::shared_ptr<LingeringClose> LingeringClose::Begin() {
  std::shared_ptr<LingeringClose> close(new LingeringClose());
  close->hold_ = platform::NetService::HoldClose(close, std::chrono::steady_clock::now() + kLinger + kHandOver);
  return close;
}

LingeringClose::~LingeringClose() {
  if (fd_ >= 0) ::close(fd_);
}

void LingeringClose::Start(int fd, bool datagram) {
  fd_ = fd;
  datagram_ = datagram;
  if (fd_ < 0) {
    platform::NetService::ReleaseClose(hold_);
    return;
  }
  deadline_ = std::chrono::steady_clock::now() + kLinger;
  wait_ = kFirstWait;
  std::weak_ptr<LingeringClose> weak = shared_from_this();
  platform::NetService::Post([weak]() {
    if (auto self = weak.lock()) self->Step();
  });
}

void LingeringClose::Step() {
  if (datagram_) {
    if (::shutdown(fd_, SHUT_RDWR) != 0 && errno != ENOTCONN)
      Logger::LogWarning(std::string("Socket shutdown: ") + std::strerror(errno));
    Finish();
    return;
  }
  if (!shut_) {
    shut_ = true;
    // The peer gets the queued data, then the end of the stream.
    if (::shutdown(fd_, SHUT_WR) != 0) {  // never connected, or already reset: nothing to wait for
      Finish();
      return;
    }
  }
  int queued = 0;  // sent and not yet acknowledged, the end of the stream included
  if (::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued <= 0 || std::chrono::steady_clock::now() >= deadline_) {
    Finish();
    return;
  }
  WaitThenStep();
}

void LingeringClose::WaitThenStep() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  const auto pause = std::max(std::chrono::milliseconds(1), std::min(wait_, left));
  wait_ = std::min(wait_ * 2, kLongestWait);
  auto timer = std::make_shared<boost::asio::steady_timer>(platform::NetService::IoContext(), pause);
  std::weak_ptr<LingeringClose> weak = shared_from_this();
  timer->async_wait([timer, weak](const boost::system::error_code& ec) {
    if (ec) return;  // the service is stopping: Shutdown ends the close
    platform::NetService::Post([weak]() {
      if (auto self = weak.lock()) self->Step();
    });
  });
}

void LingeringClose::Finish() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Logger::LogWarning(std::string("Socket close: ") + std::strerror(errno));
  platform::NetService::ReleaseClose(hold_);
}

}  // namespace Core
